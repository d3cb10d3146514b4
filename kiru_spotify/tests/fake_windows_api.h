// A desktop in memory behind the platform seam: the screen-reader flag, windows, links,
// COM per call and a clock that moves only when the controller sleeps. Failure switches
// make a call throw the kind of CallError the real seam would.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/windows_api.h"

namespace kiru::testing {

struct FakeWindow {
    platform::WindowHandle handle = 0;
    std::string class_name;
    std::string title;
    platform::ProcessId process = 0;
    bool visible = true;
};

struct FakeWindowsApi : platform::WindowsApi {
    using Kind = platform::CallError::Kind;

    // The screen-reader flag, every SystemParametersInfoW call (action, param, flags), and
    // per action what to do instead of answering: return 0, or throw.
    bool screen_reader = false;
    std::vector<std::tuple<unsigned, unsigned, unsigned>> spi_calls;
    std::map<unsigned, int> spi_result;  // action -> the result to give without acting
    std::map<unsigned, Kind> spi_throws;

    std::vector<FakeWindow> windows;
    std::map<platform::ProcessId, std::string> images;
    std::vector<std::string> opened_links;
    std::optional<Kind> shell_open_throws;
    std::function<void(const std::string&)> on_shell_open;
    // COM as the system counts it: every successful CoInitializeEx adds one, to be paired.
    platform::HResult com_answer = platform::kSOk;
    std::optional<Kind> com_throws;
    std::vector<std::uint32_t> com_requests;  // the coinit of each CoInitializeEx
    int com_depth = 0;
    int com_uninitialisations = 0;
    double clock = 1000.0;
    std::vector<double> sleeps;
    std::function<void(double)> on_sleep;  // after the clock moved

    std::vector<platform::WindowHandle> enum_windows() override {
        std::vector<platform::WindowHandle> handles;
        for (const auto& window : windows) handles.push_back(window.handle);
        return handles;
    }
    bool is_window_visible(platform::WindowHandle window) override { return find(window).visible; }
    std::string get_class_name(platform::WindowHandle window) override { return find(window).class_name; }
    std::string get_window_text(platform::WindowHandle window) override { return find(window).title; }
    platform::ProcessId get_window_process_id(platform::WindowHandle window) override {
        return find(window).process;
    }
    std::string process_image_name(platform::ProcessId process) override {
        auto found = images.find(process);
        if (found == images.end()) throw platform::CallError(Kind::OperatingSystem, "Access is denied", 5);
        return found->second;
    }

    int system_parameters_info(unsigned action, unsigned param, std::uint32_t* value, unsigned flags) override {
        spi_calls.emplace_back(action, param, flags);
        if (auto thrown = spi_throws.find(action); thrown != spi_throws.end())
            throw platform::CallError(thrown->second, "SystemParametersInfoW failed");
        if (auto given = spi_result.find(action); given != spi_result.end()) return given->second;
        if (action == platform::kSpiGetScreenReader && value != nullptr) *value = screen_reader ? 1 : 0;
        if (action == platform::kSpiSetScreenReader) screen_reader = param != 0;
        return 1;
    }

    void shell_open(const std::string& link) override {
        if (shell_open_throws) throw platform::CallError(*shell_open_throws, "No application is associated", 1155);
        opened_links.push_back(link);
        if (on_shell_open) on_shell_open(link);
    }

    platform::HResult co_initialize_ex(std::uint32_t coinit) override {
        com_requests.push_back(coinit);
        if (com_throws) throw platform::CallError(*com_throws, "CoInitializeEx");
        if (com_answer >= 0) ++com_depth;
        return com_answer;
    }
    void co_uninitialize() override {
        --com_depth;
        ++com_uninitialisations;
    }

    double now() override { return clock; }
    void sleep(double seconds) override {
        sleeps.push_back(seconds);
        clock += seconds;
        if (on_sleep) on_sleep(seconds);
    }

    // The flag writes only: (param) of each SPI_SETSCREENREADER.
    std::vector<unsigned> flag_writes() const {
        std::vector<unsigned> writes;
        for (const auto& [action, param, flags] : spi_calls)
            if (action == platform::kSpiSetScreenReader) writes.push_back(param);
        return writes;
    }

private:
    const FakeWindow& find(platform::WindowHandle handle) const {
        for (const auto& window : windows)
            if (window.handle == handle) return window;
        throw platform::CallError(Kind::OperatingSystem, "Invalid window handle", 1400);
    }
};

}  // namespace kiru::testing
