// The UI Automation access layer: the Spotify window's elements, read and pressed through
// Windows UI Automation. The controller reads the search results and the now-playing area
// through it and presses a row's play button.
//
// Threading: only the thread of a play command (or of the host's call of a reading
// function) calls it, after the command initialised COM on that thread when it could.
// Errors: a failed call throws a CallError (windows_api.h) of the same kinds: an ordinary
// one (the element vanished, the window cannot be read, the element offers no Invoke
// pattern), which each caller handles in its own way, or one that is not ordinary (the
// host's interrupt or exit request), which always passes on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/windows_api.h"

namespace kiru::platform {

// An element of the tree; opaque to the controller, which only hands it back.
class UiElement {
public:
    virtual ~UiElement() = default;
};
using Element = std::shared_ptr<const UiElement>;

// A read that was made but whose answer has the wrong form (an element's name that is not
// text): ordinary to a caller that drops ordinary failures, but a fault of the layer rather
// than of the element, so a walk that skips the elements it cannot read passes on `cause()`,
// the failure as the layer had it (an ordinary CallError).
class MalformedAnswer : public CallError {
public:
    // `cause` holds `failure`, the failure being handled.
    MalformedAnswer(const CallError& failure, std::exception_ptr cause)
        : CallError(Kind::Ordinary, failure.code()), cause_(std::move(cause)) {}
    const std::exception_ptr& cause() const noexcept { return cause_; }
    // The cause's, asked only when wanted (a reply names it).
    std::string type_name() const override {
        const CallError* failure = cause_failure();
        return failure ? failure->type_name() : CallError::type_name();
    }

private:
    std::string read_text() const override {
        const CallError* failure = cause_failure();
        return failure ? failure->what() : "";
    }
    const CallError* cause_failure() const {
        try {
            std::rethrow_exception(cause_);
        } catch (const CallError& failure) {
            return &failure;
        } catch (...) {}
        return nullptr;
    }

    std::exception_ptr cause_;
};

// The layer's account of its calls into the target process so far. `counted`: the calls it
// made itself, each counted as it was made. `uncounted`: how many operations it handed to
// code whose calls it cannot count (the host library's own); a span of work in which this
// grew made calls that `counted` does not show.
struct CallTally {
    std::uint64_t counted = 0;
    std::uint64_t uncounted = 0;
};

class UiAutomation {
public:
    virtual ~UiAutomation() = default;

    // The desktop's top-level window with this native handle.
    virtual Element window(WindowHandle handle) = 0;
    // Every element below `root` (not `root` itself) in tree order: an element before its
    // children, siblings in order; each handed to `visit` as the layer reads it out, so that
    // a walk sees the tree as it is while it runs. Throws when the window cannot be read;
    // a failure of `visit` ends the walk and passes on.
    virtual void for_each_descendant(const Element& root, const std::function<void(const Element&)>& visit) = 0;
    // The same for a caller that reads only the elements of `control_types`: a layer that can
    // list just those (a cached walk, whose condition names them) leaves the others out; by
    // default every element is visited, as above.
    virtual void for_each_descendant_of(const Element& root, const std::vector<std::string_view>& control_types,
                                        const std::function<void(const Element&)>& visit) {
        (void)control_types;
        for_each_descendant(root, visit);
    }
    // The same, only the elements of one control type ("Button", "Group", ...).
    virtual std::vector<Element> descendants(const Element& root, std::string_view control_type) = 0;
    // The element's name (UTF-8), "" when it has none; a MalformedAnswer when it is not text.
    virtual std::string name(const Element& element) = 0;
    // The name of the element's control type, "" when the layer gives none (or not as text).
    virtual std::string control_type(const Element& element) = 0;
    // The element's default action (the Invoke pattern); throws an ordinary CallError when
    // it has none.
    virtual void invoke(const Element& element) = 0;
    // A real left mouse click on the element.
    virtual void click(const Element& element) = 0;

    // The calls into the target process this layer made so far (nullopt where it cannot
    // count at all). The command's trace records a step's calls as the difference in
    // `counted`, and none where `uncounted` grew during the step.
    virtual std::optional<CallTally> calls_made() const { return std::nullopt; }
};

}  // namespace kiru::platform
