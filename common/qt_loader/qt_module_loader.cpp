// The module the host imports for each of our Qt-linked modules. It links no Qt: it imports
// PyQt5 first, so that the host's PyQt5 loads its own Qt the way it always does (on Windows
// that import also puts PyQt5's Qt5\bin on the DLL search path), checks that this Qt and this
// PyQt5 are ones the module can run on, and only then loads the Qt-linked implementation from
// vorna_native.libs beside it. The implementation's libQt5*.so.5 are then the ones already in
// the process, whatever the import order of the host: one Qt, never two.
//
// Compiled once per module with these definitions (CMake, vorna_qt_module):
//   VORNA_LOADER_MODULE       the module's name, e.g. screen_relay
//   VORNA_LOADER_LIBRARY      the implementation's file, relative to this module's folder
//   VORNA_LOADER_QT_MINIMUM   the oldest Qt it runs on, "5.15" (the headers' major.minor)
//   VORNA_LOADER_BUILT_QT     the Qt and PyQt5 it was built against, for the messages
//   VORNA_LOADER_BUILT_PYQT
//   VORNA_LOADER_SIP_ABI      the PyQt5.sip ABI its SIP bindings need, "12.20" ("" if none)
#include <Python.h>

#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#define VORNA_STRINGIFY2(x) #x
#define VORNA_STRINGIFY(x) VORNA_STRINGIFY2(x)
#define VORNA_CONCAT2(a, b) a##b
#define VORNA_CONCAT(a, b) VORNA_CONCAT2(a, b)

