#include "host/host.h"

namespace host {

bool require_exact(PyObject* obj, PyTypeObject* type, const char* function, const char* parameter) {
    if (obj != nullptr && Py_IS_TYPE(obj, type)) return true;
    // None is named by hand because its type's tp_name would read "NoneType".
    const char* received = obj == Py_None ? "None" : (obj ? Py_TYPE(obj)->tp_name : "NULL");
    PyErr_Format(PyExc_TypeError, "%.200s() argument '%.200s' must be %.50s, not %.50s", function, parameter,
                 type->tp_name, received);
    return false;
}

bool real_number(PyObject* obj, const char* function, const char* parameter, double& out) {
    // What PyFloat_AsDouble accepts: a float, or an object with __float__ or __index__.
    const PyNumberMethods* number = Py_TYPE(obj)->tp_as_number;
    if (!PyFloat_Check(obj) &&
        (number == nullptr || (number->nb_float == nullptr && number->nb_index == nullptr))) {
        PyErr_Format(PyExc_TypeError, "%.200s() argument '%.200s' must be real number, not %.50s", function,
                     parameter, obj == Py_None ? "None" : Py_TYPE(obj)->tp_name);
        return false;
    }
    out = PyFloat_AsDouble(obj);
    return !(out == -1.0 && PyErr_Occurred());
}

bool utf8_of(PyObject* str, std::string& out) {
    Py_ssize_t size = 0;
    if (const char* data = PyUnicode_AsUTF8AndSize(str, &size)) {
        out.assign(data, static_cast<size_t>(size));
        return true;
    }
    // The strict encoder refuses lone surrogates, and only that refusal is retried; any other
    // error stays pending. A str holding just U+D800 comes out as the bytes ED A0 80, which
    // str_from reads back to the same str.
    if (!error_is(PyExc_UnicodeEncodeError)) return false;
    PyErr_Clear();
    Ref bytes(PyUnicode_AsEncodedString(str, "utf-8", "surrogatepass"));
    if (!bytes) return false;
    out.assign(PyBytes_AS_STRING(bytes.get()), static_cast<size_t>(PyBytes_GET_SIZE(bytes.get())));
    return true;
}

namespace {

// The length of the UTF-8 sequence at the start of `rest` (surrogates allowed, as utf8_of writes
// them), or 0 when it is none: then its maximal start (at least one byte) is `bad`, the part
// that "replace" turns into one U+FFFD.
size_t sequence_length(std::string_view rest, size_t& bad) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(rest[i]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    bad = 1;
    if (length == 0) return 0;
    for (size_t i = 1; i < length; ++i) {
        if (i >= rest.size() || byte(i) < (i == 1 ? low : 0x80) || byte(i) > (i == 1 ? high : 0xBF)) return 0;
        bad = i + 1;
    }
    return length;
}

// `utf8` with every sequence that is no UTF-8 (a surrogate's is) replaced by U+FFFD's.
std::string mended_utf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 16);
    while (!utf8.empty()) {
        size_t bad = 0;
        const size_t length = sequence_length(utf8, bad);
        if (length > 0) {
            out.append(utf8.substr(0, length));
            utf8.remove_prefix(length);
        } else {
            out.append("\xEF\xBF\xBD");
            utf8.remove_prefix(bad);
        }
    }
    return out;
}

Ref decoded(std::string_view utf8) {
    return Ref(PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "surrogatepass"));
}

}  // namespace

Ref str_from(std::string_view utf8) {
    Ref text = decoded(utf8);
    if (text || !error_is(PyExc_UnicodeDecodeError)) return text;
    PyErr_Clear();
    try {
        return decoded(mended_utf8(utf8));
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return {};
    }
}

