// The C functions the JavaScript package calls (js/src/core.js), compiled
// with the library into each WebAssembly module.  JavaScript only moves
// samples in and out of the module's memory and checks its arguments: the
// whole-stream rules (the delay skipped, the tail drained to the exact end,
// +-1.0 floats) are velmo::Stream's.
//
// A stream owns its input and output buffers; they grow to the largest call
// seen and are then reused, so a steady stream of equal chunks (an
// AudioWorklet's render quanta) allocates nothing after its first call.
#include <emscripten.h>
#include <malloc.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <new>
#include <vector>

#include "velmo_resampler.h"
#include "velmodsp.hpp"

#include "kernels/kernels.h"
#include "resampler_state.h"

namespace {

class WholeStream {
  public:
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

    // Room for `frames` input frames, as words or as floats.
    int16_t *input_words(uint32_t frames) {
        grow(words_in_, frames);
        return words_in_.data();
    }
    float *input_floats(uint32_t frames) {
        grow(floats_in_, frames);
        return floats_in_.data();
    }

    // Converts the `frames` input frames placed in the input buffer (floats
    // when `floats`), and the tail when `last`.  The output is in
    // output_words() or output_floats(), output_frames() frames.
    int process(uint32_t frames, bool floats, bool last) {
        out_frames_ = 0;
        const uint64_t room = last ? stream_.finish_room(frames) : stream_.output_room(frames);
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
    int input_latency() const { return static_cast<int>(stream_.input_latency()); }
    int output_latency() const { return static_cast<int>(stream_.output_latency()); }
    bool simd() const {
        return velmo::installed_kernel_variant(stream_.native_handle()) ==
               velmo::KernelVariant::simd128;
    }
    bool force_scalar() {
        return velmo::force_kernel_variant(stream_.native_handle(), velmo::KernelVariant::scalar);
    }

  private:
    explicit WholeStream(velmo::Stream stream) : stream_(std::move(stream)) {}

    template <class T>
    void grow(std::vector<T> &v, uint32_t frames) {
        const size_t n = size_t{frames} * stream_.channels();
        if (v.size() < n) v.resize(n);
    }

    // All of `in` into `out` and the tail with `last`.  `out` grows to `room`
    // frames, and at once to the most a call of `frames` frames can give at
    // this ratio, so that equal chunks never grow it again.
    template <class T>
    int convert(const std::vector<T> &in, std::vector<T> &out, uint32_t frames, uint32_t room,
                bool last) {
        const velmo::Ratio r = stream_.ratio();
        const uint64_t most = (uint64_t{frames} * r.den + r.num - 1) / r.num;
        grow(out, static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(room, most),
                                                           UINT32_MAX / stream_.channels())));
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
    std::vector<int16_t> words_in_, words_out_;
    std::vector<float> floats_in_, floats_out_;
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
EMSCRIPTEN_KEEPALIVE int vjs_reset(WholeStream *s) {
    return s->reset();
}
EMSCRIPTEN_KEEPALIVE int vjs_input_latency(WholeStream *s) {
    return s->input_latency();
}
EMSCRIPTEN_KEEPALIVE int vjs_output_latency(WholeStream *s) {
    return s->output_latency();
}
EMSCRIPTEN_KEEPALIVE int vjs_simd(WholeStream *s) {
    return s->simd() ? 1 : 0;
}
// For the benchmark: the scalar kernels inside the vector module.
EMSCRIPTEN_KEEPALIVE int vjs_force_scalar(WholeStream *s) {
    return s->force_scalar() ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE const char *vjs_strerror(int code) {
    return velmo::message(static_cast<velmo::Code>(code));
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
