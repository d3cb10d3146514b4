// Helpers for modules that call into the host interpreter through its C API.
// Every function here must be called with the GIL held, except the GIL guards themselves.
#pragma once

#include <Python.h>

#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "host/failure.h"

namespace host {

// Whether this thread has lost the interpreter for good: it is finalising and another thread
// holds the GIL. A daemon thread that reaches for the GIL then is ended where it waits
// (pthread_exit), and the unwinding runs the destructors of the C++ frames it was in; what
// those hold must be let go of, not released into an interpreter that is being torn down.
inline bool cut_off_by_exit() noexcept {
    if (!_Py_IsFinalizing()) return false;
    PyThreadState* mine = PyGILState_GetThisThreadState();
    return mine == nullptr || mine != _PyThreadState_UncheckedGet();
}

// An owned reference. Ref(p) steals p; Ref::borrow(p) takes a new reference.
// Never keep one in a static: its destructor would run after the interpreter has finalised.
class Ref {
public:
    Ref() = default;
    explicit Ref(PyObject* owned) noexcept : ptr_(owned) {}
    static Ref borrow(PyObject* p) noexcept {
        Py_XINCREF(p);
        return Ref(p);
    }
    Ref(const Ref& other) noexcept : ptr_(other.ptr_) { Py_XINCREF(ptr_); }
    Ref(Ref&& other) noexcept : ptr_(other.ptr_) { other.ptr_ = nullptr; }
    Ref& operator=(Ref other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    ~Ref() {
        if (ptr_ != nullptr && !cut_off_by_exit()) Py_DECREF(ptr_);
    }

    PyObject* get() const noexcept { return ptr_; }
    PyObject* release() noexcept {
        PyObject* p = ptr_;
        ptr_ = nullptr;
        return p;
    }
    explicit operator bool() const noexcept { return ptr_ != nullptr; }

private:
    PyObject* ptr_ = nullptr;
};

// Refuses anything whose type is not exactly `type` (subclasses included) with the
// interpreter's own wording: "f() argument 'q' must be str, not None".
bool require_exact(PyObject* obj, PyTypeObject* type, const char* function, const char* parameter);
inline bool require_exact_str(PyObject* obj, const char* function, const char* parameter) {
    return require_exact(obj, &PyUnicode_Type, function, parameter);
}

// The value of a real-number argument as float(obj) gives it, with the interpreter's wording
// and the function and parameter named for an object that is no real number: "f() argument
// 'timeout' must be real number, not str"; the error of the object's own __float__ or
// __index__ passes on as it is. False with the error set.
bool real_number(PyObject* obj, const char* function, const char* parameter, double& out);

// The text of a str object as UTF-8. Lone surrogates are kept (surrogatepass) so that no
// text the host holds makes this fail; returns false with an error set otherwise.
bool utf8_of(PyObject* str, std::string& out);

// A new str from a text made in C++ (a failure's text, a native library's message, a line):
// UTF-8, with lone surrogates taken as utf8_of writes them, so that a host text that went
// through C++ comes back unchanged, and each byte sequence that is no UTF-8 replaced by U+FFFD,
// as "replace" does, so that a text never fails to become a str. Null only when memory ran out.
Ref str_from(std::string_view utf8);

// Texts as UTF-16 code units, for code that holds them so (Qt's QString): exactly the units the
// host's str holds, a character past U+FFFF as its surrogate pair and a lone surrogate as itself,
// with no byte-order mark read or written, so that a leading U+FEFF or U+FFFE is text both ways.
namespace utf16 {
// The number of units of a str's text, or -1 with the error set.
Py_ssize_t size_of(PyObject* str);
// Writes them to `units`, which has room for size_of(str).
void copy(PyObject* str, char16_t* units) noexcept;
}  // namespace utf16

// A str's text into `out`, any container of 16-bit units with resize() and data()
// (std::u16string, QString). False with the error set.
template <typename Units>
bool utf16_of(PyObject* str, Units& out) {
    const Py_ssize_t size = utf16::size_of(str);
    if (size < 0) return false;
    try {
        out.resize(static_cast<decltype(out.size())>(size));
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return false;
    }
    // A size that the container cannot count (QString's int) comes out different.
    if (static_cast<Py_ssize_t>(out.size()) != size) {
        PyErr_SetString(PyExc_OverflowError, "string is too large");
        return false;
    }
    utf16::copy(str, reinterpret_cast<char16_t*>(out.data()));
    return true;
}

// A new str from UTF-16 code units, each as it stands (a valid pair is one character).
Ref str_from_utf16(std::u16string_view units);

// One line through the host's built-in print, so it interleaves with the host's own output
// and follows any redirection of sys.stdout: print(text + "\n", end=""), one write, so that
// no other thread's line can come between the text and its line end. Returns false with
// the error set.
bool print_line(std::string_view utf8);
bool print_line(PyObject* text);

// `from module import name`, returning the attribute or null with the import error set.
Ref import_attr(const char* module, const char* name);

// Whether the pending error is an instance of `type`.
inline bool error_is(PyObject* type) { return PyErr_Occurred() && PyErr_ExceptionMatches(type); }

// Whether the pending error is an ordinary one (Exception), not an interrupt or exit request.
inline bool error_is_ordinary() { return error_is(PyExc_Exception); }

// The str() of an exception object, as UTF-8; "" when even that fails.
std::string exception_text(PyObject* exc);
// The name of the exception's type, as the host shows it (ValueError, KeyError, ...).
std::string exception_type_name(PyObject* exc);

// Takes the pending error out of the interpreter (an owned reference, normalised).
Ref fetch_error();
// Puts a previously fetched error back.
void restore_error(Ref exc);

// A host call that raised: the host's own error object, put back unchanged where the host
// called in (an interrupt stays an interrupt, an OSError keeps its number). Its text, the
// error's str(), is read only when a caller reports it, so that an error that passes on or
// is dropped runs none of the host's code. Made, and its last copy destroyed, with the GIL
// held; copies take no GIL.
class HostError final : public Failure {
public:
    HostError(Kind kind, Ref error) : Failure(kind), error_(std::make_shared<const Ref>(std::move(error))) {}
    const Ref& error() const noexcept { return *error_; }
    // Sets this error as the pending one again.
    void restore() const { restore_error(*error_); }
    std::string type_name() const override { return exception_type_name(error_->get()); }

private:
    std::string read_text() const override { return exception_text(error_->get()); }

