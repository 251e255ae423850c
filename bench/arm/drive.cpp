// The conversion whose instructions bench/arm/model.py counts under user-mode
// emulation: 16-bit noise in the benchmark's 1024-frame input blocks, with a
// forced kernel variant, mono through velmo_resampler_process_int or, with
// CHANNELS, interleaved through velmo_resampler_process_interleaved_int (the
// ALSA module's entry, which runs the joint kernels).
//   velmo-arm-drive scalar|neon IN_RATE OUT_RATE QUALITY BLOCKS [CHANNELS]
// One block is converted first, outside the count of output frames, so that
// the filter is warm; the tool runs two block counts and takes differences, so
// creation and that first block cancel out.  Prints the filter's shape and the
// output frames of the counted blocks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "velmo_resampler.h"

#include "kernels/kernels.h"
#include "resampler_state.h"

int main(int argc, char **argv) {
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: %s scalar|neon IN_RATE OUT_RATE QUALITY BLOCKS [CHANNELS]\n",
                     argv[0]);
        return 2;
    }
    const velmo::KernelVariant variant = std::strcmp(argv[1], "neon") == 0
                                             ? velmo::KernelVariant::neon
                                             : velmo::KernelVariant::scalar;
    const unsigned in_rate = std::strtoul(argv[2], nullptr, 10);
    const unsigned out_rate = std::strtoul(argv[3], nullptr, 10);
    const int quality = std::atoi(argv[4]);
    const unsigned blocks = std::strtoul(argv[5], nullptr, 10);
    const unsigned channels = argc == 7 ? std::strtoul(argv[6], nullptr, 10) : 1;
    int err = 0;
    VelmoResamplerState *st = velmo_resampler_init(channels, in_rate, out_rate, quality, &err);
    if (st == nullptr || !velmo::force_kernel_variant(st, variant)) {
        std::fprintf(stderr, "cannot create the resampler or force the variant\n");
        return 1;
    }
    constexpr unsigned kBlock = 1024;
    const unsigned out_cap = kBlock * out_rate / in_rate + 64;
    std::vector<vlm_int16_t> in(kBlock * channels), out(out_cap * channels);
    unsigned seed = 1;
    for (vlm_int16_t &w : in) {
        seed = seed * 1103515245u + 12345u;
        w = static_cast<vlm_int16_t>((seed >> 16) & 0x3fff) - 0x2000;
    }
    unsigned long frames = 0;
    for (unsigned b = 0; b <= blocks; ++b) {
        vlm_uint32_t in_len = kBlock, out_len = out_cap;
        if (channels == 1)
            velmo_resampler_process_int(st, 0, in.data(), &in_len, out.data(), &out_len);
        else
            velmo_resampler_process_interleaved_int(st, in.data(), &in_len, out.data(), &out_len);
        if (b > 0) frames += out_len;
    }
    const bool direct = velmo::installed_kernel_kind(st) == velmo::KernelKind::direct;
    std::printf(
        "filt_len %u num_rate %u den_rate %u oversample %u direct %d channels %u frames %lu\n",
        st->filt_len, st->num_rate, st->den_rate, st->oversample, direct ? 1 : 0, channels, frames);
    velmo_resampler_destroy(st);
    return 0;
}
