// The C functions the JavaScript package calls (js/src/core.js), compiled
// with the library into each WebAssembly module.  JavaScript checks the
// arguments and moves samples in and out of the module's memory; the
// whole-stream rules (the delay skipped, the tail drained to the exact end,
// +-1.0 floats, the exact room of every call) are velmo::Stream's, and this
// file sees the library through its public headers only.
//
// A stream owns its input and output buffers; they grow to the largest call
// seen and are then reused, so a steady stream of equal chunks (an
// AudioWorklet's render quanta) allocates nothing after its first call.
// Every allocation here may fail (the module's memory has a limit, see
// vjs_set_memory_limit) and a failure is reported as a code before the
// stream moves: nothing in this file aborts the module.
#include <emscripten.h>
#include <malloc.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <new>

#include "velmo_resampler.h"
#include "velmodsp.hpp"

// dlmalloc's cap on the bytes it takes from the module's memory (emscripten's
// allocator has it; its headers do not declare it).  Past the cap malloc
// returns null, as it does when the engine refuses to grow the memory.
extern "C" size_t malloc_set_footprint_limit(size_t bytes);
extern "C" size_t malloc_footprint_limit(void);
extern "C" size_t malloc_footprint(void);

// emscripten's C++ library is built without exceptions, and its nothrow
// operator new calls the throwing one, which aborts the whole module when
// memory runs out.  The stream layer asks for its memory with the nothrow
// forms and reports a null as Code::alloc_failed: these replacements (the
// program may replace them) give it that null.  The default deletes free().
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    return malloc(size == 0 ? 1 : size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return malloc(size == 0 ? 1 : size);
}

namespace {

// A buffer of T that grows and never shrinks, and reports a failed growth
// instead of aborting as a std::vector would without exceptions.
template <class T>
class Buffer {
  public:
    Buffer() = default;
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    ~Buffer() { free(data_); }

    bool reserve(size_t n) {
        if (n <= size_) return true;
        if (n > SIZE_MAX / sizeof(T)) return false;
        void *grown = realloc(data_, n * sizeof(T));
        if (grown == nullptr) return false;
        data_ = static_cast<T *>(grown);
        size_ = n;
        return true;
    }
    T *data() const { return data_; }

  private:
    T *data_ = nullptr;
    size_t size_ = 0;
};

class WholeStream {
  public:
    // The most output frames convert() makes room for ahead of need.
    static constexpr uint64_t kMostFramesWished = uint64_t{1} << 16;

    static int create(uint32_t channels, uint32_t in_rate, uint32_t out_rate, int quality,
                      WholeStream **made) {
        auto stream = velmo::Stream::create(
            velmo::Settings::from_rates(in_rate, out_rate).channels(channels).quality(quality));
        if (!stream) return static_cast<int>(stream.code());
        WholeStream *s = new (std::nothrow) WholeStream(std::move(stream).value());
        if (s == nullptr) return RESAMPLER_ERR_ALLOC_FAILED;
        *made = s;
        return RESAMPLER_ERR_SUCCESS;
    }

    // Room for `frames` input frames, as words or as floats; null when the
    // memory cannot be had.
    int16_t *input_words(uint32_t frames) {
        return grow(words_in_, frames) ? words_in_.data() : nullptr;
    }
    float *input_floats(uint32_t frames) {
        return grow(floats_in_, frames) ? floats_in_.data() : nullptr;
    }

    // The exact output frames of a call with `frames` input frames (and the
    // tail, with `last`), so that a caller can check its room before the
    // stream moves.
    uint64_t output_room(uint32_t frames, bool last) const {
        return last ? stream_.finish_room(frames) : stream_.output_room(frames);
    }

    // Converts the `frames` input frames placed in the input buffer (floats
    // when `floats`), and the tail when `last`.  The output is in
    // output_words() or output_floats(), output_frames() frames.
    int process(uint32_t frames, bool floats, bool last) {
        out_frames_ = 0;
        const uint64_t room = output_room(frames, last);
        if (room > UINT32_MAX / stream_.channels()) return RESAMPLER_ERR_OVERFLOW;
        const auto frames_out = static_cast<uint32_t>(room);
        return floats ? convert(floats_in_, floats_out_, frames, frames_out, last)
                      : convert(words_in_, words_out_, frames, frames_out, last);
    }
    const int16_t *output_words() const { return words_out_.data(); }
    const float *output_floats() const { return floats_out_.data(); }
    uint32_t output_frames() const { return out_frames_; }