    // Shared, so that a copy touches no host object: the C++ runtime may copy an exception
    // where no GIL is held (MSVC's std::current_exception copies the one being handled, and
    // the original ends with its catch block). Only the last copy's end gives the reference
    // back, and that needs the GIL.
    std::shared_ptr<const Ref> error_;
};

// Takes the pending host error out as a HostError of its kind (a SystemError when a call
// failed without setting one) and throws it.
[[noreturn]] void throw_pending();

// One console line through the host's print (print_line, into_host); a failure throws it
// as a HostError.
void console_line(std::string_view utf8);

// Console lines of work that goes on whatever the console does (a capture worker, the frame
// sender): an ordinary error while printing is dropped; an interrupt or exit request stays set
// and false is returned.
bool console_note(std::string_view utf8);
// `tag` followed by the str `text`, kept as the host holds it (no re-encoding).
bool console_note_tagged(std::string_view tag, PyObject* text);
// `tag` followed by str(exc).
bool console_note_error(std::string_view tag, PyObject* exc);

// Hands the pending error to sys.excepthook, as a host thread's uncaught error is (to the
// unraisable hook when there is no excepthook or it fails). For threads with no caller to
// hand the error to.
void report_uncaught();

// Sets the host error for a C++ exception that is no Failure (NativeError).
void set_error(const NativeError& error);

// Sets the host error for the C++ exception being handled: a HostError is put back as it
// came, another Failure becomes OSError or RuntimeError with its text, anything else what
// NativeError says. Texts become str by str_from's rule. Call it only inside a catch block.
void set_error_from_current_exception();

// The entry guard of every call the host makes into a module: runs `work`; false with the
// host's error set when it failed. No C++ exception leaves it, as one would end the host's
// process, except the exit's unwinding of a daemon thread, which passes untouched.
template <typename Work>
HOST_CATCHES_EXIT_UNWINDING bool guarded(Work&& work) {
    try {
        std::forward<Work>(work)();
        return true;
    } catch (const ExitUnwinding&) {
        throw;
    } catch (...) {
        set_error_from_current_exception();
    }
    return false;
}

// Taking the GIL back can end the thread where it stands (the daemon-thread exit above), by an
// unwinding that std::terminate()s the process if it meets a noexcept frame. Hence no
// noexcept on the guards below where they take the GIL, and noexcept(false) on a destructor
// that takes it.

// Releases the GIL for the lifetime of the guard.
class GilRelease {
public:
    GilRelease() noexcept : state_(PyEval_SaveThread()) {}
    ~GilRelease() noexcept(false) { PyEval_RestoreThread(state_); }
    GilRelease(const GilRelease&) = delete;
    GilRelease& operator=(const GilRelease&) = delete;

private:
    PyThreadState* state_;
};

// Takes the GIL on a thread that may not hold it (a Qt worker thread, a timer thread).
class GilAcquire {
public:
    GilAcquire() : state_(PyGILState_Ensure()) {}
    ~GilAcquire() {
        if (!cut_off_by_exit()) PyGILState_Release(state_);
    }
    GilAcquire(const GilAcquire&) = delete;
    GilAcquire& operator=(const GilAcquire&) = delete;

private:
    PyGILState_STATE state_;
};

// One interpreter thread state for a thread that the interpreter did not create, from
// construction to destruction: each bare GilAcquire there would make a fresh thread state
// and drop it again, and with it every threading.local that host code keeps. The GIL is not
// held in between; GilAcquire blocks inside the scope take it with this same thread state.
// Construct and destroy it without holding the GIL.
class ThreadStateScope {
public:
    ThreadStateScope() : gil_(PyGILState_Ensure()), saved_(PyEval_SaveThread()) {}
    // Once the interpreter is shutting down its thread states are no longer ours to touch.
    ~ThreadStateScope() noexcept(false) {
        if (!Py_IsInitialized() || _Py_IsFinalizing()) return;
        PyEval_RestoreThread(saved_);
        PyGILState_Release(gil_);
    }
    ThreadStateScope(const ThreadStateScope&) = delete;
    ThreadStateScope& operator=(const ThreadStateScope&) = delete;

private:
    PyGILState_STATE gil_;
    PyThreadState* saved_;
};

}  // namespace host
