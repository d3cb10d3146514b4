// The two back-ends of the Windows seam that the controller picks between: the seam
// forwarded to a host object (tests and the demo), and the native calls. GIL held.
#pragma once

#include <Python.h>

#include <memory>

#include "platform/windows_api.h"

namespace kiru {

// The seam forwarded to the host's object (borrowed for the call).
std::shared_ptr<platform::WindowsApi> forwarded_windows_api(PyObject* target);

#ifdef _WIN32
// The native calls, each made without the interpreter's lock.
std::shared_ptr<platform::WindowsApi> native_windows_api();
#endif

}  // namespace kiru
