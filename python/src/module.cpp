// The extension module velmodsp._velmodsp: resample() and Resampler over
// the library's whole-stream layer, linked in statically.  Calls release the
// GIL only where their work pays for it (gil.h); a Resampler serialises its
// callers with a lock that costs the uncontended call one atomic operation.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <chrono>
#include <type_traits>
#include <utility>
#include <vector>

#include "args.h"
#include "arrays.h"
#include "docstrings.h"
#include "errors.h"
#include "gil.h"
#include "oneshot.h"
#include "resampler.h"
#include "stream.h"
#include "velmodsp_version.h"

namespace py = pybind11;

namespace velmodsp_py {

// Measured with bench/python_bench.py --gil (see gil.h).
double g_release_ns = 30000.0;

namespace {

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
    const Samples s = samples_of(x);
    const py::array &a = s.array;
    if ((a.flags() & py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_) == 0 || a.ndim() != 2)
        invalid("the array must be C-contiguous (frames, channels)");
    if (s.kind != Kind::Int16 && s.kind != Kind::Float32) invalid("int16 or float32 only");
    const auto [num, den] = ratio_terms(ratio);
    const auto frames = static_cast<size_t>(a.shape(0));
    const auto ch = static_cast<uint32_t>(a.shape(1));
    py::gil_scoped_release release;
    if (s.kind == Kind::Int16)
        return time_library(static_cast<const int16_t *>(a.data()), frames, ch, num, den, quality,
                            chunk_frames);
    return time_library(static_cast<const float *>(a.data()), frames, ch, num, den, quality,
                        chunk_frames);
}

// For the benchmark: sets the work from which calls release the GIL, and
// returns the one before.
double set_release_ns(double ns) {
    return std::exchange(g_release_ns, ns);
}

} // namespace
} // namespace velmodsp_py

PYBIND11_MODULE(_velmodsp, m) {
    using namespace velmodsp_py;
    namespace doc = velmodsp_py::doc;
    // The docstrings begin with the real signatures, in the form Python
    // reads as __text_signature__, so that help() and inspect show the
    // parameters' names rather than the binding's argument types.
    py::options options;
    options.disable_function_signatures();
    m.doc() = doc::module;
    m.attr("__version__") = VELMODSP_VERSION_STRING;
    m.attr("DEFAULT_QUALITY") = kDefaultQuality;
    register_exceptions(m);

    m.def("resample", &resample, doc::resample, py::arg("x"), py::arg("in_rate") = py::none(),
          py::arg("out_rate") = py::none(), py::kw_only(), py::arg("quality") = kDefaultQuality,
          py::arg("ratio") = py::none(), py::arg("axis") = py::none());

    using R = Resampler;
    py::class_<R>(m, "Resampler", doc::Resampler)
        .def(py::init<py::handle, py::handle, py::handle, py::handle, py::handle, py::handle>(),
             doc::Resampler_init, py::arg("in_rate") = py::none(), py::arg("out_rate") = py::none(),
             py::arg("channels") = 1, py::kw_only(), py::arg("quality") = kDefaultQuality,
             py::arg("dtype") = "float32", py::arg("ratio") = py::none())
        .def("process", &R::process, doc::process, py::arg("chunk") = py::none(),
             py::arg("last") = false)
        .def("process_bytes", &R::process_bytes, doc::process_bytes, py::arg("chunk") = py::none(),
             py::arg("last") = false)
        .def("set_rate", &R::set_rate, doc::set_rate, py::arg("in_rate"), py::arg("out_rate"))
        .def("set_ratio", &R::set_ratio, doc::set_ratio, py::arg("ratio"),
             py::arg("in_rate") = py::none(), py::arg("out_rate") = py::none())
        .def("reset", &R::reset, doc::reset)
        .def("__repr__", &R::repr, doc::repr)
        .def("_estimate_ns", &R::estimate_ns, doc::estimate_ns, py::arg("frames"))
        .def_property(
            "quality", [](R &r) { return r.get(&Stream::quality); },
            [](R &r, py::handle q) { r.set_quality(q); }, doc::quality)
        .def_property_readonly("ratio", &R::ratio, doc::ratio)
        .def_property_readonly(
            "in_rate", [](R &r) { return r.get(&Stream::in_rate); }, doc::in_rate)
        .def_property_readonly(
            "out_rate", [](R &r) { return r.get(&Stream::out_rate); }, doc::out_rate)
        .def_property_readonly(
            "channels", [](R &r) { return r.get(&Stream::channels); }, doc::channels)
        .def_property_readonly("dtype", &R::dtype, doc::dtype)
        .def_property_readonly(
            "input_latency", [](R &r) { return r.get(&Stream::input_latency); }, doc::input_latency)
        .def_property_readonly(
            "output_latency", [](R &r) { return r.get(&Stream::output_latency); },
            doc::output_latency)
        .def_property_readonly(
            "frames_in", [](R &r) { return r.get(&Stream::frames_in); }, doc::frames_in)
        .def_property_readonly(
            "frames_out", [](R &r) { return r.get(&Stream::frames_out); }, doc::frames_out)
        .def_property_readonly(
            "clipped", [](R &r) { return r.get(&Stream::clipped); }, doc::clipped)
        .def_property_readonly(
            "finished", [](R &r) { return r.get(&Stream::finished); }, doc::finished);

    m.def("_time_library", &time_library_py, doc::time_library, py::arg("x"), py::arg("ratio"),
          py::arg("quality"), py::arg("chunk_frames") = 0);
    m.def("_set_release_ns", &set_release_ns, doc::set_release_ns, py::arg("ns"));
}
