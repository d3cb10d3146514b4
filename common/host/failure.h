// A call into the host (or the platform behind it) that failed, as plain C++: the modules'
// cores, which never touch the interpreter, throw, catch and report it; the binding's
// HostError (host.h) carries the host's own error object in it.
#pragma once

#include <chrono>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#if defined(__GLIBCXX__) && !defined(_WIN32)
#include <cxxabi.h>
#endif

namespace host {

// The unwinding by which the interpreter ends a daemon thread at exit (pthread_exit): it runs
// the destructors of the C++ frames the thread was in and aborts the process when a catch
// block swallows it. Every catch-all lets it pass first: `catch (const host::ExitUnwinding&)
// { throw; }`. Elsewhere threads end without unwinding, and this type is never thrown.
#if defined(__GLIBCXX__) && !defined(_WIN32)
using ExitUnwinding = abi::__forced_unwind;
#else
struct ExitUnwinding {};
#endif

// Its handler binds a reference to the null object that the unwinding carries, which the
// undefined-behaviour sanitizer would report: every function with such a handler is marked.
#if defined(__GNUC__)
#define HOST_CATCHES_EXIT_UNWINDING __attribute__((no_sanitize_undefined))
#else
#define HOST_CATCHES_EXIT_UNWINDING
#endif

// Where a module calls into host code, the exit's unwinding is stopped instead and the thread
// parked until the process ends (as CPython 3.14 parks such threads itself): the C++ frames
// outside the call hold pybind11 objects and state whose release would reach into the
// finalising interpreter, which a daemon thread may no longer touch.
[[noreturn]] inline void park_thread_ended_by_exit() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

// Runs `call`, a call into host code, parking the thread there if the exit ends it inside.
template <typename Call>
HOST_CATCHES_EXIT_UNWINDING decltype(auto) into_host(Call&& call) {
    try {
        return std::forward<Call>(call)();
    } catch (const ExitUnwinding&) {
        park_thread_ended_by_exit();
    }
}

// Ordinary failures are reported, skipped or select a fallback, as each caller says; an
// operating-system failure and an import error are ordinary ones that a caller may single
// out. A failure that is not ordinary (the host's interrupt or exit request) always passes on.
class Failure : public std::exception {
public:
    enum class Kind { Ordinary, OperatingSystem, Import, NotOrdinary };

    Failure(Kind kind, std::string text, long code = 0) : kind_(kind), code_(code), text_(std::move(text)) {}

    // The failure's text, UTF-8. A host error's is read when first asked for, with the GIL held.
    const char* what() const noexcept override {
        if (!text_) {
            try {
                text_ = read_text();
            } catch (...) {
                text_.emplace();
            }
        }
        return text_->c_str();
    }
    Kind kind() const noexcept { return kind_; }
    long code() const noexcept { return code_; }  // the system's error number, 0 when none
    bool ordinary() const noexcept { return kind_ != Kind::NotOrdinary; }
    bool operating_system() const noexcept { return kind_ == Kind::OperatingSystem; }
    bool import_error() const noexcept { return kind_ == Kind::Import; }
    // The failure's type as the host names it in a reply ("OSError: ..."); a host error gives
    // its own type.
    virtual std::string type_name() const { return operating_system() ? "OSError" : "RuntimeError"; }

protected:
    // A failure whose text read_text gives when first asked for.
    explicit Failure(Kind kind, long code = 0) : kind_(kind), code_(code) {}
    virtual std::string read_text() const { return {}; }

private:
    Kind kind_;
    long code_;
    mutable std::optional<std::string> text_;
};

// A C++ exception that is no Failure, as the host gets it: a failed allocation is a
// MemoryError, with no text of its own (as the interpreter's is), any other std::exception a
// RuntimeError with its what(), anything else a RuntimeError("unexpected C++ exception"). Plain
// C++, so that code without the interpreter can keep one and have it reported later.
struct NativeError {
    enum class Kind { OutOfMemory, Standard, Unknown };

    Kind kind = Kind::Unknown;
    std::string text = "unexpected C++ exception";  // the exception's what()

    const char* type_name() const noexcept { return kind == Kind::OutOfMemory ? "MemoryError" : "RuntimeError"; }
    // The text of the host's error.
    std::string_view host_text() const noexcept {
        return kind == Kind::OutOfMemory ? std::string_view() : std::string_view(text);
    }
};

// The C++ exception being handled, as a NativeError (a Failure counts as a std::exception:
// catch it first where it means more). Call only inside a catch block.
HOST_CATCHES_EXIT_UNWINDING inline NativeError current_native_error() {
    try {
        throw;
    } catch (const ExitUnwinding&) {
        throw;
    } catch (const std::bad_alloc& error) {
        return {NativeError::Kind::OutOfMemory, error.what()};
    } catch (const std::exception& error) {
        return {NativeError::Kind::Standard, error.what()};
    } catch (...) {
        return {};
    }
}

}  // namespace host
