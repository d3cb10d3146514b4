// Runs the controller's native Windows calls against real windows: a stand-in Spotify.exe
// and windows of the same class from Browser.exe and SpotifyLauncher.exe, all started from the
// folder of this program. Prints one line per check and "N passed, M failed" last;
// the exit status is non-zero when a check failed.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/bring_to_front.h"
#include "core/spotify_window.h"
#include "core/utf8_text.h"
#include "platform/windows/native_windows_api.h"

namespace {

using kiru::platform::CallError;
using kiru::platform::WindowHandle;

const wchar_t kPlayingTitle[] = L"Arijit Singh - Tum Hi Ho";
const wchar_t kBrowserTitle[] = L"Tum Hi Ho - YouTube - Browser";
const wchar_t kLauncherTitle[] = L"Spotify Launcher - Updating";

// Plain integers are enough although check_com calls check from other threads, because each of
// those threads is joined before the next check runs.
int passed = 0;
int failed = 0;

// A failed check is only counted and the run goes on, so callers guard whatever depends on it. The
// flush keeps the lines already written if a later native call ends the process.
void check(bool ok, const std::string& what) {
    std::printf("%s - %s\n", ok ? "ok" : "FAIL", what.c_str());
    std::fflush(stdout);
    (ok ? passed : failed) += 1;
}

// The result keeps its trailing separator, so a file name can be appended directly:
// "C:\t\test.exe" gives "C:\t\". Without a separator npos + 1 wraps to 0 and the result is empty.
std::wstring own_folder() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

PROCESS_INFORMATION start(const std::wstring& executable, const std::wstring& title) {
    std::wstring command = L"\"" + own_folder() + executable + L"\" " + title;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
    // On failure the zeroed process is returned, and stop recognises it by its null handle.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        std::printf("# could not start %ls (error %lu)\n", executable.c_str(), GetLastError());
    return process;
}

// Polls up to 200 times with 50 ms between, about ten seconds, because a started process needs
// time to create its window. Returns null when the window never appears.
HWND wait_for_window(const wchar_t* title) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (HWND window = FindWindowW(L"Chrome_WidgetWin_1", title)) return window;
        Sleep(50);
    }
    return nullptr;
}

WindowHandle handle_of(HWND window) { return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(window)); }

