// What a failure of the native pixel work amounts to, taken where it is caught (without the
// interpreter) so that it can be reported once the GIL is back: the host layer's NativeError,
// with OpenCV's own failed allocation counted as one. The one place that knows OpenCV's error
// kinds.
#pragma once

#include "host/failure.h"

namespace screen_relay {

using NativeFailure = host::NativeError;

// Call only inside a catch block: classifies the exception being handled.
NativeFailure current_native_failure();

}  // namespace screen_relay
