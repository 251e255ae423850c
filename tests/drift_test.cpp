// Clock-drift compensation: velmo::Stream::adjust_ppm() and
// velmo::DriftController, against what a stream between two drifting clocks
// needs.  The position must stay exact through every change (checked against
// a clock stepped in exact integers, and against the library's own
// fractions), a 997 Hz tone must come out without clicks (the sine-predictor
// residual y[n+1] + y[n-1] - 2 cos(w) y[n] stays near its steady level), and
// the controller must hold a buffer's fill through a simulated drift.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "resampler_state.h"
#include "test_support.h"
#include "velmodsp.hpp"

namespace {

using velmo::Code;
using velmo::DriftController;
using velmo::Ratio;
using velmo::Settings;
using velmo::Stream;
using velmo_test::Rng;

constexpr double kPi = 3.14159265358979323846;
constexpr double kToneHz = 997;
constexpr double kToneAmplitude = 16384; // -6 dBFS

// The tone at 48 kHz from input frame `first`.  997 cycles take exactly
// one second, so one second of it is computed once.
std::vector<int16_t> tone(uint64_t first, size_t frames) {
    static const std::vector<int16_t> second = [] {
        std::vector<int16_t> v(48000);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<int16_t>(
                std::lround(kToneAmplitude * std::sin(2 * kPi * kToneHz * i / 48000.0)));
        return v;
    }();
    std::vector<int16_t> v(frames);
    for (size_t i = 0; i < frames; ++i) v[i] = second[(first + i) % second.size()];
    return v;
}

// The sine predictor's residual at output sample n, for a tone of w radians
// per output sample: 0 for a pure tone, large at a click.
double residual_at(const std::vector<int16_t> &y, size_t n, double w) {
    return std::fabs(y[n + 1] + y[n - 1] - 2 * std::cos(w) * y[n]);
}

// The largest residual over [from, to).
double max_residual(const std::vector<int16_t> &y, size_t from, size_t to, double w) {
    double worst = 0;
    for (size_t n = std::max<size_t>(from, 1); n + 1 < std::min(to, y.size()); ++n)
        worst = std::max(worst, residual_at(y, n, w));
    return worst;
}

// Radians per output sample of the tone through `nominal` (input frames per
// output frame) at a drift of `ppm`.
double tone_step(Ratio nominal, double ppm, double in_rate = 48000) {
    return 2 * kPi * kToneHz / in_rate * nominal.num / nominal.den * (1 + ppm * 1e-6);
}

Stream make_stream(Ratio nominal, int quality, uint32_t channels = 1) {
    auto made = Stream::create(Settings::from_ratio(nominal).channels(channels).quality(quality));
    EXPECT_TRUE(made) << made.message();
    return std::move(made).value();
}

// Converts `periods` periods of `frames` tone frames (mono), calling
// `before(period)` ahead of each; appends the output to `out`.
template <class Before>
void run_tone(Stream &s, uint64_t &fed, size_t periods, size_t frames, std::vector<int16_t> &out,
              Before before) {
    std::vector<int16_t> block;
    for (size_t p = 0; p < periods; ++p) {
        before(p);
        const std::vector<int16_t> in = tone(fed, frames);
        block.resize(s.output_room(frames));
        const velmo::Streamed r = s.process(in, block);
        ASSERT_TRUE(r.ok());
        fed += frames;
        out.insert(out.end(), block.begin(), block.begin() + static_cast<ptrdiff_t>(r.written));
    }
}

// The residual of the tone through a stream held at fixed drifts spanning
// +-`range_ppm`, one second each: long enough for the position to pass
// through every phase of the filter, whose interpolation error depends on
// it.  What a change may add to is this.
double steady_residual(Ratio nominal, int quality, double range_ppm) {
    double worst = 0;
    for (double ppm : {-range_ppm, 0.0, range_ppm}) {
        Stream s = make_stream(nominal, quality);
        EXPECT_EQ(s.adjust_ppm(ppm), Code::success);
        std::vector<int16_t> out;
        uint64_t fed = 0;
        run_tone(s, fed, 188, 256, out,
                 [&](size_t) { EXPECT_EQ(s.adjust_ppm(ppm), Code::success); });
        worst = std::max(worst, max_residual(out, 1024, out.size(), tone_step(nominal, ppm)));
    }
    return worst;
}

// The input time of the next output frame, stepped by the ratio of each
// frame in exact integers (units of 1/unit of an input frame, unit a common
// multiple of every denominator in use) and never rescaled: the stream's
// position must stay equal to it if no change rounds a fraction away.
struct ExactClock {
    uint64_t unit;
    uint64_t ticks = 0;
    uint64_t last_step = 0; // of the last frame made

