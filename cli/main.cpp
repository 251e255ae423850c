// velmo-resample: converts an audio file to another sampling rate with
// libvelmodsp, reading and writing through libsndfile.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <new>
#include <optional>

#include "interrupt_cleanup.h"
#include "batch.h"
#include "cli_error.h"
#include "file_conversion.h"
#include "options.h"
#include "progress.h"
#include "temp_files.h"

namespace velmo_cli {
namespace {

int run_single(const Options &opts) {
    std::optional<ProgressBar> bar;
    const bool show = !opts.quiet && isatty(STDERR_FILENO);
    const auto start = std::chrono::steady_clock::now();
    const FileReport r =
        convert_file(opts, opts.input, opts.output, [&](const InputShape &shape, uint64_t frames) {
            if (!bar) bar.emplace(show, shape.frames_hint, shape.rate);
            bar->update(frames);
        });
    if (bar) bar->clear();
    const std::string warning = short_input_warning(opts.input, r);
    if (!warning.empty()) std::fprintf(stderr, "velmo-resample: %s\n", warning.c_str());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!opts.quiet) {
        const Summary summary{r.stats.frames_in, r.stats.frames_out,
                              r.in_rate,         r.out_rate,
                              r.channels,        opts.quality,
                              seconds,           r.stats.clipped,
                              r.delay_kept,      stale_temp_files_removed()};
        std::fprintf(stderr, "%s\n", summary_line(summary).c_str());
    }
    return r.truncated() && !opts.accept_truncated ? kExitTruncated : 0;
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
        // parse_options() refuses an empty folder name, so a non-empty output_dir means that -o
        // was given.
        if (!opts.output_dir.empty()) return run_batch(opts);
        install_cleanup_handlers();
        return run_single(opts);
    } catch (const CliError &e) {
        // CliError derives from std::exception, so its handler must stay ahead of the general one,
        // or usage errors would exit with 1 instead of 2.
        std::fprintf(stderr, "velmo-resample: %s\n", e.what());
        return e.exit_code();
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "velmo-resample: out of memory\n");
        return kExitFailure;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "velmo-resample: %s\n", e.what());
        return kExitFailure;
    }
}
