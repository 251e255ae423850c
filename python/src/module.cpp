// The extension module velmodsp._velmodsp: resample() and Resampler over the
// library's public C interface, linked in statically.  The GIL is released
// whenever the library or a sample loop runs; a Resampler serialises its
// callers with a lock taken outside the GIL.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "docstrings.h"
#include "stream.h"
#include "velmodsp_version.h"

namespace py = pybind11;

namespace velmodsp_py {
namespace {

constexpr int kDefaultQuality = 4;

// --- exceptions -----------------------------------------------------------

struct ExceptionClasses {
    PyObject *base = nullptr;
    PyObject *invalid = nullptr;
    PyObject *allocation = nullptr;
    PyObject *overflow = nullptr;
    PyObject *stream = nullptr;
};
ExceptionClasses g_exc;

PyObject *class_for(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::InvalidArgument:
        return g_exc.invalid;
    case ErrorKind::Allocation:
        return g_exc.allocation;
    case ErrorKind::Overflow:
        return g_exc.overflow;
    case ErrorKind::Stream:
        return g_exc.stream;
    case ErrorKind::Internal:
        break;
    }
    return g_exc.base;
}

[[noreturn]] void invalid(const std::string &message) {
    throw Error(ErrorKind::InvalidArgument, message);
}

PyObject *new_exception(py::module_ &m, const char *name, PyObject *bases, const char *doc) {
    const std::string qualified = std::string("velmodsp.") + name;
    PyObject *cls = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases, nullptr);
    if (cls == nullptr) throw py::error_already_set();
    m.add_object(name, py::handle(cls));
    return cls;
}

void register_exceptions(py::module_ &m) {
    g_exc.base = new_exception(m, "Error", PyExc_Exception, doc::Error);
    auto derived = [&](const char *name, PyObject *builtin, const char *text) {
        py::tuple bases = py::make_tuple(py::handle(g_exc.base), py::handle(builtin));
        return new_exception(m, name, bases.ptr(), text);
    };
    g_exc.invalid = derived("InvalidArgumentError", PyExc_ValueError, doc::InvalidArgumentError);
    g_exc.allocation = derived("AllocationError", PyExc_MemoryError, doc::AllocationError);
    g_exc.overflow = derived("StreamOverflowError", PyExc_OverflowError, doc::StreamOverflowError);
    g_exc.stream = derived("StreamError", PyExc_RuntimeError, doc::StreamError);
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const Error &e) {
            PyErr_SetString(class_for(e.kind()), e.what());
        }
    });
}

// --- arguments --------------------------------------------------------------

std::string type_name(py::handle h) {
    return py::str(py::type::handle_of(h).attr("__name__"));
}

// A Python integer (anything with __index__, not a float) in [low, high].
uint64_t whole_number(py::handle h, const char *what, uint64_t low, uint64_t high) {
    if (PyFloat_Check(h.ptr()) || !PyIndex_Check(h.ptr()))
        invalid(std::string(what) + " must be an integer, got " + std::string(py::repr(h)) + " (" +
                type_name(h) + ")");
    py::int_ value = py::reinterpret_steal<py::int_>(PyNumber_Index(h.ptr()));
    if (!value) throw py::error_already_set();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0 || v < 0 || static_cast<uint64_t>(v) < low || static_cast<uint64_t>(v) > high)
        invalid(std::string(what) + " must be between " + std::to_string(low) + " and " +
                std::to_string(high) + ", got " + std::string(py::repr(h)));
    return static_cast<uint64_t>(v);
}

uint32_t rate_arg(py::handle h, const char *what) {
    return static_cast<uint32_t>(whole_number(h, what, 1, UINT32_MAX));
}

int quality_arg(py::handle h) {
    return static_cast<int>(whole_number(h, "quality", 0, 10));
}

struct Ratio {
    uint32_t num; // input frames
    uint32_t den; // output frames
    uint32_t in_rate;
    uint32_t out_rate;
};

