// velmo-loop's loop on simulated devices (sim_pcm.c), ten simulated
// minutes a case: two clocks drifting against each other by a schedule of
// ppm (constant, changing sign, a step of 1000 ppm), periods delivered with
// jitter, on a virtual time.  For every case:
//  - no underrun and no overrun, and after the settling the fill within
//    the case's band of the target;
//  - what the playback device played is, word for word, the silence the
//    loop queued and then what a velmo::Stream gives for the captured frames
//    with the same drift corrections set before the same periods;
//  - the 997 Hz tone through it click-free: the sine-predictor residual
//    y[n+1] + y[n-1] - 2 cos(w) y[n] within twice its steady level, the
//    level of the same stream held at one of the loop's corrections;
//  - the loop's thread allocates nothing and makes no system call but
//    alsa-lib's waits (rt_guard.h), from the start of the devices on.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "loop_engine.h"
#include "loop_report.h"
#include "rt_guard.h"
#include "sim_pcm.h"

namespace {

using velmo_loop::Loop;
using velmo_loop::LoopEnd;
using velmo_loop::LoopFacts;
using velmo_loop::Options;
using velmo_loop::PeriodFacts;
using velmo_loop::Xrun;

// After kSettle seconds the fill stays within a case's band of the target
// (docs/velmo-loop.md).
constexpr double kSettle = 30.0;

struct Case {
    const char *name;
    unsigned capture_rate, playback_rate, channels;
    int quality;
    const char *capture_drift, *playback_drift;
    double jitter;
    // The frames by which each device's position moves (0: a period).
    unsigned capture_grain, playback_grain;
    double band;
    double seconds;
};

// gtest names a case by its name.
void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

const Case kCases[] = {
    // 44.1 kHz material from a USB receiver (its position moves by the
    // millisecond) into a 48 kHz DAC with a DMA position, the drift
    // sweeping from 250 ppm fast to 250 ppm slow, through zero.
    {"SweepThroughZero", 44100, 48000, 2, 4, "0:250 600:-250", "0:0", 0.5, 48, 1, 64, 600},
    // Down-sampling, both clocks off, the capture clock stepping by
    // 1000 ppm half-way.
    {"Step1000", 48000, 44100, 1, 4, "0:-300 300:-300 300:700", "0:40 600:-60", 0.5, 1, 48, 80,
     600},
    // Devices that move their position a period at a time: the fill is
    // known to a period only.
    {"PeriodPositions", 48000, 48000, 1, 4, "0:120", "0:0", 0.3, 0, 0, 320, 600},
};

// One event of the run, in the order the playback device got it.
struct Event {
    enum Kind : unsigned char { silence, period, dropped } kind;
    std::uint32_t frames;
    double ppm;
};

// Records the run (into storage reserved beforehand) and ends it after the
// case's seconds of playback.  The program's own report is fed as well, so
// that its part of the real-time path is watched with the rest.
class Recorder final : public velmo_loop::LoopObserver {
  public:
    Recorder(std::atomic<bool> &stop, std::uint64_t frames, std::size_t periods)
        : stop_(stop), frames_(frames) {
        events_.reserve(periods + 64);
        fills_.reserve(periods + 64);
    }
    void started(const LoopFacts &f) override {
        watched_ = rt_guard::built() && rt_guard::watch_this_thread(why_);
        report_.started(f);
    }
    void silence(std::uint64_t frames) override {
        events_.push_back({Event::silence, static_cast<std::uint32_t>(frames), 0.0});
    }
    void dropped(std::uint64_t frames) override {
        events_.push_back({Event::dropped, static_cast<std::uint32_t>(frames), 0.0});
    }
    void period(const PeriodFacts &p) override {
        report_.period(p);
        if (events_.size() == events_.capacity()) return; // never grow here
        events_.push_back({Event::period, static_cast<std::uint32_t>(p.frames), p.ppm});
        fills_.push_back(static_cast<float>(p.fill));
        written_ += p.written;
        if (written_ >= frames_) stop_.store(true, std::memory_order_relaxed);
    }
    void xrun(Xrun kind) override {
        report_.xrun(kind);
        ++(kind == Xrun::underrun ? underruns_ : overruns_);
    }

    std::vector<Event> events_;
    std::vector<float> fills_;
    unsigned underruns_ = 0, overruns_ = 0;
    bool watched_ = false;
    std::string why_;
    velmo_loop::Reporter report_;

