// A file converter: reads any file libsndfile reads and writes a 16-bit WAV
// file at another rate, time-aligned and of the same duration, through
// velmo::Stream (which skips the filter's delay, drains its tail to the exact
// length and rounds the floats to words).
// Usage: convert IN OUT RATE
// Build: c++ -std=c++17 convert.cpp $(pkg-config --cflags --libs velmodsp sndfile)
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <velmodsp.hpp>

// velmo-resample's default (docs/quality.md, "Default levels").
constexpr int kQuality = 8;

int main(int argc, char **argv) {
    const long rate = argc == 4 ? std::atol(argv[3]) : 0;
    if (rate <= 0) return std::fprintf(stderr, "usage: convert IN OUT RATE\n"), 2;
    SF_INFO in_info{}, out_info{};
    SNDFILE *in = sf_open(argv[1], SFM_READ, &in_info);
    if (in == nullptr) return std::fprintf(stderr, "%s\n", sf_strerror(nullptr)), 1;
    const auto channels = static_cast<vlm_uint32_t>(in_info.channels);
    auto made = velmo::Stream::create(
        velmo::Settings::from_rates(static_cast<vlm_uint32_t>(in_info.samplerate),
                                    static_cast<vlm_uint32_t>(rate))
            .channels(channels)
            .quality(kQuality));
    out_info.samplerate = static_cast<int>(rate);
    out_info.channels = in_info.channels;
    out_info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *out = made ? sf_open(argv[2], SFM_WRITE, &out_info) : nullptr;
    if (out == nullptr)
        return std::fprintf(stderr, "%s\n", made ? sf_strerror(nullptr) : made.message()), 1;
    velmo::Stream &stream = made.value();

    // Floats at full scale in, 16-bit words out, a block at a time.
    std::vector<float> block(stream.block_frames() * channels);
    std::vector<short> words;
    bool ok = true;
    auto write = [&](const velmo::Streamed &s) {
        const auto frames = static_cast<sf_count_t>(s.written);
        ok = ok && s.ok() && sf_writef_short(out, words.data(), frames) == frames;
    };
    for (sf_count_t got;
         ok && (got = sf_readf_float(in, block.data(),
                                     static_cast<sf_count_t>(stream.block_frames()))) > 0;) {
        const auto frames = static_cast<std::size_t>(got);
        words.resize(stream.output_room(frames) * channels);
        write(stream.process(block.data(), frames, words.data(), words.size() / channels));
    }
    words.resize(stream.finish_room() * channels);
    write(stream.finish(words));
    sf_close(in);
    return sf_close(out) != 0 || !ok;
}
