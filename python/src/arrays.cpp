/*
 * Turns numpy arrays, torch tensors and PCM16 buffers into an Input: a data pointer, a frame count
 * and strides counted in items. Arrays and tensors go through samples_of, which finds the kind and
 * lets native() copy what cannot be read in place, and then chunk_input checks them against the
 * stream. Bytes take their own path in bytes_input. The pointer is valid as long as the Input
 * holds the memory behind it, as an owner array, a buffer view or its own copy. Results go the
 * other way, from output_array through returned(), which makes a tensor of them when asked.
 */
#include "arrays.h"

#include <cstring>
#include <string>

#include "args.h"
#include "errors.h"

namespace py = pybind11;

namespace velmodsp_py {

// This text, kind_of and the torch names in tensor_array list the same four types and must change
// together.
const char *const kSupported = "int16, int32, float32 or float64";

const char *kind_name(Kind k) {
    switch (k) {
    case Kind::Int16:
        return "int16";
    case Kind::Int32:
        return "int32";
    case Kind::Float32:
        return "float32";
    case Kind::Float64:
        break;
    }
    // Float64 leaves the switch to end here, so there is a return on each path; without a default,
    // compilers can warn about a Kind left out.
    return "float64";
}

size_t kind_size(Kind k) {
    return k == Kind::Int16 ? 2 : (k == Kind::Float64 ? 8 : 4);
}

// Byte order is not looked at: big-endian int16 is Int16 too, and native() converts it later.
// Unsigned integers and float16 give nullopt.
std::optional<Kind> kind_of(const py::dtype &dt) {
    const char kind = dt.kind();
    const py::ssize_t size = dt.itemsize();
    if (kind == 'i' && size == 2) return Kind::Int16;
    if (kind == 'i' && size == 4) return Kind::Int32;
    if (kind == 'f' && size == 4) return Kind::Float32;
    if (kind == 'f' && size == 8) return Kind::Float64;
    return std::nullopt;
}

py::dtype dtype_of(Kind k) {
    switch (k) {
    case Kind::Int16:
        return py::dtype::of<int16_t>();
    case Kind::Int32:
        return py::dtype::of<int32_t>();
    case Kind::Float32:
        return py::dtype::of<float>();
    case Kind::Float64:
        break;
    }
    return py::dtype::of<double>();
}

Kind dtype_arg(py::handle dtype) {
    const std::string expected = std::string("dtype must be ") + kSupported + ", got ";
    // numpy reads None as float64, so it has to be refused before the conversion.
    if (dtype.is_none()) invalid(expected + "None");
    const std::optional<Kind> kind =
        kind_of(py::dtype::from_args(py::reinterpret_borrow<py::object>(dtype)));
    if (!kind) invalid(expected + std::string(py::repr(dtype)));
    return *kind;
}

// --- torch ------------------------------------------------------------------

namespace {

// torch.Tensor once torch has been imported; the module is never imported
// here, so that without torch nothing changes.
PyObject *tensor_type() {
    static PyObject *type = nullptr;
    // Just a found type is cached. Until then each call looks again, so a torch imported later is
    // still noticed.
    if (type != nullptr) return type;
    PyObject *torch = PyDict_GetItemString(PyImport_GetModuleDict(), "torch");
    if (torch == nullptr) return nullptr;
    type = PyObject_GetAttrString(torch, "Tensor"); // kept for the module's life
    // A torch still being imported may not have Tensor yet; the error is dropped and the object
    // counts as no tensor.
    if (type == nullptr) PyErr_Clear();
    return type;
}

bool is_tensor(py::handle h) {
    PyObject *type = tensor_type();
    if (type == nullptr) return false;
    const int is = PyObject_IsInstance(h.ptr(), type);
    if (is < 0) throw py::error_already_set();
    return is == 1;
}

// The tensor's memory as a numpy array, without a copy.
py::array tensor_array(py::handle t) {
    // These tests run before numpy() so that the message can name the call that helps.
    if (t.attr("requires_grad").cast<bool>())
        invalid("the tensor requires grad, and velmodsp's output would carry none: pass "
                "x.detach()");
    const std::string device = py::str(t.attr("device"));
    if (device != "cpu")
        invalid("the tensor is on " + device + "; velmodsp converts CPU tensors: pass x.cpu()");
    const std::string dtype = py::str(t.attr("dtype"));
    if (dtype != "torch.int16" && dtype != "torch.int32" && dtype != "torch.float32" &&
        dtype != "torch.float64")
        invalid("unsupported sample type " + dtype + ": use " + kSupported);
    // numpy() refuses tensors whose view it cannot share (conjugate or
    // negative bits); resolve_conj and resolve_neg would copy them.
    try {
        return t.attr("numpy")();
    } catch (py::error_already_set &e) {
        invalid(std::string("cannot read the tensor's memory: ") + e.what());
    }
}

} // namespace

py::object returned(py::array a, bool tensor) {
    if (!tensor) return std::move(a);
    // from_numpy shares the array's memory and keeps it alive, so no samples are copied.
    return py::module_::import("torch").attr("from_numpy")(a);
}

// --- arrays -----------------------------------------------------------------

namespace {

// `arr` in the native byte order, aligned, with strides in whole items:
// other arrays are copied to such.
py::array native(py::array arr, Kind kind) {
    const bool aligned = (arr.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_) != 0;
    bool whole_items = true;
    const auto item = static_cast<py::ssize_t>(kind_size(kind));
    // chunk_input divides strides by the item size, which must leave no remainder: an int32 field
    // in 6-byte records (6 % 4 = 2) is copied. A reversed array has a negative stride that still
    // divides, and stays in place.
    for (py::ssize_t d = 0; d < arr.ndim(); ++d)
        whole_items = whole_items && arr.strides(d) % item == 0;
    // A byte-swapped dtype does not equal the native one, so such arrays reach the copy, which
    // also converts their order.
    if (aligned && whole_items && arr.dtype().equal(dtype_of(kind))) return arr;
    return py::array(py::module_::import("numpy").attr("ascontiguousarray")(
        arr, py::arg("dtype") = dtype_of(kind)));
}

} // namespace

Samples samples_of(py::handle x) {
    Samples s;
    py::array arr;
    if (py::isinstance<py::array>(x)) {
        arr = py::reinterpret_borrow<py::array>(x);
    } else if (is_tensor(x)) {
        arr = tensor_array(x);
        s.tensor = true;
    } else {
        // Lists and other sequences are converted by numpy, so the kind test below sees the type
        // numpy chose: Python floats arrive as float64.
        arr = py::array::ensure(x);
        if (!arr) {
            PyErr_Clear();
            invalid("expected a numpy array of samples, got " + type_name(x));
        }
    }
    const std::optional<Kind> kind = kind_of(arr.dtype());
    if (!kind)
        invalid("unsupported sample type " + std::string(py::str(arr.dtype())) + ": use " +
                kSupported);
    s.kind = *kind;
    s.array = native(std::move(arr), *kind);
    return s;
}

// numpy arrays offer the buffer protocol too, but they have a dtype and axes, so they are left to
// samples_of.
bool is_bytes_like(py::handle h) {
    return PyObject_CheckBuffer(h.ptr()) && !py::isinstance<py::array>(h);
}

Input bytes_input(py::handle h, size_t channels, bool swapped) {
    // The unique_ptr owns just the struct: if PyObject_GetBuffer fails there is nothing to release
    // but that memory.
    auto got = std::make_unique<Py_buffer>();
    if (PyObject_GetBuffer(h.ptr(), got.get(), PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) {
        // Just the refusal of a non-contiguous buffer is reworded; other exceptions pass through
        // unchanged.
        if (!PyErr_ExceptionMatches(PyExc_BufferError)) throw py::error_already_set();
        PyErr_Clear();
        invalid("PCM16 input must be contiguous, got a " + type_name(h) +
                " with gaps: pass bytes(chunk) or a numpy array");
    }
    // From here on the last holder releases the buffer, which must happen with the GIL held. Until
    // then the exporter is pinned: a bytearray, for one, cannot be resized.
    const std::shared_ptr<Py_buffer> view(got.release(), [](Py_buffer *v) {
        PyBuffer_Release(v);
        delete v;
    });
    // Bytes, or 16-bit words (a memoryview of an int16 array); a buffer of
    // other items is not PCM16.
    const std::string format = view->format ? view->format : "B";
    const bool bytes = view->itemsize == 1 && (format == "B" || format == "b" || format == "c");
    const bool words = view->itemsize == 2 && (format == "h" || format == "<h" || format == "=h");
    if (!bytes && !words) invalid("expected PCM16 bytes, got a buffer of '" + format + "' items");
    const size_t size = static_cast<size_t>(view->len);
    const size_t frame_bytes = 2 * channels;
    // `channels` must be at least 1, or this divides by zero. With 2 channels a frame is 4 bytes:
    // 6 bytes are refused, 8 are two frames, and an empty buffer is zero frames.
    if (size % frame_bytes != 0)
        invalid("PCM16 input of " + std::to_string(size) + " bytes is not a whole number of " +
                std::to_string(channels) + "-channel frames of " + std::to_string(frame_bytes) +
                " bytes");
    Input in;
    in.frames = size / frame_bytes;
    in.channels = channels;
    in.two_d = channels > 1;
    in.frame_stride = static_cast<ptrdiff_t>(channels);
    // Words are read in place where they are aligned, as bytes objects are,
    // and in the native order.
    if (!swapped && reinterpret_cast<uintptr_t>(view->buf) % alignof(int16_t) == 0) {
        in.data = view->buf;
        // Holding the view keeps `data` valid after the function returns.
        in.view = view;
        return in;
    }
    // Reached for swapped input or an odd address, such as memoryview(b)[1:], where reading
    // int16_t in place would be undefined. Swapping the copy leaves the caller's bytes untouched.
    in.copy.resize(size / 2);
    // For empty input either pointer may be null, which memcpy does not allow even for zero bytes.
    if (size > 0) std::memcpy(in.copy.data(), view->buf, size);
    if (swapped) swap_bytes(in.copy.data(), in.copy.size());
    in.data = in.copy.data();
    return in;
}

void swap_bytes(int16_t *words, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // Unsigned, so that the right shift brings in zeros and not the sign: 0x1234 becomes
        // 0x3412.
        const auto w = static_cast<uint16_t>(words[i]);
        words[i] = static_cast<int16_t>(static_cast<uint16_t>((w << 8) | (w >> 8)));
    }
}

Input chunk_input(py::handle h, Kind kind, size_t channels, py::handle axis) {
    Samples s = samples_of(h);
    // Samples are not converted between kinds here: a float64 chunk is an error for a float32
    // stream.
    if (s.kind != kind)
        invalid("this stream takes " + std::string(kind_name(kind)) + " samples, got " +
                std::string(py::str(s.array.dtype())));
    const py::array &arr = s.array;
    if (arr.ndim() != 1 && arr.ndim() != 2)
        invalid("expected a 1-D array (frames) or a 2-D array (frames, channels), got " +
                std::to_string(arr.ndim()) + "-D");
    Input in;
    in.kind = kind;
    in.tensor = s.tensor;
    in.two_d = arr.ndim() == 2;
    const int t = axis_arg(axis, static_cast<int>(arr.ndim()));
    in.time_last = in.two_d && t == 1;
    // The other axis of a 2-D array. For 1-D input it is 1, which does not exist, so each use is
    // guarded by two_d.
    const int c = 1 - t;
    in.frames = static_cast<size_t>(arr.shape(t));
    in.channels = in.two_d ? static_cast<size_t>(arr.shape(c)) : 1;
    if (in.channels != channels)
        invalid("this stream has " + std::to_string(channels) + " channel" +
                (channels == 1 ? "" : "s") + ", got " + std::to_string(in.channels) +
                (in.two_d ? (in.time_last ? " (axis=-1: channels first)"
                                          : " (frames first; pass axis=-1 for channels first)")
                          : " (a 1-D array is one channel)"));
    const auto item = static_cast<ptrdiff_t>(kind_size(kind));
    in.data = arr.data();
    // Float32 of shape (480, 2) has byte strides (8, 4): frame stride 2, channel stride 1. Shape
    // (2, 480) with axis=-1 gives 1 and 480.
    in.frame_stride = arr.strides(t) / item;
    in.channel_stride = in.two_d ? arr.strides(c) / item : 1;
    // Must come last: `arr` refers to s.array and is empty after the move.
    in.owner = std::move(s.array);
    return in;
}

py::array new_array(Kind kind, const std::vector<py::ssize_t> &shape) {
    // The memory is not initialised, so the caller has to write each sample it hands out.
    return py::array(dtype_of(kind), shape);
}

py::array output_array(Kind kind, const std::vector<py::ssize_t> &shape, uint64_t frames,
                       size_t channels) {
    const std::string size = std::to_string(frames) + " frames of " + std::to_string(channels) +
                             " channel" + (channels == 1 ? "" : "s") + " of " + kind_name(kind);
    // Computed in double because the integer product could wrap for the very sizes this message
    // reports. 10000000 frames of 2 float32 channels read as 76 MiB.
    const double bytes = static_cast<double>(frames) * static_cast<double>(channels) *
                         static_cast<double>(kind_size(kind));
    const std::string what = "cannot allocate the output: " + size + " (" +
                             std::to_string(static_cast<uint64_t>(bytes / (1 << 20))) + " MiB)";
    // Dividing the limit avoids an overflowing product; 8 is the largest kind_size, and `channels`
    // must not be zero.
    if (frames > static_cast<uint64_t>(PTRDIFF_MAX) / channels / 8)
        throw Error(ErrorKind::Allocation, what);
    try {
        return new_array(kind, shape);
    } catch (py::error_already_set &e) {
        // Just numpy's MemoryError becomes an Allocation error with the size in it; others keep
        // their type.
        if (!e.matches(PyExc_MemoryError)) throw;
        throw Error(ErrorKind::Allocation, what);
    }
}

} // namespace velmodsp_py
