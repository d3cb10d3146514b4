#include "glue/conversions.h"

namespace screen_relay::binding {

bool qstring_of(PyObject* str, QString& out) {
    host::Ref utf16(PyUnicode_AsEncodedString(str, "utf-16-le", "surrogatepass"));
    if (!utf16) return false;
    out = QString::fromUtf16(reinterpret_cast<const char16_t*>(PyBytes_AS_STRING(utf16.get())),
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
