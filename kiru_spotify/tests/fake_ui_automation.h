// Spotify's window as UI Automation would show it, in memory: per-row play buttons whose
// number follows a schedule of polls, a now-playing group, and presses that call back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui_automation.h"

namespace kiru::testing {

struct FakeElement : platform::UiElement {
    FakeElement(std::string type, std::string text) : control_type(std::move(type)), name(std::move(text)) {}
    std::string control_type;
    std::string name;
};

struct FakeUiAutomation : platform::UiAutomation {
    using Kind = platform::CallError::Kind;

    // The number of play buttons the window shows, asked anew at each count.
    std::function<int()> play_buttons = [] { return 0; };
    std::string now_playing_group = "Now playing: ";  // "" : no such group
    std::optional<Kind> window_throws;
    std::optional<Kind> invoke_throws;
    std::optional<Kind> click_throws;
    std::function<void()> on_press;    // after an invoke or a click that worked
    std::vector<std::string> presses;  // "invoke" / "click", with the element's name
    // Every call counts as one into Spotify's process (a walk also one per element visited),
    // except the operations named in `uncounted` ("window", "walk", "descendants", "name",
    // "control_type", "invoke", "click"): each of those is one the layer hands to code whose
    // calls it cannot count. A layer that cannot count at all answers nullopt.
    bool counts_calls = true;
    std::set<std::string> uncounted;
    std::uint64_t calls = 0;
    std::uint64_t handed_over = 0;

    std::optional<platform::CallTally> calls_made() const override {
        if (!counts_calls) return std::nullopt;
        return platform::CallTally{calls, handed_over};
    }

    platform::Element window(platform::WindowHandle) override {
        call("window");
        if (window_throws) throw platform::CallError(*window_throws, "window cannot be read");
        return window_;
    }
    void for_each_descendant(const platform::Element&,
                             const std::function<void(const platform::Element&)>& visit) override {
        const bool counted = call("walk");
        for (const auto& button : buttons()) {
            if (counted) ++calls;
            visit(button);
        }
        for (const auto& group : groups()) {
            if (counted) ++calls;
            visit(group);
        }
    }
    std::vector<platform::Element> descendants(const platform::Element&, std::string_view type) override {
        call("descendants");
        if (type == "Button") return buttons();
        if (type == "Group") return groups();
        return {};
    }
    std::string name(const platform::Element& element) override {
        call("name");
        return as_fake(element).name;
    }
    std::string control_type(const platform::Element& element) override {
        call("control_type");
        return as_fake(element).control_type;
    }
    void invoke(const platform::Element& element) override { press("invoke", invoke_throws, element); }
    void click(const platform::Element& element) override { press("click", click_throws, element); }

    platform::Element button_named(const std::string& title) {
        return std::make_shared<FakeElement>("Button", "Play " + title);
    }

private:
    // One counted call, or one operation handed over uncounted; true when counted.
    bool call(const std::string& operation) {
        if (uncounted.count(operation)) {
            ++handed_over;
            return false;
        }
        ++calls;
        return true;
    }
    static const FakeElement& as_fake(const platform::Element& element) {
        return static_cast<const FakeElement&>(*element);
    }
    std::vector<platform::Element> buttons() {
        // "Play x" is too short to count.
        std::vector<platform::Element> found{std::make_shared<FakeElement>("Button", "Play x")};
        for (int i = play_buttons(); i > 0; --i)
            found.push_back(std::make_shared<FakeElement>("Button", "Play Song " + std::to_string(i)));
        return found;
    }
    std::vector<platform::Element> groups() {
        if (now_playing_group.empty()) return {};
        return {std::make_shared<FakeElement>("Group", "Player controls"),
                std::make_shared<FakeElement>("Group", now_playing_group)};
    }
    void press(const char* how, const std::optional<Kind>& fails, const platform::Element& element) {
        call(how);
        if (fails) throw platform::CallError(*fails, "cannot press");
        presses.push_back(std::string(how) + " " + as_fake(element).name);
        if (on_press) on_press();
    }

    platform::Element window_ = std::make_shared<FakeElement>("Window", "Spotify Premium");
};

}  // namespace kiru::testing
