// Settings and counts at the edges of the 32-bit arithmetic: filter lengths
// that wrap, advances that do not fit, positions that cannot be rescaled,
// phase products beyond 32 bits, the largest channel counts, huge counts and
// invalid arguments.  Each case must end cleanly, without reading or writing
// outside the buffers involved; the suite runs under the sanitizers in CI.
#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "filter_tables.h"
#include "kernels/phase_math.h"
#include "kernels/kernels.h"
#include "ratio.h"
#include "resampler_state.h"
#include "test_support.h"

namespace {

using velmo_test::Resampler;

constexpr uint32_t kInt32Max = 0x7FFFFFFFu;

Resampler make_frac(uint32_t channels, uint32_t num, uint32_t den, int quality) {
    return velmo_test::make_resampler_frac(channels, num, den, quality);
}

// Converts `input` on `channel` in one call with `room` words of output.
std::vector<int16_t> convert(VelmoResamplerState *st, uint32_t channel,
                             const std::vector<int16_t> &input, uint32_t room,
                             int *result = nullptr, uint32_t *consumed = nullptr) {
    std::vector<int16_t> out(room);
    uint32_t in_len = static_cast<uint32_t>(input.size()), out_len = room;
    const int r =
        velmo_resampler_process_int(st, channel, input.data(), &in_len, out.data(), &out_len);
    if (result != nullptr) *result = r;
    if (consumed != nullptr) *consumed = in_len;
    out.resize(out_len);
    return out;
}

bool all_zero(const std::vector<int16_t> &v) {
    return std::all_of(v.begin(), v.end(), [](int16_t s) { return s == 0; });
}

// A down-sampling ratio whose scaled length is within 7 of 2^32 rounds up to
// a length of 0 in 32 bits; the update takes its failure exit instead.
TEST(Hazards, ScaledLengthWrappingToZeroFailsCleanly) {
    for (int quality = 0; quality <= 10; ++quality) {
        SCOPED_TRACE(quality);
        const uint32_t base = static_cast<uint32_t>(velmo::quality_map[quality].base_length);
        const uint32_t num = 0xFFFFFFFFu;
        uint32_t scaled = 0;
        ASSERT_EQ(velmo::multiply_frac(&scaled, base, num, base), RESAMPLER_ERR_SUCCESS);
        ASSERT_EQ(((scaled - 1) & ~7u) + 8, 0u);

        int err = -1;
        EXPECT_EQ(velmo_resampler_init_frac(2, num, base, 0, 0, quality, &err), nullptr);
        EXPECT_EQ(err, RESAMPLER_ERR_ALLOC_FAILED);

        Resampler st = make_frac(2, 3, 2, quality);
        ASSERT_TRUE(st);
        const auto input = velmo_test::noise(600, 7 + quality, 0.5);
        convert(st.get(), 0, input, 1000);
        convert(st.get(), 1, input, 1000);
        const uint32_t filt_len = st->filt_len;
        EXPECT_EQ(velmo_resampler_set_rate_frac(st.get(), num, base, 0, 0),
                  RESAMPLER_ERR_ALLOC_FAILED);
        EXPECT_EQ(st->filt_len, filt_len);
        EXPECT_EQ(st->resampler_ptr, velmo::resampler_basic_zero);
        int result = -1;
        EXPECT_TRUE(all_zero(convert(st.get(), 1, input, 10, &result)));
        EXPECT_EQ(result, RESAMPLER_ERR_ALLOC_FAILED);

        // A usable ratio installs a real filter again.
        ASSERT_EQ(velmo_resampler_set_rate_frac(st.get(), 2, 3, 0, 0), RESAMPLER_ERR_SUCCESS);
        ASSERT_EQ(velmo_resampler_reset_mem(st.get()), RESAMPLER_ERR_SUCCESS);
        Resampler fresh = make_frac(2, 2, 3, quality);
        EXPECT_EQ(convert(st.get(), 1, input, 1000, &result), convert(fresh.get(), 1, input, 1000));
        EXPECT_EQ(result, RESAMPLER_ERR_SUCCESS);
    }
}

// A whole advance of 2^31 or more does not fit the signed advance: creation
// fails (its length overflows) and a live object refuses the ratio unchanged.
// Just below, a live object accepts the ratio, cannot build its filter and
// keeps going silently without overflowing a position.
TEST(Hazards, AdvanceOf2To31OrMore) {
    struct Case {
        uint32_t num, den;
        int live_result;
    };
    const Case cases[] = {
        {0x80000000u, 1, RESAMPLER_ERR_INVALID_ARG},
        {0xFFFFFFFFu, 1, RESAMPLER_ERR_INVALID_ARG},
        {0xFFFFFFFEu, 1, RESAMPLER_ERR_INVALID_ARG},
        {0xFFFFFFFFu, 2, RESAMPLER_ERR_ALLOC_FAILED}, // whole part 2^31 - 1
        {0x7FFFFFFFu, 1, RESAMPLER_ERR_ALLOC_FAILED},
    };
    const auto input = velmo_test::noise(2000, 11, 0.5);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.num << ":" << c.den);
        int err = -1;
        EXPECT_EQ(velmo_resampler_init_frac(1, c.num, c.den, 0, 0, 3, &err), nullptr);
        EXPECT_EQ(err, RESAMPLER_ERR_ALLOC_FAILED);

