// The conversion of one file, from the options to the committed output.
#include "file_conversion.h"

#include "audio_input.h"
#include "audio_output.h"
#include "output_format.h"
#include "cli_error.h"
#include "options.h"

namespace velmo_cli {
namespace {

// Rates may differ by this factor at most: beyond it the down-sampling filter
// grows with the factor to sizes that no longer stream in little memory.
constexpr uint64_t kMaxFactor = 256;

// The input and output frame counts of the ratio, num to den, kept apart from the rate written in
// the header: the two need not agree when both a ratio and a rate are given.
struct Conversion {
    uint32_t num;
    uint32_t den;
    uint32_t out_rate;
};

// The ratio and the header's rate for an input at `in_rate`.
Conversion settle_ratio(const Options &opts, uint32_t in_rate) {
    Conversion c{};
    if (opts.ratio) {
        c.num = opts.ratio->in_frames;
        c.den = opts.ratio->out_frames;
        // With a ratio given, a rate beside it changes the header only; num and den stay the
        // ratio's.
        if (opts.rate) {
            c.out_rate = *opts.rate;
        } else {
            // One second of input is in_rate frames, so the frames it becomes are the output rate:
            // 44100 Hz by 147/160 gives 48000.
            const uint64_t rate = exact_output_frames(in_rate, c.num, c.den);
            if (rate == 0 || rate > kMaxRate)
                fail("the ratio " + std::to_string(c.num) + "/" + std::to_string(c.den) + " on " +
                     std::to_string(in_rate) + " Hz gives an output rate of " +
                     std::to_string(rate) + " Hz; give the header's rate with -r");
            c.out_rate = static_cast<uint32_t>(rate);
        }
    } else {
        // Without a ratio opts.rate must be set, as it is dereferenced unchecked. The rates
        // themselves serve as the ratio, unreduced: 44100 to 48000 is num 44100, den 48000.
        c.num = in_rate;
        c.den = *opts.rate;
        c.out_rate = c.den;
    }
    // The products are taken in 64 bits, so they cannot wrap. The limit itself passes: 192000 to
    // 750 is exactly 256 times, while 192000 to 749 is refused.
    if (static_cast<uint64_t>(c.den) > kMaxFactor * c.num ||
        static_cast<uint64_t>(c.num) > kMaxFactor * c.den) {
        if (opts.ratio)
            fail("cannot convert by the ratio " + std::to_string(c.num) + "/" +
                 std::to_string(c.den) + ": at most " + std::to_string(kMaxFactor) +
                 " times up or down");
        fail("cannot convert " + std::to_string(in_rate) + " Hz to " + std::to_string(c.out_rate) +
             " Hz: the rates may differ by at most " + std::to_string(kMaxFactor) + " times");
    }
    return c;
}

} // namespace

// The ratio, the stream and the format are settled before the output is constructed, so a failure
// in any of them comes before the output is touched.
FileReport convert_file(const Options &opts, const std::string &input_name,
                        const std::string &output_name, const FileProgress &progress) {
    AudioInput input(input_name, opts.raw_in);
    const uint32_t in_rate = input.rate();
    const uint32_t channels = input.channels();
    const Conversion c = settle_ratio(opts, in_rate);

    velmo::Stream stream =
        make_stream(channels, c.num, c.den, in_rate, c.out_rate, opts.quality, opts.trim);
    const uint64_t delay = opts.trim ? 0 : stream.output_latency();
    const int format = choose_output_format(input, output_name, opts.type, opts.format, c.out_rate);
    const int64_t hint = input.frames_hint();
    // An unknown length must stay -1: cast to unsigned, it would become a huge frame count.
    const int64_t out_hint =
        hint < 0 ? -1 : static_cast<int64_t>(stream.finish_room(static_cast<uint64_t>(hint)));
    AudioOutput output(output_name, OutputSettings{format, c.out_rate, channels, out_hint},
                       opts.force, input.identity());

    const InputShape shape{in_rate, hint};
    const ConversionStats stats = convert(input, output, stream, [&](uint64_t frames) {
        if (progress) progress(shape, frames);
    });
    // Reached only when convert() returned: an exception, including one thrown by `progress`,
    // skips the commit.
    output.commit();
    return FileReport{stats, in_rate, c.out_rate, channels, delay, input.frames_promised()};
}

std::string short_input_warning(const std::string &input, const FileReport &report) {
    if (!report.truncated()) return "";
    const std::string shown = input == "-" ? "standard input" : quoted(input);
    return "warning: " + shown + " ends after " + std::to_string(report.stats.frames_in) +
           " frames; its header promises " + std::to_string(report.frames_promised);
}

} // namespace velmo_cli
