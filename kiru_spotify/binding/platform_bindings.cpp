// The platform seam as the module uses it: the object the host installs with _set_platform,
// else the native Windows calls; and the host errors carried through the core as CallErrors.
#include "binding/controller.h"

namespace kiru {
namespace {

using platform::CallError;

// A forwarded call that raised: carries the host's own error object so that it can be put
// back unchanged (an interrupt stays an interrupt, an OSError keeps its number).
class HostCallError : public CallError {
public:
    HostCallError(Kind kind, host::Ref error)
        : CallError(kind, host::exception_text(error.get())), error_(std::move(error)) {}
    const host::Ref& error() const { return error_; }
    std::string type_name() const override { return host::exception_type_name(error_.get()); }

private:
    host::Ref error_;
};

PyObject* g_installed_platform = nullptr;  // owned; the object given to _set_platform

PyObject* set_platform(PyObject*, PyObject* target) {
    PyObject* previous = g_installed_platform;
    g_installed_platform = target == Py_None ? nullptr : (Py_INCREF(target), target);
    Py_XDECREF(previous);
    Py_RETURN_NONE;
}

PyMethodDef g_platform_methods[] = {
    {"_set_platform", set_platform, METH_O,
     "_set_platform(obj)\n--\n\nMakes the controller talk to `obj` instead of Windows (a simulated desktop "
     "for tests and demos); None goes back to the native calls."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

void throw_host_error() {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "host call failed without an error");
    CallError::Kind kind = !host::error_is_ordinary()      ? CallError::Kind::NotOrdinary
                           : host::error_is(PyExc_OSError) ? CallError::Kind::OperatingSystem
                                                           : CallError::Kind::Ordinary;
    throw HostCallError(kind, host::fetch_error());
}

std::shared_ptr<platform::WindowsApi> current_windows_api() {
    if (g_installed_platform != nullptr) return forwarded_windows_api(g_installed_platform);
#ifdef _WIN32
    return native_windows_api();
#else
    return nullptr;
#endif
}

host::Ref platform_identifier() {
    if (g_installed_platform != nullptr)
        return host::Ref(PyObject_GetAttrString(g_installed_platform, "platform"));
    return host::import_attr("sys", "platform");
}

host::Ref host_error_of(const std::exception_ptr& failure) {
    if (!failure) return {};
    try {
        std::rethrow_exception(failure);
    } catch (const HostCallError& error) {
        return error.error();
    } catch (...) {}
    return {};
}

void set_error_from(const CallError& error) {
    if (auto* forwarded = dynamic_cast<const HostCallError*>(&error)) {
        host::restore_error(forwarded->error());
        return;
    }
    PyObject* type = error.operating_system() ? PyExc_OSError : PyExc_RuntimeError;
    PyErr_SetString(type, error.what());
}

bool add_platform_bindings(PyObject* module) { return PyModule_AddFunctions(module, g_platform_methods) == 0; }

}  // namespace kiru
