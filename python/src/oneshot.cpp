// resample(): a whole array, its time axis anywhere, through the stream
// layer in blocks, so that Ctrl-C is heard between them.
#include "oneshot.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "args.h"
#include "arrays.h"
#include "errors.h"
#include "gil.h"
#include "stream.h"

namespace py = pybind11;

namespace velmodsp_py {
namespace {

// Channel histories resample() keeps at a time, in words: channels are
// independent, so an array of very many channels is converted a group of
// channels at a time on one object.
constexpr size_t kGroupWords = size_t{1} << 22;
// Channels that always share an object: their history stays within
// kGroupWords for filters of up to 65376 taps.
constexpr size_t kTogether = 64;
// Estimated work between two looks for a signal (Ctrl-C): long calls stop
// within about this much, and the look costs nothing next to it.
constexpr double kCheckNs = 20e6;

// Axes [from, to) of `a` as one, when their strides allow: `count` elements
// `stride` bytes apart.
bool merged(const py::array &a, int from, int to, size_t &count, ptrdiff_t &stride) {
    count = 1;
    stride = 0;
    bool first = true;
    for (int d = to - 1; d >= from; --d) {
        const auto n = static_cast<size_t>(a.shape(d));
        if (n == 1) continue;
        if (first) {
            stride = a.strides(d);
        } else if (a.strides(d) != static_cast<ptrdiff_t>(count) * stride) {
            return false;
        }
        first = false;
        count *= n;
    }
    return true;
}

size_t product(const py::array &a, int from, int to) {
    size_t n = 1;
    for (int d = from; d < to; ++d) n *= static_cast<size_t>(a.shape(d));
    return n;
}

std::string shape_text(const py::array &a) {
    std::string text = "(";
    for (py::ssize_t d = 0; d < a.ndim(); ++d) text += (d ? ", " : "") + std::to_string(a.shape(d));
    return text + (a.ndim() == 1 ? ",)" : ")");
}

// A 2-D array read as more channels than frames, and more than a stream
// of channels would have: most likely (channels, frames) given frames first.
void warn_if_transposed(const py::array &a) {
    const auto frames = static_cast<size_t>(a.shape(0));
    const auto channels = static_cast<size_t>(a.shape(1));
    if (channels <= kTogether || channels <= frames) return;
    const std::string text =
        "resample() reads x of shape " + shape_text(a) + " as " + std::to_string(frames) +
        " frames of " + std::to_string(channels) +
        " channels (time on axis 0); if time is the last axis, as in torchaudio and librosa, "
        "pass axis=-1 (or x.T)";
    if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 1) != 0) throw py::error_already_set();
}

// Where the samples are, in elements: `loops` planes of `channels` channels
// of frames.  With the time axis last (inner 1), every row is a channel of
// one plane; otherwise each index before the time axis is a plane of the
// channels after it.
struct Layout {
    size_t loops = 1;
    size_t channels = 1;
    ptrdiff_t frame = 0, channel = 0, loop = 0;
};

// Looks for a signal between blocks; Python runs its handlers here, and a
// KeyboardInterrupt ends the call.
class Checkpoints {
  public:
    explicit Checkpoints(bool released) : released_(released) {}
    void after(double work_ns) {
        done_ns_ += work_ns;
        if (done_ns_ < kCheckNs) return;
        done_ns_ = 0;
        if (!released_) return check();
        py::gil_scoped_acquire held;
        check();
    }

  private:
    static void check() {
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
    bool released_;
    double done_ns_ = 0;
};

// One object for a group of channels at a time: reset for a group of the
// same size, replaced (not kept beside) for another.
class StreamPool {
  public:
    StreamPool(const Ratio &r, int quality) : r_(r), quality_(quality) {}
    Stream &fresh(size_t channels) {
        if (stream_ && stream_->channels() == channels) {
            if (used_) stream_->reset();
        } else {
            stream_.reset();
            stream_ = std::make_unique<Stream>(static_cast<uint32_t>(channels), r_.num, r_.den,
                                               r_.in_rate, r_.out_rate, quality_);
        }
        used_ = true;
        return *stream_;
    }
    // The object for a first group, made but not yet used.
    Stream &first(size_t channels) {
        Stream &s = fresh(channels);
        used_ = false;
        return s;
    }

  private:
    Ratio r_;
    int quality_;
    std::unique_ptr<Stream> stream_;
    bool used_ = false;
};

template <typename T>
void convert(StreamPool &pool, size_t group, size_t frames, uint64_t frames_out, const T *in,
             const Layout &from, T *out, const Layout &to, Checkpoints &checks) {
    const velmo::FilterPlan *filter = nullptr;
    for (size_t l = 0; l < from.loops; ++l) {
        for (size_t first = 0; first < from.channels; first += group) {
            const size_t n = std::min(group, from.channels - first);
            Stream &s = pool.fresh(n);
            filter = &s.filter();
            const double frame_ns = conversion_ns(*filter, n, n) *
                                    static_cast<double>(frames_out + 1) /
                                    static_cast<double>(frames + 1);
            const auto block = static_cast<size_t>(std::max(1.0, kCheckNs / frame_ns));
            const T *src = in + static_cast<ptrdiff_t>(l) * from.loop +
                           static_cast<ptrdiff_t>(first) * from.channel;
            T *dst = out + static_cast<ptrdiff_t>(l) * to.loop +
                     static_cast<ptrdiff_t>(first) * to.channel;
            uint64_t written = 0;
            size_t start = 0;
            for (;;) {
                const size_t take = std::min(block, frames - start);
                const bool last = start + take == frames;
                const velmo::Frames<const T> part{src + static_cast<ptrdiff_t>(start) * from.frame,
                                                  take, from.frame, from.channel};
                const velmo::Frames<T> room{dst + static_cast<ptrdiff_t>(written) * to.frame,
                                            static_cast<size_t>(frames_out - written), to.frame,
                                            to.channel};
                written += s.process(part, room, last);
                start += take;
                checks.after(frame_ns * static_cast<double>(take));
                if (last) break;
            }
        }
    }
}

py::array unchanged_copy(const py::array &a) {
    return py::array(py::module_::import("numpy").attr("array")(a, py::arg("copy") = true));
}

} // namespace

