// The capture worker's interpreter side: its loop run on the host's capture back-ends and
// console (core/capture_cycle.h's CaptureHost), and the waits and errors the worker needs.
#pragma once

#include "qt/capture_thread.h"

namespace screen_relay::binding {

// Given to ScreenCaptureThread::setInterpreter while the module loads.
const WorkerInterpreter& worker_interpreter();

}  // namespace screen_relay::binding
