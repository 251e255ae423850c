// The loop between the two devices.
#include "loop_engine.h"

#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>

namespace velmo_loop {
namespace {

// Without a captured period for this long, the capture device is taken
// for gone.
constexpr int kIdleLimitMs = 2000;

// The filter's delay at the longest level, in milliseconds (2.9 at 44.1 to
// 48 kHz), with room to spare: what the playback buffer is sized for
// before the stream is made.
constexpr double kLongestFilterMs = 4.0;

unsigned periods_for(double target, snd_pcm_uframes_t period) {
    // The target, a period being played and one of room for the next write.
    const double periods = std::ceil(target / static_cast<double>(period)) + 2;
    return static_cast<unsigned>(std::max(4.0, periods));
}

// The least fill: a captured period arrives while one is played and one
// waits, and the filter holds its delay; with less the playback device runs
// dry between two captured periods.
double least_fill(double capture_period, double playback_period, double filter_delay) {
    return capture_period + 2 * playback_period + filter_delay;
}

// Without --latency: four playback periods, or half a period more than the
// least fill when that is more.
double default_fill(double capture_period, double playback_period, double filter_delay) {
    return std::max(kDefaultLatencyPeriods * playback_period,
                    least_fill(capture_period, playback_period, filter_delay) +
                        playback_period / 2);
}

// Bytes the heap has handed out.
std::size_t heap_in_use() {
    return mallinfo2().uordblks;
}

// Playback frames as milliseconds, for messages: "21.3 ms".
std::string milliseconds(double frames, unsigned rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", 1000.0 * frames / rate);
    return text;
}

} // namespace

Loop::Loop(const Options &o) {
    capture_ = std::make_unique<PcmDevice>(o.capture, SND_PCM_STREAM_CAPTURE,
                                           PcmRequest{o.capture_rate, o.channels, o.period, 8});
    // The playback buffer holds the target and two periods more.
    const double capture_period =
        static_cast<double>(capture_->period()) * o.playback_rate / capture_->rate();
    const double asked = o.latency_ms ? *o.latency_ms * o.playback_rate / 1000.0
                                      : default_fill(capture_period, o.period,
                                                     kLongestFilterMs * o.playback_rate / 1000);
    playback_ = std::make_unique<PcmDevice>(
        o.playback, SND_PCM_STREAM_PLAYBACK,
        PcmRequest{o.playback_rate, o.channels, o.period, periods_for(asked, o.period)});
    settle_facts(o);
    make_stream();
    set_target(o);
    check_latency();
    // The fill is counted in playback frames, of which a captured period
    // brings this many.
    controller_ = velmo::DriftController(facts_.target, capture_period_);
    warm_up();

    const LoopFacts &f = facts_;
    // A period's output with the largest correction and the filter's
    // rounding to spare.
    out_frames_ = static_cast<std::size_t>(std::ceil(capture_period_ * 1.01)) + 64;
    in_.assign(f.capture_period * f.channels, 0);
    out_.assign(out_frames_ * f.channels, 0);
    silence_.assign(f.playback_period * f.channels, 0);
    const double longest = std::max(static_cast<double>(f.capture_period) / f.capture_rate,
                                    static_cast<double>(f.playback_period) / f.playback_rate);
    wait_ms_ = std::max(200, static_cast<int>(4000.0 * longest));
}

// What the devices agreed to.
void Loop::settle_facts(const Options &o) {
    LoopFacts &f = facts_;
    f.capture_rate = capture_->rate();
    f.playback_rate = playback_->rate();
    f.channels = o.channels;
    f.quality = o.quality;
    f.capture_period = capture_->period();
    f.playback_period = playback_->period();
    f.capture_buffer = capture_->buffer();
    f.playback_buffer = playback_->buffer();
    to_playback_ = static_cast<double>(f.playback_rate) / f.capture_rate;
    capture_period_ = static_cast<double>(f.capture_period) * to_playback_;
}

// The fill aimed at, in playback frames.
void Loop::set_target(const Options &o) {
    LoopFacts &f = facts_;
    f.target = o.latency_ms ? *o.latency_ms * f.playback_rate / 1000.0
                            : default_fill(capture_period_, static_cast<double>(f.playback_period),
                                           static_cast<double>(stream_.output_latency()));
}

void Loop::make_stream() {
    const LoopFacts &f = facts_;
    auto made = velmo::Stream::create(velmo::Settings::from_rates(f.capture_rate, f.playback_rate)
                                          .channels(f.channels)
                                          .quality(f.quality));
    if (!made) throw LoopError(kExitFailure, std::string("converter: ") + made.message());
    stream_ = std::move(made).value();
}

// The fill is the latency from capture to playback, the filter's delay
// included: at least least_fill().
void Loop::check_latency() const {
    const LoopFacts &f = facts_;
    const double playback_period = static_cast<double>(f.playback_period);
    const double least =
        least_fill(capture_period_, playback_period, static_cast<double>(stream_.output_latency()));
    if (f.target < least)
        throw LoopError(kExitUsage, "latency " + milliseconds(f.target, f.playback_rate) +
                                        " is below " + milliseconds(least, f.playback_rate) +
                                        ", three periods of these devices and the filter's "
                                        "delay: give a longer --latency or a shorter --period");
    if (f.target + 2 * playback_period > static_cast<double>(f.playback_buffer))
        throw LoopError(kExitFailure, "playback device '" + playback_->name() +
                                          "': its buffer of " + std::to_string(f.playback_buffer) +
                                          " frames cannot hold the latency asked for");
}

// The library keeps the filter installed and the last few built, each in
// blocks of its own (table, kernel rows) that grow to the largest filter
// ever built into them, and builds a new filter into the blocks of the one
// used least lately.  How large a drifted ratio's filter is depends on the
// ratio in lowest terms (a kernel row layout tabulates the phases of a
// small denominator), so the loop's first corrections could grow a block,
// on the real-time path.  Before the loop runs, the stream is instead taken
// through every correction of the controller's range, in steps finer than
// the drift setter's, in a different order on each pass (so that each kind
// of ratio lands in every block in turn), until a whole pass grows the
// heap no more.  Back at no drift and not yet run, the stream is as new.
void Loop::warm_up() {
    const double limit = controller_.tuning().limit_ppm;
    apply_warm_up(limit);
    apply_warm_up(-limit);
    // The setter's ratios are (num P + k) / (den P) with den P <= 65536: a
    // step in k is at least this many ppm.
    const velmo::Ratio nominal = stream_.nominal_ratio();
    const double step = 1e6 * nominal.den / (65536.0 * nominal.num);
    std::size_t points = static_cast<std::size_t>(2 * limit / step) + 1;
    constexpr int kMaxPasses = 8;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        // An odd stride prime to the number of points visits each once.
        const std::size_t stride = 2 * static_cast<std::size_t>(pass) + 1;
        while (std::gcd(points, stride) != 1) ++points;
        const std::size_t before = heap_in_use();
        for (std::size_t i = 0; i < points; ++i)
            apply_warm_up(-limit + static_cast<double>(i * stride % points) * step);
        apply_warm_up(0.0);
        if (pass > 0 && heap_in_use() == before) break;
    }
}

