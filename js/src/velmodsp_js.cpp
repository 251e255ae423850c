// The C functions the JavaScript package calls (js/src/core.js), compiled
// with the library into each WebAssembly module.  JavaScript only moves
// samples in and out of the module's memory and checks its arguments: the
// whole-stream rules (the delay skipped, the tail drained, the exact length,
// +-1.0 floats) are kept on this side, in WholeStream.
//
// A stream owns its input and output buffers; they grow to the largest call
// seen and are then reused, so a steady stream of equal chunks (an
// AudioWorklet's render quanta) allocates nothing after its first call.
#include <emscripten.h>
#include <malloc.h>
#include <stdint.h>
#include <stdlib.h>

#include <new>
#include <vector>

#include "velmo_resampler.h"
#include "velmodsp.hpp"

#include "kernels/kernels.h"
#include "resampler_state.h"

namespace {

// ---------------------------------------------------------------------------
// The whole stream over the library's block calls.
//
// This stand-in keeps the rules of one stream in one place until the C++
// layer's own whole-stream object replaces it: the leading delay skipped at
// creation, the tail drained when the last chunk comes, the exact length
// round(frames_in * den / num) at each ratio, and floats at +-1.0 rounded to
// the nearest word.
// ---------------------------------------------------------------------------

// Output frames of room per library call.
constexpr uint32_t kBlockFrames = 4096;

// A float at +-1.0 full scale to the nearest word (half-way to even); NaN
// gives 0 and values beyond full scale are limited to it.  Adding and
// subtracting 1.5 * 2^23 rounds in the current mode, nearest even.
inline int16_t word_from_unit(float x) {
    float v = x * 32768.0f;
    v = v == v ? v : 0.0f;
    v = v < -32768.0f ? -32768.0f : v;
    v = v > 32767.0f ? 32767.0f : v;
    const float magic = 12582912.0f;
    return static_cast<int16_t>((v + magic) - magic);
}

inline float unit_from_word(int16_t w) {
    return static_cast<float>(w) * (1.0f / 32768.0f);
}

class WholeStream {
  public:
    static int create(uint32_t channels, uint32_t in_rate, uint32_t out_rate, int quality,
                      WholeStream **made) {
        int err = RESAMPLER_ERR_SUCCESS;
        VelmoResamplerState *st = velmo_resampler_init(channels, in_rate, out_rate, quality, &err);
        if (st == nullptr) return err == RESAMPLER_ERR_SUCCESS ? RESAMPLER_ERR_ALLOC_FAILED : err;
        WholeStream *s = new (std::nothrow) WholeStream(st, channels);
        if (s == nullptr) {
            velmo_resampler_destroy(st);
            return RESAMPLER_ERR_ALLOC_FAILED;
        }
        s->start();
        *made = s;
        return RESAMPLER_ERR_SUCCESS;
    }
    ~WholeStream() { velmo_resampler_destroy(st_); }
    WholeStream(const WholeStream &) = delete;
    WholeStream &operator=(const WholeStream &) = delete;

    // Room for `frames` input frames, as words or as floats; null when it
    // cannot be had.
    int16_t *input_words(uint32_t frames) {
        return grow(words_in_, frames) ? words_in_.data() : nullptr;
    }
    float *input_floats(uint32_t frames) {
        return grow(floats_in_, frames) ? floats_in_.data() : nullptr;
    }

    // Converts the `frames` input frames placed in the input buffer (floats
    // when `floats`), and the tail when `last`.  The output is in
    // output_words() or output_floats(), output_frames() frames.
    int process(uint32_t frames, bool floats, bool last) {
        out_frames_ = 0;
        if (floats) {
            if (!grow(words_in_, frames)) return RESAMPLER_ERR_ALLOC_FAILED;
            const size_t n = size_t{frames} * channels_;
            for (size_t i = 0; i < n; ++i) words_in_[i] = word_from_unit(floats_in_[i]);
        }
        int rc = feed(words_in_.data(), frames);
        if (rc == RESAMPLER_ERR_SUCCESS && last) rc = drain();
        if (rc == RESAMPLER_ERR_SUCCESS && floats) {
            // As large as the word buffer, which the block room sizes: then
            // it does not grow again from one chunk to the next.
            if (floats_out_.size() < words_out_.size()) floats_out_.resize(words_out_.size());
            const size_t n = size_t{out_frames_} * channels_;
            for (size_t i = 0; i < n; ++i) floats_out_[i] = unit_from_word(words_out_[i]);
        }
        return rc;
    }
    const int16_t *output_words() const { return words_out_.data(); }
    const float *output_floats() const { return floats_out_.data(); }
    uint32_t output_frames() const { return out_frames_; }

