// What the controller's binding files share: the platform in use, the conversion of its
// failures into the host's errors, and the harvest and keeper scope that play reuses. GIL
// held everywhere.
#pragma once

#include <Python.h>

#include <exception>
#include <memory>
#include <new>
#include <string>

#include "host/host.h"
#include "platform/windows_api.h"

namespace kiru {

// The platform the controller talks to: the object the host installed with _set_platform,
// else the native Windows calls (Windows builds only); null when there is neither.
std::shared_ptr<platform::WindowsApi> current_windows_api();

// The seam forwarded to the host's object (borrowed for the call), and the native one.
std::shared_ptr<platform::WindowsApi> forwarded_windows_api(PyObject* target);
#ifdef _WIN32
std::shared_ptr<platform::WindowsApi> native_windows_api();
#endif

// The platform identifier that play checks: the installed object's `platform`, else the
// host's sys.platform. Null with an error set when it cannot be read.
host::Ref platform_identifier();

// Turns the pending host error into a CallError of the same kind (an interrupt stays not
// ordinary), which set_error_from puts back unchanged: how host calls made under the core
// report failure.
[[noreturn]] void throw_host_error();

// The host's error object carried by a failure that throw_host_error made; null for any
// other failure or none.
host::Ref host_error_of(const std::exception_ptr& failure);

// Sets the host error for a failed platform call: the very error a forwarded call raised,
// or OSError for a native failure.
void set_error_from(const platform::CallError& error);

// Runs `work`, turning C++ failures into the host's errors. False with an error set.
template <typename Work>
bool guarded_call(Work&& work) {
    try {
        work();
        return true;
    } catch (const platform::CallError& error) {
        set_error_from(error);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    } catch (...) {
        // No C++ exception may leave a binding: it would end the host's process.
        PyErr_SetString(PyExc_RuntimeError, "unexpected C++ exception");
    }
    return false;
}

// The harvest: a new list of result rows. Null with an error set.
host::Ref collect_rows(PyObject* win);

// The screen-reader scope. False with an error set (entry when the keeper's state or a flag
// call fails in a way the keeper passes on; exit also when the keep-alive timer cannot be
// armed).
bool screen_reader_enter();
bool screen_reader_exit();

bool add_platform_bindings(PyObject* module);
bool add_window_bindings(PyObject* module);
bool add_harvest_bindings(PyObject* module);
bool add_screen_reader_bindings(PyObject* module);
bool add_play_bindings(PyObject* module);

}  // namespace kiru
