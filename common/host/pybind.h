// The host layer for glue written with pybind11's object layer: host calls read as Python
// would write them, and a failed one becomes the HostError the cores understand. GIL held.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>
#include <utility>

#include "host/host.h"

namespace host {

// Runs `work`, turning a host error raised in it (pybind11's error_already_set, or one of
// its own errors such as a failed cast) into a HostError of the same kind. A thread that the
// exit ends inside is parked here (into_host).
template <typename Work>
decltype(auto) host_call(Work&& work) {
    try {
        return into_host(std::forward<Work>(work));
    } catch (pybind11::error_already_set& error) {
        error.restore();
        throw_pending();
    } catch (const pybind11::builtin_exception& error) {
        error.set_error();
        throw_pending();
    }
}

// The entry guard (guarded) for work that uses pybind11: its errors become the host's too.
template <typename Work>
bool guarded_host_call(Work&& work) {
    return guarded([&] { host_call(std::forward<Work>(work)); });
}

// Takes over a new reference; null means the host error that is pending.
template <typename Object = pybind11::object>
Object owned(Ref ref) {
    if (!ref) throw pybind11::error_already_set();
    return pybind11::reinterpret_steal<Object>(ref.release());
}

// A host text as UTF-8, lone surrogates kept (host::utf8_of).
inline std::string utf8_of(const pybind11::handle& text) {
    std::string out;
    if (!utf8_of(text.ptr(), out)) throw pybind11::error_already_set();
    return out;
}

// A new host text from UTF-8.
inline pybind11::str str_of(std::string_view text) { return owned<pybind11::str>(str_from(text)); }

}  // namespace host
