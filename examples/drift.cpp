// Keeps a capture and a playback whose clocks drift apart in step, as a
// bridge between two sound cards (or a network source and a DAC) would: the
// capture delivers 256-frame periods at 48000 Hz by its crystal, the
// playback takes 256-frame periods at 48000 Hz by its own, 150 ppm faster.
// Between them a FIFO of converted frames; once per capture period a
// velmo::DriftController reads how many frames are queued and sets the
// stream's drift with adjust_ppm(), so that the FIFO neither runs dry nor
// fills up.  The clocks are simulated (half a minute, in a moment), the
// samples are a stereo tone at +-1.0.  Builds with or without exceptions.
// Build: c++ -std=c++17 drift.cpp $(pkg-config --cflags --libs velmodsp)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <vector>

#include <velmodsp.hpp>

namespace {

constexpr vlm_uint32_t kChannels = 2, kRate = 48000, kPeriod = 256;
constexpr double kPlaybackPpm = 150; // how far the playback clock is off
constexpr double kTargetFill = 1024; // frames queued that the loop holds
constexpr double kSeconds = 30;

int fail(const char *what, velmo::Code code) {
    std::fprintf(stderr, "drift: %s: %s\n", what, velmo::message(code));
    return 1;
}

} // namespace

int main() {
    auto made = velmo::Stream::create(
        velmo::Settings::from_rates(kRate, kRate).channels(kChannels).quality(8));
    if (!made) return fail("cannot create the stream", made.code());
    velmo::Stream stream = std::move(made).value();
    velmo::DriftController control(kTargetFill, kPeriod);

    std::deque<float> fifo(kChannels * static_cast<size_t>(kTargetFill), 0.0f);
    std::vector<float> in(kChannels * kPeriod), out;
    const double capture_period = static_cast<double>(kPeriod) / kRate;
    const double playback_period = capture_period / (1 + kPlaybackPpm * 1e-6);
    double next_playback = playback_period;
    double lowest = kTargetFill, highest = kTargetFill;
    for (unsigned long n = 1; n * capture_period <= kSeconds; ++n) {
        const double now = n * capture_period;
        // The playback takes its periods due by now.
        for (; next_playback <= now; next_playback += playback_period) {
            if (fifo.size() < kChannels * kPeriod) return fail("underrun", velmo::Code::bad_state);
            fifo.erase(fifo.begin(), fifo.begin() + kChannels * kPeriod);
        }
        // The frames queued: those in the FIFO, less what the playback has
        // already played of the period it took last.
        const double played = 1 - (next_playback - now) / playback_period;
        const double fill = static_cast<double>(fifo.size() / kChannels) - played * kPeriod;
        if (now > 15) {
            lowest = std::min(lowest, fill);
            highest = std::max(highest, fill);
        }
        // Positive when the FIFO is too full: the stream then takes more
        // input per output frame.
        const velmo::Code code = stream.adjust_ppm(control.update(fill));
        if (code != velmo::Code::success) return fail("drift", code);

        // The capture's period, converted and queued.
        for (vlm_uint32_t i = 0; i < kPeriod; ++i) {
            const double t = static_cast<double>(stream.frames_in() + i) / kRate;
            in[kChannels * i] = in[kChannels * i + 1] =
                static_cast<float>(0.5 * std::sin(2 * 3.14159265358979 * 440 * t));
        }
        out.resize(kChannels * stream.output_room(kPeriod));
        const velmo::Streamed s = stream.process(in, out);
        if (!s.ok()) return fail("processing", s.code);
        fifo.insert(fifo.end(), out.begin(), out.end());
    }
    std::printf("playback %+.0f ppm off: after 15 s the drift settled at %+.1f ppm, the fill "
                "within %.0f..%.0f frames (target %.0f)\n",
                kPlaybackPpm, stream.drift_ppm(), lowest, highest, kTargetFill);
    return 0;
}