    // The new ratio applies where the stream's position is, about a
    // filter's delay before the input fed so far; the end follows it.
    int set_rate(uint32_t in_rate, uint32_t out_rate) {
        return static_cast<int>(stream_.set_rate(in_rate, out_rate));
    }
    int set_quality(int quality) { return static_cast<int>(stream_.set_quality(quality)); }
    int quality() const { return stream_.quality(); }
    int reset() { return static_cast<int>(stream_.reset()); }
    int adjust_ppm(double ppm) { return static_cast<int>(stream_.adjust_ppm(ppm)); }
    double drift_ppm() const { return stream_.drift_ppm(); }
    int input_latency() const { return static_cast<int>(stream_.input_latency()); }
    int output_latency() const { return static_cast<int>(stream_.output_latency()); }

  private:
    explicit WholeStream(velmo::Stream stream) : stream_(std::move(stream)) {}

    template <class T>
    bool grow(Buffer<T> &b, uint32_t frames) {
        return b.reserve(size_t{frames} * stream_.channels());
    }

    // All of `in` into `out` and the tail with `last`.  `out` grows to `room`
    // frames, and if it can at once to the most a call of `frames` frames
    // can give at this ratio, so that equal chunks (whose rooms differ by a
    // frame) never grow it again.  That second growth is a wish: bounded,
    // and a failure of it costs a later growth, not this call.
    template <class T>
    int convert(const Buffer<T> &in, Buffer<T> &out, uint32_t frames, uint32_t room, bool last) {
        if (!grow(out, room)) return RESAMPLER_ERR_ALLOC_FAILED;
        const velmo::Ratio r = stream_.ratio();
        const uint64_t most = (uint64_t{frames} * r.den + r.num - 1) / r.num;
        if (most > room && most <= kMostFramesWished) (void)grow(out, static_cast<uint32_t>(most));
        const velmo::Streamed s = stream_.process(in.data(), frames, out.data(), room);
        out_frames_ = static_cast<uint32_t>(s.written);
        if (!s.ok() || !last) return static_cast<int>(s.code);
        T *rest = out.data() + size_t{out_frames_} * stream_.channels();
        const velmo::Streamed tail = stream_.finish(rest, room - out_frames_);
        out_frames_ += static_cast<uint32_t>(tail.written);
        return static_cast<int>(tail.code);
    }

    velmo::Stream stream_;
    uint32_t out_frames_ = 0; // output frames of the last call
    Buffer<int16_t> words_in_, words_out_;
    Buffer<float> floats_in_, floats_out_;
};

} // namespace

