/*
 * Restores and activates a window through Win32 calls.
 */
#include "core/bring_to_front.h"

#include <windows.h>

namespace olen {

bool can_bring_to_front() { return true; }

void bring_to_front(std::uintptr_t native_handle) {
    HWND window = reinterpret_cast<HWND>(native_handle);
    // Restored first, since activation alone leaves a minimised window minimised.
    ShowWindow(window, SW_RESTORE);  // 9
    SetForegroundWindow(window);
}

}  // namespace olen