    void step(uint64_t frames, Ratio r) {
        ASSERT_EQ(unit % r.den, 0u) << r.num << "/" << r.den;
        if (frames == 0) return;
        last_step = uint64_t{r.num} * (unit / r.den);
        ticks += frames * last_step;
    }
    uint64_t of(velmo::Position p) const {
        return static_cast<uint64_t>(p.whole) * unit + uint64_t{p.frac} * (unit / p.den);
    }
};

// After a call that took the input up to `fed` frames: the stream made every
// frame whose window starts before the end of its input (position + half
// the filter < fed) and no more, at the exact position; and the library's
// own fraction of every channel is that position's.
void expect_in_step(const Stream &s, const ExactClock &clock, uint64_t fed) {
    ASSERT_EQ(clock.of(s.position()), clock.ticks);
    const uint64_t end = (fed - s.input_latency()) * clock.unit;
    EXPECT_GE(clock.ticks, end) << "a frame due is missing";
    if (clock.last_step != 0) {
        EXPECT_LT(clock.ticks - clock.last_step, end) << "a frame too many";
    }
    const VelmoResamplerState *st = s.native_handle();
    for (uint32_t c = 0; c < st->nb_channels; ++c)
        ASSERT_EQ(st->samp_frac_num[c] * (clock.unit / st->den_rate), clock.ticks % clock.unit)
            << "channel " << c;
}

// The denominator of every drift ratio of `nominal`: a multiple of the
// nominal denominator within 65536 (so the nominal ratio's too).
uint64_t drift_unit(const Stream &s) {
    return s.nominal_ratio().den * velmo::detail::drift_grid(s.nominal_ratio());
}

// ---------------------------------------------------------------------------
// The library's own ratio call.

// The walk of a controller through velmo_resampler_set_rate_frac(): 1000000 +
// ppm over 1000000 before each 256-frame period of a 48k -> 48k mono stream
// at level 4, ppm walking by +-1 within +-50, 256 frames in and 1024 of room
// per call.  Most changes overflow the 32-bit rescale (the denominator
// limit); each leaves the object silent at the new ratio but in step: every
// call takes its whole input and writes exactly the outputs whose position
// falls within the input taken, positions stepped by the ratio in force and
// rescaled (rounded down) at each change as the library documents, also
// where 32 bits did not suffice.
TEST(RawRatioCalls, PpmWalkKeepsTheStreamInStep) {
    velmo_test::Resampler st = velmo_test::make_resampler(1, 48000, 48000, 4);
    ASSERT_TRUE(st);
    Rng rng(30);
    const std::vector<int16_t> in = velmo_test::noise(256, 31, 0.5);
    std::vector<int16_t> out(1024);
    int ppm = 0, overflowed = 0, succeeded = 0;
    uint64_t whole = 0, frac = 0, num = 1, den = 1, fed = 0;
    for (int period = 0; period < 2000; ++period) {
        ppm = std::clamp(ppm + (rng.uniform(0, 1) ? 1 : -1), -50, 50);
        const uint32_t n = static_cast<uint32_t>(1000000 + ppm), d = 1000000;
        const int code = velmo_resampler_set_rate_frac(st.get(), n, d, 0, 0);
        ASSERT_TRUE(code == RESAMPLER_ERR_SUCCESS || code == RESAMPLER_ERR_OVERFLOW) << code;
        (code == RESAMPLER_ERR_SUCCESS ? succeeded : overflowed)++;
        const uint32_t g = std::gcd(n, d);
        frac = std::min<uint64_t>(frac * (d / g) / den, d / g - 1);
        num = n / g;
        den = d / g;
        uint32_t in_len = 256, out_len = 1024;
        const int result =
            velmo_resampler_process_int(st.get(), 0, in.data(), &in_len, out.data(), &out_len);
        EXPECT_EQ(result, code == RESAMPLER_ERR_SUCCESS ? RESAMPLER_ERR_SUCCESS
                                                        : RESAMPLER_ERR_ALLOC_FAILED);
        ASSERT_EQ(in_len, 256u) << "period " << period;
        fed += 256;
        uint32_t due = 0;
        for (; whole < fed; ++due) {
            frac += num % den;
            whole += num / den + frac / den;
            frac %= den;
        }
        ASSERT_EQ(out_len, due) << "period " << period;
    }
    EXPECT_GT(overflowed, 1000);
    EXPECT_GT(succeeded, 0);
}

// ---------------------------------------------------------------------------
// The drift setter.

// The walk of a controller nudging a 48k -> 48k stream by +-1 ppm within
// +-50 before each 256-frame period: with the library's own ratio calls this
// overflows most of the time; through the drift setter every change succeeds
// and keeps the position exact, and the counts follow the ratios applied.
TEST(DriftSetter, PpmWalkKeepsThePositionExact) {
    Stream s = make_stream(Ratio(1, 1), 4);
    ExactClock clock{drift_unit(s)};
    Rng rng(30);
    int ppm = 0;
    uint64_t fed = 0;
    std::vector<int16_t> in = velmo_test::noise(256, 31, 0.5), out;
    for (int period = 0; period < 2000; ++period) {
        ppm += rng.uniform(0, 1) ? 1 : -1;
        ppm = std::clamp(ppm, -50, 50);
        ASSERT_EQ(s.adjust_ppm(ppm), Code::success) << "period " << period;
        out.resize(s.output_room(256));
        const velmo::Streamed r = s.process(in, out);
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(r.consumed, 256u);
        fed += 256;
        clock.step(r.written, s.ratio());
        ASSERT_NO_FATAL_FAILURE(expect_in_step(s, clock, fed)) << "period " << period;
    }
    EXPECT_EQ(s.frames_in(), 512000u);
}

// Averaged over the output, the ratio is the nominal one times 1 + ppm/10^6
// to far better than a ppm, whatever the step between the ratios used.
TEST(DriftSetter, AverageRatioIsTheDriftAskedFor) {
    struct Case {
        Ratio nominal;
        double ppm;
    };
    const Case cases[] = {
        {{1, 1}, 0.4},       {{1, 1}, -7.3}, {{1, 1}, 999.9},  {{147, 160}, 3.3},
        {{160, 147}, -0.6},  {{1, 6}, 12.5}, {{6, 1}, -250.1}, {{44100, 44101}, 1.5},
        {{147, 160}, -1000}, {{1, 1}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.nominal.num << "/" << c.nominal.den << " at " << c.ppm << " ppm");
        Stream s = make_stream(c.nominal, 0);
        ExactClock clock{drift_unit(s)};
        const std::vector<int16_t> in(480, 0);
        std::vector<int16_t> out;
        uint64_t made = 0;
        for (int period = 0; period < 1000; ++period) {
            ASSERT_EQ(s.adjust_ppm(c.ppm), Code::success);
            out.resize(s.output_room(in.size()));
            const velmo::Streamed r = s.process(in, out);
            ASSERT_TRUE(r.ok());
            clock.step(r.written, s.ratio());
            made += r.written;
        }
        const double nominal = static_cast<double>(c.nominal.num) / c.nominal.den;
        const double mean = static_cast<double>(clock.ticks) / clock.unit / made;
        EXPECT_NEAR((mean / nominal - 1) * 1e6, c.ppm, 0.1);
    }
}

// The click: 48001/48000 for K periods, then back to 1/1.  The
// library's ratio calls round the position's fraction to the new
// denominator (1/1 drops it); the drift setter keeps it, so the tone goes
// on without a click whatever the fraction at the moment of the return.
TEST(DriftSetter, ReturnToNominalIsClickFree) {
    const Ratio nominal(1, 1);
    const double drift = 1e6 / 48000; // 48001/48000
    for (int quality : {0, 4, 8}) {
        SCOPED_TRACE(testing::Message() << "quality " << quality);
        const double steady = steady_residual(nominal, quality, 1000);
        double worst = 0, worst_rounded = 0;
        for (int K = 1; K <= 40; ++K) {
            for (bool drift_setter : {true, false}) {
                Stream s = make_stream(nominal, quality);
                std::vector<int16_t> out;
                uint64_t fed = 0;
                auto set = [&](bool drifting) {
                    if (drift_setter)
                        ASSERT_EQ(s.adjust_ppm(drifting ? drift : 0), Code::success);
                    else
                        ASSERT_EQ(drifting ? s.set_rate(48001, 48000) : s.set_rate(48000, 48000),
                                  Code::success);
                };
                set(true);
                run_tone(s, fed, K, 256, out, [&](size_t) {
                    if (drift_setter) set(true);
                });
                run_tone(s, fed, 30, 256, out, [&](size_t p) {
                    if (drift_setter || p == 0) set(false);
                });
                const double r = max_residual(out, 512, out.size() - 256, tone_step(nominal, 0));
                double &worst_of_kind = drift_setter ? worst : worst_rounded;
                worst_of_kind = std::max(worst_of_kind, r);
            }
        }
        EXPECT_LE(worst, 2 * steady) << "steady level " << steady;
        // The residual does show the click of a fraction rounded away.
        EXPECT_GT(worst_rounded, 10 * steady);
    }
}

// The library's ratio changes near 1:1 with denominators of 10^6 overflow
// 32 bits; the stream refuses them and stays as it was, while the drift
// setter reaches the same drifts.
TEST(DriftSetter, FineRatiosThatOverflowAreReachedByTheDriftSetter) {
    Stream a = make_stream(Ratio(1, 1), 4);
    Stream b = make_stream(Ratio(1, 1), 4);
    const std::vector<int16_t> in = velmo_test::noise(256, 41, 0.5);
    std::vector<int16_t> out;
    int refused = 0;
    for (int ppm : {1, 2, 1, 0, -1, -2, -3, -2}) {
        const Ratio before = a.ratio();
        const Code code = a.set_ratio(Ratio(1000000 + ppm, 1000000));
        if (code == Code::overflow) {
            ++refused;
            EXPECT_EQ(a.ratio(), before);
        } else {
            EXPECT_EQ(code, Code::success);
        }
        EXPECT_EQ(b.adjust_ppm(ppm), Code::success);
        for (Stream *s : {&a, &b}) {
            out.resize(s->output_room(in.size()));
            ASSERT_TRUE(s->process(in, out).ok());
        }
    }
    EXPECT_GT(refused, 0);
}

// What the drift setter refuses changes nothing; the nominal ratio follows
// set_rate() and set_ratio() (which end the drift) but not set_quality().
TEST(DriftSetter, RangeAndNominalRatio) {
    Stream s = make_stream(Ratio(147, 160), 2);
    ASSERT_EQ(s.adjust_ppm(120), Code::success);
    const Ratio drifted = s.ratio();
    EXPECT_NE(drifted, Ratio(147, 160));
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity(), Stream::max_drift_ppm + 0.5,
                       -Stream::max_drift_ppm - 0.5}) {
        EXPECT_EQ(s.adjust_ppm(bad), Code::invalid_arg) << bad;
        EXPECT_EQ(s.ratio(), drifted);
        EXPECT_EQ(s.drift_ppm(), 120);
    }
    EXPECT_EQ(s.adjust_ppm(Stream::max_drift_ppm), Code::success);
    EXPECT_EQ(s.adjust_ppm(-Stream::max_drift_ppm), Code::success);
    ASSERT_EQ(s.set_quality(5), Code::success);
    EXPECT_EQ(s.drift_ppm(), -Stream::max_drift_ppm);
    EXPECT_EQ(s.nominal_ratio(), Ratio(147, 160));

    ASSERT_EQ(s.set_rate(48000, 16000), Code::success);
    EXPECT_EQ(s.nominal_ratio(), Ratio(3, 1));
    EXPECT_EQ(s.drift_ppm(), 0);
    EXPECT_EQ(s.ratio(), Ratio(3, 1));

    // A nominal denominator above 65536 leaves no room to drift in 32 bits.
    ASSERT_EQ(s.set_ratio(Ratio(65537, 65539)), Code::success);
    EXPECT_EQ(s.adjust_ppm(1), Code::invalid_arg);
    EXPECT_EQ(s.ratio(), Ratio(65537, 65539));

    EXPECT_EQ(Stream().adjust_ppm(1), Code::bad_state);
    EXPECT_EQ(Stream().nominal_ratio(), Ratio());
}