// `ratio`: a pair (input frames, output frames) or a number with numerator
// and denominator (fractions.Fraction, int), input frames per output frame.
std::pair<uint32_t, uint32_t> ratio_terms(py::handle ratio) {
    py::object num, den;
    if (py::isinstance<py::tuple>(ratio) || py::isinstance<py::list>(ratio)) {
        py::sequence seq = py::reinterpret_borrow<py::sequence>(ratio);
        if (seq.size() != 2)
            invalid("ratio must be a pair (input frames, output frames), got " +
                    std::string(py::repr(ratio)));
        num = seq[0];
        den = seq[1];
    } else if (py::hasattr(ratio, "numerator") && py::hasattr(ratio, "denominator") &&
               !PyFloat_Check(ratio.ptr())) {
        num = ratio.attr("numerator");
        den = ratio.attr("denominator");
    } else {
        invalid("ratio must be a fractions.Fraction or a pair (input frames, output frames), got " +
                std::string(py::repr(ratio)) + " (" + type_name(ratio) + ")");
    }
    return {static_cast<uint32_t>(whole_number(num, "the ratio's input frames", 1, UINT32_MAX)),
            static_cast<uint32_t>(whole_number(den, "the ratio's output frames", 1, UINT32_MAX))};
}

Ratio ratio_args(py::handle in_rate, py::handle out_rate, py::handle ratio) {
    Ratio r{};
    if (!ratio.is_none()) {
        std::tie(r.num, r.den) = ratio_terms(ratio);
        // With an exact ratio the rates are only recorded.
        r.in_rate = in_rate.is_none() ? r.num : rate_arg(in_rate, "in_rate");
        r.out_rate = out_rate.is_none() ? r.den : rate_arg(out_rate, "out_rate");
        return r;
    }
    if (in_rate.is_none() || out_rate.is_none())
        invalid("give in_rate and out_rate, or an exact ratio");
    r.in_rate = r.num = rate_arg(in_rate, "in_rate");
    r.out_rate = r.den = rate_arg(out_rate, "out_rate");
    return r;
}

// --- sample types -------------------------------------------------------------

enum class Kind { Int16, Int32, Float32, Float64 };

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
    return "float64";
}

size_t kind_size(Kind k) {
    return k == Kind::Int16 ? 2 : (k == Kind::Float64 ? 8 : 4);
}

std::optional<Kind> kind_of(const py::dtype &dt) {
    const char kind = dt.kind();
    const py::ssize_t size = dt.itemsize();
    if (kind == 'i' && size == 2) return Kind::Int16;
    if (kind == 'i' && size == 4) return Kind::Int32;
    if (kind == 'f' && size == 4) return Kind::Float32;
    if (kind == 'f' && size == 8) return Kind::Float64;
    return std::nullopt;
}

const char *kSupported = "int16, int32, float32 or float64";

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

template <typename F>
auto with_type(Kind k, F &&f) {
    switch (k) {
    case Kind::Int16:
        return f(int16_t{});
    case Kind::Int32:
        return f(int32_t{});
    case Kind::Float32:
        return f(float{});
    case Kind::Float64:
        break;
    }
    return f(double{});
}

// --- input --------------------------------------------------------------------

// The caller's samples as (frames, channels), with whatever keeps them alive
// and unchanged in size while the GIL is released.
struct Input {
    Kind kind = Kind::Int16;
    size_t frames = 0;
    size_t channels = 1;
    bool two_d = false;
    const void *data = nullptr;
    ptrdiff_t frame_stride = 0;   // elements
    ptrdiff_t channel_stride = 1; // elements
    py::object owner;
    std::vector<int16_t> copy; // PCM16 bytes, copied to aligned words
};

bool is_bytes_like(py::handle h) {
    return PyObject_CheckBuffer(h.ptr()) && !py::isinstance<py::array>(h);
}

