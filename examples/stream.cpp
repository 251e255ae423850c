// Streams a stereo tone through velmo::Resampler in 10 ms blocks, the way an
// audio engine's callback would: 48000 to 44100 Hz for the first second, then
// 48000 to 32000 Hz on the running stream (the filter history carries over,
// so the signal goes on without a gap), and at the end drains the filter's
// tail.  Builds with or without exceptions.
// Build: c++ -std=c++17 stream.cpp $(pkg-config --cflags --libs velmodsp)
#include <cmath>
#include <cstdio>
#include <vector>

#include <velmodsp.hpp>

namespace {

constexpr vlm_uint32_t kChannels = 2, kInRate = 48000, kBlock = 480;
// velmo-resample's default (docs/quality.md, "Default levels").
constexpr int kQuality = 8;

// The application's source: a 440 Hz tone, half scale (floats are on the
// 16-bit scale), a little louder on the left.
void fill(std::vector<float> &block, unsigned long first_frame) {
    for (vlm_uint32_t i = 0; i < kBlock; ++i) {
        const double t = static_cast<double>(first_frame + i) / kInRate;
        const auto s = static_cast<float>(16000.0 * std::sin(2 * 3.14159265358979 * 440.0 * t));
        block[kChannels * i] = s;
        block[kChannels * i + 1] = 0.7f * s;
    }
}

} // namespace

int main() {
    auto made = velmo::Resampler::create(kChannels, kInRate, 44100, kQuality);
    if (!made) {
        std::fprintf(stderr, "stream: %s\n", made.message());
        return 1;
    }
    velmo::Resampler resampler = std::move(made).value();
    resampler.skip_zeros(); // the output starts with the signal, not the filter delay

    // Room for a block's whole output at any rate up to the input rate.
    std::vector<float> in(kChannels * kBlock), out(kChannels * (kBlock + 1));
    unsigned long frames_in = 0, frames_out = 0;
    for (int n = 0; n < 200; ++n) {
        if (n == 100) {
            const velmo::Code code = resampler.set_rate(kInRate, 32000);
            if (code != velmo::Code::success) {
                std::fprintf(stderr, "stream: rate change: %s\n", velmo::message(code));
                return 1;
            }
            std::printf("after %lu frames out: now %u Hz\n", frames_out, resampler.rates().out);
        }
        fill(in, frames_in);
        const velmo::Processed p = resampler.process_interleaved(in, out);
        if (!p.ok() || p.consumed != kBlock) {
            std::fprintf(stderr, "stream: %s, %u of %u frames\n", velmo::message(p.code),
                         p.consumed, kBlock);
            return 1;
        }
        frames_in += p.consumed;
        frames_out += p.written; // the application plays out[0 .. 2 * p.written)
    }

    // The last input is still in the filter: zeros push out as many output
    // frames as the filter delays.
    const auto tail = static_cast<unsigned long>(resampler.output_latency());
    for (unsigned long drained = 0; drained < tail;) {
        const velmo::Processed p = resampler.process_interleaved(velmo::Zeros{kBlock}, out);
        drained += p.written < tail - drained ? p.written : tail - drained;
    }
    frames_out += tail;
    std::printf("%lu frames in at %u Hz, %lu frames out (%lu of them the drained tail)\n",
                frames_in, kInRate, frames_out, tail);
    return 0;
}
