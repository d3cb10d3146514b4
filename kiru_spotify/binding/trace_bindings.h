// The last play command's trace as the host reads it with _last_trace().
#pragma once

#include <Python.h>

#include "core/play_trace.h"

namespace kiru {

// Keeps `trace` as the last finished command's, in place of the one before. GIL held.
void keep_last_trace(play::Trace trace) noexcept;

bool add_trace_bindings(PyObject* module);

}  // namespace kiru
