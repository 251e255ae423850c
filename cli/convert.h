// The conversion: a resampler object over the library's public interface, the
// exact output length, and the block loop from input to output.
#ifndef VELMO_RESAMPLE_CONVERT_H
#define VELMO_RESAMPLE_CONVERT_H

#include <cstdint>
#include <functional>

#include "velmodsp.hpp"

namespace velmo_cli {

class AudioInput;
class AudioOutput;

// Frames in one read and one write: 4096, fewer for many channels, so that
// each buffer stays within 64 Ki samples whatever the length of the stream.
uint32_t block_frames(uint32_t channels);

// The output length for `frames_in` input frames when `num` input frames
// become `den` output frames: frames_in * den / num rounded to the nearest
// frame, half-way up.  Throws CliError if it does not fit in 64 bits.
uint64_t exact_output_frames(uint64_t frames_in, uint32_t num, uint32_t den);

class Resampler {
  public:
    Resampler(uint32_t channels, uint32_t ratio_num, uint32_t ratio_den, uint32_t in_rate,
              uint32_t out_rate, int quality);
    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;

    VelmoResamplerState *get() const { return resampler_.native_handle(); }
    uint32_t channels() const { return channels_; }
    // The ratio in lowest terms.
    uint32_t ratio_num() const { return num_; }
    uint32_t ratio_den() const { return den_; }
    // The filter delay in input frames (half the filter length).
    uint32_t input_latency() const;
    // The same delay in output frames, rounded to the nearest, computed in
    // 64 bits so that large ratio terms cannot wrap.
    uint64_t output_latency() const;

  private:
    velmo::Resampler resampler_;
    uint32_t channels_;
    uint32_t num_ = 1;
    uint32_t den_ = 1;
};

struct ConversionStats {
    uint64_t frames_in = 0;
    uint64_t frames_out = 0;
    // Samples limited to the 16-bit range on the way in, or at full scale on
    // the way out.
    uint64_t clipped = 0;
};

// Streams the whole input through the resampler into the output.  With
// `trim`, the filter's leading delay is skipped and the output has exactly
// exact_output_frames() frames; without it the delay is kept at the start and
// the output is longer by output_latency().  `progress` is called after every
// block with the input frames read so far.
ConversionStats convert(AudioInput &input, AudioOutput &output, Resampler &resampler, bool trim,
                        const std::function<void(uint64_t)> &progress);

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_CONVERT_H
