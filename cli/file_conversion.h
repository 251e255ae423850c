// One file converted from end to end: the input opened, the ratio and the
// output format settled from the options, the stream converted and the
// output put in place.  The single-file form runs it once; the batch form
// runs it on every worker, so that both give the same bytes.
#ifndef VELMO_RESAMPLE_FILE_CONVERSION_H
#define VELMO_RESAMPLE_FILE_CONVERSION_H

#include <cstdint>
#include <functional>
#include <string>

#include "convert.h"

namespace velmo_cli {

struct Options;

// What is known of the input once it is open.
struct InputShape {
    uint32_t rate;
    // Frames the header announces, -1 when unknown.
    int64_t frames_hint;
};

struct FileReport {
    ConversionStats stats;
    uint32_t in_rate;
    uint32_t out_rate;
    uint32_t channels;
    // Output frames of filter delay kept at the start (--no-trim), else 0.
    uint64_t delay_kept;
    // Frames the input's header promised, -1 when it did not say.
    int64_t frames_promised;

    // The input ended before the length its header promises: a file cut
    // short, or one cut while it was converted.
    bool truncated() const {
        return frames_promised >= 0 && stats.frames_in < static_cast<uint64_t>(frames_promised);
    }
};

// The warning for a truncated input, without the program's name; empty for
// one that is not.
std::string short_input_warning(const std::string &input, const FileReport &report);

// Called after every block with the input frames read so far; it may throw
// to abandon the file, which then leaves nothing under `output`.
using FileProgress = std::function<void(const InputShape &, uint64_t frames_done)>;

// Converts `input` into `output` with the rate, quality, sample format,
// container and trimming of `opts`; overwrites only when `opts.force`.
// Throws CliError with a one-line message.
FileReport convert_file(const Options &opts, const std::string &input, const std::string &output,
                        const FileProgress &progress);

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_FILE_CONVERSION_H
