// resample(): a whole array, its time axis anywhere, through the stream
// layer in blocks, so that Ctrl-C is heard between them, and its channels
// shared out among threads when there is work enough for them.
#include "oneshot.h"

#include <pybind11/numpy.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "args.h"
#include "arrays.h"
#include "convert.h"
#include "errors.h"
#include "gil.h"
#include "stream.h"

namespace py = pybind11;

namespace velmodsp_py {
namespace {

// Channel histories one object keeps at a time, in words: channels are
// independent, so an array of very many channels is converted a group of
// channels at a time on one object.
constexpr size_t kGroupWords = size_t{1} << 22;
// Channels that always share an object when one thread converts them: their
// history stays within kGroupWords for filters of up to 65376 taps.
constexpr size_t kTogether = 64;
// Estimated work between two looks for a signal (Ctrl-C): long calls stop
// within about this much, and the look costs nothing next to it.
constexpr double kCheckNs = 20e6;
// The least estimated work that pays for a thread of its own, by default:
// starting one and handing it its channels costs some tens of microseconds.
constexpr double kThreadWorkNs = 1e6;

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

// A share of the work: channels [first, first + count) of plane `loop`.
struct Item {
    size_t loop, first, count;
};

// The CPUs this process may run on.
unsigned available_cpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Threads for `work_ns` of estimated work over `items` shares: as asked
// (0: by default, one per CPU this process may use while each has
// kThreadWorkNs of work), never more than the shares.
size_t thread_count(size_t asked, double work_ns, size_t shares) {
    size_t n = asked;
    if (n == 0) {
        const auto by_work = static_cast<size_t>(std::max(1.0, work_ns / kThreadWorkNs));
        n = std::min<size_t>(available_cpus(), by_work);
    }
    return std::max<size_t>(1, std::min(n, shares));
}

// One object for a share at a time: reset for a share of the same size,
// replaced (not kept beside) for another.
class StreamPool {
  public:
    StreamPool(const StreamSettings &settings) : settings_(settings) {}
    Stream &fresh(size_t channels) {
        if (stream_ && stream_->channels() == channels) {
            stream_->reset();
        } else {
            stream_.reset();
            stream_ = std::make_unique<Stream>(static_cast<uint32_t>(channels), settings_);
        }
        return *stream_;
    }

  private:
    StreamSettings settings_;
    std::unique_ptr<Stream> stream_;
};

// After every block: the other threads' failure stops a thread, and the
// calling thread looks for signals (Python runs its handlers there, and a
// KeyboardInterrupt ends the call) every kCheckNs of its work.
class Pace final : public BlockHook {
  public:
    Pace(std::atomic<bool> &stop, bool caller, bool released, double frame_ns)
        : stop_(stop), caller_(caller), released_(released), frame_ns_(frame_ns) {}
    bool after(uint64_t in_frames, uint64_t) override {
        if (stop_.load(std::memory_order_relaxed)) return false;
        if (!caller_) return true;
        done_ns_ += frame_ns_ * static_cast<double>(in_frames);
        if (done_ns_ < kCheckNs) return true;
        done_ns_ = 0;
        Reacquired held(released_);
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        return true;
    }

  private:
    std::atomic<bool> &stop_;
    bool caller_, released_;
    double frame_ns_;
    double done_ns_ = 0;
};

// The shares of the work and what each thread needs to convert them.
template <typename T>
struct Job {
    const T *in;
    T *out;
    Layout from, to;
    size_t frames;
    uint64_t frames_out;
    StreamSettings settings;
    std::vector<Item> items;
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    double frame_ns = 0; // estimated work per input frame of one channel
    bool released = false;

