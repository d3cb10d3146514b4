// The platform seam as the module uses it: the object the host installs with _set_platform,
// else the native Windows calls; and the host error that a failure carries.
#include "backends/windows_api_backends.h"
#include "binding/controller.h"

namespace kiru {
namespace {

PyObject* g_installed_platform = nullptr;  // owned; the object given to _set_platform

// A raw entry point (METH_O), for the interpreter's argument-error texts
// ("kiru_spotify._set_platform() takes exactly one argument (0 given)").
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
    } catch (const host::HostError& error) {
        return error.error();
    } catch (...) {}
    return {};
}

bool add_platform_bindings(PyObject* module) { return PyModule_AddFunctions(module, g_platform_methods) == 0; }

}  // namespace kiru