namespace utf16 {

Py_ssize_t size_of(PyObject* str) {
    if (PyUnicode_READY(str) < 0) return -1;
    const Py_ssize_t length = PyUnicode_GET_LENGTH(str);
    if (PyUnicode_KIND(str) != PyUnicode_4BYTE_KIND) return length;
    const Py_UCS4* characters = PyUnicode_4BYTE_DATA(str);
    Py_ssize_t size = length;
    for (Py_ssize_t i = 0; i < length; ++i) size += characters[i] > 0xFFFF;
    return size;
}

void copy(PyObject* str, char16_t* units) noexcept {
    const Py_ssize_t length = PyUnicode_GET_LENGTH(str);
    switch (PyUnicode_KIND(str)) {
        case PyUnicode_1BYTE_KIND: {
            const Py_UCS1* characters = PyUnicode_1BYTE_DATA(str);
            for (Py_ssize_t i = 0; i < length; ++i) units[i] = characters[i];
            break;
        }
        case PyUnicode_2BYTE_KIND: {
            const Py_UCS2* characters = PyUnicode_2BYTE_DATA(str);
            for (Py_ssize_t i = 0; i < length; ++i) units[i] = characters[i];
            break;
        }
        default: {
            const Py_UCS4* characters = PyUnicode_4BYTE_DATA(str);
            for (Py_ssize_t i = 0; i < length; ++i) {
                const Py_UCS4 c = characters[i];
                if (c > 0xFFFF) {
                    *units++ = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
                    *units++ = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
                } else {
                    *units++ = static_cast<char16_t>(c);
                }
            }
        }
    }
}

}  // namespace utf16

Ref str_from_utf16(std::u16string_view units) {
    // In the machine's own byte order, given (not 0), so that a leading U+FEFF or U+FFFE is
    // kept as text instead of being read as a byte-order mark.
    int order = PY_LITTLE_ENDIAN ? -1 : 1;
    return Ref(PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(units.data()),
                                     static_cast<Py_ssize_t>(units.size() * sizeof(char16_t)), "surrogatepass",
                                     &order));
}

bool print_line(PyObject* text) {
    // The text and its line end go out in one write: print(text) writes them apart, and a
    // line printed meanwhile by another thread would land between the two.
    Ref as_text(PyUnicode_Check(text) ? Ref::borrow(text) : Ref(PyObject_Str(text)));
    // Each step runs only if the one before it succeeded, so the first error stays pending and the
    // single check of keywords covers the whole chain.
    Ref line_end(as_text ? PyUnicode_FromString("\n") : nullptr);
    Ref line(line_end ? PyUnicode_Concat(as_text.get(), line_end.get()) : nullptr);
    Ref args(line ? PyTuple_Pack(1, line.get()) : nullptr);
    Ref keywords(args ? Py_BuildValue("{s:s}", "end", "") : nullptr);
    if (!keywords) return false;
    PyObject* builtins = PyEval_GetBuiltins();  // borrowed
    Ref print = Ref::borrow(builtins ? PyDict_GetItemString(builtins, "print") : nullptr);
    if (!print) {
        Ref module(PyImport_ImportModule("builtins"));
        if (!module) return false;
        print = Ref(PyObject_GetAttrString(module.get(), "print"));
        if (!print) return false;
    }
    return Ref(PyObject_Call(print.get(), args.get(), keywords.get())).get() != nullptr;
}

bool print_line(std::string_view utf8) {
    Ref text = str_from(utf8);
    return text && print_line(text.get());
}

Ref import_attr(const char* module, const char* name) {
    // Imported with `name` in the fromlist, as `from module import name` does, so that a
    // submodule of that name is imported too.
    Ref wanted(PyUnicode_FromString(name));
    Ref fromlist(wanted ? PyTuple_Pack(1, wanted.get()) : nullptr);
    if (!fromlist) return {};
    Ref mod(PyImport_ImportModuleLevel(module, nullptr, nullptr, fromlist.get(), 0));
    if (!mod) return {};
    Ref attr(PyObject_GetAttr(mod.get(), wanted.get()));
    // An attribute error means the module loaded without that name; any other error is returned as
    // it stands.
    if (attr || !error_is(PyExc_AttributeError)) return attr;
    PyErr_Clear();
    // The interpreter's own ImportError for a missing name, with its text, name and path.
    Ref module_name(PyUnicode_FromString(module));
    if (!module_name) return {};
    Ref path(PyModule_GetFilenameObject(mod.get()));
    Ref message;
    if (path && PyUnicode_Check(path.get())) {
        message = Ref(PyUnicode_FromFormat("cannot import name %R from %R (%S)", wanted.get(), module_name.get(),
                                           path.get()));
    } else {
        // Asking a module without a file name for it sets an error, which must go before the
        // ImportError is built.
        PyErr_Clear();
        path = Ref();
        message = Ref(PyUnicode_FromFormat("cannot import name %R from %R (unknown location)", wanted.get(),
                                           module_name.get()));
    }
    if (message) PyErr_SetImportError(message.get(), module_name.get(), path ? path.get() : nullptr);
    return {};
}

