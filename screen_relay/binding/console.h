// What the module adds to the layer's console (host::console_line): a line never stops the
// work, lines made of the host's own str, and uncaught errors of a worker handed to the host's
// sys.excepthook. All of it needs the GIL.
#pragma once

#include "host/host.h"

#include <string_view>

namespace screen_relay::console {

// Each prints one line. An ordinary error while printing is dropped (a console line never
// stops the work); an interrupt or exit request stays set and false is returned.
bool print(std::string_view utf8);
// `tag` followed by the str `text`, kept as the host holds it (no re-encoding).
bool print_tagged(std::string_view tag, PyObject* text);
// `tag` followed by str(exc).
bool print_error(std::string_view tag, PyObject* exc);
// Hands the pending error to sys.excepthook, as a host thread's uncaught error is.
void report_uncaught();

}  // namespace screen_relay::console