// Random drifts within +-1000 ppm (0 among them), random block sizes, two
// channels: no change fails, the position stays exact, no frame is lost or
// invented, and the stream ends where its input does.
TEST(DriftSetter, RandomDriftStepsKeepCountsExact) {
    struct Case {
        Ratio nominal;
        int quality;
        int steps;
    };
    const Case cases[] = {
        {{1, 1}, 0, 40000}, {{147, 160}, 2, 20000}, {{160, 147}, 1, 20000}, {{1, 3}, 0, 10000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.nominal.num << "/" << c.nominal.den);
        Stream s = make_stream(c.nominal, c.quality, 2);
        ExactClock clock{drift_unit(s)};
        Rng rng(c.nominal.num * 7 + c.nominal.den);
        std::vector<int16_t> in(2 * 300), out;
        uint64_t fed = 0;
        for (int step = 0; step < c.steps; ++step) {
            const double ppm = rng.uniform(0, 7) == 0
                                   ? 0.0
                                   : (static_cast<double>(rng.uniform(0, 2000000)) - 1e6) / 1e3;
            ASSERT_EQ(s.adjust_ppm(ppm), Code::success) << "step " << step;
            const uint32_t frames = rng.uniform(0, 300);
            out.resize(2 * s.output_room(frames));
            const velmo::Streamed r = s.process(in.data(), frames, out.data(), out.size() / 2);
            ASSERT_TRUE(r.ok()) << "step " << step;
            ASSERT_EQ(r.consumed, frames);
            fed += frames;
            clock.step(r.written, s.ratio());
            ASSERT_NO_FATAL_FAILURE(expect_in_step(s, clock, fed)) << "step " << step;
        }
        out.resize(2 * s.finish_room());
        const velmo::Streamed end = s.finish(out);
        ASSERT_TRUE(end.ok());
        clock.step(end.written, s.ratio());
        // The last frame's half-step interval ends by the end of the input.
        const uint64_t half_step = clock.last_step / 2;
        EXPECT_LE(clock.ticks - clock.last_step + half_step, fed * clock.unit);
        EXPECT_GT(clock.ticks + half_step, fed * clock.unit);
    }
}