    // A new ratio from the next input frame on: the frames taken so far
    // count at the old ratio.
    int set_rate(uint32_t in_rate, uint32_t out_rate) {
        close_segment();
        const int rc = velmo_resampler_set_rate(st_, in_rate, out_rate);
        velmo_resampler_get_ratio(st_, &num_, &den_);
        return rc;
    }
    int set_quality(int quality) { return velmo_resampler_set_quality(st_, quality); }
    int quality() const {
        int q = 0;
        velmo_resampler_get_quality(st_, &q);
        return q;
    }
    int reset() {
        const int rc = velmo_resampler_reset_mem(st_);
        if (rc == RESAMPLER_ERR_SUCCESS) start();
        return rc;
    }
    int input_latency() const { return velmo_resampler_get_input_latency(st_); }
    int output_latency() const { return velmo_resampler_get_output_latency(st_); }
    bool simd() const {
        return velmo::installed_kernel_variant(st_) == velmo::KernelVariant::simd128;
    }
    bool force_scalar() { return velmo::force_kernel_variant(st_, velmo::KernelVariant::scalar); }

  private:
    WholeStream(VelmoResamplerState *st, uint32_t channels) : st_(st), channels_(channels) {
        velmo_resampler_get_ratio(st_, &num_, &den_);
    }

    void start() {
        velmo_resampler_skip_zeros(st_);
        done_out_ = 0;
        segment_in_ = 0;
        total_out_ = 0;
    }

    // The output frames owed for the frames of the closed segments plus the
    // current one.
    uint64_t owed() const {
        uint64_t frames = 0;
        velmo::stream_output_frames(segment_in_, velmo::Ratio(num_, den_), frames);
        return done_out_ + frames;
    }
    void close_segment() {
        done_out_ = owed();
        segment_in_ = 0;
    }

    template <class T>
    bool grow(std::vector<T> &v, uint32_t frames) {
        const size_t n = size_t{frames} * channels_;
        if (v.size() >= n) return true;
        v.resize(n);
        return true;
    }

    // One library call into the output buffer, at most `room` frames.
    int call(const int16_t *in, uint32_t *in_len, uint32_t room) {
        if (!grow(words_out_, out_frames_ + room)) return RESAMPLER_ERR_ALLOC_FAILED;
        uint32_t out_len = room;
        const int rc = velmo_resampler_process_interleaved_int(
            st_, in, in_len, words_out_.data() + size_t{out_frames_} * channels_, &out_len);
        out_frames_ += out_len;
        total_out_ += out_len;
        return rc;
    }

    int feed(const int16_t *in, uint32_t frames) {
        uint32_t left = frames;
        while (left > 0) {
            uint32_t in_len = left;
            const int rc = call(in, &in_len, kBlockFrames);
            if (rc != RESAMPLER_ERR_SUCCESS) return rc;
            in += size_t{in_len} * channels_;
            left -= in_len;
            segment_in_ += in_len;
        }
        return RESAMPLER_ERR_SUCCESS;
    }

    int drain() {
        const uint64_t end = owed();
        while (total_out_ < end) {
            const uint64_t want = end - total_out_;
            const uint32_t room = want < kBlockFrames ? static_cast<uint32_t>(want) : kBlockFrames;
            uint32_t in_len = kBlockFrames;
            const int rc = call(nullptr, &in_len, room);
            if (rc != RESAMPLER_ERR_SUCCESS) return rc;
        }
        return RESAMPLER_ERR_SUCCESS;
    }

    VelmoResamplerState *st_;
    uint32_t channels_;
    uint32_t num_ = 1, den_ = 1;
    uint64_t done_out_ = 0;   // output owed for the closed ratio segments
    uint64_t segment_in_ = 0; // input frames at the current ratio
    uint64_t total_out_ = 0;  // output frames written since the start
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
    return velmo_resampler_strerror(code);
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
