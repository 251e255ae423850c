// The block loop.  The input is read and converted block by block; when it
// ends, zeros are fed until the last output frame that belongs to the input
// has come out, and not one frame more.
#include "convert.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio_io.h"
#include "cli_error.h"

namespace velmo_cli {

uint32_t block_frames(uint32_t channels) {
    return std::max<uint32_t>(64, std::min<uint32_t>(4096, 65536 / channels));
}

uint64_t exact_output_frames(uint64_t frames_in, uint32_t num, uint32_t den) {
    uint64_t frames_out = 0;
    if (!velmo::stream_output_frames(frames_in, velmo::Ratio(num, den), frames_out))
        fail("the output would be too long");
    return frames_out;
}

Resampler::Resampler(uint32_t channels, uint32_t ratio_num, uint32_t ratio_den, uint32_t in_rate,
                     uint32_t out_rate, int quality)
    : channels_(channels) {
    auto made = velmo::Resampler::create(channels, velmo::Ratio(ratio_num, ratio_den), quality,
                                         in_rate, out_rate);
    if (!made) fail(std::string("cannot set up the resampler: ") + made.message());
    resampler_ = std::move(made).value();
    const velmo::Ratio reduced = resampler_.ratio();
    num_ = reduced.num;
    den_ = reduced.den;
}

uint32_t Resampler::input_latency() const {
    return static_cast<uint32_t>(resampler_.input_latency());
}

uint64_t Resampler::output_latency() const {
    return (static_cast<uint64_t>(input_latency()) * den_ + num_ / 2) / num_;
}

namespace {

int process(VelmoResamplerState *st, const int16_t *in, vlm_uint32_t *in_len, int16_t *out,
            vlm_uint32_t *out_len) {
    return velmo_resampler_process_interleaved_int(st, in, in_len, out, out_len);
}

int process(VelmoResamplerState *st, const float *in, vlm_uint32_t *in_len, float *out,
            vlm_uint32_t *out_len) {
    return velmo_resampler_process_interleaved_float(st, in, in_len, out, out_len);
}

int16_t to_word(int16_t w) {
    return w;
}
// The float entry's output samples are whole numbers within the 16-bit range.
int16_t to_word(float v) {
    return static_cast<int16_t>(v);
}

// Brings a block read as floats at full scale +-1.0 to the 16-bit scale the
// float entry works on, rounded to the nearest word so that the entry's own
// truncation changes nothing; values beyond the range are limited and
// counted.
uint64_t to_16bit_scale(float *samples, size_t count) {
    uint64_t clipped = 0;
    for (size_t i = 0; i < count; ++i) {
        float v = samples[i] * 32768.0f;
        if (std::isnan(v)) v = 0.0f;
        v = std::nearbyint(v);
        if (v > 32767.0f) {
            v = 32767.0f;
            ++clipped;
        } else if (v < -32768.0f) {
            v = -32768.0f;
            ++clipped;
        }
        samples[i] = v;
    }
    return clipped;
}

uint64_t to_16bit_scale(int16_t *, size_t) {
    return 0;
}

template <typename Sample>
class Loop {
  public:
    Loop(AudioInput &input, AudioOutput &output, Resampler &resampler)
        : input_(input), output_(output), resampler_(resampler), channels_(resampler.channels()),
          block_(block_frames(resampler.channels())), in_(block_ * channels_),
          out_(block_ * channels_), words_(block_ * channels_) {}

    ConversionStats run(bool trim, const std::function<void(uint64_t)> &progress) {
        if (trim) velmo_resampler_skip_zeros(resampler_.get());
        for (;;) {
            const size_t n = input_.read(in_.data(), block_);
            if (n == 0) break;
            stats_.clipped += to_16bit_scale(in_.data(), n * channels_);
            stats_.frames_in += n;
            // Before the end of the input no output frame can lie beyond the
            // final length: each needs half a filter of input after its own
            // position.  So the output is not limited here.
            feed(in_.data(), static_cast<uint32_t>(n), UINT64_MAX);
            if (progress) progress(stats_.frames_in);
        }
        uint64_t target =
            exact_output_frames(stats_.frames_in, resampler_.ratio_num(), resampler_.ratio_den());
        if (!trim) target += resampler_.output_latency();
        if (stats_.frames_out > target)
            fail("internal error: the resampler gave more output than the input's length");

        // The tail: zeros until the target length.  About half a filter of
        // them is needed; far more means the stream stalls.
        const uint64_t step = resampler_.ratio_num() / resampler_.ratio_den() + 1;
        const uint64_t zero_limit = 2ull * resampler_.input_latency() + 4 * step + 64;
        uint64_t zeros = 0;
        while (stats_.frames_out < target) {
            zeros += feed(nullptr, block_, target - stats_.frames_out);
            if (zeros > zero_limit) fail("internal error: the resampler's tail did not come out");
        }
        return stats_;
    }

  private:
    // Feeds `frames` frames (zeros when `in` is null) and writes what comes
    // out, at most `out_cap` frames.  Returns the frames consumed.
    uint64_t feed(const Sample *in, uint32_t frames, uint64_t out_cap) {
        uint32_t offset = 0;
        while (offset < frames && out_cap > 0) {
            vlm_uint32_t in_len = frames - offset;
            vlm_uint32_t out_len = static_cast<vlm_uint32_t>(std::min<uint64_t>(block_, out_cap));
            const Sample *from = in ? in + static_cast<size_t>(offset) * channels_ : nullptr;
            const int err = process(resampler_.get(), from, &in_len, out_.data(), &out_len);
            if (err != RESAMPLER_ERR_SUCCESS)
                fail(std::string("resampler failure: ") + velmo_resampler_strerror(err));
            if (in_len == 0 && out_len == 0) fail("internal error: the resampler made no progress");
            emit(out_len);
            offset += in_len;
            out_cap -= out_len;
        }
        return offset;
    }

    void emit(uint32_t frames) {
        const size_t n = static_cast<size_t>(frames) * channels_;
        for (size_t i = 0; i < n; ++i) {
            const int16_t w = to_word(out_[i]);
            if (w == 32767 || w == -32768) ++stats_.clipped;
            words_[i] = w;
        }
        output_.write(words_.data(), frames);
        stats_.frames_out += frames;
    }

    AudioInput &input_;
    AudioOutput &output_;
    Resampler &resampler_;
    size_t channels_;
    uint32_t block_;
    std::vector<Sample> in_;
    std::vector<Sample> out_;
    std::vector<int16_t> words_;
    ConversionStats stats_;
};

} // namespace

ConversionStats convert(AudioInput &input, AudioOutput &output, Resampler &resampler, bool trim,
                        const std::function<void(uint64_t)> &progress) {
    if (input.path() == SamplePath::Int16)
        return Loop<int16_t>(input, output, resampler).run(trim, progress);
    return Loop<float>(input, output, resampler).run(trim, progress);
}

} // namespace velmo_cli
