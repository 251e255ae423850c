// The extension module velmodsp._velmodsp: resample() and Resampler over
// the library's whole-stream layer, linked in statically.  Calls release the
// GIL only where their work pays for it (gil.h); a Resampler serialises its
// callers with a lock that costs the uncontended call one atomic operation.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <chrono>
#include <string>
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
    Released release;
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

// The largest n in [low, high] for which `fits(n)` holds, `fits` being
// true up to some n and false after.
template <typename F>
uint64_t largest(uint64_t low, uint64_t high, F &&fits) {
    while (low < high) {
        const uint64_t mid = low + (high - low + 1) / 2;
        if (fits(mid))
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

bool buildable(uint32_t num, uint32_t den, int level) {
    return velmo::filter_plan(
               velmo::Settings::from_ratio(velmo::Ratio(num, den)).channels(1).quality(level))
        .buildable();
}

// For each level (taps, the largest input term of a down-sampling ratio
// just above 1, the largest whole down-sampling factor), as the library's
// filter plan finds them for one channel: the limits help(velmodsp) and
// docs/python.md show.
py::list limits() {
    py::list rows;
    for (int level = 0; level <= 10; ++level) {
        const uint32_t taps = velmo::detail::level_taps[level];
        const uint64_t term = largest(taps + 2, UINT32_MAX, [&](uint64_t n) {
            return buildable(static_cast<uint32_t>(n), static_cast<uint32_t>(n - 1), level);
        });
        const uint64_t factor = largest(1, UINT32_MAX, [&](uint64_t n) {
            return buildable(static_cast<uint32_t>(n), 1, level);
        });
        rows.append(py::make_tuple(level, taps, term, factor));
    }
    return rows;
}

// A call with arguments its parameters do not take: Python's own kind of
// message, without the binding's types or the arguments' values.
[[noreturn]] void wrong_arguments(const char *call, const char *parameters, const py::args &args,
                                  const py::kwargs &kwargs) {
    std::string text = std::string(call) + "() takes " + parameters + "; got " +
                       std::to_string(args.size()) + " positional argument" +
                       (args.size() == 1 ? "" : "s");
    std::string names;
    for (auto item : kwargs)
        names += (names.empty() ? "" : ", ") + std::string(py::str(item.first));
    if (!names.empty()) text += " and the keywords " + names;
    throw py::type_error(text);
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

    install_thread_hooks(m);

    m.def("_resample", &resample, doc::resample_core, py::arg("x"), py::arg("in_rate"),
          py::arg("out_rate"), py::arg("quality"), py::arg("ratio"), py::arg("axis"),
          py::arg("threads"));

    using R = Resampler;
    // Each method's arguments are taken as they come (py::handle) and
    // checked by the module; a call of another arity falls through to an
    // overload that says what the method takes.
    constexpr const char *init_params =
        "in_rate, out_rate, channels=1, *, quality=4, dtype='float32', ratio=None";
    py::class_<R>(m, "Resampler", doc::Resampler)
        .def(py::init<py::handle, py::handle, py::handle, py::handle, py::handle, py::handle>(),
             doc::Resampler_init, py::arg("in_rate") = py::none(), py::arg("out_rate") = py::none(),
             py::arg("channels") = 1, py::kw_only(), py::arg("quality") = kDefaultQuality,
             py::arg("dtype") = "float32", py::arg("ratio") = py::none())
        .def(py::init([=](const py::args &a, const py::kwargs &k) -> R * {
            wrong_arguments("Resampler", init_params, a, k);
        }))
        .def("process", &R::process, doc::process, py::arg("chunk") = py::none(),
             py::arg("last") = false, py::arg("axis") = py::none())
        .def("process",
             [](R &, const py::args &a, const py::kwargs &k) {
                 wrong_arguments("process", "chunk=None, last=False, axis=None", a, k);
             })
        .def("process_bytes", &R::process_bytes, doc::process_bytes, py::arg("chunk") = py::none(),
             py::arg("last") = false, py::kw_only(), py::arg("byteorder") = "native")
        .def("process_bytes",
             [](R &, const py::args &a, const py::kwargs &k) {
                 wrong_arguments("process_bytes", "chunk=None, last=False, *, byteorder='native'",
                                 a, k);
             })
        .def("set_rate", &R::set_rate, doc::set_rate, py::arg("in_rate"), py::arg("out_rate"))
        .def("set_ratio", &R::set_ratio, doc::set_ratio, py::arg("ratio"),
             py::arg("in_rate") = py::none(), py::arg("out_rate") = py::none())
        .def("adjust_ppm", &R::adjust_ppm, doc::adjust_ppm, py::arg("ppm"))
        .def_property_readonly(
            "drift_ppm", [](R &r) { return r.get(&Stream::drift_ppm); }, doc::drift_ppm)
        .def_property_readonly("nominal_ratio", &R::nominal_ratio, doc::nominal_ratio)
        .def("reset", &R::reset, doc::reset)
        .def(py::pickle([](R &r) { return r.state(); },
                        [](const py::tuple &state) { return new R(state); }))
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
        .def_property_readonly("frames_in", &R::frames_in, doc::frames_in)
        .def_property_readonly("frames_out", &R::frames_out, doc::frames_out)
        .def_property_readonly("clipped", &R::clipped, doc::clipped)
        .def_property_readonly(
            "finished", [](R &r) { return r.get(&Stream::finished); }, doc::finished);

    using D = velmo::DriftController;
    py::class_<D>(m, "DriftController", doc::DriftController)
        .def(py::init([](py::handle target, py::handle period, py::handle response,
                         py::handle damping, py::handle smoothing, py::handle limit) {
                 velmo::DriftTuning t;
                 t.response = real_arg(response, "response", 1, 1e12);
                 t.damping = real_arg(damping, "damping", 0, 1e6);
                 t.smoothing = real_arg(smoothing, "smoothing", 1, 1e12);
                 t.limit_ppm = real_arg(limit, "limit_ppm", 0, velmo::Stream::max_drift_ppm);
                 return D(real_arg(target, "target_fill", -1e15, 1e15),
                          real_arg(period, "period_frames", 1e-9, 1e15), t);
             }),
             doc::DriftController_init, py::arg("target_fill"), py::arg("period_frames") = 256,
             py::kw_only(), py::arg("response") = 500, py::arg("damping") = 1,
             py::arg("smoothing") = 16, py::arg("limit_ppm") = 5000)
        .def(
            "update",
            [](D &d, py::handle fill) {
                return d.update(real_arg(fill, "fill", -INFINITY, INFINITY, true));
            },
            doc::update, py::arg("fill"))
        .def("reset", &D::reset, doc::controller_reset)
        .def("__copy__", [](const D &d) { return D(d); })
        .def(
            "__deepcopy__", [](const D &d, py::handle) { return D(d); }, py::arg("memo"))
        .def_property_readonly("ppm", &D::ppm, doc::controller_ppm)
        .def_property_readonly("target_fill", &D::target_fill, doc::target_fill)
        .def_property_readonly("smoothed_fill", &D::smoothed_fill, doc::smoothed_fill)
        .def("__repr__", [](const D &d) {
            const velmo::DriftTuning t = d.tuning();
            return "<velmodsp.DriftController target_fill=" +
                   py::repr(py::float_(d.target_fill())).cast<std::string>() +
                   ", response=" + py::repr(py::float_(t.response)).cast<std::string>() +
                   ", damping=" + py::repr(py::float_(t.damping)).cast<std::string>() +
                   ", smoothing=" + py::repr(py::float_(t.smoothing)).cast<std::string>() +
                   ", limit_ppm=" + py::repr(py::float_(t.limit_ppm)).cast<std::string>() +
                   ", ppm=" + py::repr(py::float_(d.ppm())).cast<std::string>() + ">";
        });

    m.def("_time_library", &time_library_py, doc::time_library, py::arg("x"), py::arg("ratio"),
          py::arg("quality"), py::arg("chunk_frames") = 0);
    m.def("_set_release_ns", &set_release_ns, doc::set_release_ns, py::arg("ns"));
    m.def("_limits", &limits, doc::limits);
}
