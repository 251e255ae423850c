// Streams a stereo tone through velmo::Stream in 10 ms blocks, the way an
// audio engine's callback would: 48000 to 44100 Hz for the first second, then
// 48000 to 32000 Hz on the running stream (the filter history carries over,
// so the signal goes on without a gap), and at the end drains the filter's
// tail to the exact end of the input.  Samples are floats at +-1.0.  Builds
// with or without exceptions.
// Build: c++ -std=c++17 stream.cpp $(pkg-config --cflags --libs velmodsp)
#include <cmath>
#include <cstdio>
#include <vector>

#include <velmodsp.hpp>

namespace {

constexpr vlm_uint32_t kChannels = 2, kInRate = 48000, kBlock = 480;
// velmo-resample's default (docs/quality.md, "Default levels").
constexpr int kQuality = 8;

// The application's source: a 440 Hz tone at half scale, a little louder on
// the left.
void fill(std::vector<float> &block, unsigned long first_frame) {
    for (vlm_uint32_t i = 0; i < kBlock; ++i) {
        const double t = static_cast<double>(first_frame + i) / kInRate;
        const auto s = static_cast<float>(0.5 * std::sin(2 * 3.14159265358979 * 440.0 * t));
        block[kChannels * i] = s;
        block[kChannels * i + 1] = 0.7f * s;
    }
}

int fail(const char *what, velmo::Code code) {
    std::fprintf(stderr, "stream: %s: %s\n", what, velmo::message(code));
    return 1;
}

} // namespace

int main() {
    auto made = velmo::Stream::create(
        velmo::Settings::from_rates(kInRate, 44100).channels(kChannels).quality(kQuality));
    if (!made) return fail("cannot create the stream", made.code());
    velmo::Stream stream = std::move(made).value();

    std::vector<float> in(kChannels * kBlock), out;
    for (int n = 0; n < 200; ++n) {
        if (n == 100) {
            const velmo::Code code = stream.set_rate(kInRate, 32000);
            if (code != velmo::Code::success) return fail("rate change", code);
            std::printf("after %llu frames out: now %u Hz\n",
                        static_cast<unsigned long long>(stream.frames_out()), stream.rates().out);
        }
        fill(in, static_cast<unsigned long>(stream.frames_in()));
        // Exactly the room this block's output needs.
        out.resize(kChannels * stream.output_room(kBlock));
        const velmo::Streamed s = stream.process(in, out);
        if (!s.ok()) return fail("processing", s.code);
        // The application plays out[0 .. kChannels * s.written).
    }

    // The last input is still in the filter: finish() drains it, to the frame
    // where the input ends.
    out.resize(kChannels * stream.finish_room());
    const velmo::Streamed tail = stream.finish(out);
    if (!tail.ok()) return fail("the tail", tail.code);
    std::printf("%llu frames in at %u Hz, %llu frames out (%llu of them the drained tail)\n",
                static_cast<unsigned long long>(stream.frames_in()), kInRate,
                static_cast<unsigned long long>(stream.frames_out()),
                static_cast<unsigned long long>(tail.written));
    return 0;
}
