// The drift case whose instructions bench/arm/model.py counts under user-mode
// emulation: a 48000 -> 48000 Hz stereo velmo::Stream whose ratio changes
// before every 256-frame period, through the 16-bit interleaved entry, with a
// forced kernel variant.
//   velmo-arm-drift scalar|neon QUALITY MODE WARM COUNT
// MODE "settled": the drift of a controller that has settled on a clock
// 37 ppm off, wandering over about 25 ppm (two or three of the drift
// setter's ratios, kept for reuse) and moving by a few ppm a period.
// MODE "cold": a drift 16 ppm higher every period, so that each change
// builds a filter never used (the worst period).
// WARM periods run first, then COUNT are counted; the tool runs two counts
// and takes differences, so creation and the warm-up cancel out.  Prints the
// filter's shape and the periods counted.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "velmodsp.hpp"

#include "kernels/kernels.h"
#include "resampler_state.h"

int main(int argc, char **argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s scalar|neon QUALITY settled|cold WARM COUNT\n", argv[0]);
        return 2;
    }
    const velmo::KernelVariant variant = std::strcmp(argv[1], "neon") == 0
                                             ? velmo::KernelVariant::neon
                                             : velmo::KernelVariant::scalar;
    const int quality = std::atoi(argv[2]);
    const bool cold = std::strcmp(argv[3], "cold") == 0;
    const int warm = std::atoi(argv[4]), count = std::atoi(argv[5]);
    constexpr unsigned kChannels = 2, kPeriod = 256;
    auto made = velmo::Stream::create(
        velmo::Settings::from_rates(48000, 48000).channels(kChannels).quality(quality));
    if (!made || !velmo::force_kernel_variant(made.value().native_handle(), variant)) {
        std::fprintf(stderr, "cannot create the stream or force the variant\n");
        return 1;
    }
    velmo::Stream stream = std::move(made).value();
    std::vector<vlm_int16_t> in(kChannels * kPeriod), out(kChannels * 2 * kPeriod);
    unsigned seed = 1;
    for (vlm_int16_t &w : in) {
        seed = seed * 1103515245u + 12345u;
        w = static_cast<vlm_int16_t>((seed >> 16) & 0x3fff) - 0x2000;
    }
    for (int p = 0; p < warm + count; ++p) {
        seed = seed * 1103515245u + 12345u;
        const double noise = ((seed >> 16) & 0xff) / 255.0 * 8 - 4;
        const double ppm = cold ? 16.0 * p : 37 + 10 * std::sin(p / 40.0) + noise;
        if (stream.adjust_ppm(ppm) != velmo::Code::success) return 1;
        const velmo::Streamed s = stream.process(in.data(), kPeriod, out.data(),
                                                 stream.output_room(kPeriod));
        if (!s.ok()) return 1;
    }
    const VelmoResamplerState *st = stream.native_handle();
    const bool direct = velmo::installed_kernel_kind(st) == velmo::KernelKind::direct;
    std::printf("filt_len %u num_rate %u den_rate %u oversample %u direct %d channels %u "
                "frames %d\n",
                st->filt_len, st->num_rate, st->den_rate, st->oversample, direct ? 1 : 0,
                kChannels, count);
    return 0;
}