// PCM16 frames in a bytes-like object, native byte order (little-endian on
// every supported platform).
Input bytes_input(py::handle h, size_t channels) {
    Py_buffer view;
    if (PyObject_GetBuffer(h.ptr(), &view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0)
        throw py::error_already_set();
    // Bytes, or 16-bit words (a memoryview of an int16 array); a buffer of
    // other items is not PCM16.
    const std::string format = view.format ? view.format : "B";
    const bool bytes = view.itemsize == 1 && (format == "B" || format == "b" || format == "c");
    const bool words = view.itemsize == 2 && (format == "h" || format == "<h" || format == "=h");
    if (!bytes && !words) {
        PyBuffer_Release(&view);
        invalid("expected PCM16 bytes, got a buffer of '" + format + "' items");
    }
    const size_t size = static_cast<size_t>(view.len);
    const size_t frame_bytes = 2 * channels;
    Input in;
    if (size % frame_bytes != 0) {
        PyBuffer_Release(&view);
        invalid("PCM16 input of " + std::to_string(size) + " bytes is not a whole number of " +
                std::to_string(channels) + "-channel frames of " + std::to_string(frame_bytes) +
                " bytes");
    }
    in.frames = size / frame_bytes;
    in.channels = channels;
    in.two_d = channels > 1;
    in.copy.resize(size / 2);
    if (size > 0) std::memcpy(in.copy.data(), view.buf, size);
    PyBuffer_Release(&view);
    in.data = in.copy.data();
    in.frame_stride = static_cast<ptrdiff_t>(channels);
    return in;
}

Input array_input(py::handle h, std::optional<Kind> expected, std::optional<size_t> channels) {
    py::array arr =
        py::isinstance<py::array>(h) ? py::reinterpret_borrow<py::array>(h) : py::array::ensure(h);
    if (!arr) {
        PyErr_Clear();
        invalid("expected a numpy array of samples, got " + type_name(h));
    }
    const std::optional<Kind> kind = kind_of(arr.dtype());
    if (!kind)
        invalid("unsupported sample type " + std::string(py::str(arr.dtype())) + ": use " +
                kSupported);
    if (expected && *kind != *expected)
        invalid("this stream takes " + std::string(kind_name(*expected)) + " samples, got " +
                std::string(py::str(arr.dtype())));
    if (arr.ndim() != 1 && arr.ndim() != 2)
        invalid("expected a 1-D array (frames) or a 2-D array (frames, channels), got " +
                std::to_string(arr.ndim()) + "-D");
    // Unaligned or byte-swapped arrays are copied to native, aligned ones.
    const bool aligned = (arr.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_) != 0;
    if (!aligned || !arr.dtype().equal(dtype_of(*kind))) {
        arr = py::array(py::module_::import("numpy").attr("ascontiguousarray")(
            arr, py::arg("dtype") = dtype_of(*kind)));
    }
    Input in;
    in.kind = *kind;
    in.two_d = arr.ndim() == 2;
    in.frames = static_cast<size_t>(arr.shape(0));
    in.channels = in.two_d ? static_cast<size_t>(arr.shape(1)) : 1;
    if (in.channels == 0)
        invalid("the array has no channels (shape (" + std::to_string(in.frames) + ", 0))");
    if (channels && in.channels != *channels)
        invalid("this stream has " + std::to_string(*channels) + " channel" +
                (*channels == 1 ? "" : "s") + ", got " + std::to_string(in.channels) +
                (in.two_d ? "" : " (a 1-D array is one channel)"));
    const auto item = static_cast<ptrdiff_t>(kind_size(*kind));
    const ptrdiff_t s0 = arr.strides(0), s1 = in.two_d ? arr.strides(1) : item;
    if (s0 % item != 0 || s1 % item != 0) {
        arr = py::array(py::module_::import("numpy").attr("ascontiguousarray")(arr));
        return array_input(arr, expected, channels);
    }
    in.data = arr.data();
    in.frame_stride = arr.ndim() >= 1 ? arr.strides(0) / item : 0;
    in.channel_stride = in.two_d ? arr.strides(1) / item : 1;
    in.owner = std::move(arr);
    return in;
}

// The frames of `in` as the stream reads them.
template <typename T>
velmo::Frames<const T> frames_of(const Input &in) {
    return velmo::Frames<const T>{static_cast<const T *>(in.data), in.frames, in.frame_stride,
                                  in.channel_stride};
}

py::array new_array(Kind kind, size_t frames, size_t channels, bool two_d) {
    std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(frames)};
    if (two_d) shape.push_back(static_cast<py::ssize_t>(channels));
    return py::array(dtype_of(kind), shape);
}