// Does nothing for a process that never started. Otherwise it waits up to five seconds for the end
// and closes both handles; they are not reset, so call it once per process.
void stop(PROCESS_INFORMATION& process) {
    if (process.hProcess == nullptr) return;
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 5000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// Needs three open windows, started in main's order: Spotify, launcher, browser. Newer windows lie
// above older ones and are enumerated first, so a search that accepted the first window of the
// right class would pick the wrong one.
void check_window_detection(kiru::platform::WindowsApi& api, HWND spotify, HWND browser, HWND launcher) {
    std::vector<WindowHandle> windows = api.enum_windows();
    // An absent window gets position windows.size(), behind every window present. The order checks
    // would therefore pass with Spotify's window missing, which is why its presence is checked
    // first.
    auto position = [&](HWND w) {
        return std::find(windows.begin(), windows.end(), handle_of(w)) - windows.begin();
    };
    check(position(spotify) < static_cast<long>(windows.size()), "EnumWindows delivers the Spotify window");
    check(position(browser) < position(spotify),
          "the browser window, opened last, is enumerated before Spotify's");
    check(api.is_window_visible(handle_of(spotify)), "IsWindowVisible: the Spotify window is visible");
    check(api.get_class_name(handle_of(browser)) == "Chrome_WidgetWin_1",
          "the browser window has Spotify's class");
    std::string browser_image = api.process_image_name(api.get_window_process_id(handle_of(browser)));
    check(kiru::executable_stem(browser_image) == "browser",
          "the browser's executable is Browser.exe: " + browser_image);

    auto found = kiru::find_spotify_window(api);
    check(position(launcher) < position(spotify), "the launcher's window is enumerated before Spotify's");
    check(found.has_value() && found->handle == handle_of(spotify),
          "the Spotify window is found; the browser's and SpotifyLauncher.exe's are skipped");
    // A failed check does not return, so the optional must be tested again before it is read.
    if (found) {
        std::string image = api.process_image_name(api.get_window_process_id(found->handle));
        check(found->title == "Arijit Singh - Tum Hi Ho", "its title: " + found->title);
        check(kiru::executable_stem(image) == "spotify", "its executable: " + image);
        check(kiru::is_playing_title(found->title), "its title names a playing track");
    }
}

// The flag belongs to the whole system, not to this process, so its first value is kept in before
// and written back at the end.
void check_screen_reader_flag(kiru::platform::WindowsApi& api) {
    using namespace kiru::platform;
    std::uint32_t before = 0;
    check(api.system_parameters_info(kSpiGetScreenReader, 0, &before, 0) != 0, "the screen-reader flag is read");
    api.system_parameters_info(kSpiSetScreenReader, 1, nullptr, kSpifSendChange);
    // Each result starts at the opposite of what is expected, 0 here and 1 for off, so a read that
    // writes nothing fails its check.
    std::uint32_t on = 0;
    api.system_parameters_info(kSpiGetScreenReader, 0, &on, 0);
    check(on != 0, "the flag reads on after it was set on");
    api.system_parameters_info(kSpiSetScreenReader, 0, nullptr, kSpifSendChange);
    std::uint32_t off = 1;
    api.system_parameters_info(kSpiGetScreenReader, 0, &off, 0);
    check(off == 0, "the flag reads off after it was set off");
    api.system_parameters_info(kSpiSetScreenReader, before, nullptr, kSpifSendChange);
    std::uint32_t restored = 2;
    api.system_parameters_info(kSpiGetScreenReader, 0, &restored, 0);
    // Compared as truth values, because any non-zero number means the flag is on.
    check((restored != 0) == (before != 0), "the flag is back to its first value");
}

// Needs a system with no handler for spotify: links. Where one is registered, shell_open returns
// normally and the check(false) after it counts a failure.
void check_shell_and_clock(kiru::platform::WindowsApi& api) {
    try {
        api.shell_open("spotify:search:tum%20hi%20ho");
        check(false, "a spotify: link without a handler fails to open");
    } catch (const CallError& error) {
        check(error.operating_system() && error.code() == SE_ERR_NOASSOC,
              std::string("a spotify: link without a handler is an operating-system error: ") + error.what());
    }
    double start = api.now();
    api.sleep(0.05);
    // The limit is 5 ms below the requested 50 ms, so a sleep that ends slightly early by this
    // clock still passes.
    check(api.now() - start >= 0.045, "the clock moves across a sleep");
}

// CoInitializeEx's answers as the play command reads them, each on a thread of its own.
void check_com(kiru::platform::WindowsApi& api) {
    using namespace kiru::platform;
    // COM's model is set per thread, so each case gets a new thread that no earlier call has
    // initialised.
    std::thread([&] {
        HResult first = api.co_initialize_ex(kCoinitMultithreaded);
        check(first == kSOk, "multi-threaded COM on a fresh thread answers S_OK (" + std::to_string(first) + ")");
        HResult second = api.co_initialize_ex(kCoinitMultithreaded);
        check(second == kSFalse,
              "a second multi-threaded initialisation answers S_FALSE (" + std::to_string(second) + ")");
        // S_FALSE is 1, a success as well, so the second call needs its own co_uninitialize: two
        // successful calls, two releases.
        if (second >= 0) api.co_uninitialize();
        if (first >= 0) api.co_uninitialize();
    }).join();
    std::thread([&] {
        HRESULT apartment = CoInitialize(nullptr);
        HResult answer = api.co_initialize_ex(kCoinitMultithreaded);
        check(answer == kRpcEChangedMode,
              "on a single-threaded thread it answers RPC_E_CHANGED_MODE (" + std::to_string(answer) + ")");
        // RPC_E_CHANGED_MODE is negative and took no reference, so only the CoInitialize above is
        // balanced here.
        if (answer >= 0) api.co_uninitialize();
        if (SUCCEEDED(apartment)) CoUninitialize();
    }).join();
}

// The trimming of window titles uses the character tables generated from the host
// interpreter, the same ones the module is built with.
void check_title_trimming() {
    const std::string title = "\xE3\x80\x80\xC2\xA0Tum Hi Ho\xE2\x80\x87\t";  // U+3000 U+00A0 ... U+2007 tab
    check(kiru::utf8::strip(title) == "Tum Hi Ho", "a title is trimmed of the interpreter's whitespace");
    // U+200B and the U+2007 trimmed above differ only in their last UTF-8 byte, 8B against 87, so
    // strip has to compare whole characters.
    check(kiru::utf8::strip("\xE2\x80\x8BTum") == "\xE2\x80\x8BTum", "a zero-width space is not whitespace");
}

// olen_startup's bring-to-front restores a minimised window and makes it the foreground one.
void check_bring_to_front(HWND window) {
    check(olen::can_bring_to_front(), "bring-to-front exists on Windows");
    ShowWindow(window, SW_MINIMIZE);
    // The window belongs to another process and may change state with a delay, so this waits up to
    // 40 times 25 ms, one second, before the check.
    for (int attempt = 0; attempt < 40 && !IsIconic(window); ++attempt) Sleep(25);
    check(IsIconic(window) != 0, "the window is minimised first");
    olen::bring_to_front(static_cast<std::uintptr_t>(reinterpret_cast<std::uintptr_t>(window)));
    // Restoring and coming to the foreground can happen at different moments, so the wait lasts
    // until both hold or a second has passed.
    for (int attempt = 0; attempt < 40 && (IsIconic(window) || GetForegroundWindow() != window); ++attempt)
        Sleep(25);
    check(IsIconic(window) == 0, "bring-to-front restores the minimised window");
    check(GetForegroundWindow() == window, "bring-to-front makes it the foreground window");
}

}  // namespace

int main() {
    auto api = kiru::platform::make_native_windows_api();
    PROCESS_INFORMATION spotify_process = start(L"Spotify.exe", kPlayingTitle);
    // Each window must be open before the next program starts, because check_window_detection
    // relies on the order in which they appeared.
    HWND spotify = wait_for_window(kPlayingTitle);
    PROCESS_INFORMATION launcher_process = start(L"SpotifyLauncher.exe", kLauncherTitle);
    HWND launcher = wait_for_window(kLauncherTitle);
    PROCESS_INFORMATION browser_process = start(L"Browser.exe", kBrowserTitle);
    HWND browser = wait_for_window(kBrowserTitle);
    check(spotify && browser && launcher, "the stand-in Spotify, launcher and browser windows are open");
    try {
        if (spotify && browser && launcher) check_window_detection(*api, spotify, browser, launcher);
        check_screen_reader_flag(*api);
        check_shell_and_clock(*api);
        check_com(*api);
        check_title_trimming();
        // Runs last because it raises Spotify's window, which would upset the enumeration order
        // that the detection checks expect.
        if (spotify) check_bring_to_front(spotify);
    } catch (const std::exception& error) {
        check(false, std::string("unexpected failure: ") + error.what());
    }
    stop(browser_process);
    stop(launcher_process);
    stop(spotify_process);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
