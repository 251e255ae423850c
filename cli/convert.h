// The conversion of a whole input into the output through velmo::Stream,
// which keeps the stream's rules: the delay skipped (or kept), the tail
// drained to the exact length, samples rounded to words, clipping counted.
#ifndef VELMO_RESAMPLE_CONVERT_H
#define VELMO_RESAMPLE_CONVERT_H

#include <cstdint>
#include <functional>

#include "velmodsp.hpp"

namespace velmo_cli {

class AudioInput;
class AudioOutput;

// The output length for `frames_in` input frames when `num` input frames
// become `den` output frames: frames_in * den / num rounded to the nearest
// frame, half-way up.  Throws CliError if it does not fit in 64 bits.
uint64_t exact_output_frames(uint64_t frames_in, uint32_t num, uint32_t den);

// A stream of `channels` channels converting `num` input frames into `den`
// output frames, the rates recorded, with the filter's leading delay skipped
// (`trim`) or kept.  Throws CliError when the library refuses it.
velmo::Stream make_stream(uint32_t channels, uint32_t num, uint32_t den, uint32_t in_rate,
                          uint32_t out_rate, int quality, bool trim);

struct ConversionStats {
    uint64_t frames_in = 0;
    uint64_t frames_out = 0;
    // Samples limited to the 16-bit range on the way in, or at full scale on
    // the way out.
    uint64_t clipped = 0;
};

// Streams the whole input through `stream` into the output and ends it.
// `progress` is called after every block with the input frames read so far.
ConversionStats convert(AudioInput &input, AudioOutput &output, velmo::Stream &stream,
                        const std::function<void(uint64_t)> &progress);

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_CONVERT_H