// Samples written without the GIL into memory that becomes the result
// array's own, so that nothing is copied.
class OutputBuffer {
  public:
    void allocate(Kind kind, size_t frames, size_t channels) {
        kind_ = kind;
        frames_ = frames;
        channels_ = channels;
        const size_t items = frames * channels;
        if (items > SIZE_MAX / kind_size(kind)) throw Error(ErrorKind::Overflow, "too much output");
        data_.reset(new (std::nothrow) unsigned char[std::max<size_t>(1, items * kind_size(kind))]);
        if (!data_)
            throw Error(ErrorKind::Allocation,
                        "cannot allocate " + std::to_string(frames) + " frames of output");
    }
    template <typename T>
    velmo::Frames<T> frames() {
        return velmo::interleaved(reinterpret_cast<T *>(data_.get()), frames_,
                                  static_cast<uint32_t>(channels_));
    }
    // The result array, owning the memory.  Needs the GIL.
    py::array release(bool two_d) {
        unsigned char *data = data_.release();
        py::capsule owner(data, [](void *p) { delete[] static_cast<unsigned char *>(p); });
        std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(frames_)};
        if (two_d) shape.push_back(static_cast<py::ssize_t>(channels_));
        return py::array(dtype_of(kind_), shape, data, owner);
    }

  private:
    Kind kind_ = Kind::Int16;
    size_t frames_ = 0;
    size_t channels_ = 1;
    std::unique_ptr<unsigned char[]> data_;
};

// --- one-shot -------------------------------------------------------------------

// Channel histories resample() keeps at a time, in words: channels are
// independent, so an array of very many channels is converted a group of
// channels at a time on one object.
constexpr size_t kGroupWords = size_t{1} << 22;
// Channels that always share an object: their history stays within
// kGroupWords for filters of up to 65376 taps.
constexpr size_t kTogether = 64;

py::array resample(py::handle x, py::handle in_rate, py::handle out_rate, py::handle quality,
                   py::handle ratio) {
    const Ratio r = ratio_args(in_rate, out_rate, ratio);
    const int q = quality_arg(quality);
    const Input in = array_input(x, std::nullopt, std::nullopt);
    if (in.channels > UINT32_MAX) invalid("too many channels");
    // A channel holds its history (a filter length) and 160 words of input.
    // Up to kTogether channels stay within the bound at any filter length
    // and take one object; beyond, a channel's object tells the length.
    std::unique_ptr<Stream> stream;
    size_t group = in.channels;
    uint64_t frames_out = 0;
    {
        py::gil_scoped_release release;
        if (in.channels > kTogether) {
            const Stream one(1, r.num, r.den, r.in_rate, r.out_rate, q);
            group = std::clamp<size_t>(kGroupWords / (2 * size_t{one.input_latency()} + 160),
                                       kTogether, in.channels);
        }
        stream = std::make_unique<Stream>(static_cast<uint32_t>(group), r.num, r.den, r.in_rate,
                                          r.out_rate, q);
        frames_out = stream->room(in.frames, true);
    }
    if (frames_out > static_cast<uint64_t>(PTRDIFF_MAX) / in.channels)
        throw Error(ErrorKind::Overflow, "the output would be too long");
    py::array result = new_array(in.kind, static_cast<size_t>(frames_out), in.channels, in.two_d);
    void *dst = result.mutable_data();
    py::gil_scoped_release release;
    with_type(in.kind, [&](auto sample) {
        using T = decltype(sample);
        const velmo::Frames<const T> all = frames_of<T>(in);
        for (size_t first = 0; first < in.channels; first += group) {
            const size_t n = std::min(group, in.channels - first);
            if (first > 0 && stream->channels() == n) {
                stream->reset();
            } else if (first > 0) {
                stream.reset(); // the last group's object replaces it, not beside it
                stream = std::make_unique<Stream>(static_cast<uint32_t>(n), r.num, r.den, r.in_rate,
                                                  r.out_rate, q);
            }
            velmo::Frames<const T> part = all;
            part.data += static_cast<ptrdiff_t>(first) * in.channel_stride;
            const velmo::Frames<T> out{static_cast<T *>(dst) + first,
                                       static_cast<size_t>(frames_out),
                                       static_cast<ptrdiff_t>(in.channels), 1};
            stream->process(part, out, true);
        }
    });
    return result;
}

