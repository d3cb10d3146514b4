#include "binding/arguments.h"

#include <climits>
#include <cstring>

namespace screen_relay::arguments {

bool truncated_int(PyObject* obj, const char* function, const char* parameter, int& out) {
    if (!PyNumber_Check(obj)) {
        PyErr_Format(PyExc_TypeError, "%.200s() argument '%.200s' must be a real number, not %.50s", function,
                     parameter, obj == Py_None ? "None" : Py_TYPE(obj)->tp_name);
        return false;
    }
    host::Ref integer(PyNumber_Long(obj));  // int(obj): truncates towards zero
    if (!integer) return false;
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(integer.get(), &overflow);
    if (value == -1 && PyErr_Occurred()) return false;
    if (overflow != 0 || value < INT_MIN || value > INT_MAX) {
        PyErr_Format(PyExc_OverflowError, "%.200s() argument '%.200s' is out of range", function, parameter);
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

namespace {

// The struct-module codes of one unsigned byte, with any of its byte-order marks (an order
// means nothing for a single byte); no format at all means unsigned bytes too.
bool unsigned_byte_format(const char* format) {
    if (format == nullptr) return true;
    if (*format == '@' || *format == '=' || *format == '<' || *format == '>' || *format == '!') ++format;
    return std::strcmp(format, "B") == 0;
}

// Whether the byte after the third channel of every pixel of `view` (three channels, four
// bytes apart) lies inside the memory of the object that owns the pixels, so that the view can
// be read as four-channel pixels without a copy: a channel slice of a four-channel array. The
// owner is found through numpy's `base` (and a memoryview's `obj`); what cannot be shown to
// hold that byte is copied instead.
bool fourth_bytes_inside_owner(const Py_buffer& view, Py_ssize_t rows, Py_ssize_t row_step) {
    host::Ref owner = host::Ref::borrow(view.obj);
    for (int depth = 0; owner && depth < 64; ++depth) {
        host::Ref next(PyObject_GetAttrString(owner.get(), PyMemoryView_Check(owner.get()) ? "obj" : "base"));
        if (!next) PyErr_Clear();
        if (!next || next.get() == Py_None) break;
        owner = std::move(next);
    }
    if (!owner) return false;
    Py_buffer whole;
    if (PyObject_GetBuffer(owner.get(), &whole, PyBUF_SIMPLE) != 0) {
        PyErr_Clear();
        return false;
    }
    const auto* start = static_cast<const unsigned char*>(whole.buf);
    const auto* first = static_cast<const unsigned char*>(view.buf);
    const Py_ssize_t last = (rows - 1) * row_step + (view.shape[1] - 1) * 4 + 3;
    const bool inside = first >= start && first - start + last < whole.len;
    PyBuffer_Release(&whole);
    return inside;
}

// The pixels of any strided 8-bit view, packed into `out` (rows x cols x channels).
void copy_strided(const Py_buffer& view, cv::Mat& out) {
    const Py_ssize_t rows = view.shape[0], cols = view.shape[1], channels = view.shape[2];
    const Py_ssize_t row_step = view.strides[0], pixel_step = view.strides[1], channel_step = view.strides[2];
    const auto* base = static_cast<const unsigned char*>(view.buf);
    for (Py_ssize_t y = 0; y < rows; ++y) {
        const unsigned char* pixel = base + y * row_step;
        unsigned char* to = out.ptr<unsigned char>(static_cast<int>(y));
        for (Py_ssize_t x = 0; x < cols; ++x, pixel += pixel_step)
            for (Py_ssize_t c = 0; c < channels; ++c) *to++ = pixel[c * channel_step];
    }
}

}  // namespace

Image::~Image() {
    if (held_) PyBuffer_Release(&view_);
}

HOST_CATCHES_EXIT_UNWINDING bool Image::take(PyObject* obj, const char* function, const char* parameter) {
    auto refuse = [&](const char* what) {
        PyErr_Format(PyExc_TypeError,
                     "%.200s() argument '%.200s' must be an 8-bit image array of shape (height, width, 3), %s",
                     function, parameter, what);
        return false;
    };
    if (PyObject_GetBuffer(obj, &view_, PyBUF_RECORDS_RO) != 0) {
        PyErr_Clear();
        return refuse(("not " + std::string(obj == Py_None ? "None" : Py_TYPE(obj)->tp_name)).c_str());
    }
    held_ = true;
    if (view_.itemsize != 1 || !unsigned_byte_format(view_.format))
        return refuse("not an array of another element type");
    if (view_.ndim != 3 || view_.shape == nullptr || (view_.shape[2] != 3 && view_.shape[2] != 4))
        return refuse("not an array of another shape");
    // OpenCV counts rows, columns and a row's bytes in int: larger sides would overflow there.
    if (view_.shape[0] > kMaxImageSide || view_.shape[1] > kMaxImageSide) {
        PyErr_Format(PyExc_ValueError,
                     "%.200s() argument '%.200s' is too large: height and width must each be at most %d pixels, "
                     "not %zd x %zd",
                     function, parameter, kMaxImageSide, view_.shape[0], view_.shape[1]);
        return false;
    }
    const int rows = static_cast<int>(view_.shape[0]), cols = static_cast<int>(view_.shape[1]);
    const int channels = static_cast<int>(view_.shape[2]);
    // An exporter may leave the strides out (ctypes does): its buffer is then C-contiguous.
    const Py_ssize_t row_step = view_.strides ? view_.strides[0] : static_cast<Py_ssize_t>(cols) * channels;
    const bool packed_rows = view_.strides == nullptr || (view_.strides[2] == 1 && view_.strides[1] == channels &&
                                                          row_step >= static_cast<Py_ssize_t>(cols) * channels);
    const int type = channels == 4 ? CV_8UC4 : CV_8UC3;
    try {
        if (packed_rows && rows > 0) {
            pixels = cv::Mat(rows, cols, type, view_.buf, static_cast<size_t>(row_step));
            return true;
        }
        // The first three channels of four-channel pixels (a channel slice such as
        // array[:, :, :3]) are those pixels read as they are: the fourth channel is left out of
        // the fingerprint and the JPEG alike.
        if (channels == 3 && rows > 0 && cols > 0 && view_.strides[2] == 1 && view_.strides[1] == 4 &&
            row_step >= static_cast<Py_ssize_t>(cols) * 4 && fourth_bytes_inside_owner(view_, rows, row_step)) {
            pixels = cv::Mat(rows, cols, CV_8UC4, view_.buf, static_cast<size_t>(row_step));
            return true;
        }
        // Another layout: one packed copy.
        pixels.create(rows, cols, type);
        if (rows > 0 && cols > 0) copy_strided(view_, pixels);
    } catch (const host::ExitUnwinding&) {
        throw;
    } catch (...) {
        host::set_error(current_native_failure());
        return false;
    }
    return true;
}

PyObject* int16_array(const cv::Mat& matrix) {
    host::Ref numpy(PyImport_ImportModule("numpy"));
    if (!numpy) return nullptr;
    host::Ref array(PyObject_CallMethod(numpy.get(), "empty", "(ii)s", matrix.rows, matrix.cols, "int16"));
    if (!array) return nullptr;
    Py_buffer view;
    if (PyObject_GetBuffer(array.get(), &view, PyBUF_CONTIG) != 0) return nullptr;
    const size_t size = matrix.total() * matrix.elemSize();
    if (static_cast<size_t>(view.len) == size && matrix.isContinuous()) std::memcpy(view.buf, matrix.data, size);
    PyBuffer_Release(&view);
    return array.release();
}

}  // namespace screen_relay::arguments
