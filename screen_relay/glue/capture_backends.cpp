#include "glue/capture_backends.h"

#include <string>

namespace screen_relay::backends {
namespace {

PyObject* g_module = nullptr;  // screen_relay itself, alive for the whole process

bool flag(const char* name) {
    host::Ref value = module_attr(name);
    if (!value) {
        PyErr_Clear();
        return false;
    }
    const int truth = PyObject_IsTrue(value.get());
    if (truth < 0) PyErr_Clear();
    return truth > 0;
}

// Imports `module` and stores it (or the named attributes) on screen_relay. An import error
// means "not available"; any other error is returned as a failure with the error set.
enum class Loaded { yes, missing, failed };

Loaded import_into(PyObject* target, const char* module, const char* const* names) {
    host::Ref mod(PyImport_ImportModule(module));
    if (!mod) return host::error_is(PyExc_ImportError) ? (PyErr_Clear(), Loaded::missing) : Loaded::failed;
    if (names == nullptr) {
        return PyObject_SetAttrString(target, module, mod.get()) == 0 ? Loaded::yes : Loaded::failed;
    }
    for (const char* const* name = names; *name != nullptr; ++name) {
        const std::string sub = std::string(module) + "." + *name;
        host::Ref attr(PyImport_ImportModule(sub.c_str()));
        if (!attr) return host::error_is(PyExc_ImportError) ? (PyErr_Clear(), Loaded::missing) : Loaded::failed;
        if (PyObject_SetAttrString(target, *name, attr.get()) != 0) return Loaded::failed;
    }
    return Loaded::yes;
}

bool set_flag(PyObject* target, const char* name, bool value) {
    return PyObject_SetAttrString(target, name, value ? Py_True : Py_False) == 0;
}

}  // namespace

bool load(PyObject* module) {
    g_module = module;
    const Loaded mss = import_into(module, "mss", nullptr);
    if (mss == Loaded::failed || !set_flag(module, "_HAS_MSS", mss == Loaded::yes)) return false;
    if (mss == Loaded::missing &&
        !host::print_line("[ScreenShare] mss not found \xe2\x80\x94 pip install mss  (fallback: PIL)"))
        return false;

    static const char* const pil_names[] = {"ImageGrab", "Image", nullptr};
    const Loaded pil = import_into(module, "PIL", pil_names);
    if (pil == Loaded::failed || !set_flag(module, "_HAS_PIL", pil == Loaded::yes)) return false;
    if (pil == Loaded::missing && !host::print_line("[ScreenShare] PIL not found \xe2\x80\x94 pip install Pillow"))
        return false;
    return true;
}

host::Ref module_attr(const char* name) {
    if (g_module == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "screen_relay is not initialised");
        return {};
    }
    return host::Ref(PyObject_GetAttrString(g_module, name));
}

bool has_mss() { return flag("_HAS_MSS"); }
bool has_pil() { return flag("_HAS_PIL"); }

host::Ref open_session() {
    host::Ref mss = module_attr("mss");
    if (!mss) return {};
    return host::Ref(PyObject_CallMethod(mss.get(), "mss", nullptr));
}

bool close_session(PyObject* session) {
    host::Ref result(PyObject_CallMethod(session, "close", nullptr));
    if (result) return true;
    if (!host::error_is_ordinary()) return false;
    PyErr_Clear();
    return true;
}

namespace {

bool int_attr(PyObject* obj, const char* name, int& out) {
    host::Ref value(PyObject_GetAttrString(obj, name));
    if (!value) return false;
    const long v = PyLong_AsLong(value.get());
    if (v == -1 && PyErr_Occurred()) return false;
    if (v < 0 || v > (1 << 20)) {
        PyErr_Format(PyExc_ValueError, "screen shot %s out of range: %ld", name, v);
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

}  // namespace

bool Grab::hold(host::Ref owner, int width, int height, int channels) {
    if (PyObject_GetBuffer(owner.get(), &view_, PyBUF_SIMPLE) != 0) return false;
    held_ = true;
    owner_ = std::move(owner);
    const Py_ssize_t needed = static_cast<Py_ssize_t>(width) * height * channels;
    if (view_.len < needed) {
        PyErr_Format(PyExc_ValueError, "screen shot of %dx%d has %zd bytes of pixels, expected %zd", width, height,
                     view_.len, needed);
        release();
        return false;
    }
    pixels = cv::Mat(height, width, channels == 4 ? CV_8UC4 : CV_8UC3, view_.buf);
    return true;
}

bool Grab::from_mss(PyObject* session) {
    host::Ref monitors(PyObject_GetAttrString(session, "monitors"));
    if (!monitors) return false;
    const Py_ssize_t count = PyObject_Size(monitors.get());
    if (count < 0) return false;
    // Position 0 is the union of all monitors; 1 is the primary one.
    host::Ref monitor(PySequence_GetItem(monitors.get(), count > 1 ? 1 : 0));
    if (!monitor) return false;
    host::Ref shot(PyObject_CallMethod(session, "grab", "O", monitor.get()));
    if (!shot) return false;
    int width = 0, height = 0;
    if (!int_attr(shot.get(), "width", width) || !int_attr(shot.get(), "height", height)) return false;
    host::Ref raw(PyObject_GetAttrString(shot.get(), "raw"));  // the BGRA bytearray itself
    if (!raw) return false;
    is_bgr = true;
    return hold(std::move(raw), width, height, 4);
}

bool Grab::from_pil() {
    host::Ref image_grab = module_attr("ImageGrab");
    if (!image_grab) return false;
    host::Ref image(PyObject_CallMethod(image_grab.get(), "grab", nullptr));
    if (!image) return false;
    host::Ref rgb(PyObject_CallMethod(image.get(), "convert", "s", "RGB"));
    if (!rgb) return false;
    int width = 0, height = 0;
    if (!int_attr(rgb.get(), "width", width) || !int_attr(rgb.get(), "height", height)) return false;
    // Pillow keeps its pixels in its own core; tobytes() is its one way out for packed RGB.
    host::Ref data(PyObject_CallMethod(rgb.get(), "tobytes", nullptr));
    if (!data) return false;
    is_bgr = false;
    return hold(std::move(data), width, height, 3);
}

void Grab::release() {
    if (!held_) return;
    PyBuffer_Release(&view_);
    held_ = false;
    owner_ = host::Ref();
    pixels.release();
}

}  // namespace screen_relay::backends
