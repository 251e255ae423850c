// The joint kernels against the path they stand in for: an interleaved stream
// through each variant gives the words, counts and positions of running every
// channel through its per-channel entry in turn, for 2 to 8 channels, both
// table layouts, random blocks, positions that go out of step and back,
// leftover drains, and input and output off their alignment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kernels/kernels.h"
#include "pump.h"
#include "resampler_state.h"
#include "kernel_variants.h"
#include "test_support.h"

namespace {

using velmo::KernelVariant;
using velmo_test::Resampler;
using velmo_test::Rng;

using velmo_test::all_variants;

int interleaved(VelmoResamplerState *st, const int16_t *in, uint32_t *in_len, int16_t *out,
                uint32_t *out_len) {
    return velmo_resampler_process_interleaved_int(st, in, in_len, out, out_len);
}
int interleaved(VelmoResamplerState *st, const float *in, uint32_t *in_len, float *out,
                uint32_t *out_len) {
    return velmo_resampler_process_interleaved_float(st, in, in_len, out, out_len);
}
int one_channel(VelmoResamplerState *st, uint32_t c, const int16_t *in, uint32_t *in_len,
                int16_t *out, uint32_t *out_len) {
    return velmo_resampler_process_int(st, c, in, in_len, out, out_len);
}
int one_channel(VelmoResamplerState *st, uint32_t c, const float *in, uint32_t *in_len, float *out,
                uint32_t *out_len) {
    return velmo_resampler_process_float(st, c, in, in_len, out, out_len);
}

// The interleaved entries as every channel's own entry in turn: strides at
// the channel count, each channel from the caller's counts.
template <typename Sample>
int each_channel(VelmoResamplerState *st, const Sample *in, uint32_t *in_len, Sample *out,
                 uint32_t *out_len) {
    const uint32_t C = st->nb_channels, il = *in_len, ol = *out_len;
    velmo_resampler_set_input_stride(st, C);
    velmo_resampler_set_output_stride(st, C);
    int result = 0;
    for (uint32_t c = 0; c < C; ++c) {
        *in_len = il;
        *out_len = ol;
        result = one_channel(st, c, in + c, in_len, out + c, out_len);
    }
    velmo_resampler_set_input_stride(st, 1);
    velmo_resampler_set_output_stride(st, 1);
    return result;
}

template <typename Sample>
std::vector<Sample> test_input(size_t n, uint64_t seed) {
    std::vector<int16_t> words = velmo_test::noise(n, seed);
    // Runs of full-scale values whose sums wrap and saturate.
    for (size_t i = 0; i + 64 < n; i += 1009)
        for (size_t k = 0; k < 64; ++k) words[i + k] = (k & 1) ? 32767 : -32768;
    std::vector<Sample> v(words.begin(), words.end());
    if constexpr (std::is_same_v<Sample, float>) {
        const float edges[] = {32766.25f,
                               -32767.25f,
                               -0.5f,
                               2.9f,
                               std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity()};
        for (size_t i = 0; i < n; i += 37) v[i] = edges[i % 6];
    }
    return v;
}

struct Case {
    uint32_t num, den;
    const char *what;
};

const Case kCases[] = {
    {44100, 48000, "interpolated, up"},
    {48000, 44100, "interpolated, down"},
    {4097, 4099, "interpolated without a phase table"},
    {4099, 4096, "interpolated with the largest phase table"},
    {441000, 8000, "interpolated, long filter and large steps"},
    {48000, 16000, "direct, one row"},
    {16000, 48000, "direct, a ratio of 1/3"},
    {1, 6, "a ratio of 1/6"},
    {1, 8, "a ratio of 1/8"},
    {5, 7, "direct, seven rows"},
};

// Streams one object through the interleaved entry and another through every
// channel's own entry, with the same calls in between on both: a call on
// channel 1 alone and the same call on the others (out of step, then
// together again), a call on channel 1 followed by interleaved calls out of
// step and a reset, and a quality change (a leftover drain).  Returns a
// message on the first difference, empty when there is none.
template <typename Sample>
std::string compare_stream(const Case &c, uint32_t C, int quality, KernelVariant variant,
                           uint64_t seed, bool *saw_joint, bool *saw_apart) {
    Resampler got = velmo_test::make_resampler_frac(C, c.num, c.den, quality);
    Resampler want = velmo_test::make_resampler_frac(C, c.num, c.den, quality);
    if (!got || !want || !velmo::force_kernel_variant(got.get(), variant) ||
        !velmo::force_kernel_variant(want.get(), variant))
        return "creation failed";
    const uint32_t frames = 3000;
    const std::vector<Sample> in = test_input<Sample>(size_t(frames) * C + 1, seed);
    const std::vector<Sample> side = test_input<Sample>(800, seed + 1);
    Rng rng(seed);
    uint32_t pos = 0, side_in = 0, side_out = 0;
    int call = 0;
    for (; call < 48 && pos < frames; ++call) {
        const std::string at = "call " + std::to_string(call);
        if (call == 8 || call == 9 || call == 14) {
            // Channel 1 alone (8, 14), then the others with the same counts
            // (9), which brings them together again.
            const bool alone = call != 9;
            if (alone) side_in = rng.uniform(0, 500), side_out = rng.uniform(0, 700);
            for (uint32_t ch = 0; ch < C; ++ch) {
                if (alone != (ch == 1)) continue;
                for (VelmoResamplerState *st : {got.get(), want.get()}) {
                    uint32_t i = side_in, o = side_out;
                    std::vector<Sample> out(side_out);
                    one_channel(st, ch, side.data(), &i, out.data(), &o);
                }
            }
            // Positions apart may still meet by chance, and then the joint
            // path is right again; after the others have caught up they must.
            if (call == 9 && !velmo::channels_in_step(got.get()))
                return at + ": the channels should stand together";
            continue;
        }
        if (call == 22) {
            // Out of step since call 14: a reset brings them together.
            velmo_resampler_reset_mem(got.get());
            velmo_resampler_reset_mem(want.get());
            if (!velmo::channels_in_step(got.get()))
                return at + ": the channels should stand together after a reset";
        }
        if (call == 30) {
            const int q = quality == 10 ? 2 : quality + 2;
            velmo_resampler_set_quality(got.get(), q);
            velmo_resampler_set_quality(want.get(), q);
        }
        (velmo::channels_in_step(got.get()) ? *saw_joint : *saw_apart) = true;
        uint32_t in_len[2], out_len[2];
        in_len[0] = in_len[1] = std::min(rng.uniform(0, 100), frames - pos);
        out_len[0] = out_len[1] = rng.uniform(0, 400);
        // Input and output one element off their alignment, a guard behind.
        const size_t elems = size_t(out_len[0]) * C + 2;
        std::vector<Sample> out[2] = {std::vector<Sample>(elems, Sample(0x5555)),
                                      std::vector<Sample>(elems, Sample(0x5555))};
        const Sample *from = in.data() + 1 + size_t(pos) * C;
        const int r0 = interleaved(got.get(), from, &in_len[0], out[0].data() + 1, &out_len[0]);
        const int r1 = each_channel(want.get(), from, &in_len[1], out[1].data() + 1, &out_len[1]);
        if (r0 != r1 || in_len[0] != in_len[1] || out_len[0] != out_len[1])
            return at + ": results or counts differ";
        if (std::memcmp(out[0].data(), out[1].data(), elems * sizeof(Sample)) != 0)
            return at + ": output differs";
        pos += in_len[0];
    }
    if (call < 31) return "the stream ended before the quality change";
    for (uint32_t ch = 0; ch < C; ++ch)
        if (got->last_sample[ch] != want->last_sample[ch] ||
            got->samp_frac_num[ch] != want->samp_frac_num[ch] ||
            got->magic_samples[ch] != want->magic_samples[ch])
            return "final position of channel " + std::to_string(ch) + " differs";
    return "";
}

class JointFramesTest : public ::testing::TestWithParam<KernelVariant> {};

TEST_P(JointFramesTest, InterleavedStreamsMatchEveryChannelOnItsOwn) {
    const KernelVariant variant = GetParam();
    bool saw_joint = false, saw_apart = false, saw_direct = false, saw_interpolated = false;
    uint64_t seed = 11;
    for (const Case &c : kCases) {
        // 37 channels: more than one block of frames per pass on the way in.
        for (uint32_t C : {2u, 3u, 4u, 6u, 8u, 37u}) {
            for (int quality : {0, 4, 10}) {
                if (C == 37 && quality != 4) continue;
                // The scalar joint kernels have no step lengths or tails to
                // get wrong at long filters; under emulation and memcheck
                // quality 10 costs them minutes.
                if (variant == KernelVariant::scalar && quality == 10) continue;
                ++seed;
                {
                    Resampler st = velmo_test::make_resampler_frac(C, c.num, c.den, quality);
                    ASSERT_TRUE(st);
                    (velmo::installed_kernel_kind(st.get()) == velmo::KernelKind::direct
                         ? saw_direct
                         : saw_interpolated) = true;
                }
                const std::string where = std::string(c.what) + ", " + std::to_string(C) +
                                          " channels, quality " + std::to_string(quality) + ": ";
                const std::string int_diff =
                    compare_stream<int16_t>(c, C, quality, variant, seed, &saw_joint, &saw_apart);
                ASSERT_EQ(int_diff, "") << where << "int16";
                const std::string float_diff =
                    compare_stream<float>(c, C, quality, variant, seed, &saw_joint, &saw_apart);
                ASSERT_EQ(float_diff, "") << where << "float";
            }
        }
    }
    EXPECT_TRUE(saw_joint && saw_apart) << "both paths should have run";
    EXPECT_TRUE(saw_direct && saw_interpolated) << "both table layouts should have run";
}

INSTANTIATE_TEST_SUITE_P(Variants, JointFramesTest, ::testing::ValuesIn(all_variants()),
                         [](const ::testing::TestParamInfo<KernelVariant> &info) {
                             return std::string(velmo_test::variant_name(info.param));
                         });

} // namespace