// ---------------------------------------------------------------------------
// The controller.

TEST(DriftController, SignLimitAndWindUp) {
    DriftController::Tuning tuning;
    tuning.smoothing = 1;
    tuning.limit_ppm = 300;
    DriftController c(1000, 256, tuning);
    EXPECT_EQ(c.update(1000), 0);
    // Fuller than the target: a positive drift, growing while it lasts.
    const double first = c.update(1010);
    EXPECT_GT(first, 0);
    EXPECT_GT(c.update(1010), first);
    EXPECT_LT(DriftController(1000).update(990), 0);
    // Held at the limit, the integral does not grow: back at the target the
    // drift falls straight below the limit.
    for (int i = 0; i < 100000; ++i) ASSERT_LE(c.update(5000), 300);
    EXPECT_EQ(c.ppm(), 300);
    EXPECT_LT(c.update(1000), 300);
    EXPECT_EQ(c.update(std::nan("")), c.ppm());
    c.reset();
    EXPECT_EQ(c.ppm(), 0);
    EXPECT_EQ(c.update(1000), 0);
}

// A producer at 48000 Hz, a consumer whose clock is 2000 ppm off it one way
// and drifts to 2000 ppm the other way and back (at up to 31 ppm/s), both
// with up to 0.5 ms of timing jitter on each 256-frame period, through a
// stream and a FIFO of its output, for ten simulated minutes.  The consumer
// plays continuously from a hardware buffer of two periods and asks for a
// period each time it has played one; the controller reads the frames
// queued and not yet played (FIFO and hardware, as a sound API reports
// them) before each producer period.  After the first minute the fill stays
// within +-32 frames of its target and the drift moves by less than 20 ppm
// from one period to the next; the FIFO never runs dry or over, and the
// tone the consumer plays has no click.
class DriftingClocks {
  public:
    static constexpr uint32_t period = 256;
    static constexpr double rate = 48000;