    // Converts shares until none is left; `caller` is the Python thread.
    Clips run(bool caller) {
        StreamPool pool(settings);
        WordBlocks blocks;
        Clips clips;
        for (size_t i = next++; i < items.size() && !stop.load(); i = next++) {
            const Item &it = items[i];
            Stream &s = pool.fresh(it.count);
            Pace pace(stop, caller, released, frame_ns * static_cast<double>(it.count));
            const velmo::Frames<const T> src{in + static_cast<ptrdiff_t>(it.loop) * from.loop +
                                                 static_cast<ptrdiff_t>(it.first) * from.channel,
                                             frames, from.frame, from.channel};
            const velmo::Frames<T> dst{out + static_cast<ptrdiff_t>(it.loop) * to.loop +
                                           static_cast<ptrdiff_t>(it.first) * to.channel,
                                       static_cast<size_t>(frames_out), to.frame, to.channel};
            convert(s, src, dst, true, blocks, clips, &pace);
        }
        return clips;
    }
};

// Runs `job` on `threads` threads, the calling one among them; the first
// failure stops the others and is raised once all have ended.
template <typename T>
Clips run_threads(Job<T> &job, size_t threads) {
    std::vector<std::thread> helpers;
    std::vector<Clips> clips(threads);
    std::vector<std::exception_ptr> failures(threads);
    auto join = [&] {
        for (std::thread &t : helpers) t.join();
    };
    try {
        for (size_t k = 1; k < threads; ++k)
            helpers.emplace_back([&job, &clips, &failures, k] {
                try {
                    clips[k] = job.run(false);
                } catch (...) {
                    failures[k] = std::current_exception();
                    job.stop = true;
                }
            });
        clips[0] = job.run(true);
    } catch (...) {
        job.stop = true;
        join();
        throw;
    }
    join();
    Clips total;
    for (size_t k = 0; k < threads; ++k) {
        if (failures[k]) std::rethrow_exception(failures[k]);
        total += clips[k];
    }
    return total;
}

// Equal rates: a copy of the samples, limited to what a word stands for as
// a conversion would limit them, and otherwise unchanged.
Clips limited_copy(py::array &a, Kind kind) {
    a = py::array(py::module_::import("numpy").attr("array")(a, py::arg("copy") = true,
                                                             py::arg("order") = "C"));
    Clips clips;
    const auto n = static_cast<size_t>(a.size());
    with_type(kind, [&](auto sample) {
        using T = decltype(sample);
        limit(static_cast<T *>(a.mutable_data()), n, clips);
    });
    return clips;
}

py::tuple with_clips(py::object result, const Clips &c) {
    return py::make_tuple(std::move(result), c.over, c.nan, c.output);
}

} // namespace

py::tuple resample(py::handle x, py::handle in_rate, py::handle out_rate, py::handle quality,
                   py::handle ratio, py::handle axis, py::handle threads) {
    const Ratio r = ratio_args(in_rate, out_rate, ratio);
    const int q = quality_arg(quality);
    const size_t asked = threads_arg(threads);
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
    // are, not filtered nor rounded to 16 bits, but limited as any rate
    // limits them.
    if (r.unity()) {
        const Clips clips = limited_copy(arr, samples.kind);
        return with_clips(returned(std::move(arr), samples.tensor), clips);
    }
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
    // which converts a block at a time rather than sample by sample.
    from.channel = from.channels == 1 ? 1 : (inner == 1 ? before : after) / item;
    from.loop = before / item;

    const StreamSettings settings{r.num, r.den, r.in_rate, r.out_rate, q};
    const velmo::FilterPlan one =
        buildable_filter(velmo::Settings::from_ratio(velmo::Ratio(r.num, r.den)).quality(q),
                         "cannot create the resampler");
    uint64_t frames_out = 0;
    if (!velmo::stream_output_frames(frames, velmo::Ratio(r.num, r.den), frames_out))
        throw Error(ErrorKind::Allocation, "cannot allocate the output: too many frames");
    const size_t channels = outer * inner;
    const double convert_ns = conversion_ns(one, frames * channels, frames_out * channels);

    std::vector<py::ssize_t> shape(arr.shape(), arr.shape() + ndim);
    shape[static_cast<size_t>(t)] = static_cast<py::ssize_t>(frames_out);
    py::array result = output_array(samples.kind, shape, frames_out, channels);
    const auto out_frames = static_cast<ptrdiff_t>(frames_out);
    to.loops = from.loops;
    to.channels = from.channels;
    to.frame = static_cast<ptrdiff_t>(inner);
    to.channel = inner == 1 && to.channels > 1 ? out_frames : 1;
    to.loop = out_frames * static_cast<ptrdiff_t>(inner);

    // Shares: up to kTogether channels on one object, beyond that groups
    // whose histories, on all threads together, stay within kGroupWords;
    // finer, for more threads.
    const size_t most = from.loops * from.channels;
    const size_t n_threads = thread_count(asked, convert_ns, most);
    size_t group = from.channels <= kTogether
                       ? from.channels
                       : std::clamp<size_t>(kGroupWords / n_threads / (one.taps + 160), kTogether,
                                            from.channels);
    const size_t per_loop = (n_threads + from.loops - 1) / from.loops;
    group = std::min(group, std::max<size_t>(1, (from.channels + per_loop - 1) / per_loop));
    const size_t shares = from.loops * ((from.channels + group - 1) / group);
    const double work =
        creation_ns(one) * static_cast<double>(std::min(shares, n_threads)) + convert_ns;
    const bool release = worth_releasing(work);

    const void *src = arr.data();
    void *dst = result.mutable_data();
    Clips clips;
    with_type(samples.kind, [&](auto sample) {
        using T = decltype(sample);
        Job<T> job;
        job.in = static_cast<const T *>(src);
        job.out = static_cast<T *>(dst);
        job.from = from;
        job.to = to;
        job.frames = frames;
        job.frames_out = frames_out;
        job.settings = settings;
        job.frame_ns = conversion_ns(one, 1, 1) * static_cast<double>(frames_out + 1) /
                       static_cast<double>(frames + 1);
        job.released = release;
        for (size_t l = 0; l < from.loops; ++l)
            for (size_t first = 0; first < from.channels; first += group)
                job.items.push_back(Item{l, first, std::min(group, from.channels - first)});
        run_released_if(release, [&] { clips = run_threads(job, std::min(n_threads, shares)); });
    });
    return with_clips(returned(std::move(result), samples.tensor), clips);
}

} // namespace velmodsp_py
