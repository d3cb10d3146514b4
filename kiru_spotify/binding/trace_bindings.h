// The last play command's trace as the host reads it with _last_trace().
#pragma once

#include <Python.h>

#include <cstdint>

#include "core/play_trace.h"

namespace kiru {

// The number of a command that has just taken _lock: commands are numbered in the order
// they hold it.
std::uint64_t number_command() noexcept;

// Keeps `trace`, of the command numbered `command`, as the last finished command's in place
// of an earlier command's. A command that freed _lock and keeps its trace only later (after
// printing it) leaves the trace of a command that ran meanwhile alone. GIL held.
void keep_last_trace(play::Trace trace, std::uint64_t command) noexcept;

bool add_trace_bindings(PyObject* module);

}  // namespace kiru
