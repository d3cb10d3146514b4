// The platform seam forwarded to a Python object the host installs with _set_platform (the
// simulated desktop of the tests and the demo).
#include <cstdint>

#include "backends/windows_api_backends.h"
#include "host/host.h"

namespace kiru {
namespace {

using platform::WindowHandle;

host::Ref checked(PyObject* result) {
    if (result == nullptr) host::throw_pending();
    return host::Ref(result);
}

std::string text_of(const host::Ref& value, const char* what) {
    if (!PyUnicode_Check(value.get())) {
        PyErr_Format(PyExc_TypeError, "platform %s must be str, not %.100s", what, Py_TYPE(value.get())->tp_name);
        host::throw_pending();
    }
    std::string out;
    if (!host::utf8_of(value.get(), out)) host::throw_pending();
    return out;
}

// An int, or any object through its __index__ as the interpreter reads integers: the
// error of a raising __index__ is the host's own and passes on as it is.
unsigned long long integer_of(PyObject* value) {
    host::Ref index = checked(PyNumber_Index(value));
    unsigned long long out = PyLong_AsUnsignedLongLong(index.get());
    if (out == static_cast<unsigned long long>(-1) && PyErr_Occurred()) host::throw_pending();
    return out;
}

host::Ref handle_arg(WindowHandle window) { return checked(PyLong_FromUnsignedLongLong(window)); }

// An HRESULT: an int in the signed 32-bit range, as Windows gives it.
platform::HResult hresult_of(const host::Ref& value) {
    if (!PyLong_Check(value.get())) {
        PyErr_Format(PyExc_TypeError, "platform HRESULT must be int, not %.100s", Py_TYPE(value.get())->tp_name);
        host::throw_pending();
    }
    int overflow = 0;
    long long code = PyLong_AsLongLongAndOverflow(value.get(), &overflow);
    if (code == -1 && PyErr_Occurred()) host::throw_pending();
    if (overflow != 0 || code < INT32_MIN || code > INT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "platform HRESULT out of the signed 32-bit range");
        host::throw_pending();
    }
    return static_cast<platform::HResult>(code);
}

// Each method calls the installed object's method of the same Windows name, in
// snake_case (see the README's section on the platform seam).
class HostWindowsApi final : public platform::WindowsApi {
public:
    explicit HostWindowsApi(host::Ref target) : target_(std::move(target)) {}

    std::vector<WindowHandle> enum_windows() override {
        host::Ref listed = call("enum_windows");
        host::Ref iterator = checked(PyObject_GetIter(listed.get()));
        std::vector<WindowHandle> windows;
        while (PyObject* item = PyIter_Next(iterator.get())) {
            host::Ref owned(item);
            windows.push_back(integer_of(item));
        }
        if (PyErr_Occurred()) host::throw_pending();
        return windows;
    }

    bool is_window_visible(WindowHandle window) override {
        host::Ref answer = call("is_window_visible", handle_arg(window));
        int truth = PyObject_IsTrue(answer.get());
        if (truth < 0) host::throw_pending();
        return truth == 1;
    }

    std::string get_class_name(WindowHandle window) override {
        return text_of(call("get_class_name", handle_arg(window)), "class name");
    }

    std::string get_window_text(WindowHandle window) override {
        return text_of(call("get_window_text", handle_arg(window)), "window text");
    }

    platform::ProcessId get_window_process_id(WindowHandle window) override {
        // (thread id, process id), as GetWindowThreadProcessId gives them.
        host::Ref ids = call("get_window_thread_process_id", handle_arg(window));
        host::Ref process = checked(PySequence_GetItem(ids.get(), 1));
        return static_cast<platform::ProcessId>(integer_of(process.get()));
    }

    std::string process_image_name(platform::ProcessId process) override {
        return text_of(call("process_image_name", checked(PyLong_FromUnsignedLong(process))), "image name");
    }

    int system_parameters_info(unsigned action, unsigned param, std::uint32_t* value, unsigned flags) override {
        // The object answers (result, value written to pvParam); the value is read only
        // when the caller passed a place for it.
        host::Ref answer = checked(host::into_host([&] {
            return PyObject_CallMethod(target_.get(), "system_parameters_info", "III", action, param, flags);
        }));
        host::Ref result = checked(PySequence_GetItem(answer.get(), 0));
        long code = PyLong_AsLong(result.get());
        if (code == -1 && PyErr_Occurred()) host::throw_pending();
        if (value != nullptr) {
            host::Ref written = checked(PySequence_GetItem(answer.get(), 1));
            *value = static_cast<std::uint32_t>(integer_of(written.get()));
        }
        return static_cast<int>(code);
    }

    void shell_open(const std::string& link) override {
        host::Ref text = host::str_from(link);
        if (!text) host::throw_pending();
        call("shell_open", text);
    }

    platform::HResult co_initialize_ex(std::uint32_t coinit) override {
        host::Ref answer = call("co_initialize_ex", checked(PyLong_FromUnsignedLong(coinit)));
        return hresult_of(answer);
    }

    void co_uninitialize() override { call("co_uninitialize"); }

    double now() override {
        host::Ref answer = call("now");
        double seconds = PyFloat_AsDouble(answer.get());
        if (seconds == -1.0 && PyErr_Occurred()) host::throw_pending();
        return seconds;
    }

    void sleep(double seconds) override {
        host::Ref arg = checked(PyFloat_FromDouble(seconds));
        call("sleep", arg);
    }

private:
    // The object's methods run through host::into_host: the core's frames around a forwarded
    // call are not to be unwound by the exit.
    host::Ref call(const char* method) {
        return checked(host::into_host([&] { return PyObject_CallMethod(target_.get(), method, nullptr); }));
    }
    host::Ref call(const char* method, const host::Ref& arg) {
        host::Ref name = host::str_from(method);
        if (!name) host::throw_pending();
        return checked(
            host::into_host([&] { return PyObject_CallMethodOneArg(target_.get(), name.get(), arg.get()); }));
    }

    host::Ref target_;
};

}  // namespace

std::shared_ptr<platform::WindowsApi> forwarded_windows_api(PyObject* target) {
    return std::make_shared<HostWindowsApi>(host::Ref::borrow(target));
}

}  // namespace kiru