  private:
    std::atomic<bool> &stop_;
    std::uint64_t frames_, written_ = 0;
};

// The capture device's tone, a second of it, as the device makes it.
std::vector<int16_t> tone_table(unsigned rate, unsigned channels) {
    std::vector<int16_t> t(static_cast<std::size_t>(rate) * channels);
    for (unsigned k = 0; k < rate; ++k)
        for (unsigned c = 0; c < channels; ++c) t[k * channels + c] = sim_tone_word(k, c, rate);
    return t;
}

// The largest sine-predictor residual, per channel, over a stream's output
// fed in pieces, from output frame `from` on.
class Residual {
  public:
    Residual(unsigned channels, std::uint64_t from) : channels_(channels), from_(from) {
        prev_.assign(2 * channels, 0);
    }
    // `frames` output frames made at `ratio` (input frames per output frame)
    // from a tone of `step` radians per input frame.  In integers, with
    // 2 cos(w) to 2^-40 (errors far below a word's rounding): the
    // emulated targets run through ten minutes of it in seconds.
    void add(const int16_t *y, std::size_t frames, double step, velmo::Ratio ratio) {
        const auto c2 = static_cast<std::int64_t>(
            std::llround(std::ldexp(2.0 * std::cos(step * ratio.num / ratio.den), kShift)));
        for (std::size_t n = 0; n < frames; ++n, ++count_)
            for (unsigned c = 0; c < channels_; ++c) {
                const std::int64_t now = y[n * channels_ + c];
                std::int64_t &a = prev_[2 * c], &b = prev_[2 * c + 1]; // y[n-2], y[n-1]
                std::int64_t r = (now + a) * (std::int64_t{1} << kShift) - c2 * b;
                if (r < 0) r = -r;
                if (count_ >= from_ + 2 && r > worst_) {
                    worst_ = r;
                    worst_at_ = count_ - 1;
                }
                a = b;
                b = now;
            }
    }
    double worst() const { return std::ldexp(static_cast<double>(worst_), -kShift); }
    std::uint64_t worst_at() const { return worst_at_; } // output frame

