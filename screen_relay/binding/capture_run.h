// The capture worker's interpreter side: its loop run on the host's capture back-ends and
// console (core/capture_cycle.h's CaptureServices), its wait without the GIL and the host's error
// for a rate of 0.
#pragma once

#include "qt/capture_thread.h"

#include <memory>

namespace screen_relay::binding {

// Given to each worker (ScreenCaptureThread::setServices) as the binding makes it.
std::unique_ptr<WorkerServices> worker_services();
// Sets the host's error for a rate of 0, ZeroDivisionError("float division"), as its own
// 1.0 / 0 raises it. Needs the GIL.
void set_zero_rate_error();

}  // namespace screen_relay::binding
