// What the controller's binding files share: the platform in use, the conversion of its
// failures into the host's errors, and the harvest and keeper scope that play reuses. GIL
// held everywhere.
#pragma once

#include <Python.h>

#include <exception>
#include <memory>
#include <string>

#include "host/host.h"
#include "platform/windows_api.h"

namespace kiru {

// The platform the controller talks to: the object the host installed with _set_platform,
// else the native Windows calls (Windows builds only); null when there is neither.
std::shared_ptr<platform::WindowsApi> current_windows_api();

// The platform identifier that play checks: the installed object's `platform`, else the
// host's sys.platform. Null with an error set when it cannot be read.
host::Ref platform_identifier();

// Host calls made under the core report failure as host::HostError (host::throw_pending),
// and every entry point runs the core in host::guarded, which puts that error back
// unchanged (a native failure becomes OSError).

// The host's error object carried by a failure that host::throw_pending made; null for any
// other failure or none.
host::Ref host_error_of(const std::exception_ptr& failure);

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
bool add_recording_bindings(PyObject* module);

}  // namespace kiru