// --- streaming -------------------------------------------------------------------

class Resampler {
  public:
    Resampler(py::handle in_rate, py::handle out_rate, py::handle channels, py::handle quality,
              py::handle dtype, py::handle ratio) {
        const Ratio r = ratio_args(in_rate, out_rate, ratio);
        const int q = quality_arg(quality);
        const auto ch = static_cast<uint32_t>(whole_number(channels, "channels", 1, UINT32_MAX));
        const std::optional<Kind> kind =
            kind_of(py::dtype::from_args(py::reinterpret_borrow<py::object>(dtype)));
        if (!kind) invalid(std::string("dtype must be ") + kSupported);
        kind_ = *kind;
        py::gil_scoped_release release;
        stream_ = std::make_unique<Stream>(ch, r.num, r.den, r.in_rate, r.out_rate, q);
    }

    py::array process(py::handle chunk, bool last) {
        const size_t ch = stream_->channels();
        Input in;
        if (chunk.is_none()) {
            in.kind = kind_;
            in.channels = ch;
            in.two_d = ch > 1;
        } else if (is_bytes_like(chunk)) {
            if (kind_ != Kind::Int16)
                invalid(std::string("bytes are PCM16 input, for int16 streams; this stream is ") +
                        kind_name(kind_));
            in = bytes_input(chunk, ch);
        } else {
            in = array_input(chunk, kind_, ch);
        }
        OutputBuffer out;
        run([&](Stream &s) {
            out.allocate(kind_, static_cast<size_t>(s.room(in.frames, last)), ch);
            with_type(kind_, [&](auto sample) {
                using T = decltype(sample);
                s.process(frames_of<T>(in), out.frames<T>(), last);
            });
        });
        return out.release(in.two_d);
    }

    py::bytes process_bytes(py::handle chunk, bool last) {
        if (kind_ != Kind::Int16)
            throw Error(ErrorKind::Stream, std::string("process_bytes() needs an int16 stream; "
                                                       "this one is ") +
                                               kind_name(kind_));
        py::array out = process(chunk, last);
        return py::bytes(static_cast<const char *>(out.data()), static_cast<size_t>(out.nbytes()));
    }

    void set_rate(py::handle in_rate, py::handle out_rate) {
        const uint32_t in = rate_arg(in_rate, "in_rate");
        const uint32_t out = rate_arg(out_rate, "out_rate");
        run([&](Stream &s) { s.set_ratio(in, out, in, out); });
    }

    void set_ratio(py::handle ratio, py::handle in_rate, py::handle out_rate) {
        const Ratio r = ratio_args(in_rate, out_rate, ratio);
        run([&](Stream &s) { s.set_ratio(r.num, r.den, r.in_rate, r.out_rate); });
    }