void Loop::apply_warm_up(double ppm) {
    if (stream_.adjust_ppm(ppm) != velmo::Code::success)
        throw LoopError(kExitFailure, "converter: no drift correction at " +
                                          std::to_string(facts_.capture_rate) + " to " +
                                          std::to_string(facts_.playback_rate) + " Hz");
}

bool Loop::failed(LoopEnd &end, const PcmDevice &device, const char *what, int err) {
    end.error = err < 0 ? err : -EIO;
    end.part = device.capture() ? LoopEnd::Part::capture : LoopEnd::Part::playback;
    end.what = what;
    return false;
}

LoopEnd Loop::run(const std::atomic<bool> &stop, LoopObserver &observer) noexcept {
    stop_ = &stop;
    observer_ = &observer;
    observer.started(facts_);
    LoopEnd end;
    if (start(end))
        while (!stop.load(std::memory_order_relaxed) && step(end)) {
        }
    capture_->drop();
    playback_->drop();
    return end;
}

bool Loop::start(LoopEnd &end) {
    int err = capture_->prepare();
    if (err < 0) return failed(end, *capture_, "prepare", err);
    if ((err = playback_->prepare()) < 0) return failed(end, *playback_, "prepare", err);
    if ((err = capture_->start()) < 0) return failed(end, *capture_, "start", err);
    // The playback device starts with the silence that makes the target.
    return resync(end);
}

