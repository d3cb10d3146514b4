// Calls whose ordinary failure the caller drops, as a step that may fail quietly.
#pragma once

#include <optional>
#include <string>

#include "platform/windows_api.h"

namespace kiru {

// Runs `call`; true when it failed in an ordinary way (dropped). A failure that is not
// ordinary passes on.
template <typename Call>
bool failed_ordinarily(Call&& call) {
    try {
        call();
        return false;
    } catch (const platform::CallError& error) {
        if (!error.ordinary()) throw;
        return true;
    }
}

// The same, telling what was dropped: the failure as a reply names it ("Type: text"), or
// nullopt when the call did not fail.
template <typename Call>
std::optional<std::string> ordinary_failure_of(Call&& call) {
    try {
        call();
        return std::nullopt;
    } catch (const platform::CallError& error) {
        if (!error.ordinary()) throw;
        return error.type_name() + ": " + error.what();
    }
}

}  // namespace kiru
