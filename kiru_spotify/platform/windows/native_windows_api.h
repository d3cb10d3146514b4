// The controller's Windows calls made for real: user32, the process image name, the shell
// and COM. Compiled only for Windows (MSVC, or MinGW-w64 in CI).
#pragma once

#include <memory>

#include "platform/windows_api.h"

namespace kiru::platform {

std::unique_ptr<WindowsApi> make_native_windows_api();

}  // namespace kiru::platform