// Waits for the capture device and carries every whole period it has.
bool Loop::step(LoopEnd &end) {
    const int ready = capture_->wait(wait_ms_);
    if (ready == 0) {
        if (++idle_waits_ * wait_ms_ >= kIdleLimitMs)
            return failed(end, *capture_, "no frames for 2 s", -EIO);
        return true;
    }
    idle_waits_ = 0;
    if (ready < 0) return recover(*capture_, ready, end);
    const snd_pcm_uframes_t period = facts_.capture_period;
    while (!stop_->load(std::memory_order_relaxed)) {
        snd_pcm_sframes_t avail = 0, backlog = 0;
        int err = capture_->avail_delay(avail, backlog);
        if (err < 0) return recover(*capture_, err, end);
        if (avail < static_cast<snd_pcm_sframes_t>(period)) return true;
        const snd_pcm_sframes_t got = capture_->read(in_.data(), period);
        if (got == -EAGAIN) return true;
        if (got < 0) return recover(*capture_, static_cast<int>(got), end);
        if (!convert_and_play(static_cast<snd_pcm_uframes_t>(got), avail - got, end)) return false;
    }
    return true;
}

// Input frames the stream holds: fed, but not yet reached by its position.
double Loop::held_frames() const {
    const velmo::Position p = stream_.position();
    return static_cast<double>(stream_.frames_in()) - static_cast<double>(p.whole) -
           static_cast<double>(p.frac) / p.den;
}

// One captured period: the fill measured with it, the correction set from
// the fill, the period converted and queued for playback.
bool Loop::convert_and_play(snd_pcm_uframes_t frames, snd_pcm_sframes_t backlog, LoopEnd &end) {
    snd_pcm_sframes_t room = 0, queued = 0;
    int err = playback_->avail_delay(room, queued);
    if (err < 0) {
        if (!recover(*playback_, err, end)) return false;
        if ((err = playback_->avail_delay(room, queued)) < 0)
            return failed(end, *playback_, "delay", err);
    }
    PeriodFacts p;
    p.frames = frames;
    p.fill =
        static_cast<double>(queued) +
        (static_cast<double>(backlog) + static_cast<double>(frames) + held_frames()) * to_playback_;
    p.ppm = controller_.update(p.fill);
    // A failed filter leaves the stream silent at the right rate until a
    // later correction builds one: the loop keeps its timing either way.
    (void)stream_.adjust_ppm(p.ppm);
    const velmo::Streamed s = stream_.process(in_.data(), frames, out_.data(), out_frames_);
    if (s.consumed != frames) {
        // The output room is sized for the largest correction: a period the
        // stream refuses would be lost without a trace.
        end.error = -EINVAL;
        end.part = LoopEnd::Part::converter;
        end.what = velmo::message(s.code);
        return false;
    }
    p.written = s.written;
    if (!play(out_.data(), static_cast<snd_pcm_uframes_t>(s.written), end)) return false;
    observer_->period(p);
    return true;
}

