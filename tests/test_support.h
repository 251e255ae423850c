// Shared helpers of the test suite: a deterministic random source (the same
// sequence on every platform), test signals, an owning handle for resampler
// objects, and a driver that feeds a stream through the 16-bit entry in
// blocks.
#ifndef VELMODSP_TEST_SUPPORT_H
#define VELMODSP_TEST_SUPPORT_H

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "velmo_resampler.h"

namespace velmo_test {

// splitmix64: small, fast and identical everywhere.
class Rng {
  public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in lo..hi inclusive.
    uint32_t uniform(uint32_t lo, uint32_t hi) {
        return lo + static_cast<uint32_t>(next() % (static_cast<uint64_t>(hi) - lo + 1));
    }
    int16_t sample() { return static_cast<int16_t>(next() >> 48); }

  private:
    uint64_t state_;
};

struct Destroyer {
    void operator()(VelmoResamplerState *st) const { velmo_resampler_destroy(st); }
};
using Resampler = std::unique_ptr<VelmoResamplerState, Destroyer>;

inline Resampler make_resampler(uint32_t channels, uint32_t in_rate, uint32_t out_rate,
                                int quality) {
    int err = -1;
    Resampler st(velmo_resampler_init(channels, in_rate, out_rate, quality, &err));
    return err == RESAMPLER_ERR_SUCCESS ? std::move(st) : Resampler();
}

inline Resampler make_resampler_frac(uint32_t channels, uint32_t num, uint32_t den, int quality) {
    int err = -1;
    Resampler st(velmo_resampler_init_frac(channels, num, den, num, den, quality, &err));
    return err == RESAMPLER_ERR_SUCCESS ? std::move(st) : Resampler();
}

// White noise at `level` of full scale.
inline std::vector<int16_t> noise(size_t n, uint64_t seed, double level = 1.0) {
    Rng rng(seed);
    std::vector<int16_t> v(n);
    for (auto &s : v) s = static_cast<int16_t>(std::lround(rng.sample() * level));
    return v;
}

// A sine of `freq` cycles per sample at `amplitude`.
inline std::vector<int16_t> sine(size_t n, double freq, double amplitude) {
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * freq * i)));
    return v;
}

struct StreamOutput {
    std::vector<int16_t> samples;
    uint64_t consumed = 0;
    std::vector<int> results;
};

// Feeds `input` to one channel through velmo_resampler_process_int, offering
// blocks of input and output room chosen by `block` (called with the block
// index, returns {input offered, output room}).  Stops when the input is used
// up and a call writes nothing more.
template <typename BlockSizes>
StreamOutput stream_int(VelmoResamplerState *st, uint32_t channel,
                        const std::vector<int16_t> &input, BlockSizes block) {
    StreamOutput result;
    size_t pos = 0;
    for (int call = 0; call < 1000000; ++call) {
        auto [in_room, out_room] = block(call);
        uint32_t in_len = static_cast<uint32_t>(std::min<size_t>(in_room, input.size() - pos));
        uint32_t out_len = out_room;
        std::vector<int16_t> out(out_len + 1);
        result.results.push_back(velmo_resampler_process_int(st, channel, input.data() + pos,
                                                             &in_len, out.data(), &out_len));
        result.samples.insert(result.samples.end(), out.begin(), out.begin() + out_len);
        pos += in_len;
        result.consumed += in_len;
        if (pos == input.size() && out_len == 0 && in_room > 0 && out_room > 0) break;
    }
    return result;
}

} // namespace velmo_test

#endif // VELMODSP_TEST_SUPPORT_H