        Resampler st = make_frac(1, 5, 4, 3);
        Resampler twin = make_frac(1, 5, 4, 3);
        ASSERT_TRUE(st && twin);
        const std::vector<int16_t> head(input.begin(), input.begin() + 500);
        const std::vector<int16_t> tail(input.begin() + 500, input.end());
        convert(st.get(), 0, head, 1000);
        convert(twin.get(), 0, head, 1000);
        EXPECT_EQ(velmo_resampler_set_rate_frac(st.get(), c.num, c.den, 9, 9), c.live_result);
        if (c.live_result == RESAMPLER_ERR_INVALID_ARG) {
            uint32_t num = 0, den = 0, in_rate = 0, out_rate = 0;
            velmo_resampler_get_ratio(st.get(), &num, &den);
            velmo_resampler_get_rate(st.get(), &in_rate, &out_rate);
            EXPECT_EQ(num, 5u);
            EXPECT_EQ(den, 4u);
            EXPECT_EQ(in_rate, 5u);
            EXPECT_EQ(out_rate, 4u);
            EXPECT_EQ(convert(st.get(), 0, tail, 2000), convert(twin.get(), 0, tail, 2000));
            continue;
        }
        // Silent with the enormous advance: one output jumps the position to
        // the largest one (saturating from half a filter in), the rest of the
        // input is consumed without output, and no count runs away.
        ASSERT_EQ(st->resampler_ptr, velmo::resampler_basic_zero);
        EXPECT_EQ(static_cast<uint32_t>(st->int_advance), c.num / c.den);
        ASSERT_EQ(velmo_resampler_skip_zeros(st.get()), RESAMPLER_ERR_SUCCESS);
        int result = -1;
        uint32_t consumed = 0;
        const auto out = convert(st.get(), 0, tail, 50, &result, &consumed);
        EXPECT_EQ(result, RESAMPLER_ERR_ALLOC_FAILED);
        EXPECT_EQ(out, std::vector<int16_t>(1, 0));
        EXPECT_EQ(consumed, tail.size());
        EXPECT_EQ(st->last_sample[0], static_cast<int32_t>(kInt32Max - tail.size()));

        // A million zeros from a null input with little output room: the
        // position is still far ahead, so everything is consumed, nothing is
        // written, and the position only falls.
        uint32_t in_len = 1000000, out_len = 4;
        int16_t room[4] = {1, 1, 1, 1};
        EXPECT_EQ(velmo_resampler_process_int(st.get(), 0, nullptr, &in_len, room, &out_len),
                  RESAMPLER_ERR_ALLOC_FAILED);
        EXPECT_EQ(in_len, 1000000u);
        EXPECT_EQ(out_len, 0u);
        EXPECT_EQ(st->last_sample[0], static_cast<int32_t>(kInt32Max - tail.size() - 1000000));

        // A usable ratio and a reset give the output of a new object.
        ASSERT_EQ(velmo_resampler_set_rate_frac(st.get(), 5, 4, 5, 4), RESAMPLER_ERR_SUCCESS);
        ASSERT_EQ(velmo_resampler_reset_mem(st.get()), RESAMPLER_ERR_SUCCESS);
        Resampler fresh = make_frac(1, 5, 4, 3);
        EXPECT_EQ(convert(st.get(), 0, input, 2000, &result), convert(fresh.get(), 0, input, 2000));
        EXPECT_EQ(result, RESAMPLER_ERR_SUCCESS);
    }
}