// Queues `count` frames for playback, waiting for room when the device has
// none.
bool Loop::play(const int16_t *frames, snd_pcm_uframes_t count, LoopEnd &end) {
    while (count > 0) {
        const snd_pcm_sframes_t put = playback_->write(frames, count);
        if (put == -EAGAIN) {
            const int ready = playback_->wait(wait_ms_);
            if (ready == 0) return failed(end, *playback_, "no room for 2 s", -EIO);
            if (ready < 0 && !recover(*playback_, ready, end)) return false;
            continue;
        }
        if (put < 0) {
            if (!recover(*playback_, static_cast<int>(put), end)) return false;
            continue;
        }
        frames += static_cast<std::size_t>(put) * facts_.channels;
        count -= static_cast<snd_pcm_uframes_t>(put);
    }
    return true;
}

// An xrun (or a suspend): counted, the device prepared and started again,
// and the fill brought back to the target.
bool Loop::recover(PcmDevice &device, int err, LoopEnd &end) {
    // A wait on a device in an xrun may report it as an I/O error.
    if (err != -EPIPE && err != -ESTRPIPE && device.state() == SND_PCM_STATE_XRUN) err = -EPIPE;
    if (err == -EPIPE) observer_->xrun(device.capture() ? Xrun::overrun : Xrun::underrun);
    const int again = device.recover(err);
    if (again < 0) return failed(end, device, "recover", again);
    if (device.capture()) {
        const int started = device.start();
        if (started < 0) return failed(end, device, "start", started);
    }
    return resync(end);
}

// Brings the fill to the target at once, as at the start, instead of
// through the controller's slow corrections: silence queued when short of
// it, captured frames dropped when over it by more than two periods.
// Starts the playback device when it is stopped.
bool Loop::resync(LoopEnd &end) {
    snd_pcm_sframes_t room = 0, queued = 0, avail = 0, backlog = 0;
    int err = playback_->avail_delay(room, queued);
    if (err == -EPIPE) {
        observer_->xrun(Xrun::underrun);
        if ((err = playback_->recover(err)) >= 0) err = playback_->avail_delay(room, queued);
    }
    if (err < 0) return failed(end, *playback_, "delay", err);
    if (capture_->state() == SND_PCM_STATE_RUNNING &&
        (err = capture_->avail_delay(avail, backlog)) < 0)
        avail = 0;
    // The fill now, which is what it will be when the next captured period
    // is read: the period comes in as about as much goes out.
    const double fill =
        static_cast<double>(queued) + (static_cast<double>(avail) + held_frames()) * to_playback_;
    const double short_by = facts_.target - fill;
    if (short_by >= 0.5 * static_cast<double>(facts_.playback_period)) {
        if (!queue_silence(static_cast<snd_pcm_uframes_t>(std::lround(short_by)), end))
            return false;
    } else if (-short_by > 2 * capture_period_) {
        snd_pcm_uframes_t drop = std::min(static_cast<snd_pcm_uframes_t>(-short_by / to_playback_),
                                          static_cast<snd_pcm_uframes_t>(avail));
        drop -= drop % facts_.capture_period;
        std::uint64_t dropped = 0;
        while (drop > 0) {
            const snd_pcm_sframes_t got = capture_->read(in_.data(), facts_.capture_period);
            if (got <= 0) break;
            drop -= static_cast<snd_pcm_uframes_t>(got);
            dropped += static_cast<std::uint64_t>(got);
        }
        observer_->dropped(dropped);
    }
    if (playback_->state() == SND_PCM_STATE_PREPARED) {
        if ((err = playback_->start()) < 0) return failed(end, *playback_, "start", err);
    }
    return true;
}

bool Loop::queue_silence(snd_pcm_uframes_t frames, LoopEnd &end) {
    observer_->silence(frames);
    while (frames > 0) {
        const snd_pcm_uframes_t n = std::min<snd_pcm_uframes_t>(frames, facts_.playback_period);
        const snd_pcm_sframes_t put = playback_->write(silence_.data(), n);
        if (put < 0) return failed(end, *playback_, "write", static_cast<int>(put));
        frames -= static_cast<snd_pcm_uframes_t>(put);
    }
    return true;
}

} // namespace velmo_loop