namespace {

constexpr const char* kModule = VORNA_STRINGIFY(VORNA_LOADER_MODULE);
constexpr const char* kInitName = VORNA_STRINGIFY(VORNA_CONCAT(PyInit_, VORNA_LOADER_MODULE));

using InitFunction = PyObject* (*)();

struct Version {
    int major = -1;
    int minor = -1;
};

Version parse_version(const char* text) {
    Version v;
    if (text == nullptr || std::sscanf(text, "%d.%d", &v.major, &v.minor) != 2) return {};
    return v;
}

bool older(Version running, Version needed) {
    return running.major != needed.major || running.minor < needed.minor;
}

// str(getattr(module, name)), or the empty string with the error cleared.
std::string attribute_text(PyObject* module, const char* name, bool call = false) {
    PyObject* value = PyObject_GetAttrString(module, name);
    if (value != nullptr && call) {
        PyObject* called = PyObject_CallNoArgs(value);
        Py_DECREF(value);
        value = called;
    }
    PyObject* text = value == nullptr ? nullptr : PyObject_Str(value);
    Py_XDECREF(value);
    const char* utf8 = text == nullptr ? nullptr : PyUnicode_AsUTF8(text);
    std::string result = utf8 == nullptr ? "" : utf8;
    Py_XDECREF(text);
    if (PyErr_Occurred()) PyErr_Clear();
    return result;
}

// What the host's PyQt5 runs on, read after its import loaded its Qt.
struct Running {
    std::string qt;     // qVersion(): the Qt library in the process
    std::string pyqt;   // PYQT_VERSION_STR
    long sip_abi = -1;  // PyQt5.sip.SIP_ABI_VERSION, 0xMMmmpp (-1: a sip module older than 12.17)
};

bool import_pyqt5(Running& running) {
    // QtWidgets loads Qt's Core, Gui and Widgets: every library the implementation links.
    PyObject* widgets = PyImport_ImportModule("PyQt5.QtWidgets");
    if (widgets == nullptr) return false;
    Py_DECREF(widgets);
    PyObject* core = PyImport_ImportModule("PyQt5.QtCore");
    if (core == nullptr) return false;
    running.qt = attribute_text(core, "qVersion", true);
    running.pyqt = attribute_text(core, "PYQT_VERSION_STR");
    Py_DECREF(core);
    PyObject* sip = PyImport_ImportModule("PyQt5.sip");
    if (sip == nullptr) return false;
    PyObject* abi = PyObject_GetAttrString(sip, "SIP_ABI_VERSION");
    Py_DECREF(sip);
    if (abi != nullptr) {
        running.sip_abi = PyLong_AsLong(abi);
        Py_DECREF(abi);
    }
    if (PyErr_Occurred()) PyErr_Clear();
    return true;
}

std::string built_for() {
    return std::string(kModule) + " was built for Qt " VORNA_LOADER_QT_MINIMUM " (PyQt5 " VORNA_LOADER_BUILT_PYQT
                                  " with Qt " VORNA_LOADER_BUILT_QT ")";
}

std::string rebuild_hint() {
    return std::string("; install a PyQt5 it was built for, or build ") + kModule +
           " for this PyQt5 (pip install . with it)";
}

// Raises ImportError naming both sides when the running Qt or PyQt5.sip cannot carry the
// implementation; before the implementation is loaded, so a mismatch is never a crash.
bool check_versions(const Running& running) {
    const Version qt = parse_version(running.qt.c_str());
    if (older(qt, parse_version(VORNA_LOADER_QT_MINIMUM))) {
        PyErr_Format(PyExc_ImportError, "%s, but this process runs Qt %s (PyQt5 %s)%s", built_for().c_str(),
                     running.qt.c_str(), running.pyqt.c_str(), rebuild_hint().c_str());
        return false;
    }
    const Version sip_needed = parse_version(VORNA_LOADER_SIP_ABI);
    if (sip_needed.major < 0) return true;  // no SIP bindings in this module
    // SIP_ABI_VERSION exists from sip module 12.17 on; an older module is older than any
    // ABI from 12.17 on, and sip's own check covers the rest.
    const Version sip_running =
        running.sip_abi < 0
            ? Version{sip_needed.major, sip_needed.minor >= 17 ? 16 : sip_needed.minor}
            : Version{static_cast<int>(running.sip_abi >> 16), static_cast<int>((running.sip_abi >> 8) & 0xff)};
    if (older(sip_running, sip_needed)) {
        const std::string seen = running.sip_abi < 0
                                     ? std::string("older than 12.17")
                                     : std::to_string(sip_running.major) + "." + std::to_string(sip_running.minor);
        PyErr_Format(PyExc_ImportError,
                     "%s and needs the PyQt5.sip ABI " VORNA_LOADER_SIP_ABI
                     ", but this process's PyQt5.sip (PyQt5 %s) has ABI %s%s",
                     built_for().c_str(), running.pyqt.c_str(), seen.c_str(), rebuild_hint().c_str());
        return false;
    }
    return true;
}

#if defined(_WIN32)

InitFunction load_implementation(const Running& running) {
    HMODULE self = nullptr;
    wchar_t path[MAX_PATH * 4];
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&load_implementation), &self) ||
        GetModuleFileNameW(self, path, MAX_PATH * 4) == 0) {
        PyErr_SetFromWindowsErr(0);
        return nullptr;
    }
    std::wstring library(path);
    library.erase(library.find_last_of(L"\\/") + 1);
    const char* relative = VORNA_LOADER_LIBRARY;
    for (const char* c = relative; *c != '\0'; ++c)
        library.push_back(*c == '/' ? L'\\' : static_cast<wchar_t>(*c));
    // Its own folder, then the folders PyQt5's import added (os.add_dll_directory) and the
    // system's: Qt5Core.dll is then the one PyQt5 loaded, never one found on PATH.
    HMODULE handle = LoadLibraryExW(library.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (handle == nullptr) {
        PyErr_Format(PyExc_ImportError,
                     "%s, and its Qt part %s did not load with Qt %s (PyQt5 %s): Windows error %lu",
                     built_for().c_str(), relative, running.qt.c_str(), running.pyqt.c_str(), GetLastError());
        return nullptr;
    }
    auto init = reinterpret_cast<InitFunction>(reinterpret_cast<void*>(GetProcAddress(handle, kInitName)));
    if (init == nullptr) PyErr_Format(PyExc_ImportError, "%s has no %s", relative, kInitName);
    return init;
}

#else

InitFunction load_implementation(const Running& running) {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&load_implementation), &self) == 0 || self.dli_fname == nullptr) {
        PyErr_Format(PyExc_ImportError, "%s cannot tell where its own file is", kModule);
        return nullptr;
    }
    std::string library(self.dli_fname);
    library.erase(library.find_last_of('/') + 1);
    library += VORNA_LOADER_LIBRARY;
    // Every symbol bound now: a Qt without one the implementation needs is an ImportError
    // here, not a symbol lookup error that ends the process later.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        PyErr_Format(PyExc_ImportError, "%s, and its Qt part did not load with Qt %s (PyQt5 %s): %s",
                     built_for().c_str(), running.qt.c_str(), running.pyqt.c_str(), reason ? reason : "?");
        return nullptr;
    }
    auto init = reinterpret_cast<InitFunction>(dlsym(handle, kInitName));
    if (init == nullptr) PyErr_Format(PyExc_ImportError, "%s has no %s", library.c_str(), kInitName);
    return init;
}

#endif

}  // namespace

PyMODINIT_FUNC VORNA_CONCAT(PyInit_, VORNA_LOADER_MODULE)() {
    Running running;
    if (!import_pyqt5(running) || !check_versions(running)) return nullptr;
    InitFunction init = load_implementation(running);
    // The implementation stays loaded for the life of the process, as any extension module does.
    return init == nullptr ? nullptr : init();
}