  private:
    static constexpr int kShift = 40;
    unsigned channels_;
    std::uint64_t from_, count_ = 0;
    std::vector<std::int64_t> prev_;
    std::int64_t worst_ = 0;
    std::uint64_t worst_at_ = 0;
};

velmo::Stream make_stream(const LoopFacts &f) {
    auto made = velmo::Stream::create(velmo::Settings::from_rates(f.capture_rate, f.playback_rate)
                                          .channels(f.channels)
                                          .quality(f.quality));
    EXPECT_TRUE(made) << made.message();
    return std::move(made).value();
}

// What the playback device must have played: the run's silences and, for
// its periods, the output of a stream given the same corrections; digested
// over the first `played` frames.  Also the tone's residual from `from`.
struct Reference {
    std::uint64_t digest = SIM_DIGEST_START;
    std::uint64_t frames = 0;
    double residual = 0.0;
    std::uint64_t residual_at = 0; // output frame
};

Reference replay(const LoopFacts &f, const std::vector<Event> &events, std::uint64_t played,
                 std::uint64_t from) {
    velmo::Stream stream = make_stream(f);
    const std::vector<int16_t> tone = tone_table(f.capture_rate, f.channels);
    const double step = 2.0 * M_PI * SIM_TONE_HZ / f.capture_rate;
    std::vector<int16_t> in(f.capture_period * f.channels), out;
    Residual residual(f.channels, from);
    Reference ref;
    std::uint64_t captured = 0;
    auto take = [&](const int16_t *words, std::uint64_t frames) {
        const std::uint64_t n = std::min(frames, played - ref.frames);
        ref.digest = sim_digest(ref.digest, words, n * f.channels);
        ref.frames += n;
    };
    for (const Event &e : events) {
        if (ref.frames == played) break;
        if (e.kind == Event::dropped) {
            captured += e.frames;
        } else if (e.kind == Event::silence) {
            out.assign(std::size_t{e.frames} * f.channels, 0);
            take(out.data(), e.frames);
        } else {
            for (std::uint32_t i = 0; i < e.frames; ++i, ++captured)
                std::copy_n(&tone[(captured % f.capture_rate) * f.channels], f.channels,
                            &in[i * f.channels]);
            EXPECT_EQ(stream.adjust_ppm(e.ppm), velmo::Code::success);
            out.resize(stream.output_room(e.frames) * f.channels);
            const velmo::Streamed s =
                stream.process(in.data(), e.frames, out.data(), out.size() / f.channels);
            EXPECT_TRUE(s.ok());
            residual.add(out.data(), s.written, step, stream.ratio());
            take(out.data(), s.written);
        }
    }
    ref.residual = residual.worst();
    ref.residual_at = residual.worst_at();
    return ref;
}

// The residual of the tone through a stream held at one correction, `ppm`,
// for a minute.
double steady_residual(const LoopFacts &f, double ppm) {
    velmo::Stream stream = make_stream(f);
    EXPECT_EQ(stream.adjust_ppm(ppm), velmo::Code::success);
    const std::vector<int16_t> tone = tone_table(f.capture_rate, f.channels);
    std::vector<int16_t> out;
    Residual residual(f.channels, f.playback_rate / 10);
    for (int second = 0; second < 60; ++second) {
        out.resize(stream.output_room(f.capture_rate) * f.channels);
        const velmo::Streamed s =
            stream.process(tone.data(), f.capture_rate, out.data(), out.size() / f.channels);
        residual.add(out.data(), s.written, 2.0 * M_PI * SIM_TONE_HZ / f.capture_rate,
                     stream.ratio());
    }
    return residual.worst();
}

// The steady level the loop's output is held to: the worst residual of the
// stream held at any of the corrections the loop typically made (the mean,
// and the 10th and 90th percentiles), without the changes between them.
// The nominal ratio itself can be quieter than any other (1:1 takes no
// interpolation), so it is no measure for a loop that leaves it.
double steady_level(const LoopFacts &f, std::vector<double> ppms, double &mean) {
    mean = 0;
    for (double p : ppms) mean += p / static_cast<double>(ppms.size());
    std::sort(ppms.begin(), ppms.end());
    const double low = ppms[ppms.size() / 10], high = ppms[ppms.size() * 9 / 10];
    return std::max({steady_residual(f, mean), steady_residual(f, low), steady_residual(f, high)});
}

std::string device(const char *which, unsigned rate, const char *drift, double jitter,
                   unsigned grain, unsigned seed) {
    char text[256];
    std::snprintf(text, sizeof text, "%s:RATE=%u,DRIFT=\"%s\",JITTER=%g,GRAIN=%u,SEED=%u", which,
                  rate, drift, jitter, grain, seed);
    return text;
}

// A run of a case's loop on its devices, in a thread of its own that the
// watch covers from the start of the devices on.
struct LoopRun {
    LoopFacts facts;
    LoopEnd end;
    velmo_sim_stats stats{};
    std::unique_ptr<Recorder> recorder;
};

void run_case(const Case &c, LoopRun &run) {
    // Loaded before alsa-lib loads it, so that the devices' counts can be
    // read from the same copy.
    void *sim = dlopen(VELMO_SIM_PCM, RTLD_NOW);
    ASSERT_NE(sim, nullptr) << dlerror();
    auto *get_stats = reinterpret_cast<velmo_sim_get_stats_fn *>(dlsym(sim, "velmo_sim_get_stats"));
    ASSERT_NE(get_stats, nullptr);

    Options o;
    o.capture =
        device("sim_capture", c.capture_rate, c.capture_drift, c.jitter, c.capture_grain, 11);
    o.playback =
        device("sim_playback", c.playback_rate, c.playback_drift, c.jitter, c.playback_grain, 12);
    o.capture_rate = c.capture_rate;
    o.playback_rate = c.playback_rate;
    o.channels = c.channels;
    o.quality = c.quality;
    Loop loop(o);
    const LoopFacts &f = run.facts = loop.facts();
    const auto periods = static_cast<std::size_t>(c.seconds * f.capture_rate / f.capture_period);
    std::atomic<bool> stop{false};
    rt_guard::reset();
    run.recorder = std::make_unique<Recorder>(
        stop, static_cast<std::uint64_t>(c.seconds * f.playback_rate), periods);
    std::thread worker([&] {
        run.end = loop.run(stop, *run.recorder);
        rt_guard::stop_counting();
    });
    worker.join();
    get_stats(&run.stats);

    const LoopEnd &end = run.end;
    ASSERT_TRUE(end.ok()) << static_cast<int>(end.part) << " " << end.what << ": "
                          << snd_strerror(end.error);
    Recorder &recorder = *run.recorder;
    // The program's report: a line for every second, in order.
    velmo_loop::SecondReport line;
    std::uint64_t lines = 0;
    while (recorder.report_.next(line)) EXPECT_EQ(line.second, ++lines);
    EXPECT_EQ(lines + recorder.report_.lost(), static_cast<std::uint64_t>(c.seconds));
    EXPECT_EQ(recorder.underruns_ + run.stats.underruns, 0u);
    EXPECT_EQ(recorder.overruns_ + run.stats.overruns, 0u);
    if (rt_guard::built()) {
        EXPECT_EQ(rt_guard::allocations(), 0u) << "allocations on the loop's thread";
        if (recorder.watched_)
            EXPECT_EQ(rt_guard::trapped_calls(), 0u)
                << "system calls on the loop's thread, the first number "
                << rt_guard::first_trapped_call();
        else
            std::printf("%s\n", recorder.why_.c_str());
    }
}

class LoopSim : public testing::TestWithParam<Case> {};

TEST_P(LoopSim, TenMinutes) {
    const Case &c = GetParam();
    LoopRun run;
    run_case(c, run);
    if (HasFatalFailure()) return;
    const LoopFacts &f = run.facts;
    const velmo_sim_stats &stats = run.stats;
    const Recorder &recorder = *run.recorder;

    // The fill after the settling.
    const double period_s = static_cast<double>(f.capture_period) / f.capture_rate;
    const auto settled = static_cast<std::size_t>(kSettle / period_s);
    ASSERT_GT(recorder.fills_.size(), settled);
    double low = 1e300, high = -1e300;
    std::vector<double> ppms;
    for (std::size_t i = settled; i < recorder.fills_.size(); ++i) {
        low = std::min(low, static_cast<double>(recorder.fills_[i]));
        high = std::max(high, static_cast<double>(recorder.fills_[i]));
    }
    for (std::size_t i = 0, n = 0; i < recorder.events_.size(); ++i)
        if (recorder.events_[i].kind == Event::period && n++ >= settled)
            ppms.push_back(recorder.events_[i].ppm);
    std::printf("%s: %.0f s simulated, fill %.0f..%.0f of %.0f after %.0f s, played %llu frames, "
                "digest %016llx\n",
                c.name, stats.seconds, low, high, f.target, kSettle,
                static_cast<unsigned long long>(stats.played),
                static_cast<unsigned long long>(stats.digest));
    EXPECT_LE(high - f.target, c.band);
    EXPECT_LE(f.target - low, c.band);

    // Word for word, and click-free.
    const Reference ref = replay(f, recorder.events_, stats.played,
                                 static_cast<std::uint64_t>(kSettle * f.playback_rate));
    EXPECT_EQ(ref.frames, stats.played);
    EXPECT_EQ(ref.digest, stats.digest) << "the played frames differ from the stream's";
    double mean = 0;
    const double steady = steady_level(f, ppms, mean);
    std::printf("%s: residual %.2f LSB (at %.3f s), steady level %.2f, mean correction %+.1f "
                "ppm\n",
                c.name, ref.residual, static_cast<double>(ref.residual_at) / f.playback_rate,
                steady, mean);
    EXPECT_LE(ref.residual, 2.0 * steady);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoopSim, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &i) { return i.param.name; });

// Half a minute of drift through zero both ways, at the levels and rates whose
// filters differ most in size (the nominal ratio's and the drifted ones'):
// the loop still allocates nothing and calls nothing but alsa-lib's waits.
const Case kSizes[] = {
    {"Level10At48To48", 48000, 48000, 2, 10, "0:-400 30:400", "0:0", 0.3, 1, 1, 1e9, 30},
    {"Level10At44To48", 44100, 48000, 2, 10, "0:400 30:-400", "0:0", 0.3, 1, 1, 1e9, 30},
    {"Level10At48To44", 48000, 44100, 1, 10, "0:-400 30:400", "0:0", 0.3, 1, 1, 1e9, 30},
    {"Level0At48To44", 48000, 44100, 1, 0, "0:400 30:-400", "0:0", 0.3, 1, 1, 1e9, 30},
};

class LoopSizes : public testing::TestWithParam<Case> {};

TEST_P(LoopSizes, AllocatesNothing) {
    LoopRun run;
    run_case(GetParam(), run);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoopSizes, testing::ValuesIn(kSizes),
                         [](const testing::TestParamInfo<Case> &i) { return i.param.name; });

} // namespace