    // sign: +1 for a consumer fast at first, -1 for one slow at first.
    DriftingClocks(double sign, double seconds) {
        // start_[j]: the time the consumer has played j periods.
        start_.push_back(0);
        while (start_.back() < seconds + 1)
            start_.push_back(start_.back() + period / consumer_rate(start_.back(), sign));
        rates_.reserve(start_.size());
        for (double t : start_) rates_.push_back(consumer_rate(t, sign));
    }

    // Frames the consumer has played by time t (t never goes back).
    double played(double t) {
        while (start_[segment_ + 1] <= t) ++segment_;
        return segment_ * double{period} + (t - start_[segment_]) * rates_[segment_];
    }
    // When the consumer asks for its period j (having played j + 1 of them).
    double asks(uint64_t j) const { return start_[j + 1]; }

  private:
    static double consumer_rate(double t, double sign) {
        return rate * (1 + sign * 2000e-6 * std::cos(2 * kPi * t / 400));
    }
    std::vector<double> start_, rates_;
    size_t segment_ = 0;
};

// Under user-mode emulation (the cross builds' tests) two simulated minutes;
// natively ten.
#ifndef VELMO_DRIFT_SIMULATED_SECONDS
#define VELMO_DRIFT_SIMULATED_SECONDS 600
#endif

