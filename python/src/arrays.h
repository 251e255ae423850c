// The caller's samples: numpy arrays, torch tensors (through numpy, without
// a copy), PCM16 bytes, and the arrays given back.
#ifndef VELMODSP_PY_ARRAYS_H
#define VELMODSP_PY_ARRAYS_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "velmodsp.hpp"

namespace velmodsp_py {

enum class Kind { Int16, Int32, Float32, Float64 };

extern const char *const kSupported; // the sample types, for messages

const char *kind_name(Kind k);
size_t kind_size(Kind k);
std::optional<Kind> kind_of(const pybind11::dtype &dt);
pybind11::dtype dtype_of(Kind k);

// A stream's dtype argument: one of the four, by anything numpy takes for a
// dtype but None (which numpy reads as float64).
Kind dtype_arg(pybind11::handle dtype);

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

// The caller's samples as a numpy array of a supported, native, aligned
// dtype, and whether they came as a torch tensor (which goes back as one).
struct Samples {
    pybind11::array array;
    Kind kind = Kind::Float32;
    bool tensor = false;
};
Samples samples_of(pybind11::handle x);

// `a` as the caller gave its input: a torch tensor sharing its memory, or
// the array itself.
pybind11::object returned(pybind11::array a, bool tensor);

// A chunk's frames as the stream reads them, with whatever keeps them alive
// and unchanged in size while the GIL is released.
struct Input {
    Kind kind = Kind::Int16;
    size_t frames = 0;
    size_t channels = 1;
    bool two_d = false;
    bool time_last = false; // a 2-D chunk given (channels, frames)
    bool tensor = false;
    const void *data = nullptr;
    ptrdiff_t frame_stride = 0;   // elements
    ptrdiff_t channel_stride = 1; // elements
    pybind11::object owner;
    std::shared_ptr<Py_buffer> view; // PCM16 bytes, held (released with the GIL held)
    std::vector<int16_t> copy;       // PCM16 bytes at an odd address, copied to words
};

bool is_bytes_like(pybind11::handle h);

// Swaps the bytes of `n` words: PCM16 of the other byte order.
void swap_bytes(int16_t *words, size_t n);

// PCM16 frames in a bytes-like object of `channels` channels, in the native
// byte order or, with `swapped`, the other one.
Input bytes_input(pybind11::handle h, size_t channels, bool swapped);

// A chunk for a stream of `kind` and `channels`: 1-D (one channel) or 2-D,
// (frames, channels) or, with its time on `axis` 1 (or -1), (channels,
// frames).
Input chunk_input(pybind11::handle h, Kind kind, size_t channels, pybind11::handle axis);

template <typename T>
velmo::Frames<const T> frames_of(const Input &in) {
    return velmo::Frames<const T>{static_cast<const T *>(in.data), in.frames, in.frame_stride,
                                  in.channel_stride};
}

// A new C-contiguous array of `shape`.
pybind11::array new_array(Kind kind, const std::vector<pybind11::ssize_t> &shape);

// The output of `frames` frames of `channels` channels, as new_array() of
// `shape`; raises AllocationError, naming the size, when memory is short.
pybind11::array output_array(Kind kind, const std::vector<pybind11::ssize_t> &shape,
                             uint64_t frames, size_t channels);

} // namespace velmodsp_py

#endif // VELMODSP_PY_ARRAYS_H
