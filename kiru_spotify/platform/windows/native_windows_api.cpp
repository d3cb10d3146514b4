/*
 * Carries out the controller's window, process, shell, COM and clock calls on Windows. Text
 * crosses the boundary here: wide strings from the system become UTF-8, and a link to open goes
 * the other way. Most failures are thrown as OperatingSystem CallErrors with the system's code,
 * while the system parameter and COM initialisation calls hand their raw result to the caller. The
 * object keeps no state between calls.
 */
#include "platform/windows/native_windows_api.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include <chrono>
#include <thread>

namespace kiru::platform {
namespace {

// Converts in two passes, the first only measuring the output. The explicit length means no
// terminator is needed or counted, and zero must return early because the system call rejects it.
std::string to_utf8(const wchar_t* text, int length) {
    if (length <= 0) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring to_wide(const std::string& text) {
    if (text.empty()) return {};
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

[[noreturn]] void fail_with_last_error(const char* call) {
    // Read before the message is built, since allocating the string could overwrite the thread's
    // last error.
    DWORD code = GetLastError();
    throw CallError(CallError::Kind::OperatingSystem,
                    std::string(call) + " failed (error " + std::to_string(code) + ")", static_cast<long>(code));
}

HWND as_hwnd(WindowHandle window) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window)); }

// Receives the result vector through the LPARAM; returning TRUE keeps the enumeration going.
BOOL CALLBACK collect_window(HWND window, LPARAM into) {
    reinterpret_cast<std::vector<WindowHandle>*>(into)->push_back(
        static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(window)));
    return TRUE;
}

class NativeWindowsApi final : public WindowsApi {
public:
    std::vector<WindowHandle> enum_windows() override {
        std::vector<WindowHandle> windows;
        // EnumWindows runs the callback before it returns, so passing a pointer to the local
        // vector is sound.
        if (!EnumWindows(collect_window, reinterpret_cast<LPARAM>(&windows))) fail_with_last_error("EnumWindows");
        return windows;
    }

    bool is_window_visible(WindowHandle window) override { return IsWindowVisible(as_hwnd(window)) != FALSE; }

    std::string get_class_name(WindowHandle window) override {
        wchar_t name[256];
        int length = GetClassNameW(as_hwnd(window), name, 256);
        if (length == 0) fail_with_last_error("GetClassNameW");
        return to_utf8(name, length);
    }

    std::string get_window_text(WindowHandle window) override {
        // A zero length means either an empty title or a failure. Clearing the error first lets
        // the check below tell them apart: an untitled window yields "" instead of throwing.
        SetLastError(0);
        // One extra place for the terminator. A title that grows between the two calls is cut to
        // this capacity, and the second call's length decides what is returned.
        int capacity = GetWindowTextLengthW(as_hwnd(window)) + 1;
        std::wstring text(static_cast<size_t>(capacity), L'\0');
        int length = GetWindowTextW(as_hwnd(window), text.data(), capacity);
        if (length == 0 && GetLastError() != 0) fail_with_last_error("GetWindowTextW");
        return to_utf8(text.data(), length);
    }

    ProcessId get_window_process_id(WindowHandle window) override {
        DWORD process = 0;
        if (GetWindowThreadProcessId(as_hwnd(window), &process) == 0)
            fail_with_last_error("GetWindowThreadProcessId");
        return process;
    }

    std::string process_image_name(ProcessId process_id) override {
        // The limited query right is enough for the image path and is granted for many processes
        // that refuse fuller access.
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
        if (process == nullptr) fail_with_last_error("OpenProcess");
        wchar_t path[MAX_PATH * 4];
        // In: the buffer's capacity in characters; out: the path's length without its terminator.
        DWORD length = MAX_PATH * 4;
        BOOL ok = QueryFullProcessImageNameW(process, 0, path, &length);
        // CloseHandle may change the last error, so the query's code is saved before it and put
        // back for the helper, which reads it again. The handle is closed on both paths.
        DWORD code = GetLastError();
        CloseHandle(process);
        if (!ok) {
            SetLastError(code);
            fail_with_last_error("QueryFullProcessImageNameW");
        }
        return to_utf8(path, static_cast<int>(length));
    }

    int system_parameters_info(unsigned action, unsigned param, std::uint32_t* value,
                               unsigned update_flags) override {
        // Does not throw: zero tells the caller that the call failed.
        return SystemParametersInfoW(action, param, value, update_flags);
    }

    void shell_open(const std::string& link) override {
        std::wstring wide = to_wide(link);
        // The returned value itself carries the error, so the last-error helper is not used; 31
        // throws with code 31, 33 counts as opened.
        auto result = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        // ShellExecute answers with a value of 32 or less on failure (31: no association).
        if (result <= 32)
            throw CallError(CallError::Kind::OperatingSystem,
                            "ShellExecuteW could not open the link (error " + std::to_string(result) + ")",
                            static_cast<long>(result));
    }

    HResult co_initialize_ex(std::uint32_t coinit) override {
        // The raw HRESULT lets the caller see S_FALSE (already initialised) as a success, which
        // needs its own co_uninitialize() on the same thread.
        return static_cast<HResult>(CoInitializeEx(nullptr, static_cast<DWORD>(coinit)));
    }
    void co_uninitialize() override { CoUninitialize(); }

    double now() override {
        using namespace std::chrono;
        // Monotonic seconds from an unspecified start: only differences between two readings mean
        // anything.
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }

    void sleep(double seconds) override {
        // Zero or a negative wait, such as a deadline already passed, returns at once.
        if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
};

}  // namespace

std::unique_ptr<WindowsApi> make_native_windows_api() { return std::make_unique<NativeWindowsApi>(); }

}  // namespace kiru::platform
