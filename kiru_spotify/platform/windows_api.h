// The Windows calls the Spotify controller makes, behind one thin interface, so that the
// controller runs against the real desktop on Windows and against a simulated one in tests.
//
// Threading: calls come from the thread of a play command, from the screen-reader keep-alive
// timer's thread and from the thread that shuts the interpreter down; the controller's own
// locks make sure that the screen-reader calls never overlap each other. An implementation
// must accept calls from any of those threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/failure.h"

namespace kiru::platform {

using WindowHandle = std::uint64_t;  // HWND as an integer, as the host sees handles
using ProcessId = std::uint32_t;

inline constexpr unsigned kSpiGetScreenReader = 0x46;
inline constexpr unsigned kSpiSetScreenReader = 0x47;
inline constexpr unsigned kSpifSendChange = 0x2;

// COM's multithreaded model (COINIT_MULTITHREADED) and the answers of CoInitializeEx, as HRESULTs.
using HResult = std::int32_t;
inline constexpr std::uint32_t kCoinitMultithreaded = 0x0;
inline constexpr HResult kSOk = 0;
inline constexpr HResult kSFalse = 1;                     // already initialised on this thread
inline constexpr HResult kRpcEChangedMode = -2147417850;  // 0x80010106: the thread is in the other model

// A call that failed (host::Failure). The controller skips or reports ordinary failures; a
// failure that is not ordinary (the host's interrupt or exit request, raised inside a
// forwarded call) always passes on. An operating-system failure is an ordinary one that the
// caller may single out; its code() is the system's error number.
using CallError = host::Failure;

// Texts are UTF-8 on this side of the interface.
class WindowsApi {
public:
    virtual ~WindowsApi() = default;

    // EnumWindows: every top-level window, in the order the system delivers them.
    virtual std::vector<WindowHandle> enum_windows() = 0;
    virtual bool is_window_visible(WindowHandle window) = 0;
    virtual std::string get_class_name(WindowHandle window) = 0;
    virtual std::string get_window_text(WindowHandle window) = 0;
    // GetWindowThreadProcessId's second result: the process that owns the window.
    virtual ProcessId get_window_process_id(WindowHandle window) = 0;
    // The process's executable path (or file name); QueryFullProcessImageNameW on Windows.
    virtual std::string process_image_name(ProcessId process) = 0;

    // SystemParametersInfoW for the actions that take a 32-bit integer or nothing:
    // `value` is the pvParam (null for none). Returns the function's result.
    virtual int system_parameters_info(unsigned action, unsigned param, std::uint32_t* value,
                                       unsigned update_flags) = 0;

    // Opens a link with the handler registered for its scheme. Throws an operating-system
    // CallError when the shell cannot open it (no handler registered).
    virtual void shell_open(const std::string& link) = 0;

    // CoInitializeEx(nullptr, coinit) on the calling thread: the HRESULT as the system gives
    // it. What it means for pairing with co_uninitialize is the caller's rule.
    virtual HResult co_initialize_ex(std::uint32_t coinit) = 0;
    virtual void co_uninitialize() = 0;

    // The clock and the pause of the controller's waits, in seconds.
    virtual double now() = 0;
    virtual void sleep(double seconds) = 0;
};

}  // namespace kiru::platform
