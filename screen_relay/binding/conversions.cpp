#include "binding/conversions.h"

namespace screen_relay::binding {

bool qstring_of(PyObject* str, QString& out) {
    host::Ref utf16(PyUnicode_AsEncodedString(str, "utf-16-le", "surrogatepass"));
    if (!utf16) return false;
    // The units as they stand: QString::fromUtf16 would drop a leading U+FEFF and byte-swap
    // the whole text after a leading U+FFFE, taking either for a byte-order mark.
    out = QString(reinterpret_cast<const QChar*>(PyBytes_AS_STRING(utf16.get())),
                  static_cast<int>(PyBytes_GET_SIZE(utf16.get()) / 2));
    return true;
}

host::Ref str_of(const QString& text) {
    int little_endian = -1;
    return host::Ref(PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text.utf16()),
                                           static_cast<Py_ssize_t>(text.size()) * 2, "surrogatepass",
                                           &little_endian));
}

}  // namespace screen_relay::binding
