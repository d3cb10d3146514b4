// Calls whose ordinary failure the caller drops, as a step that may fail quietly.
#pragma once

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

}  // namespace kiru