// The exported functions: plain C, numbers and addresses only.
extern "C" {

EMSCRIPTEN_KEEPALIVE int vjs_create(uint32_t channels, uint32_t in_rate, uint32_t out_rate,
                                    int quality, WholeStream **made) {
    return WholeStream::create(channels, in_rate, out_rate, quality, made);
}
EMSCRIPTEN_KEEPALIVE void vjs_free(WholeStream *s) {
    delete s;
}
EMSCRIPTEN_KEEPALIVE int16_t *vjs_input_words(WholeStream *s, uint32_t frames) {
    return s->input_words(frames);
}
EMSCRIPTEN_KEEPALIVE float *vjs_input_floats(WholeStream *s, uint32_t frames) {
    return s->input_floats(frames);
}
// A double carries every room up to 2^53 exactly to JavaScript.
EMSCRIPTEN_KEEPALIVE double vjs_output_room(WholeStream *s, uint32_t frames, int last) {
    return static_cast<double>(s->output_room(frames, last != 0));
}
EMSCRIPTEN_KEEPALIVE int vjs_process(WholeStream *s, uint32_t frames, int floats, int last) {
    return s->process(frames, floats != 0, last != 0);
}
EMSCRIPTEN_KEEPALIVE const int16_t *vjs_output_words(WholeStream *s) {
    return s->output_words();
}
EMSCRIPTEN_KEEPALIVE const float *vjs_output_floats(WholeStream *s) {
    return s->output_floats();
}
EMSCRIPTEN_KEEPALIVE uint32_t vjs_output_frames(WholeStream *s) {
    return s->output_frames();
}
EMSCRIPTEN_KEEPALIVE int vjs_set_rate(WholeStream *s, uint32_t in_rate, uint32_t out_rate) {
    return s->set_rate(in_rate, out_rate);
}
EMSCRIPTEN_KEEPALIVE int vjs_set_quality(WholeStream *s, int quality) {
    return s->set_quality(quality);
}
EMSCRIPTEN_KEEPALIVE int vjs_quality(WholeStream *s) {
    return s->quality();
}
// The drift of velmo::Stream::adjust_ppm(): a few ppm off the nominal ratio,
// with the position kept exactly.
EMSCRIPTEN_KEEPALIVE int vjs_adjust_ppm(WholeStream *s, double ppm) {
    return s->adjust_ppm(ppm);
}
EMSCRIPTEN_KEEPALIVE double vjs_stream_drift(WholeStream *s) {
    return s->drift_ppm();
}
EMSCRIPTEN_KEEPALIVE double vjs_max_drift_ppm() {
    return velmo::Stream::max_drift_ppm;
}
// velmo::DriftController as it is, so that JavaScript gets the same loop.
EMSCRIPTEN_KEEPALIVE velmo::DriftController *
vjs_controller_create(double target_fill, double period_frames, double response, double damping,
                      double smoothing, double limit_ppm) {
    return new (std::nothrow) velmo::DriftController(
        target_fill, period_frames, velmo::DriftTuning{response, damping, smoothing, limit_ppm});
}
EMSCRIPTEN_KEEPALIVE void vjs_controller_free(velmo::DriftController *c) {
    delete c;
}
EMSCRIPTEN_KEEPALIVE double vjs_controller_update(velmo::DriftController *c, double fill) {
    return c->update(fill);
}
EMSCRIPTEN_KEEPALIVE double vjs_controller_smoothed_fill(velmo::DriftController *c) {
    return c->smoothed_fill();
}
EMSCRIPTEN_KEEPALIVE double vjs_controller_ppm(velmo::DriftController *c) {
    return c->ppm();
}
EMSCRIPTEN_KEEPALIVE void vjs_controller_reset(velmo::DriftController *c) {
    c->reset();
}
// DriftTuning's defaults, by field: response, damping, smoothing, limit_ppm.
EMSCRIPTEN_KEEPALIVE double vjs_controller_default(int field) {
    const velmo::DriftTuning d;
    const double fields[] = {d.response, d.damping, d.smoothing, d.limit_ppm};
    return field >= 0 && field < 4 ? fields[field] : 0;
}
EMSCRIPTEN_KEEPALIVE int vjs_reset(WholeStream *s) {
    return s->reset();
}
EMSCRIPTEN_KEEPALIVE int vjs_input_latency(WholeStream *s) {
    return s->input_latency();
}
EMSCRIPTEN_KEEPALIVE int vjs_output_latency(WholeStream *s) {
    return s->output_latency();
}
// Whether this module was built with the SIMD128 kernels: the library's
// kernel choice installs them for every filter in such a module.
EMSCRIPTEN_KEEPALIVE int vjs_simd() {
#if defined(__wasm_simd128__)
    return 1;
#else
    return 0;
#endif
}
// Why the filter of a setting cannot be built (velmo::FilterLimit, 0 when it
// can, memory permitting), and the taps it asks for: what tells a filter
// beyond the library's limits from a shortage of memory, both of which the
// library reports as RESAMPLER_ERR_ALLOC_FAILED.
static velmo::FilterPlan plan_of(uint32_t channels, uint32_t in_rate, uint32_t out_rate,
                                 int quality) {
    return velmo::filter_plan(
        velmo::Settings::from_rates(in_rate, out_rate).channels(channels).quality(quality));
}
EMSCRIPTEN_KEEPALIVE int vjs_filter_limit(uint32_t channels, uint32_t in_rate, uint32_t out_rate,
                                          int quality) {
    return static_cast<int>(plan_of(channels, in_rate, out_rate, quality).limit);
}
EMSCRIPTEN_KEEPALIVE double vjs_filter_taps(uint32_t channels, uint32_t in_rate, uint32_t out_rate,
                                            int quality) {
    return static_cast<double>(plan_of(channels, in_rate, out_rate, quality).taps);
}
EMSCRIPTEN_KEEPALIVE const char *vjs_strerror(int code) {
    return velmo::message(static_cast<velmo::Code>(code));
}
// Caps the allocator's share of the module's memory; returns the cap in
// force (rounded up to the allocator's granularity).
EMSCRIPTEN_KEEPALIVE uint32_t vjs_set_memory_limit(uint32_t bytes) {
    // The allocator rounds the cap to its granularity, which it sets up on
    // its first call (mallinfo is one the compiler cannot drop).
    (void)mallinfo();
    malloc_set_footprint_limit(bytes);
    return static_cast<uint32_t>(malloc_footprint_limit());
}
// Bytes the allocator has taken from the module's memory.
EMSCRIPTEN_KEEPALIVE uint32_t vjs_memory_footprint() {
    return static_cast<uint32_t>(malloc_footprint());
}
// Bytes the allocator has handed out and not taken back (for the memory test).
EMSCRIPTEN_KEEPALIVE uint32_t vjs_heap_in_use() {
    return static_cast<uint32_t>(mallinfo().uordblks);
}
EMSCRIPTEN_KEEPALIVE void *vjs_alloc(uint32_t bytes) {
    return malloc(bytes);
}
EMSCRIPTEN_KEEPALIVE void vjs_dealloc(void *p) {
    free(p);
}

} // extern "C"
