// velmo-resample: converts an audio file to another sampling rate with
// libvelmodsp, reading and writing through libsndfile.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <new>

#include "audio_io.h"
#include "cli_error.h"
#include "convert.h"
#include "options.h"
#include "progress.h"

namespace velmo_cli {
namespace {

// Rates may differ by this factor at most: beyond it the down-sampling filter
// grows with the factor to sizes that no longer stream in little memory.
constexpr uint64_t kMaxFactor = 256;

// Opens the input first, because its rate and channel count feed the ratio, the resampler and the
// output settings. An exception from any step leaves through main's handlers, so the 0 at the end
// means every step finished.
int run(const Options &opts) {
    AudioInput input(opts.input, opts.raw_in);
    const uint32_t in_rate = input.rate();
    const uint32_t channels = input.channels();

    // num/den is input frames over output frames, so 44100 Hz to 48000 Hz is 44100/48000. out_rate
    // is kept apart because with a ratio and a rate both given, the ratio drives the conversion
    // and the rate only describes the output.
    uint32_t num, den, out_rate;
    if (opts.ratio) {
        num = opts.ratio->in_frames;
        den = opts.ratio->out_frames;
        if (opts.rate) {
            out_rate = *opts.rate;
        } else {
            // Held in 64 bits so that the range check sees the full value before it is narrowed.
            // For example, 48000 Hz at 2/1 gives 24000 Hz.
            const uint64_t rate = exact_output_frames(in_rate, num, den);
            if (rate == 0 || rate > kMaxRate)
                fail("the ratio " + std::to_string(num) + "/" + std::to_string(den) + " on " +
                     std::to_string(in_rate) + " Hz gives an output rate of " +
                     std::to_string(rate) + " Hz; give the header's rate with -r");
            out_rate = static_cast<uint32_t>(rate);
        }
    } else {
        num = in_rate;
        // Dereferenced without a check: options that carry no ratio must carry a rate.
        den = *opts.rate;
        out_rate = den;
    }
    // Cross-multiplying avoids the rounding of a division, and kMaxFactor makes the products
    // 64-bit. A factor of exactly 256 passes: 8000 to 2048000 Hz is accepted, 2048001 is not.
    if (static_cast<uint64_t>(den) > kMaxFactor * num ||
        static_cast<uint64_t>(num) > kMaxFactor * den) {
        if (opts.ratio)
            fail("cannot convert by the ratio " + std::to_string(num) + "/" + std::to_string(den) +
                 ": at most " + std::to_string(kMaxFactor) + " times up or down");
        fail("cannot convert " + std::to_string(in_rate) + " Hz to " + std::to_string(out_rate) +
             " Hz: the rates may differ by at most " + std::to_string(kMaxFactor) + " times");
    }

    Resampler resampler(channels, num, den, in_rate, out_rate, opts.quality);
    const uint64_t delay = opts.trim ? 0 : resampler.output_latency();
    const int format = choose_output_format(input, opts.output, opts.format, out_rate);
    const int64_t hint = input.frames_hint();
    // A negative hint means the length is unknown and is passed on as -1. Otherwise the untrimmed
    // delay is added, since those frames are written too.
    const int64_t out_hint =
        hint < 0 ? -1
                 : static_cast<int64_t>(exact_output_frames(static_cast<uint64_t>(hint),
                                                            resampler.ratio_num(),
                                                            resampler.ratio_den()) +
                                        delay);
    AudioOutput output(opts.output, OutputSettings{format, out_rate, channels, out_hint},
                       opts.force, input.identity());

    ProgressBar bar(!opts.quiet && isatty(STDERR_FILENO), hint, in_rate);
    const auto start = std::chrono::steady_clock::now();
    const ConversionStats stats = convert(input, output, resampler, opts.trim,
                                          [&bar](uint64_t frames) { bar.update(frames); });
    // Reached only when convert returns normally; an exception skips the commit.
    output.commit();
    bar.clear();
    // The time covers conversion and commit, but not opening the files or building the resampler.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!opts.quiet) {
        const Summary summary{stats.frames_in, stats.frames_out, in_rate,       out_rate, channels,
                              opts.quality,    seconds,          stats.clipped, delay};
        std::fprintf(stderr, "%s\n", summary_line(summary).c_str());
    }
    return 0;
}

} // namespace
} // namespace velmo_cli

int main(int argc, char **argv) {
    using namespace velmo_cli;
    try {
        const Options opts = parse_options(argc, argv);
        if (opts.action == Options::Action::Help) {
            std::fputs(help_text().c_str(), stdout);
            return 0;
        }
        if (opts.action == Options::Action::Version) {
            std::fputs(version_text().c_str(), stdout);
            return 0;
        }
        install_cleanup_handlers();
        return run(opts);
    } catch (const CliError &e) {
        std::fprintf(stderr, "velmo-resample: %s\n", e.what());
        return e.exit_code();
    } catch (const std::bad_alloc &) {
        // bad_alloc derives from std::exception, so its handler must come before the general one.
        std::fprintf(stderr, "velmo-resample: out of memory\n");
        return kExitFailure;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "velmo-resample: %s\n", e.what());
        return kExitFailure;
    }
}
