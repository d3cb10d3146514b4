// The one way between the host's objects and the C++ ones for everything the binding hands
// across: workers and texts. All of it needs the GIL.
#pragma once

#include "core/live_messages.h"
#include "host/host.h"

#include <QString>

namespace screen_relay {
class ScreenCaptureThread;
}

namespace screen_relay::binding {

// The C++ worker behind a host object: true with `thread` null when the object is not a
// worker, false with the host's error when converting it failed (a deleted worker, say).
// Defined with the binding (screen_relay.sip), where SIP's API is.
bool worker_behind(PyObject* obj, ScreenCaptureThread*& thread);
// The host object of a worker (a new reference; None for null), or null with the error set.
PyObject* object_of(ScreenCaptureThread* thread);

// Texts cross as UTF-16 on both sides (the layer's host::utf16_of and host::str_from_utf16), so
// that whatever the host's str holds (lone surrogates and a leading U+FEFF or U+FFFE too) comes
// back unchanged. qstring_of fails with the error set.
inline bool qstring_of(PyObject* str, QString& out) { return host::utf16_of(str, out); }
inline host::Ref str_of(const QString& text) {
    return host::str_from_utf16(
        {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())});
}
// The host's str as the code units it holds, for the core's text rules; borrowed from `str`.
inline CodePoints code_points_of(PyObject* str) {
    return CodePoints{PyUnicode_DATA(str), static_cast<size_t>(PyUnicode_GET_LENGTH(str)), PyUnicode_KIND(str)};
}

}  // namespace screen_relay::binding