std::string exception_text(PyObject* exc) {
    Ref text(PyObject_Str(exc));
    std::string out;
    if (!text || !utf8_of(text.get(), out)) {
        // The exception's own __str__ may raise; that second error must not stay pending behind
        // the empty text.
        PyErr_Clear();
        return {};
    }
    return out;
}

std::string exception_type_name(PyObject* exc) {
    // The bare type name, as type(e).__name__ gives it.
    Ref name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(exc)), "__name__"));
    std::string out;
    if (!name || !PyUnicode_Check(name.get()) || !utf8_of(name.get(), out)) {
        PyErr_Clear();
        return Py_TYPE(exc)->tp_name;
    }
    return out;
}

Ref fetch_error() {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (type == nullptr) return {};
    PyErr_NormalizeException(&type, &value, &traceback);
    // Normalising does not attach the traceback to the exception, and only the value is kept, so
    // without this step the traceback would be lost.
    if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    return Ref(value);
}

void restore_error(Ref exc) {
    PyObject* value = exc.release();
    if (value == nullptr) return;
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(value));
    Py_INCREF(type);
    // PyErr_Restore steals all three references: the value released above, the type just increfed,
    // and the new reference PyException_GetTraceback returns, or null.
    PyErr_Restore(type, value, PyException_GetTraceback(value));
}

void throw_pending() {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "host call failed without an error");
    // The kind is read while the error is still pending, since fetch_error clears it.
    // FileNotFoundError is an Exception and matches OSError, giving OperatingSystem;
    // KeyboardInterrupt is no Exception, giving NotOrdinary.
    const Failure::Kind kind = !error_is_ordinary()          ? Failure::Kind::NotOrdinary
                               : error_is(PyExc_OSError)     ? Failure::Kind::OperatingSystem
                               : error_is(PyExc_ImportError) ? Failure::Kind::Import
                                                             : Failure::Kind::Ordinary;
    throw HostError(kind, fetch_error());
}

void console_line(std::string_view utf8) {
    if (!into_host([&] { return print_line(utf8); })) throw_pending();
}

namespace {

// A printed note, or the error of one that failed: dropped when ordinary.
bool settle_note(bool printed) {
    if (printed || !error_is_ordinary()) return printed;
    PyErr_Clear();
    return true;
}

}  // namespace

bool console_note(std::string_view utf8) {
    try {
        console_line(utf8);
    } catch (const HostError& error) {
        if (!error.ordinary()) {
            error.restore();
            return false;
        }
    }
    return true;
}

bool console_note_tagged(std::string_view tag, PyObject* text) {
    Ref head = str_from(tag);
    Ref line(head ? PyUnicode_Concat(head.get(), text) : nullptr);
    return settle_note(line && into_host([&] { return print_line(line.get()); }));
}

bool console_note_error(std::string_view tag, PyObject* exc) {
    Ref text = into_host([&] { return Ref(PyObject_Str(exc)); });
    if (!text) {
        if (!error_is_ordinary()) return false;
        PyErr_Clear();
        text = str_from("");
    }
    return settle_note(text && console_note_tagged(tag, text.get()));
}

void report_uncaught() {
    Ref exc = fetch_error();
    if (!exc) return;
    PyObject* hook = PySys_GetObject("excepthook");  // borrowed
    if (hook != nullptr) {
        Ref traceback(PyException_GetTraceback(exc.get()));
        Ref result = into_host([&] {
            return Ref(PyObject_CallFunctionObjArgs(hook, reinterpret_cast<PyObject*>(Py_TYPE(exc.get())),
                                                    exc.get(), traceback ? traceback.get() : Py_None, nullptr));
        });
        if (result) return;
        PyErr_Clear();
    }
    restore_error(std::move(exc));
    PyErr_WriteUnraisable(nullptr);
}

namespace {

void set_error_text(PyObject* type, std::string_view utf8) {
    if (Ref text = str_from(utf8)) PyErr_SetObject(type, text.get());
}

}  // namespace

void set_error(const NativeError& error) {
    if (error.kind == NativeError::Kind::OutOfMemory)
        PyErr_NoMemory();
    else
        set_error_text(PyExc_RuntimeError, error.host_text());
}

HOST_CATCHES_EXIT_UNWINDING void set_error_from_current_exception() {
    try {
        throw;
    } catch (const HostError& error) {
        error.restore();
    } catch (const Failure& error) {
        set_error_text(error.operating_system() ? PyExc_OSError : PyExc_RuntimeError, error.what());
    } catch (...) {
        set_error(current_native_error());
    }
}

}  // namespace host
