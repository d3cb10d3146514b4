// Small rules of the capture back-ends and the frame sender, apart from the interpreter calls
// that ask them.
#pragma once

#include <cstddef>

namespace screen_relay {

// The monitor to grab among mss's `count` monitors: position 0 is the union of all of them,
// 1 the primary one; with only the union, the union.
constexpr std::ptrdiff_t primary_monitor(std::ptrdiff_t count) { return count > 1 ? 1 : 0; }

// A send goes out only while there is a session's socket and its loop; otherwise it is
// dropped without a word (no session is open).
constexpr bool session_open(bool has_socket, bool has_loop) { return has_socket && has_loop; }

// The start notice: the prompt given, or the default notice for none or an empty one.
enum class StartNotice { Given, Default };
constexpr StartNotice start_notice(bool prompt_present, std::size_t prompt_length) {
    return prompt_present && prompt_length > 0 ? StartNotice::Given : StartNotice::Default;
}

}  // namespace screen_relay
