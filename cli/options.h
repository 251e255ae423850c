// The command line of velmo-resample: what the user asked for, checked for
// everything that can be checked without opening a file.
#ifndef VELMO_RESAMPLE_OPTIONS_H
#define VELMO_RESAMPLE_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quality_levels.h"

namespace velmo_cli {

// Highest sampling rate accepted anywhere, in Hz.
constexpr uint32_t kMaxRate = 10000000;
// Most files converted at once.
constexpr uint32_t kMaxJobs = 1024;

enum class SampleFormat { U8, S8, S16, S24, S32, Float, Double };

// Exact conversion ratio: `in_frames` input frames become `out_frames` output
// frames (the library's ratio_num / ratio_den).
struct Ratio {
    uint32_t in_frames;
    uint32_t out_frames;
};

// Headerless input: little-endian samples at a given rate and channel count.
struct RawInput {
    uint32_t rate;
    uint32_t channels;
    SampleFormat format;
};

struct Options {
    enum class Action { Convert, Help, Version };
    Action action = Action::Convert;
    std::string input;  // "-" is standard input
    std::string output; // "-" is standard output
    // Batch form (-o OUTDIR INPUT...): files and folders to convert into
    // output_dir; empty output_dir means the single-file form above.
    std::vector<std::string> inputs;
    std::string output_dir;
    bool recursive = false;
    unsigned jobs = 0; // files converted at once; 0 for one per core
    // The output container, named as an extension ("flac", "wav"...).
    std::optional<std::string> type;
    std::optional<uint32_t> rate;
    std::optional<Ratio> ratio;
    int quality = kDefaultQuality;
    std::optional<SampleFormat> format;
    std::optional<RawInput> raw_in;
    bool trim = true;
    bool force = false;
    // A truncated input is a success (exit 0) rather than its own outcome.
    bool accept_truncated = false;
    bool quiet = false;
};

// Parses argv; throws CliError (usage) with a one-line message on any
// mistake.
Options parse_options(int argc, char **argv);

std::string help_text();
std::string version_text();

const char *sample_format_name(SampleFormat format);

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_OPTIONS_H
