// velmo-loop: carries audio from an ALSA capture device to an ALSA
// playback device on another clock, converting and correcting the drift
// with libvelmodsp.
//
// Two threads: the loop runs on its own, touching nothing but alsa-lib, the
// stream and its report; this one takes the signals (blocked everywhere
// else, so that no ALSA call of the loop is ever interrupted) and prints.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <exception>
#include <new>
#include <string>
#include <thread>

#include "loop_engine.h"
#include "loop_options.h"
#include "loop_report.h"

namespace velmo_loop {
namespace {

// Lines of the report: on a terminal one line rewritten in place, with -v
// (or on a terminal with -v) a line each second.
class Printer {
  public:
    Printer(bool verbose) : terminal_(isatty(STDERR_FILENO) != 0), verbose_(verbose) {}
    bool on() const { return terminal_ || verbose_; }
    void second(const SecondReport &r) {
        if (!on()) return;
        const std::string text = format_report(r);
        if (verbose_)
            std::fprintf(stderr, "velmo-loop: %s\n", text.c_str());
        else
            std::fprintf(stderr, "\rvelmo-loop: %s\033[K", text.c_str());
        open_line_ = !verbose_;
    }
    void line(const std::string &text) {
        if (open_line_) std::fputc('\n', stderr);
        open_line_ = false;
        std::fprintf(stderr, "velmo-loop: %s\n", text.c_str());
    }

  private:
    bool terminal_, verbose_;
    bool open_line_ = false;
};

std::string describe(const Loop &loop) {
    const LoopFacts &f = loop.facts();
    char text[512];
    std::snprintf(text, sizeof text,
                  "'%s' (capture %u Hz, periods of %" PRIu64 ", buffer %" PRIu64
                  ") -> '%s' (playback %u Hz, periods of %" PRIu64 ", buffer %" PRIu64
                  "), %u channels, quality %d, target %.0f frames (%.1f ms)",
                  loop.capture().name().c_str(), f.capture_rate, f.capture_period, f.capture_buffer,
                  loop.playback().name().c_str(), f.playback_rate, f.playback_period,
                  f.playback_buffer, f.channels, f.quality, f.target,
                  1000.0 * f.target / f.playback_rate);
    return text;
}

std::string describe(const Loop &loop, const LoopEnd &end) {
    if (end.part == LoopEnd::Part::converter) return std::string("converter: ") + end.what;
    const bool capture = end.part == LoopEnd::Part::capture;
    const PcmDevice &device = capture ? loop.capture() : loop.playback();
    return std::string(capture ? "capture" : "playback") + " device '" + device.name() +
           "': " + end.what + ": " + snd_strerror(end.error);
}

std::string summary(const Reporter &r) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "stopped after %" PRIu64 " s: drift %+.1f ppm, underruns %" PRIu64
                  ", overruns %" PRIu64,
                  r.seconds(), r.drift(), r.underruns(), r.overruns());
    std::string s = text;
    if (r.lost() > 0) s += " (" + std::to_string(r.lost()) + " report lines not printed)";
    return s;
}

int run(const Options &opts) {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    Loop loop(opts);
    Printer printer(opts.verbose);
    if (printer.on()) printer.line(describe(loop));

    Reporter reporter;
    std::atomic<bool> stop{false}, done{false};
    LoopEnd end;
    std::thread worker([&] {
        end = loop.run(stop, reporter);
        done.store(true, std::memory_order_release);
    });
    // A tenth of a second between looks at the report; a signal at once.
    const timespec tick = {0, 100000000};
    SecondReport r;
    while (!done.load(std::memory_order_acquire)) {
        const int sig = sigtimedwait(&stops, nullptr, &tick);
        if (sig == SIGINT || sig == SIGTERM) stop.store(true, std::memory_order_relaxed);
        while (reporter.next(r)) printer.second(r);
    }
    worker.join();
    while (reporter.next(r)) printer.second(r);
    if (!end.ok()) {
        printer.line(describe(loop, end));
        return kExitFailure;
    }
    printer.line(summary(reporter));
    return 0;
}

// What the command line asks for.
int start(const Options &opts) {
    if (opts.action == Options::Action::Help) {
        std::fputs(help_text().c_str(), stdout);
        return 0;
    }
    if (opts.action == Options::Action::Version) {
        std::fputs(version_text().c_str(), stdout);
        return 0;
    }
    return run(opts);
}

} // namespace
} // namespace velmo_loop

int main(int argc, char **argv) {
    using namespace velmo_loop;
    try {
        return start(parse_options(argc, argv));
    } catch (const LoopError &e) {
        std::fprintf(stderr, "velmo-loop: %s\n", e.what());
        return e.exit_code();
    } catch (const std::exception &e) {
        const bool memory = dynamic_cast<const std::bad_alloc *>(&e) != nullptr;
        std::fprintf(stderr, "velmo-loop: %s\n", memory ? "out of memory" : e.what());
        return kExitFailure;
    }
}
