// Creation, validation, ratio and quality changes, position rescaling and the
// error texts.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "filter_cache.h"
#include "kernels/kernels.h"
#include "resampler_state.h"
#include "test_support.h"

namespace {

using velmo_test::make_resampler;
using velmo_test::make_resampler_frac;
using velmo_test::Resampler;

// The 0xDEAD defaults are values no test here expects, so a getter that leaves a field unwritten
// shows up as a mismatch. This matters most where 0 is the right answer, as in RatioWithZeroRates.
struct Rates {
    uint32_t in_rate = 0xDEAD;
    uint32_t out_rate = 0xDEAD;
    uint32_t num = 0xDEAD;
    uint32_t den = 0xDEAD;
};

// Takes the recorded rates and the stored ratio in one snapshot. The two are independent: the
// ratio comes back in lowest terms, the rates as they were given.
Rates read_rates(VelmoResamplerState *st) {
    Rates r;
    velmo_resampler_get_rate(st, &r.in_rate, &r.out_rate);
    velmo_resampler_get_ratio(st, &r.num, &r.den);
    return r;
}

// Marks the whole buffer, which is one block of mem_alloc_size words per channel, so that a later
// filter update on an object not yet started shows as the mark being wiped. The size_t widening
// keeps the product of the two counts from being formed in 32 bits where size_t is wider.
void fill_mem(VelmoResamplerState *st, int16_t value) {
    for (size_t i = 0; i < size_t{st->nb_channels} * st->mem_alloc_size; ++i) st->mem[i] = value;
}

// Covers the same words as fill_mem, so one surviving or one cleared word anywhere in the block is
// enough to return false. With no words at all it returns true.
bool mem_is(const VelmoResamplerState *st, int16_t value) {
    for (size_t i = 0; i < size_t{st->nb_channels} * st->mem_alloc_size; ++i)
        if (st->mem[i] != value) return false;
    return true;
}

TEST(Creation, FromRatesSetsEveryField) {
    // -1 is not one of the library's codes (they run from 0 to 6), so finding
    // RESAMPLER_ERR_SUCCESS afterwards proves that the call wrote it.
    int err = -1;
    Resampler st(velmo_resampler_init(3, 44100, 48000, 5, &err));
    // ASSERT rather than EXPECT: the lines below dereference the object, so the test has to stop
    // here if creation failed.
    ASSERT_TRUE(st);
    EXPECT_EQ(err, RESAMPLER_ERR_SUCCESS);
    EXPECT_EQ(st->in_rate, 44100u);
    EXPECT_EQ(st->out_rate, 48000u);
    EXPECT_EQ(st->num_rate, 147u); // common factor 300
    EXPECT_EQ(st->den_rate, 160u);
    EXPECT_EQ(st->quality, 5);
    EXPECT_EQ(st->nb_channels, 3u);
    EXPECT_EQ(st->buffer_size, 160u);
    EXPECT_EQ(st->initialised, 1);
    EXPECT_EQ(st->started, 0);
    EXPECT_EQ(st->in_stride, 1);
    EXPECT_EQ(st->out_stride, 1);
    for (uint32_t c = 0; c < 3; ++c) {
        EXPECT_EQ(st->last_sample[c], 0) << c;
        EXPECT_EQ(st->samp_frac_num[c], 0u) << c;
        EXPECT_EQ(st->magic_samples[c], 0u) << c;
    }
    // Quality 5 up-sampling at 147:160: the interpolated table.
    EXPECT_EQ(st->filt_len, 80u);
    // A direct table would need a row per phase, 80 * 160 = 12800 words; the interpolated one
    // takes 80 * 16 + 8 = 1288, the 8 being the guard entries at its ends.
    EXPECT_EQ(st->oversample, 16u);
    EXPECT_EQ(st->cutoff, 0.94f);
    // The advance per output word is 147 / 160 input words, split into the whole part 0 and the
    // remainder 147, which is counted in units of 1/den_rate.
    EXPECT_EQ(st->int_advance, 0);
    EXPECT_EQ(st->frac_advance, 147);
    EXPECT_EQ(st->sinc_table_length, 80u * 16 + 8);
    // History and input share the buffer: filt_len - 1 = 79 words of history followed by
    // buffer_size = 160 words, 239 per channel.
    EXPECT_EQ(st->mem_alloc_size, 79u + 160);
    EXPECT_NE(st->mem, nullptr);
    EXPECT_NE(st->sinc_table, nullptr);
    EXPECT_EQ(velmo::installed_kernel_kind(st.get()), velmo::KernelKind::interpolate);
}

// One row has a single bad argument and is otherwise valid, so a refusal can be put down to that
// argument. num and den serve as rates in one call and as ratio terms in the other.
struct InvalidCreation {
    const char *why;
    uint32_t channels;
    uint32_t num;
    uint32_t den;
    int quality;
};

TEST(Creation, RejectsInvalidArguments) {
    const InvalidCreation cases[] = {
        {"quality -1", 1, 44100, 48000, -1},
        {"quality 11", 1, 44100, 48000, 11},
        {"quality INT_MIN", 1, 44100, 48000, INT_MIN},
        {"quality INT_MAX", 1, 44100, 48000, INT_MAX},
        {"no channels", 0, 44100, 48000, 5},
        {"zero input rate", 1, 0, 48000, 5},
        {"zero output rate", 1, 44100, 0, 5},
    };
    for (const auto &c : cases) {
        int err = -1;
        EXPECT_EQ(velmo_resampler_init(c.channels, c.num, c.den, c.quality, &err), nullptr)
            << c.why;
        EXPECT_EQ(err, RESAMPLER_ERR_INVALID_ARG) << c.why;
        err = -1;
        // The recorded rates are valid here, so in the rows with a zero it is the ratio term that
        // has to be refused.
        EXPECT_EQ(
            velmo_resampler_init_frac(c.channels, c.num, c.den, 44100, 48000, c.quality, &err),
            nullptr)
            << c.why;
        EXPECT_EQ(err, RESAMPLER_ERR_INVALID_ARG) << c.why;
        // The same refusal with no error pointer: the failing path must not write through null
        // either.
        EXPECT_EQ(velmo_resampler_init(c.channels, c.num, c.den, c.quality, nullptr), nullptr)
            << c.why;
    }
}

TEST(Creation, WithoutErrorPointerSucceeds) {
    Resampler st(velmo_resampler_init(1, 44100, 48000, 5, nullptr));
    EXPECT_TRUE(st);
}

// The rates are only recorded: 0 is fine for either when the ratio is given.
TEST(Creation, RatioWithZeroRates) {
    int err = -1;
    Resampler st(velmo_resampler_init_frac(1, 1, 2, 0, 0, 3, &err));
    ASSERT_TRUE(st);
    EXPECT_EQ(err, RESAMPLER_ERR_SUCCESS);
    const Rates r = read_rates(st.get());
    EXPECT_EQ(r.in_rate, 0u);
    EXPECT_EQ(r.out_rate, 0u);
    EXPECT_EQ(r.num, 1u);
    EXPECT_EQ(r.den, 2u);
}

struct ReductionCase {
    uint32_t num;
    uint32_t den;
    uint32_t reduced_num;
    uint32_t reduced_den;
};

// The ratio is reduced by its greatest common factor, as 0xFFFFFFFF = 65535 * 65537 shows by
// becoming 65537:1. The recorded rates 1 and 2 match none of the ratios, which proves that they
// are neither reduced nor derived from them.
TEST(Creation, StoresTheRatioInLowestTerms) {
    const ReductionCase cases[] = {
        {2, 4, 1, 2},
        {44100, 48000, 147, 160},
        {48000, 8000, 6, 1},
        {6, 4, 3, 2},
        {7, 7, 1, 1},
        {96000, 44100, 320, 147},
        {0xFFFFFFFFu, 65535, 65537, 1},
    };
    for (const auto &c : cases) {
        Resampler st(velmo_resampler_init_frac(1, c.num, c.den, 1, 2, 0, nullptr));
        ASSERT_TRUE(st) << c.num << ":" << c.den;
        const Rates r = read_rates(st.get());
        EXPECT_EQ(r.num, c.reduced_num) << c.num << ":" << c.den;
        EXPECT_EQ(r.den, c.reduced_den) << c.num << ":" << c.den;
        EXPECT_EQ(r.in_rate, 1u);
        EXPECT_EQ(r.out_rate, 2u);
    }
}

TEST(RateChange, ZeroTermChangesNothing) {
    Resampler st = make_resampler(2, 44100, 48000, 4);
    ASSERT_TRUE(st);
    // 159 is the largest fraction that denominator 160 allows. Both channels hold a nonzero
    // fraction, so a rescaling that ran before the zero was noticed would be likely to show.
    st->samp_frac_num[0] = 159;
    st->samp_frac_num[1] = 7;
    const int16_t *table = st->sinc_table;
    const uint32_t terms[][2] = {{0, 160}, {147, 0}, {0, 0}};
    for (const auto &t : terms) {
        EXPECT_EQ(velmo_resampler_set_rate_frac(st.get(), t[0], t[1], 1, 2),
                  RESAMPLER_ERR_INVALID_ARG);
        EXPECT_EQ(velmo_resampler_set_rate(st.get(), t[0], t[1]), RESAMPLER_ERR_INVALID_ARG);
    }
    const Rates r = read_rates(st.get());
    EXPECT_EQ(r.in_rate, 44100u);
    EXPECT_EQ(r.out_rate, 48000u);
    EXPECT_EQ(r.num, 147u);
    EXPECT_EQ(r.den, 160u);
    EXPECT_EQ(st->samp_frac_num[0], 159u);
    EXPECT_EQ(st->samp_frac_num[1], 7u);
    // The same pointer means that no other table was installed by the six refused calls.
    EXPECT_EQ(st->sinc_table, table);
    EXPECT_EQ(velmo::installed_kernel_kind(st.get()), velmo::KernelKind::interpolate);
}

// The no-change test compares with the stored, reduced ratio.  On an object
// not yet started a filter update clears the buffer, which shows whether one
// ran.
TEST(RateChange, RepeatRunsNoUpdateOnlyInLowestTerms) {
    // The object must stay unstarted throughout, since the cleared buffer is the only sign of an
    // update that this test looks at. The fraction 100 checks in addition that rescaling from 160
    // to 160 gives back the same value.
    Resampler st = make_resampler(1, 44100, 48000, 4);
    ASSERT_TRUE(st);
    st->samp_frac_num[0] = 100;

    fill_mem(st.get(), 0x1234);
    EXPECT_EQ(velmo_resampler_set_rate_frac(st.get(), 147, 160, 44100, 48000),
              RESAMPLER_ERR_SUCCESS);
    EXPECT_TRUE(mem_is(st.get(), 0x1234)) << "no update for the same ratio in lowest terms";

    // The same rates unreduced: identity rescaling and a filter update.
    EXPECT_EQ(velmo_resampler_set_rate(st.get(), 44100, 48000), RESAMPLER_ERR_SUCCESS);
    EXPECT_TRUE(mem_is(st.get(), 0));
    EXPECT_EQ(st->samp_frac_num[0], 100u);
    const Rates r = read_rates(st.get());
    EXPECT_EQ(r.num, 147u);
    EXPECT_EQ(r.den, 160u);

    // Different rates with the same reduced ratio are a change too.
    fill_mem(st.get(), 0x1234);
    // The ratio terms equal the stored ones here and just the rates differ, so the no-change test
    // has to compare all four values. Skipping on the ratio alone would leave the old rates on
    // record.
    EXPECT_EQ(velmo_resampler_set_rate_frac(st.get(), 147, 160, 441, 480), RESAMPLER_ERR_SUCCESS);
    EXPECT_TRUE(mem_is(st.get(), 0));
    EXPECT_EQ(read_rates(st.get()).in_rate, 441u);
}

struct RescaleCase {
    uint32_t old_num;
    uint32_t old_den;
    uint32_t new_num;
    uint32_t new_den;
    uint32_t position;
    uint32_t rescaled;
};

// The new fraction is floor(position * new_den / old_den). Rounding down keeps it below the new
// denominator even from the largest old fraction: 999999 * 3 / 1000000 gives 2, not 3. The row
// with 65535 * 65536 = 4294901760 comes just under 2^32 and must still succeed.
TEST(RateChange, RescalesPositionsToTheNewDenominator) {
    const RescaleCase cases[] = {
        {147, 160, 160, 147, 159, 146}, // floor(159 * 147 / 160)
        {147, 160, 160, 147, 0, 0},
        {147, 160, 160, 441, 100, 275}, // floor(100 * 441 / 160)
        {65536, 65537, 65535, 65536, 65535, 65534},
        {1, 3, 1, 1000000, 2, 666666},
        {3, 1000000, 1, 3, 999999, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.old_num << ":" << c.old_den << " -> " << c.new_num << ":" << c.new_den);
        Resampler st = make_resampler_frac(2, c.old_num, c.old_den, 0);
        ASSERT_TRUE(st);
        st->samp_frac_num[0] = c.position;
        st->samp_frac_num[1] = c.position;
        st->last_sample[1] = 17;
        EXPECT_EQ(
            velmo_resampler_set_rate_frac(st.get(), c.new_num, c.new_den, c.new_num, c.new_den),
            RESAMPLER_ERR_SUCCESS);
        EXPECT_EQ(st->samp_frac_num[0], c.rescaled);
        EXPECT_EQ(st->samp_frac_num[1], c.rescaled);
        EXPECT_EQ(st->last_sample[1], 17) << "whole positions are not rescaled";
    }
}

// A position of 65536 under denominator 65537 cannot be rescaled to 65536 in
// 32 bits: the change fails.  The new rates are stored all the same, and
// every channel's fraction is carried over to the new denominator, the
// failing one and those after it exactly beyond 32 bits.
TEST(RateChange, PositionOverflowCarriesEveryFractionOver) {
    Resampler st = make_resampler_frac(3, 65536, 65537, 0);
    ASSERT_TRUE(st);
    // Channel 0 fits: 65535 * 65536 / 65537 gives 65534. Channels 1 and 2 need 65536 * 65536 =
    // 2^32, one more than 32 bits hold, and become 65535. Channel 2 is there to show that the loop
    // does not stop at the first channel that fails.
    st->samp_frac_num[0] = 65535;
    st->samp_frac_num[1] = 65536;
    st->samp_frac_num[2] = 65536;
    const uint32_t filt_len = st->filt_len;
    EXPECT_EQ(velmo_resampler_set_rate_frac(st.get(), 65535, 65536, 44100, 48000),
              RESAMPLER_ERR_OVERFLOW);
    const Rates r = read_rates(st.get());
    EXPECT_EQ(r.in_rate, 44100u);
    EXPECT_EQ(r.out_rate, 48000u);
    EXPECT_EQ(r.num, 65535u);
    EXPECT_EQ(r.den, 65536u);
    EXPECT_EQ(st->samp_frac_num[0], 65534u);
    EXPECT_EQ(st->samp_frac_num[1], 65535u);
    EXPECT_EQ(st->samp_frac_num[2], 65535u);
    EXPECT_EQ(st->filt_len, filt_len);
}

struct OverflowCase {
    const char *why;
    uint32_t old_num;
    uint32_t old_den;
    uint32_t position;
    uint32_t new_num;
    uint32_t new_den;
};

// After the overflow no filter update has run (the length is the previous
// ratio's), and the object is silent at the new ratio's advance, in step with
// its input and without reading past its buffers, until a filter update
// succeeds: that keeps every fraction below den_rate (a stale one too) and
// brings a real kernel back.
TEST(RateChange, AfterPositionOverflowSilentInStepUntilTheNextUpdate) {
    // In the second case 999999 * 4999 is about 4.999e9, above 2^32, so the change overflows. The
    // new advance is 1 + 4001/4999, while the old fractional advance of 999999 would be far
    // outside the new denominator if it were left in place.
    const OverflowCase cases[] = {
        {"near 1:1", 65536, 65537, 65536, 65535, 65536},
        // The old fractional advance exceeds the new denominator.
        {"old advance above the new denominator", 999999, 1000000, 999999, 9000, 4999},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        Resampler st = make_resampler_frac(1, c.old_num, c.old_den, 0);
        ASSERT_TRUE(st);
        const uint32_t filt_len = st->filt_len;
        st->samp_frac_num[0] = c.position;
        ASSERT_EQ(
            velmo_resampler_set_rate_frac(st.get(), c.new_num, c.new_den, c.new_num, c.new_den),
            RESAMPLER_ERR_OVERFLOW);
        EXPECT_EQ(st->int_advance, static_cast<int>(c.new_num / c.new_den));
        EXPECT_EQ(st->frac_advance, static_cast<int>(c.new_num % c.new_den));
        EXPECT_LT(st->samp_frac_num[0], c.new_den);
        EXPECT_EQ(st->filt_len, filt_len);
        EXPECT_EQ(st->resampler_ptr, velmo::resampler_basic_zero);

        const std::vector<int16_t> input = velmo_test::noise(1000, 21);
        // One word more than the 3000 offered to the call: the last keeps 0x5555 unless something
        // writes past the space given.
        std::vector<int16_t> out(3001, 0x5555);
        uint32_t written = 0;
        for (int call = 0; call < 3; ++call) {
            // Both counts are read and then overwritten by the call, so they are set afresh on
            // each pass. Space for 3000 words is more than either ratio makes of 1000, so the
            // input is what ends a call.
            uint32_t in_len = 1000;
            uint32_t out_len = 3000;
            EXPECT_EQ(velmo_resampler_process_int(st.get(), 0, input.data(), &in_len, out.data(),
                                                  &out_len),
                      RESAMPLER_ERR_ALLOC_FAILED);
            // The call reports an error yet takes all of its input and writes zeros for it, so a
            // caller that goes on feeding the object keeps its timing.
            EXPECT_EQ(in_len, 1000u);
            EXPECT_LE(out_len, 3000u);
            for (uint32_t i = 0; i < out_len; ++i) ASSERT_EQ(out[i], 0) << i;
            EXPECT_EQ(out[3000], 0x5555);
            written += out_len;
        }
        // As many words as the new ratio makes of the input taken.
        EXPECT_NEAR(written, 3000.0 * c.new_den / c.new_num, 1.0);

        st->samp_frac_num[0] = 0xFFFFFFF0u; // as stale as it gets
        // The object was created at quality 0, so level 1 is a real change and runs a filter
        // update; asking for the current level would be no change and leave the zero kernel in
        // place. The stale fraction is brought down to den_rate - 1, the largest valid one.
        ASSERT_EQ(velmo_resampler_set_quality(st.get(), 1), RESAMPLER_ERR_SUCCESS);
        EXPECT_EQ(st->samp_frac_num[0], c.new_den - 1);
        EXPECT_NE(st->resampler_ptr, velmo::resampler_basic_zero);
        EXPECT_EQ(st->frac_advance, static_cast<int>(c.new_num % c.new_den));
        velmo_resampler_reset_mem(st.get());
        uint32_t in_len = 1000;
        uint32_t out_len = 3000;
        EXPECT_EQ(
            velmo_resampler_process_int(st.get(), 0, input.data(), &in_len, out.data(), &out_len),
            RESAMPLER_ERR_SUCCESS);
        EXPECT_EQ(in_len, 1000u);
        int nonzero = 0;
        // Noise through a real filter may round to 0 now and then, so the test asks for more than
        // half the words to be nonzero, which the zero kernel cannot deliver.
        for (uint32_t i = 0; i < out_len; ++i) nonzero += out[i] != 0;
        EXPECT_GT(nonzero, static_cast<int>(out_len) / 2);
    }
}

struct HugeRatioCase {
    uint32_t num;
    uint32_t den;
    int code;
};

// A whole part of 2^31 or more cannot be an advance: a live object refuses
// it untouched.  Just below, the ratio is stored and its filter fails.
TEST(RateChange, WholePartOf2To31OrMoreIsRefusedOnALiveObject) {
    // int_advance is an int, so 2^31 - 1 is the largest whole part it can hold. 0xFFFFFFFF:2 sits
    // exactly there, with remainder 1, and being odd over even it is already in lowest terms and
    // is stored as given.
    const HugeRatioCase cases[] = {
        {0x80000000u, 1, RESAMPLER_ERR_INVALID_ARG},
        {0xFFFFFFFFu, 1, RESAMPLER_ERR_INVALID_ARG},
        {0xFFFFFFFFu, 2, RESAMPLER_ERR_ALLOC_FAILED}, // whole part 2^31 - 1
        {0x7FFFFFFFu, 1, RESAMPLER_ERR_ALLOC_FAILED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.num << ":" << c.den);
        Resampler st = make_resampler(1, 44100, 48000, 0);
        ASSERT_TRUE(st);
        st->samp_frac_num[0] = 100;
        EXPECT_EQ(velmo_resampler_set_rate_frac(st.get(), c.num, c.den, 1, 1), c.code);
        const Rates r = read_rates(st.get());
        // INVALID_ARG means that nothing was touched: ratio, rates, fraction and kernel are the
        // old ones. ALLOC_FAILED means that the new ratio is already stored and the object has
        // gone silent.
        if (c.code == RESAMPLER_ERR_INVALID_ARG) {
            EXPECT_EQ(r.num, 147u);
            EXPECT_EQ(r.den, 160u);
            EXPECT_EQ(r.in_rate, 44100u);
            EXPECT_EQ(st->samp_frac_num[0], 100u);
            EXPECT_EQ(velmo::installed_kernel_kind(st.get()), velmo::KernelKind::interpolate);
            EXPECT_EQ(st->int_advance, 0);
        } else {
            EXPECT_EQ(r.num, c.num);
            EXPECT_EQ(r.den, c.den);
            EXPECT_EQ(st->resampler_ptr, velmo::resampler_basic_zero);
        }
        // Holds on both paths: a refused change runs no update, and a failed one keeps the
        // previous filter length.
        EXPECT_EQ(st->filt_len, 8u);
    }
}

// The same ratio 2^31:1 that a live object refuses as INVALID_ARG is reported as ALLOC_FAILED at
// creation, and the caller gets no object. The two codes differ on purpose in these tests, so
// moving the check into shared code would change one of them.
TEST(RateChange, WholePartOf2To31AtCreationFailsInTheFilterUpdate) {
    int err = -1;
    EXPECT_EQ(velmo_resampler_init_frac(1, 0x80000000u, 1, 1, 1, 0, &err), nullptr);
    EXPECT_EQ(err, RESAMPLER_ERR_ALLOC_FAILED);
    err = -1;
    EXPECT_EQ(velmo_resampler_init(1, 0xFFFFFFFFu, 1, 4, &err), nullptr);
    EXPECT_EQ(err, RESAMPLER_ERR_ALLOC_FAILED);
}

TEST(QualityChange, RejectsLevelsOutsideZeroToTen) {
    Resampler st = make_resampler(1, 44100, 48000, 4);
    ASSERT_TRUE(st);
    for (int q : {-1, 11, INT_MIN, INT_MAX}) {
        EXPECT_EQ(velmo_resampler_set_quality(st.get(), q), RESAMPLER_ERR_INVALID_ARG) << q;
        EXPECT_EQ(st->quality, 4);
    }
    EXPECT_EQ(st->filt_len, 64u);
}

// The current level is no change: the table is not rebuilt.  Another level
// rebuilds it.
TEST(QualityChange, SameLevelDoesNotRebuild) {
    Resampler st = make_resampler(1, 44100, 48000, 4);
    ASSERT_TRUE(st);
    // At quality 4 the table has 64 * 8 + 8 = 520 entries, so 260 is its middle, where the filter
    // peaks. The mark -1 cannot be mistaken for that value.
    const int16_t centre = st->sinc_table[260];
    st->sinc_table[260] = -1;
    fill_mem(st.get(), 77);
    EXPECT_EQ(velmo_resampler_set_quality(st.get(), 4), RESAMPLER_ERR_SUCCESS);
    EXPECT_EQ(st->sinc_table[260], -1);
    EXPECT_TRUE(mem_is(st.get(), 77));

    // A real change builds the table (with reuse, a change back would
    // reinstall the one kept, mark and all).
    velmo::set_filter_reuse(st.get(), false);
    // The detour through level 0 is needed because setting level 4 while at level 4 does nothing.
    // On the way back the table is computed again, and the middle entry returns to the value saved
    // before it was marked.
    EXPECT_EQ(velmo_resampler_set_quality(st.get(), 0), RESAMPLER_ERR_SUCCESS);
    EXPECT_EQ(st->filt_len, 8u);
    EXPECT_EQ(velmo_resampler_set_quality(st.get(), 4), RESAMPLER_ERR_SUCCESS);
    EXPECT_EQ(st->sinc_table[260], centre);
    int q = -1;
    velmo_resampler_get_quality(st.get(), &q);
    EXPECT_EQ(q, 4);
}

// A null object is refused rather than dereferenced.
TEST(NullObject, ChangesAreInvalidAndDestroyIsHarmless) {
    EXPECT_EQ(velmo_resampler_set_rate(nullptr, 44100, 48000), RESAMPLER_ERR_INVALID_ARG);
    EXPECT_EQ(velmo_resampler_set_rate_frac(nullptr, 147, 160, 44100, 48000),
              RESAMPLER_ERR_INVALID_ARG);
    EXPECT_EQ(velmo_resampler_set_quality(nullptr, 5), RESAMPLER_ERR_INVALID_ARG);
    // There is no result to compare: the test passes if the call returns.
    velmo_resampler_destroy(nullptr);
}

struct ErrorText {
    int code;
    const char *text;
};

// RESAMPLER_ERR_OVERFLOW is a code that velmo_resampler_set_rate_frac does return, yet it shares
// the unknown text, as do MAX_ERROR and values outside the list on either side.
TEST(Strerror, FixedTexts) {
    const char *unknown = "Unknown error. Bad error code or strange version mismatch.";
    const ErrorText cases[] = {
        {RESAMPLER_ERR_SUCCESS, "Success."},
        {RESAMPLER_ERR_ALLOC_FAILED, "Memory allocation failed."},
        {RESAMPLER_ERR_BAD_STATE, "Bad resampler state."},
        {RESAMPLER_ERR_INVALID_ARG, "Invalid argument."},
        {RESAMPLER_ERR_PTR_OVERLAP, "Input and output buffers overlap."},
        {RESAMPLER_ERR_OVERFLOW, unknown},
        {RESAMPLER_ERR_MAX_ERROR, unknown},
        {7, unknown},
        {-1, unknown},
        {INT_MIN, unknown},
        {INT_MAX, unknown},
    };
    for (const auto &c : cases) {
        // Checked first and fatally, because building a std::string from a null pointer is
        // undefined.
        ASSERT_NE(velmo_resampler_strerror(c.code), nullptr) << c.code;
        EXPECT_EQ(std::string(velmo_resampler_strerror(c.code)), c.text) << c.code;
    }
}

// Callers compiled against the header carry these numbers, so a new code must not renumber the
// existing ones. MAX_ERROR is one past the last real code and is the one that moves when a code is
// added.
TEST(ErrorCodes, Values) {
    EXPECT_EQ(RESAMPLER_ERR_SUCCESS, 0);
    EXPECT_EQ(RESAMPLER_ERR_ALLOC_FAILED, 1);
    EXPECT_EQ(RESAMPLER_ERR_BAD_STATE, 2);
    EXPECT_EQ(RESAMPLER_ERR_INVALID_ARG, 3);
    EXPECT_EQ(RESAMPLER_ERR_PTR_OVERLAP, 4);
    EXPECT_EQ(RESAMPLER_ERR_OVERFLOW, 5);
    EXPECT_EQ(RESAMPLER_ERR_MAX_ERROR, 6);
}

} // namespace