// A fraction that cannot be rescaled to the new denominator in 32 bits
// fails the ratio change with RESAMPLER_ERR_OVERFLOW.  The new ratio is
// recorded, every fraction is carried over below the new den_rate (here one
// that would have been left equal to it, past the last row of any table of
// that ratio), and the zero kernel keeps every entry inside its buffers
// until a later update succeeds.
TEST(Hazards, ProcessingAfterOverflowStaysInBounds) {
    struct Case {
        const char *name;
        std::function<int(VelmoResamplerState *)> recover;
    };
    const Case cases[] = {
        {"quality change",
         [](VelmoResamplerState *st) { return velmo_resampler_set_quality(st, 4); }},
        {"ratio change",
         [](VelmoResamplerState *st) { return velmo_resampler_set_rate_frac(st, 3, 7, 3, 7); }},
        {"direct-table ratio",
         [](VelmoResamplerState *st) { return velmo_resampler_set_rate_frac(st, 2, 1, 2, 1); }},
    };
    const auto input = velmo_test::noise(3000, 21, 0.5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Resampler st = make_frac(3, 65536, 65537, 3);
        ASSERT_TRUE(st);
        // Channel 1 advances by one output to the fraction 65536/65537;
        // channels 0 and 2 stay at 0.
        const std::vector<int16_t> one(input.begin(), input.begin() + 1);
        ASSERT_EQ(convert(st.get(), 1, one, 1).size(), 1u);
        ASSERT_EQ(st->samp_frac_num[1], 65536u);

        EXPECT_EQ(velmo_resampler_set_rate_frac(st.get(), 1, 65536, 0, 0), RESAMPLER_ERR_OVERFLOW);
        uint32_t num = 0, den = 0;
        velmo_resampler_get_ratio(st.get(), &num, &den);
        EXPECT_EQ(num, 1u);
        EXPECT_EQ(den, 65536u);
        EXPECT_EQ(st->samp_frac_num[1], 65535u); // floor(65536 * 65536 / 65537)
        EXPECT_EQ(st->resampler_ptr, velmo::resampler_basic_zero);

        // Every entry, every channel: silence and the failure result.
        for (uint32_t ch = 0; ch < 3; ++ch) {
            int result = -1;
            EXPECT_TRUE(all_zero(convert(st.get(), ch, input, 500, &result)));
            EXPECT_EQ(result, RESAMPLER_ERR_ALLOC_FAILED);
            std::vector<float> fin(input.begin(), input.begin() + 400), fout(3000, 1.0f);
            uint32_t in_len = 400, out_len = 3000;
            EXPECT_EQ(velmo_resampler_process_float(st.get(), ch, fin.data(), &in_len, fout.data(),
                                                    &out_len),
                      RESAMPLER_ERR_ALLOC_FAILED);
            EXPECT_TRUE(std::all_of(fout.begin(), fout.begin() + out_len,
                                    [](float v) { return v == 0.0f; }));
        }
        const std::vector<int16_t> frames = velmo_test::noise(3 * 300, 22, 0.5);
        std::vector<int16_t> out(3 * 2000, 1);
        uint32_t in_len = 300, out_len = 2000;
        EXPECT_EQ(velmo_resampler_process_interleaved_int(st.get(), frames.data(), &in_len,
                                                          out.data(), &out_len),
                  RESAMPLER_ERR_ALLOC_FAILED);
        EXPECT_TRUE(
            std::all_of(out.begin(), out.begin() + 3 * out_len, [](int16_t v) { return v == 0; }));

        // The next successful update clamps every fraction below den_rate
        // and brings real output back.
        ASSERT_EQ(c.recover(st.get()), RESAMPLER_ERR_SUCCESS);
        EXPECT_NE(st->resampler_ptr, velmo::resampler_basic_zero);
        for (uint32_t ch = 0; ch < 3; ++ch) {
            SCOPED_TRACE(ch);
            EXPECT_LT(st->samp_frac_num[ch], st->den_rate);
            int result = -1;
            const auto after = convert(st.get(), ch, input, 8000, &result);
            EXPECT_EQ(result, RESAMPLER_ERR_SUCCESS);
            EXPECT_FALSE(all_zero(after));
        }
    }
}