py::object resample(py::handle x, py::handle in_rate, py::handle out_rate, py::handle quality,
                    py::handle ratio, py::handle axis) {
    const Ratio r = ratio_args(in_rate, out_rate, ratio);
    const int q = quality_arg(quality);
    Samples samples = samples_of(x);
    py::array arr = samples.array;
    const int ndim = static_cast<int>(arr.ndim());
    if (ndim == 0) invalid("expected an array of frames, got a 0-D array (one sample)");
    const int t = axis_arg(axis, ndim);
    const auto frames = static_cast<size_t>(arr.shape(t));
    const size_t outer = product(arr, 0, t), inner = product(arr, t + 1, ndim);
    if (outer == 0 || inner == 0)
        invalid("the array has no channels (shape " + shape_text(arr) + ", time on axis " +
                std::to_string(t) + ")");
    if (outer * inner > UINT32_MAX) invalid("too many channels");
    // Equal rates: nothing to convert, so the samples come back as they
    // are, not filtered nor rounded to 16 bits.
    if (r.unity()) return returned(unchanged_copy(arr), samples.tensor);
    if (ndim == 2 && axis.is_none()) warn_if_transposed(arr);

    // Time last: every row is a channel of one plane.  Else a plane per
    // index before the time axis, of the channels after it.
    Layout from, to;
    from.loops = inner == 1 ? 1 : outer;
    from.channels = inner == 1 ? outer : inner;
    size_t count = 0;
    ptrdiff_t before = 0, after = 0;
    if (!merged(arr, 0, t, count, before) || !merged(arr, t + 1, ndim, count, after)) {
        arr = py::array(py::module_::import("numpy").attr("ascontiguousarray")(arr));
        merged(arr, 0, t, count, before);
        merged(arr, t + 1, ndim, count, after);
    }
    const auto item = static_cast<ptrdiff_t>(kind_size(samples.kind));
    from.frame = arr.strides(t) / item;
    // One channel has no channel stride; 1 keeps its frames "interleaved",
    // which the stream converts a block at a time rather than sample by sample.
    from.channel = from.channels == 1 ? 1 : (inner == 1 ? before : after) / item;
    from.loop = before / item;

    // Up to kTogether channels share one object; beyond, groups whose
    // histories stay within kGroupWords.
    const velmo::FilterPlan one =
        buildable_filter(velmo::Settings::from_ratio(velmo::Ratio(r.num, r.den)).quality(q),
                         "cannot create the resampler");
    const size_t group =
        from.channels <= kTogether
            ? from.channels
            : std::clamp<size_t>(kGroupWords / (one.taps + 160), kTogether, from.channels);
    const size_t groups = from.loops * ((from.channels + group - 1) / group);
    StreamPool pool(r, q);
    uint64_t frames_out = 0;
    run_released_if(worth_releasing(creation_ns(one)),
                    [&] { frames_out = pool.first(group).room(frames, true); });
    const size_t channels = outer * inner;
    if (frames_out > static_cast<uint64_t>(PTRDIFF_MAX) / channels / 8)
        throw Error(ErrorKind::Overflow, "the output would be too long");

    std::vector<py::ssize_t> shape(arr.shape(), arr.shape() + ndim);
    shape[static_cast<size_t>(t)] = static_cast<py::ssize_t>(frames_out);
    py::array result = new_array(samples.kind, shape);
    const auto out_frames = static_cast<ptrdiff_t>(frames_out);
    to.loops = from.loops;
    to.channels = from.channels;
    to.frame = static_cast<ptrdiff_t>(inner);
    to.channel = inner == 1 && to.channels > 1 ? out_frames : 1;
    to.loop = out_frames * static_cast<ptrdiff_t>(inner);

    const double work = creation_ns(one) * static_cast<double>(groups > 1 ? 2 : 1) +
                        conversion_ns(one, frames * channels, frames_out * channels);
    const bool release = worth_releasing(work);
    Checkpoints checks(release);
    const void *src = arr.data();
    void *dst = result.mutable_data();
    run_released_if(release, [&] {
        with_type(samples.kind, [&](auto sample) {
            using T = decltype(sample);
            convert(pool, group, frames, frames_out, static_cast<const T *>(src), from,
                    static_cast<T *>(dst), to, checks);
        });
    });
    return returned(std::move(result), samples.tensor);
}

} // namespace velmodsp_py