TEST(DriftController, HoldsTheFillBetweenDriftingClocks) {
    constexpr uint32_t period = DriftingClocks::period;
    constexpr double target = 1024, seconds = VELMO_DRIFT_SIMULATED_SECONDS, settle = 60,
                     jitter = 0.5e-3;
    constexpr size_t capacity = 4096;
    const int quality = 4;
    const Ratio nominal(1, 1);
    const double steady = steady_residual(nominal, quality, 2000);
    for (double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign > 0 ? "consumer fast first" : "consumer slow first");
        DriftingClocks clocks(sign, seconds);
        Stream s = make_stream(nominal, quality);
        DriftController control(target, period);
        Rng rng(sign > 0 ? 1 : 2);
        auto late = [&] { return jitter * rng.uniform(0, 1000) / 1000.0; };
        // The FIFO of output words, each with the predictor's 2 cos(w) for
        // the tone's step per output sample at the drift it was made with (0
        // for the priming silence).
        struct Word {
            int16_t y;
            double two_cos;
        };
        std::vector<Word> fifo(capacity);
        size_t head = 0, count = 0;
        auto push = [&](Word word) {
            if (count == capacity) return false;
            fifo[(head + count++) % capacity] = word;
            return true;
        };
        // Two periods of silence in the hardware and the rest of the target
        // in the FIFO.
        uint64_t delivered = 2 * period, asked = 0;
        while (count + delivered < target) push({0, 0});
        double next_ask = clocks.asks(0) + late();
        double worst_fill = 0, worst_click = 0, worst_step = 0;
        Word w1{0, 0}, w2{0, 0};
        std::vector<int16_t> block;
        uint64_t fed = 0;
        const uint64_t periods = static_cast<uint64_t>(seconds * DriftingClocks::rate) / period;
        for (uint64_t i = 0; i < periods; ++i) {
            const double now = (i + 1) * period / DriftingClocks::rate + late();
            while (next_ask <= now) {
                ASSERT_GE(count, period) << "underrun at " << next_ask << " s";
                for (uint32_t k = 0; k < period; ++k) {
                    const Word w0 = fifo[head];
                    head = (head + 1) % capacity;
                    --count;
                    if (w1.two_cos != 0 && w0.two_cos != 0 && w2.two_cos != 0 && next_ask > settle)
                        worst_click =
                            std::max(worst_click, std::fabs(w0.y + w2.y - w1.two_cos * w1.y));
                    w2 = w1;
                    w1 = w0;
                }
                delivered += period;
                next_ask = clocks.asks(++asked) + late();
            }
            const double fill = count + (delivered - clocks.played(now));
            if (now > settle) worst_fill = std::max(worst_fill, std::fabs(fill - target));
            const double before = control.ppm();
            const double ppm = control.update(fill);
            if (now > settle) worst_step = std::max(worst_step, std::fabs(ppm - before));
            ASSERT_EQ(s.adjust_ppm(ppm), Code::success);
            const std::vector<int16_t> in = tone(fed, period);
            fed += period;
            block.resize(s.output_room(period));
            ASSERT_TRUE(s.process(in, block).ok());
            const double two_cos = 2 * std::cos(tone_step(nominal, ppm));
            for (int16_t y : block) ASSERT_TRUE(push({y, two_cos})) << "overrun at " << now << " s";
        }
        EXPECT_LE(worst_fill, 32);
        EXPECT_LE(worst_step, 20) << "ppm per period";
        EXPECT_LE(worst_click, 2 * steady) << "steady level " << steady;
    }
}

} // namespace