    void set_quality(py::handle quality) {
        const int q = quality_arg(quality);
        run([&](Stream &s) { s.set_quality(q); });
    }

    void reset() {
        run([](Stream &s) { s.reset(); });
    }

    template <typename R>
    R get(R (Stream::*getter)() const) {
        R value{};
        run([&](Stream &s) { value = (s.*getter)(); });
        return value;
    }

    py::object ratio() {
        velmo::Ratio ratio;
        run([&](Stream &s) { ratio = s.ratio(); });
        return py::module_::import("fractions").attr("Fraction")(ratio.num, ratio.den);
    }

    py::dtype dtype() const { return dtype_of(kind_); }

  private:
    // Runs `f` on the stream with the GIL released and the object's lock
    // held: callers from several threads take turns.  The lock is never held
    // while waiting for the GIL.
    template <typename F>
    void run(F &&f) {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(mutex_);
        f(*stream_);
    }

    std::unique_ptr<Stream> stream_;
    Kind kind_ = Kind::Float32;
    std::mutex mutex_;
};

// --- the C library, timed without the binding -----------------------------------

// Converts `x` (C-contiguous (frames, channels), int16, or float32 on the
// 16-bit scale) through the library's interleaved entry in chunks of
// `chunk_frames` (0: one call), with the leading delay dropped and the tail
// drained as resample() does, and returns the seconds it took: creation
// included for one call, the chunk loop only otherwise.  For the benchmark.
template <typename T>
double time_library(const T *in, size_t frames, uint32_t channels, uint32_t num, uint32_t den,
                    int quality, size_t chunk_frames) {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    int err = 0;
    VelmoResamplerState *st =
        velmo_resampler_init_frac(channels, num, den, num, den, quality, &err);
    if (st == nullptr) throw_code(static_cast<velmo::Code>(err), "cannot create the resampler");
    velmo_resampler_skip_zeros(st);
    const size_t chunk = chunk_frames == 0 ? frames : chunk_frames;
    uint64_t target = 0;
    if (!velmo::stream_output_frames(frames, velmo::Ratio(num, den), target))
        throw Error(ErrorKind::Overflow, "the output would be too long");
    std::vector<T> out((static_cast<uint64_t>(chunk) * den / num + 16) * channels);
    const auto loop_start = clock::now();
    auto call = [&](const T *from, vlm_uint32_t in_len, vlm_uint32_t room) {
        vlm_uint32_t out_len = room;
        if constexpr (std::is_same_v<T, int16_t>)
            velmo_resampler_process_interleaved_int(st, from, &in_len, out.data(), &out_len);
        else
            velmo_resampler_process_interleaved_float(st, from, &in_len, out.data(), &out_len);
        return std::make_pair(in_len, out_len);
    };
    const auto room = static_cast<vlm_uint32_t>(out.size() / channels);
    uint64_t produced = 0;
    for (size_t first = 0; first < frames; first += chunk) {
        const auto n = static_cast<vlm_uint32_t>(std::min(chunk, frames - first));
        produced += call(in + first * channels, n, room).second;
    }
    while (produced < target)
        produced += call(nullptr, 4096,
                         static_cast<vlm_uint32_t>(std::min<uint64_t>(room, target - produced)))
                        .second;
    velmo_resampler_destroy(st);
    const auto end = clock::now();
    return std::chrono::duration<double>(end - (chunk_frames == 0 ? start : loop_start)).count();
}

