// Bringing a top-level window to the front through the window system, where the platform
// has a way for it; elsewhere the step does not exist.
#pragma once

#include <cstdint>

namespace olen {

// Whether this build can bring a window to the front (Windows only).
bool can_bring_to_front();

// Restores the window if minimised (ShowWindow with SW_RESTORE) and makes it the foreground
// window. `native_handle` is the window's winId(). Does nothing where it cannot.
void bring_to_front(std::uintptr_t native_handle);

}  // namespace olen