// Independent phase split for the interpolating kernel, in plain 64-bit
// arithmetic (oversample * frac stays below 2^37): offset = floor(oversample * frac / den), and the
// Q15 fraction of the remainder with the 16-bit bias.
velmo::Phase reference_split(uint32_t frac, uint32_t oversample, uint32_t den) {
    const uint64_t p = static_cast<uint64_t>(oversample) * frac;
    velmo::Phase phase;
    phase.offset = static_cast<uint32_t>(p / den);
    const int64_t rem = static_cast<int64_t>(p % den);
    const int64_t bias = static_cast<int16_t>(static_cast<uint16_t>(den)) >> 1;
    const int64_t numerator = bias + 32768 * rem;
    phase.frac = static_cast<int16_t>(numerator < 0 ? 0 : numerator / den);
    return phase;
}

// den_rate * oversample beyond 32 bits: the phase product needs 64 bits.
TEST(Hazards, PhaseProductBeyond32Bits) {
    const uint32_t den = 4000000003u;
    velmo_test::Rng rng(5);
    for (uint32_t oversample : {1u, 2u, 8u, 16u, 32u}) {
        ASSERT_FALSE(velmo::phase_split_is_narrow(oversample, den));
        for (int i = 0; i < 20000; ++i) {
            const uint32_t frac = i < 4 ? den - 1 - i : rng.uniform(0, den - 1);
            const velmo::Phase got = velmo::split_phase(frac, oversample, den, false);
            const velmo::Phase want = reference_split(frac, oversample, den);
            ASSERT_EQ(got.offset, want.offset) << frac;
            ASSERT_EQ(got.frac, want.frac) << frac;
            ASSERT_LT(got.offset, oversample);
        }
    }

    // End to end, a ratio a hair below 1 converts a tone as the exact 1:1
    // filter of the same quality does, to within the table interpolation,
    // and its output count follows the exact position arithmetic, the carry
    // of the fraction included (den_rate is above 2^31).
    const uint32_t num = 4000000001u;
    const auto tone = velmo_test::sine(5000, 0.01, 12000);
    for (int quality : {4, 10}) {
        SCOPED_TRACE(quality);
        Resampler near = make_frac(1, num, den, quality);
        Resampler exact = make_frac(1, 1, 1, quality);
        ASSERT_TRUE(near && exact);
        ASSERT_EQ(velmo::installed_kernel_kind(near.get()), velmo::KernelKind::interpolate);
        const auto a = convert(near.get(), 0, tone, 6000);
        const auto b = convert(exact.get(), 0, tone, 6000);
        const uint64_t n = tone.size();
        const uint64_t expected = static_cast<uint64_t>((n * den + num - 1) / num);
        EXPECT_EQ(a.size(), expected);
        ASSERT_GE(a.size(), b.size());
        int worst = 0;
        for (size_t k = 0; k < b.size(); ++k) worst = std::max(worst, std::abs(a[k] - b[k]));
        EXPECT_LE(worst, 8);
    }
}