double time_library_py(py::handle x, py::handle ratio, int quality, size_t chunk_frames) {
    const Input in = array_input(x, std::nullopt, std::nullopt);
    if (in.channel_stride != 1 || in.frame_stride != static_cast<ptrdiff_t>(in.channels))
        invalid("the array must be C-contiguous");
    if (in.kind != Kind::Int16 && in.kind != Kind::Float32) invalid("int16 or float32 only");
    const auto [num, den] = ratio_terms(ratio);
    const auto ch = static_cast<uint32_t>(in.channels);
    py::gil_scoped_release release;
    if (in.kind == Kind::Int16)
        return time_library(static_cast<const int16_t *>(in.data), in.frames, ch, num, den, quality,
                            chunk_frames);
    return time_library(static_cast<const float *>(in.data), in.frames, ch, num, den, quality,
                        chunk_frames);
}

} // namespace
} // namespace velmodsp_py

PYBIND11_MODULE(_velmodsp, m) {
    using namespace velmodsp_py;
    namespace doc = velmodsp_py::doc;
    m.doc() = doc::module;
    m.attr("__version__") = VELMODSP_VERSION_STRING;
    m.attr("DEFAULT_QUALITY") = kDefaultQuality;
    register_exceptions(m);

    m.def("resample", &resample, doc::resample, py::arg("x"), py::arg("in_rate") = py::none(),
          py::arg("out_rate") = py::none(), py::kw_only(), py::arg("quality") = kDefaultQuality,
          py::arg("ratio") = py::none());

    py::class_<Resampler>(m, "Resampler", doc::Resampler)
        .def(py::init<py::handle, py::handle, py::handle, py::handle, py::handle, py::handle>(),
             doc::Resampler_init, py::arg("in_rate") = py::none(), py::arg("out_rate") = py::none(),
             py::arg("channels") = 1, py::kw_only(), py::arg("quality") = kDefaultQuality,
             py::arg("dtype") = "float32", py::arg("ratio") = py::none())
        .def("process", &Resampler::process, doc::process, py::arg("chunk") = py::none(),
             py::arg("last") = false)
        .def("process_bytes", &Resampler::process_bytes, doc::process_bytes,
             py::arg("chunk") = py::none(), py::arg("last") = false)
        .def("set_rate", &Resampler::set_rate, doc::set_rate, py::arg("in_rate"),
             py::arg("out_rate"))
        .def("set_ratio", &Resampler::set_ratio, doc::set_ratio, py::arg("ratio"),
             py::arg("in_rate") = py::none(), py::arg("out_rate") = py::none())
        .def("reset", &Resampler::reset, doc::reset)
        .def_property(
            "quality", [](Resampler &r) { return r.get(&Stream::quality); },
            [](Resampler &r, py::handle q) { r.set_quality(q); }, doc::quality)
        .def_property_readonly("ratio", &Resampler::ratio, doc::ratio)
        .def_property_readonly(
            "in_rate", [](Resampler &r) { return r.get(&Stream::in_rate); }, doc::in_rate)
        .def_property_readonly(
            "out_rate", [](Resampler &r) { return r.get(&Stream::out_rate); }, doc::out_rate)
        .def_property_readonly(
            "channels", [](Resampler &r) { return r.get(&Stream::channels); }, doc::channels)
        .def_property_readonly("dtype", &Resampler::dtype, doc::dtype)
        .def_property_readonly(
            "input_latency", [](Resampler &r) { return r.get(&Stream::input_latency); },
            doc::input_latency)
        .def_property_readonly(
            "output_latency", [](Resampler &r) { return r.get(&Stream::output_latency); },
            doc::output_latency)
        .def_property_readonly(
            "frames_in", [](Resampler &r) { return r.get(&Stream::frames_in); }, doc::frames_in)
        .def_property_readonly(
            "frames_out", [](Resampler &r) { return r.get(&Stream::frames_out); }, doc::frames_out)
        .def_property_readonly(
            "clipped", [](Resampler &r) { return r.get(&Stream::clipped); }, doc::clipped)
        .def_property_readonly(
            "finished", [](Resampler &r) { return r.get(&Stream::finished); }, doc::finished);

    m.def("_time_library", &time_library_py, doc::time_library, py::arg("x"), py::arg("ratio"),
          py::arg("quality"), py::arg("chunk_frames") = 0);
}