// The largest channel count whose sample buffer still has a 32-bit size is
// 0x3FFFFFFF / (filt_len - 1 + 160) at quality 0 and 1:1; it works down to
// its last channel.  One more channel, or counts whose per-channel arrays do
// not fit, fail cleanly.
TEST(Hazards, LargestChannelCountWhoseBuffersFit) {
    const uint32_t largest = 0x3FFFFFFFu / (8 - 1 + 160);
    const auto input = velmo_test::noise(400, 31, 0.5);
    {
        Resampler st = velmo_test::make_resampler(largest, 8000, 8000, 0);
        ASSERT_TRUE(st);
        EXPECT_EQ(st->mem_alloc_size, 167u);
        Resampler mono = velmo_test::make_resampler(1, 8000, 8000, 0);
        const auto want = convert(mono.get(), 0, input, 500);
        EXPECT_EQ(convert(st.get(), largest - 1, input, 500), want);
        EXPECT_EQ(convert(st.get(), largest / 2, input, 500), want);
        EXPECT_EQ(velmo_resampler_skip_zeros(st.get()), RESAMPLER_ERR_SUCCESS);
        EXPECT_EQ(velmo_resampler_reset_mem(st.get()), RESAMPLER_ERR_SUCCESS);
        EXPECT_EQ(convert(st.get(), largest - 1, input, 500), want);
    }
    for (uint32_t channels : {largest + 1, 0x1FFFFFFFu, 0x20000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(channels);
        int err = -1;
        EXPECT_EQ(velmo_resampler_init(channels, 8000, 8000, 0, &err), nullptr);
        EXPECT_EQ(err, RESAMPLER_ERR_ALLOC_FAILED);
    }
}

// Huge counts within small buffers: a *out_len of 2^31 or more behaves as
// plenty of room, a huge null input with little room consumes only what the
// room allows, and a stride of 0 reads or writes one element however large the
// count.  The buffers here are exactly as large as the call may use.
TEST(Hazards, HugeCountsWithinExactBuffers) {
    const auto input = velmo_test::noise(300, 41, 0.5);
    Resampler ref = make_frac(1, 3, 5, 5);
    const auto want = convert(ref.get(), 0, input, 1000);
    for (uint32_t claimed : {0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(claimed);
        Resampler st = make_frac(1, 3, 5, 5);
        std::vector<int16_t> out(want.size());
        uint32_t in_len = 300, out_len = claimed;
        EXPECT_EQ(
            velmo_resampler_process_int(st.get(), 0, input.data(), &in_len, out.data(), &out_len),
            RESAMPLER_ERR_SUCCESS);
        EXPECT_EQ(in_len, 300u);
        EXPECT_EQ(out, want);

        Resampler fl = make_frac(1, 3, 5, 5);
        std::vector<float> fin(input.begin(), input.end()), fout(want.size());
        in_len = 300;
        out_len = claimed;
        EXPECT_EQ(
            velmo_resampler_process_float(fl.get(), 0, fin.data(), &in_len, fout.data(), &out_len),
            RESAMPLER_ERR_SUCCESS);
        EXPECT_EQ(out_len, want.size());
        EXPECT_EQ(std::vector<int16_t>(fout.begin(), fout.end()), want);

        // Zeros by the billion, room for 64 outputs.
        Resampler zeros = make_frac(1, 3, 5, 5);
        std::vector<int16_t> room(64, 1);
        in_len = claimed;
        out_len = 64;
        EXPECT_EQ(
            velmo_resampler_process_int(zeros.get(), 0, nullptr, &in_len, room.data(), &out_len),
            RESAMPLER_ERR_SUCCESS);
        EXPECT_EQ(out_len, 64u);
        EXPECT_LE(in_len, 64u * 3 / 5 + 1);
        EXPECT_TRUE(all_zero(room));

        // Stride 0 both ways: one input element, one output element.
        Resampler one = make_frac(1, 3, 5, 5);
        velmo_resampler_set_input_stride(one.get(), 0);
        velmo_resampler_set_output_stride(one.get(), 0);
        int16_t sample = 1000, last = -1;
        in_len = claimed;
        out_len = 100;
        EXPECT_EQ(velmo_resampler_process_int(one.get(), 0, &sample, &in_len, &last, &out_len),
                  RESAMPLER_ERR_SUCCESS);
        EXPECT_EQ(out_len, 100u);
        EXPECT_LE(in_len, 100u * 3 / 5 + 1);
    }
}

// Everything a rejected call must leave alone.
struct Snapshot {
    std::vector<int32_t> last_sample;
    std::vector<uint32_t> samp_frac_num, magic_samples;
    std::vector<int16_t> mem;
    int started, in_stride, out_stride;

    explicit Snapshot(const VelmoResamplerState *st)
        : last_sample(st->last_sample, st->last_sample + st->nb_channels),
          samp_frac_num(st->samp_frac_num, st->samp_frac_num + st->nb_channels),
          magic_samples(st->magic_samples, st->magic_samples + st->nb_channels),
          mem(st->mem, st->mem + st->nb_channels * st->mem_alloc_size), started(st->started),
          in_stride(st->in_stride), out_stride(st->out_stride) {}
    bool operator==(const Snapshot &o) const {
        return last_sample == o.last_sample && samp_frac_num == o.samp_frac_num &&
               magic_samples == o.magic_samples && mem == o.mem && started == o.started &&
               in_stride == o.in_stride && out_stride == o.out_stride;
    }
};

// Arguments the entries check: each rejected call returns
// RESAMPLER_ERR_INVALID_ARG, sets the counts it can write to 0 and touches
// nothing else, neither the object nor the caller's buffers.
TEST(Hazards, InvalidArgumentsTouchNothing) {
    Resampler st = velmo_test::make_resampler(2, 44100, 48000, 6);
    ASSERT_TRUE(st);
    // A started object with leftover samples waiting, so that a drain would
    // show.
    std::vector<int16_t> frames(2 * 500, 300), out(2 * 600);
    uint32_t in_len = 500, out_len = 600;
    velmo_resampler_process_interleaved_int(st.get(), frames.data(), &in_len, out.data(), &out_len);
    ASSERT_EQ(velmo_resampler_set_quality(st.get(), 2), RESAMPLER_ERR_SUCCESS);
    ASSERT_GT(st->magic_samples[0], 0u);
    velmo_resampler_set_input_stride(st.get(), 3);
    velmo_resampler_set_output_stride(st.get(), 2);

    VelmoResamplerState *s = st.get();
    const uint32_t bad = 2;
    struct Call {
        const char *name;
        std::function<int(int16_t *, float *, uint32_t *, uint32_t *)> call;
    };
    const Call calls[] = {
        {"int, null object",
         [](int16_t *w, float *, uint32_t *i, uint32_t *o) {
             return velmo_resampler_process_int(nullptr, 0, w, i, w, o);
         }},
        {"int, channel 2 of 2",
         [&](int16_t *w, float *, uint32_t *i, uint32_t *o) {
             return velmo_resampler_process_int(s, bad, w, i, w, o);
         }},
        {"int, channel 2^32 - 1",
         [&](int16_t *w, float *, uint32_t *i, uint32_t *o) {
             return velmo_resampler_process_int(s, 0xFFFFFFFFu, w, i, w, o);
         }},
        {"int, null in_len",
         [&](int16_t *w, float *, uint32_t *, uint32_t *o) {
             return velmo_resampler_process_int(s, 0, w, nullptr, w, o);
         }},
        {"int, null out_len",
         [&](int16_t *w, float *, uint32_t *i, uint32_t *) {
             return velmo_resampler_process_int(s, 0, w, i, w, nullptr);
         }},
        {"int, null out with room",
         [&](int16_t *w, float *, uint32_t *i, uint32_t *o) {
             return velmo_resampler_process_int(s, 0, w, i, nullptr, o);
         }},
        {"float, null object",
         [](int16_t *, float *f, uint32_t *i, uint32_t *o) {
             return velmo_resampler_process_float(nullptr, 0, f, i, f, o);
         }},
        {"float, channel 2 of 2",
         [&](int16_t *, float *f, uint32_t *i, uint32_t *o) {
             return velmo_resampler_process_float(s, bad, f, i, f, o);
         }},
        {"float, null in_len",
         [&](int16_t *, float *f, uint32_t *, uint32_t *o) {
             return velmo_resampler_process_float(s, 1, f, nullptr, f, o);
         }},
        {"float, null out with room",
         [&](int16_t *, float *f, uint32_t *i, uint32_t *o) {
             return velmo_resampler_process_float(s, 1, f, i, nullptr, o);
         }},
        {"interleaved int, null object",
         [](int16_t *w, float *, uint32_t *i, uint32_t *o) {
             return velmo_resampler_process_interleaved_int(nullptr, w, i, w, o);
         }},
        {"interleaved int, null out_len",
         [&](int16_t *w, float *, uint32_t *i, uint32_t *) {
             return velmo_resampler_process_interleaved_int(s, w, i, w, nullptr);
         }},
        {"interleaved int, null out with room",
         [&](int16_t *w, float *, uint32_t *i, uint32_t *o) {
             return velmo_resampler_process_interleaved_int(s, w, i, nullptr, o);
         }},
        {"interleaved float, null object",
         [](int16_t *, float *f, uint32_t *i, uint32_t *o) {
             return velmo_resampler_process_interleaved_float(nullptr, f, i, f, o);
         }},
        {"interleaved float, null in_len",
         [&](int16_t *, float *f, uint32_t *, uint32_t *o) {
             return velmo_resampler_process_interleaved_float(s, f, nullptr, f, o);
         }},
        {"interleaved float, null out with room",
         [&](int16_t *, float *f, uint32_t *i, uint32_t *o) {
             return velmo_resampler_process_interleaved_float(s, f, i, nullptr, o);
         }},
    };
    const Snapshot before(s);
    for (const Call &c : calls) {
        SCOPED_TRACE(c.name);
        int16_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        float floats[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        uint32_t i = 4, o = 4;
        EXPECT_EQ(c.call(words, floats, &i, &o), RESAMPLER_ERR_INVALID_ARG);
        // The counts that were passed come back 0.
        if (std::string(c.name).find("null in_len") == std::string::npos) {
            EXPECT_EQ(i, 0u);
        }
        if (std::string(c.name).find("null out_len") == std::string::npos) {
            EXPECT_EQ(o, 0u);
        }
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(words[k], k + 1);
            EXPECT_EQ(floats[k], float(k + 1));
        }
        EXPECT_TRUE(Snapshot(s) == before);
    }

    // The controls with a null object do nothing and say so where they can.
    EXPECT_EQ(velmo_resampler_set_rate(nullptr, 1, 2), RESAMPLER_ERR_INVALID_ARG);
    EXPECT_EQ(velmo_resampler_set_rate_frac(nullptr, 1, 2, 1, 2), RESAMPLER_ERR_INVALID_ARG);
    EXPECT_EQ(velmo_resampler_set_quality(nullptr, 3), RESAMPLER_ERR_INVALID_ARG);
    EXPECT_EQ(velmo_resampler_skip_zeros(nullptr), RESAMPLER_ERR_INVALID_ARG);
    EXPECT_EQ(velmo_resampler_reset_mem(nullptr), RESAMPLER_ERR_INVALID_ARG);
    EXPECT_EQ(velmo_resampler_get_input_latency(nullptr), 0);
    EXPECT_EQ(velmo_resampler_get_output_latency(nullptr), 0);
    uint32_t a = 7, b = 7;
    int q = 7;
    velmo_resampler_get_rate(nullptr, &a, &b);
    velmo_resampler_get_ratio(nullptr, &a, &b);
    velmo_resampler_get_quality(nullptr, &q);
    velmo_resampler_get_input_stride(nullptr, &a);
    velmo_resampler_get_output_stride(nullptr, &b);
    velmo_resampler_set_input_stride(nullptr, 1);
    velmo_resampler_set_output_stride(nullptr, 1);
    velmo_resampler_destroy(nullptr);
    EXPECT_EQ(a, 7u);
    EXPECT_EQ(b, 7u);
    EXPECT_EQ(q, 7);
    // Null output pointers of the getters are skipped.
    velmo_resampler_get_rate(s, nullptr, nullptr);
    velmo_resampler_get_ratio(s, nullptr, nullptr);
    velmo_resampler_get_quality(s, nullptr);
    velmo_resampler_get_input_stride(s, nullptr);
    velmo_resampler_get_output_stride(s, nullptr);
    EXPECT_TRUE(Snapshot(s) == before);

    // No frames in or out: one element is room enough for any channel count,
    // and the element is left alone.
    for (uint32_t channels : {1u, 3u, 8u}) {
        Resampler many = velmo_test::make_resampler(channels, 44100, 48000, 3);
        int16_t word = 5;
        float real = 5.0f;
        uint32_t i0 = 0, o0 = 0;
        EXPECT_EQ(velmo_resampler_process_interleaved_int(many.get(), &word, &i0, &word, &o0),
                  RESAMPLER_ERR_SUCCESS);
        EXPECT_EQ(velmo_resampler_process_interleaved_float(many.get(), &real, &i0, &real, &o0),
                  RESAMPLER_ERR_SUCCESS);
        EXPECT_EQ(i0 + o0, 0u);
        EXPECT_EQ(word, 5);
        EXPECT_EQ(real, 5.0f);
    }

    // A null output with no room is no error: the 16-bit entry drains into
    // no space, taking no input.
    uint32_t i = 10, o = 0;
    EXPECT_EQ(velmo_resampler_process_int(s, 0, frames.data(), &i, nullptr, &o),
              RESAMPLER_ERR_SUCCESS);
    EXPECT_EQ(i, 0u);
    EXPECT_EQ(o, 0u);
}

} // namespace
