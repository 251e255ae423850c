// The stream controls: settings read back, strides, the filter delay, skipping
// the leading delay and clearing a stream; and what an object does after a
// ratio change that could not rescale its positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernels/kernels.h"
#include "resampler_state.h"
#include "stream_test_helpers.h"
#include "test_support.h"

namespace {

using velmo_test::make_resampler_frac;
using velmo_test::Resampler;

struct Settings {
    uint32_t in_rate, out_rate, num, den;
    int quality;
    bool operator==(const Settings &o) const {
        return in_rate == o.in_rate && out_rate == o.out_rate && num == o.num && den == o.den &&
               quality == o.quality;
    }
};

std::ostream &operator<<(std::ostream &os, const Settings &s) {
    return os << "{rates " << s.in_rate << "/" << s.out_rate << ", ratio " << s.num << "/" << s.den
              << ", quality " << s.quality << "}";
}

Settings settings(VelmoResamplerState *st) {
    Settings s{~0u, ~0u, ~0u, ~0u, -7};
    velmo_resampler_get_rate(st, &s.in_rate, &s.out_rate);
    velmo_resampler_get_ratio(st, &s.num, &s.den);
    velmo_resampler_get_quality(st, &s.quality);
    return s;
}

std::pair<uint32_t, uint32_t> strides(VelmoResamplerState *st) {
    uint32_t in = 12345, out = 12345;
    velmo_resampler_get_input_stride(st, &in);
    velmo_resampler_get_output_stride(st, &out);
    return {in, out};
}

struct Output {
    int result;
    uint32_t in_len;
    std::vector<int16_t> words;
};

Output process(VelmoResamplerState *st, uint32_t channel, const std::vector<int16_t> &in,
               uint32_t out_room) {
    std::vector<int16_t> out(out_room);
    uint32_t in_len = static_cast<uint32_t>(in.size()), out_len = out_room;
    const int result =
        velmo_resampler_process_int(st, channel, in.data(), &in_len, out.data(), &out_len);
    out.resize(out_len);
    return {result, in_len, out};
}

// ---------------------------------------------------------------------------

struct ReadBackCase {
    const char *name;
    bool from_rates; // velmo_resampler_init, else velmo_resampler_init_frac
    uint32_t num, den, in_rate, out_rate;
    int quality;
    Settings expected;
};

class SettingsReadBack : public ::testing::TestWithParam<ReadBackCase> {};

TEST_P(SettingsReadBack, AfterCreation) {
    const ReadBackCase &c = GetParam();
    int err = -1;
    Resampler st(c.from_rates ? velmo_resampler_init(1, c.num, c.den, c.quality, &err)
                              : velmo_resampler_init_frac(1, c.num, c.den, c.in_rate, c.out_rate,
                                                          c.quality, &err));
    ASSERT_TRUE(st);
    EXPECT_EQ(settings(st.get()), c.expected);
}

const ReadBackCase kReadBackCases[] = {
    {"FromRates", true, 44100, 48000, 0, 0, 5, {44100, 48000, 147, 160, 5}},
    {"FromAnUnreducedRatioWithZeroRates", false, 2, 4, 0, 0, 3, {0, 0, 1, 2, 3}},
    {"FromARatioWithOtherRates", false, 6, 4, 96000, 64000, 10, {96000, 64000, 3, 2, 10}},
};

INSTANTIATE_TEST_SUITE_P(Objects, SettingsReadBack, ::testing::ValuesIn(kReadBackCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SettingsReadBack, FollowChanges) {
    Resampler st = make_resampler_frac(1, 147, 160, 5);
    ASSERT_TRUE(st);
    ASSERT_EQ(velmo_resampler_set_rate_frac(st.get(), 6, 4, 96000, 64000), RESAMPLER_ERR_SUCCESS);
    EXPECT_EQ(settings(st.get()), (Settings{96000, 64000, 3, 2, 5}));
    ASSERT_EQ(velmo_resampler_set_quality(st.get(), 7), RESAMPLER_ERR_SUCCESS);
    EXPECT_EQ(settings(st.get()), (Settings{96000, 64000, 3, 2, 7}));
    ASSERT_EQ(velmo_resampler_set_rate(st.get(), 8000, 8000), RESAMPLER_ERR_SUCCESS);
    EXPECT_EQ(settings(st.get()), (Settings{8000, 8000, 1, 1, 7}));
}

// ---------------------------------------------------------------------------
// Strides are stored as given, every value accepted; the two are separate.

class StrideValues : public ::testing::TestWithParam<uint32_t> {};

TEST_P(StrideValues, ReadBackUnchanged) {
    const uint32_t value = GetParam();
    Resampler st = make_resampler_frac(2, 147, 160, 4);
    ASSERT_TRUE(st);
    EXPECT_EQ(strides(st.get()), std::make_pair(1u, 1u));
    velmo_resampler_set_input_stride(st.get(), value);
    EXPECT_EQ(strides(st.get()), std::make_pair(value, 1u));
    velmo_resampler_set_output_stride(st.get(), value);
    EXPECT_EQ(strides(st.get()), std::make_pair(value, value));
    velmo_resampler_set_input_stride(st.get(), 9);
    EXPECT_EQ(strides(st.get()), std::make_pair(9u, value));
}

INSTANTIATE_TEST_SUITE_P(Values, StrideValues,
                         ::testing::Values(0u, 1u, 3u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu));

// ---------------------------------------------------------------------------
// The filter delay: half the filter in input samples, and that converted to
// output samples in unsigned 32-bit steps, rounded half up.

struct LatencyCase {
    const char *name;
    uint32_t num, den;
    int quality;
    uint32_t filt_len;
    int input_latency, output_latency;
};

class Latency : public ::testing::TestWithParam<LatencyCase> {};

TEST_P(Latency, InInputAndOutputSamples) {
    const LatencyCase &c = GetParam();
    Resampler st = make_resampler_frac(1, c.num, c.den, c.quality);
    ASSERT_TRUE(st);
    ASSERT_EQ(st->filt_len, c.filt_len);
    EXPECT_EQ(velmo_resampler_get_input_latency(st.get()), c.input_latency);
    EXPECT_EQ(velmo_resampler_get_output_latency(st.get()), c.output_latency);
}

const LatencyCase kLatencyCases[] = {
    {"EqualRates", 1, 1, 4, 64, 32, 32},
    // (32 * 160 + 73) / 147
    {"Upsampling147To160", 147, 160, 4, 64, 32, 35},
    // (32 * 1 + 1) / 2
    {"Downsampling2To1", 2, 1, 2, 64, 32, 16},
    {"Upsampling1To2", 1, 2, 4, 64, 32, 64},
    // 256 * 6 taps: (768 + 3) / 6
    {"Downsampling6To1", 6, 1, 10, 1536, 768, 128},
    // 4 * (2^31 + 1) wraps to 4.
    {"ProductWraps", 1, 0x80000001u, 0, 8, 4, 4},
    // 4 * 4000000003 wraps to 3115098124; adding 2000000000 wraps to
    // 820130828, below the divisor.  Without the wraps it would be 4.
    {"ProductAndSumWrap", 4000000001u, 4000000003u, 0, 8, 4, 0},
    // 4 * (2^31 - 1) = 2^33 - 4 wraps to 2^32 - 4, which reads as -4.
    {"QuotientAboveIntMax", 1, 0x7FFFFFFFu, 0, 8, 4, -4},
};

INSTANTIATE_TEST_SUITE_P(Filters, Latency, ::testing::ValuesIn(kLatencyCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Latency, FollowsTheCurrentFilter) {
    Resampler st = make_resampler_frac(1, 147, 160, 4);
    ASSERT_TRUE(st);
    ASSERT_EQ(velmo_resampler_set_quality(st.get(), 10), RESAMPLER_ERR_SUCCESS);
    EXPECT_EQ(velmo_resampler_get_input_latency(st.get()), 128);
    EXPECT_EQ(velmo_resampler_get_output_latency(st.get()), (128 * 160 + 73) / 147);
}

// ---------------------------------------------------------------------------
// Skipping the filter delay sets every channel's position to half the filter
// and nothing else.  At 4:3 quality 10 is 344 taps; quality 9 is 256 and 3 is
// 64.  The channels are fed different amounts first, so that their fractions
// differ, and then cut to the shorter filter, so that leftover waits.

struct SkipStateCase {
    const char *name;
    int quality;
    uint32_t filt_len;
    uint32_t leftover;
    int32_t position;
};

class SkipZeros : public ::testing::TestWithParam<SkipStateCase> {};

TEST_P(SkipZeros, SetsEveryPositionToHalfTheFilter) {
    const SkipStateCase &c = GetParam();
    Resampler st = make_resampler_frac(3, 4, 3, 10);
    ASSERT_TRUE(st);
    const uint32_t fed[3] = {101, 102, 100}; // 76, 77 and 75 outputs
    for (uint32_t ch = 0; ch < 3; ++ch)
        ASSERT_EQ(process(st.get(), ch, velmo_test::noise(fed[ch], 139 + ch), 200).in_len, fed[ch]);
    ASSERT_EQ(velmo_resampler_set_quality(st.get(), c.quality), RESAMPLER_ERR_SUCCESS);
    ASSERT_EQ(st->filt_len, c.filt_len);
    const std::vector<uint32_t> fractions(st->samp_frac_num, st->samp_frac_num + 3);
    const std::vector<uint32_t> leftovers(st->magic_samples, st->magic_samples + 3);
    ASSERT_EQ(fractions, (std::vector<uint32_t>{1, 2, 0}));
    ASSERT_EQ(leftovers, std::vector<uint32_t>(3, c.leftover));
    const std::vector<int16_t> buffer(st->mem, st->mem + 3 * st->mem_alloc_size);

    EXPECT_EQ(velmo_resampler_skip_zeros(st.get()), RESAMPLER_ERR_SUCCESS);
    EXPECT_EQ(std::vector<int32_t>(st->last_sample, st->last_sample + 3),
              std::vector<int32_t>(3, c.position));
    EXPECT_EQ(std::vector<uint32_t>(st->samp_frac_num, st->samp_frac_num + 3), fractions);
    EXPECT_EQ(std::vector<uint32_t>(st->magic_samples, st->magic_samples + 3), leftovers);
    EXPECT_EQ(std::vector<int16_t>(st->mem, st->mem + 3 * st->mem_alloc_size), buffer);
}

const SkipStateCase kSkipStateCases[] = {
    {"Filter256", 9, 256, (344 - 256) / 2, 128},
    {"Filter64", 3, 64, (344 - 64) / 2, 32},
};

INSTANTIATE_TEST_SUITE_P(Filters, SkipZeros, ::testing::ValuesIn(kSkipStateCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Where the ratio puts an output exactly at half the filter, skipping the
// delay drops exactly the outputs before it, which are the output latency:
// the rest of the stream is unchanged.

struct SkipOutputCase {
    const char *name;
    uint32_t num, den;
    int quality;
    uint32_t skipped;
};

class SkipZerosOutput : public ::testing::TestWithParam<SkipOutputCase> {};

TEST_P(SkipZerosOutput, DropsTheOutputsBeforeHalfTheFilter) {
    const SkipOutputCase &c = GetParam();
    Resampler plain = make_resampler_frac(1, c.num, c.den, c.quality);
    Resampler skipping = make_resampler_frac(1, c.num, c.den, c.quality);
    ASSERT_TRUE(plain && skipping);
    ASSERT_EQ(velmo_resampler_get_output_latency(skipping.get()), static_cast<int>(c.skipped));
    EXPECT_EQ(velmo_resampler_skip_zeros(skipping.get()), RESAMPLER_ERR_SUCCESS);

    const std::vector<int16_t> in = velmo_test::noise(600, 149, 0.5);
    const Output p = process(plain.get(), 0, in, 2000);
    const Output s = process(skipping.get(), 0, in, 2000);
    EXPECT_EQ(p.in_len, 600u);
    EXPECT_EQ(s.in_len, 600u);
    ASSERT_EQ(s.words.size() + c.skipped, p.words.size());
    EXPECT_EQ(s.words, std::vector<int16_t>(p.words.begin() + c.skipped, p.words.end()));
}

const SkipOutputCase kSkipOutputCases[] = {
    {"EqualRates", 1, 1, 4, 32},
    {"Upsampling1To2", 1, 2, 4, 64},
    {"Downsampling2To1", 2, 1, 2, 16},
};

INSTANTIATE_TEST_SUITE_P(Ratios, SkipZerosOutput, ::testing::ValuesIn(kSkipOutputCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Clearing a stream.  The object: two channels at 160:147 (quality 5 is 88
// taps, 4 is 72, 2 is 40), fed different amounts, then cut to quality 4 so
// that 8 leftover words wait on each channel.

void processed_stereo(Resampler &st) {
    st = make_resampler_frac(2, 160, 147, 5);
    ASSERT_TRUE(st);
    const uint32_t fed[2] = {501, 332}; // channel 1 ends a word past its input
    for (uint32_t ch = 0; ch < 2; ++ch)
        ASSERT_EQ(process(st.get(), ch, velmo_test::noise(fed[ch], 151 + ch), 1000).in_len,
                  fed[ch]);
    ASSERT_EQ(velmo_resampler_set_quality(st.get(), 4), RESAMPLER_ERR_SUCCESS);
    ASSERT_EQ(st->filt_len, 72u);
    ASSERT_EQ(st->magic_samples[0], 8u);
    ASSERT_EQ(st->magic_samples[1], 8u);
    ASSERT_TRUE(st->samp_frac_num[0] != 0 || st->samp_frac_num[1] != 0);
    ASSERT_TRUE(st->last_sample[0] != 0 || st->last_sample[1] != 0);
}

TEST(ResetMem, ClearsPositionsLeftoverAndHistories) {
    Resampler st;
    ASSERT_NO_FATAL_FAILURE(processed_stereo(st));
    velmo_resampler_set_input_stride(st.get(), 7);
    velmo_resampler_set_output_stride(st.get(), 9);
    const Settings before = settings(st.get());
    const uint32_t alloc = st->mem_alloc_size;
    // The words behind the history are neither cleared nor read again.
    const std::vector<int16_t> behind(st->mem + 71, st->mem + alloc);

    EXPECT_EQ(velmo_resampler_reset_mem(st.get()), RESAMPLER_ERR_SUCCESS);
    for (uint32_t ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(st->last_sample[ch], 0);
        EXPECT_EQ(st->samp_frac_num[ch], 0u);
        EXPECT_EQ(st->magic_samples[ch], 0u);
        EXPECT_EQ(velmo_test::history_words(st.get(), ch), std::vector<int16_t>(71, 0));
    }
    EXPECT_EQ(std::vector<int16_t>(st->mem + 71, st->mem + alloc), behind);
    EXPECT_EQ(settings(st.get()), before);
    EXPECT_EQ(strides(st.get()), std::make_pair(7u, 9u));
    EXPECT_EQ(st->filt_len, 72u);
    EXPECT_EQ(st->mem_alloc_size, alloc);
    EXPECT_EQ(st->started, 1);
}

TEST(ResetMem, NextCallEqualsAFreshObjectsFirstCall) {
    Resampler st;
    ASSERT_NO_FATAL_FAILURE(processed_stereo(st));
    Resampler fresh = make_resampler_frac(2, 160, 147, 4);
    ASSERT_TRUE(fresh);
    // The fresh object's region is smaller (its largest filter is 72 taps,
    // not 88); the passes differ, the output must not.
    ASSERT_NE(fresh->mem_alloc_size, st->mem_alloc_size);
    EXPECT_EQ(velmo_resampler_reset_mem(st.get()), RESAMPLER_ERR_SUCCESS);
    for (uint32_t ch = 0; ch < 2; ++ch) {
        const std::vector<int16_t> in = velmo_test::noise(400, 157 + ch, 0.5);
        const Output after_reset = process(st.get(), ch, in, 500);
        const Output first = process(fresh.get(), ch, in, 500);
        EXPECT_EQ(after_reset.result, first.result) << "channel " << ch;
        EXPECT_EQ(after_reset.in_len, first.in_len) << "channel " << ch;
        EXPECT_EQ(after_reset.words, first.words) << "channel " << ch;
    }
}

// Still started: a later length change re-aligns the (zero) histories.  On an
// object that never ran, the same change would clear the buffer and leave no
// leftover.
TEST(ResetMem, LeavesTheObjectStarted) {
    Resampler st;
    ASSERT_NO_FATAL_FAILURE(processed_stereo(st));
    EXPECT_EQ(velmo_resampler_reset_mem(st.get()), RESAMPLER_ERR_SUCCESS);
    ASSERT_EQ(velmo_resampler_set_quality(st.get(), 2), RESAMPLER_ERR_SUCCESS);
    ASSERT_EQ(st->filt_len, 40u);
    for (uint32_t ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(st->magic_samples[ch], (72u - 40u) / 2) << "channel " << ch;
        EXPECT_EQ(st->last_sample[ch], 0) << "channel " << ch;
        EXPECT_EQ(velmo_test::region_words(st.get(), ch, 39 + 16), std::vector<int16_t>(55, 0));
    }

    Resampler idle = make_resampler_frac(2, 160, 147, 4);
    ASSERT_TRUE(idle);
    ASSERT_EQ(velmo_resampler_set_quality(idle.get(), 2), RESAMPLER_ERR_SUCCESS);
    EXPECT_EQ(idle->magic_samples[0], 0u);
}

// ---------------------------------------------------------------------------
// A ratio change that cannot rescale a position.  Channel 1's fraction times
// the new denominator does not fit in 32 bits, so the change fails there;
// the object still carries every fraction over exactly (beyond 32 bits) and
// goes on silently at the new ratio.
//  - At 65536:65537 each output moves the fraction back by one: two outputs
//    leave 65535, one leaves 65536.  65535 rescales to
//    floor(65535 * 65536 / 65537) = 65534; 65536 * 65536 overflows 32 bits,
//    and floor(65536 * 65536 / 65537) = 65535.
//  - At 2000000001:4000000003 one output leaves 2000000001, far above the new
//    denominator 3 (a kernel that indexed its table with it would read far
//    outside it); floor(2000000001 * 3 / 4000000003) = 1.

struct OverflowScenario {
    const char *name;
    uint32_t num, den;
    uint32_t outputs[2];   // written on each channel before the change
    uint32_t fractions[2]; // what they leave
    uint32_t new_num, new_den;
    uint32_t rescaled[2]; // the fractions after the failed change
};

const OverflowScenario kOverflowScenarios[] = {
    {"NeighbouringDenominators",
     65536,
     65537,
     {2, 1},
     {65535, 65536},
     65535,
     65536,
     {65534, 65535}},
    {"FractionFarAboveTheNewDenominator",
     2000000001,
     4000000003u,
     {0, 1},
     {0, 2000000001},
     2,
     3,
     {0, 1}},
};

void overflowed(Resampler &st, const OverflowScenario &s) {
    st = make_resampler_frac(2, s.num, s.den, 0);
    ASSERT_TRUE(st);
    const std::vector<int16_t> in = velmo_test::noise(10, 163, 0.5);
    for (uint32_t ch = 0; ch < 2; ++ch) {
        ASSERT_EQ(process(st.get(), ch, in, s.outputs[ch]).words.size(), s.outputs[ch]);
        ASSERT_EQ(st->samp_frac_num[ch], s.fractions[ch]);
    }
    ASSERT_EQ(velmo_resampler_set_rate_frac(st.get(), s.new_num, s.new_den, 44100, 44101),
              RESAMPLER_ERR_OVERFLOW);
}

class RatioOverflow : public ::testing::TestWithParam<OverflowScenario> {};

TEST_P(RatioOverflow, LeavesTheNewRatioReadableAndThePositionsCarriedOver) {
    const OverflowScenario &s = GetParam();
    Resampler st;
    ASSERT_NO_FATAL_FAILURE(overflowed(st, s));
    EXPECT_EQ(settings(st.get()), (Settings{44100, 44101, s.new_num, s.new_den, 0}));
    EXPECT_EQ(st->samp_frac_num[0], s.rescaled[0]);
    EXPECT_EQ(st->samp_frac_num[1], s.rescaled[1]);
    // A ratio change never moves whole positions; no filter was built.
    EXPECT_EQ(st->last_sample[0], 0);
    EXPECT_EQ(st->last_sample[1], 0);
    EXPECT_EQ(st->filt_len, 8u);
}

// Until a filter update succeeds every entry produces silence and reports
// RESAMPLER_ERR_ALLOC_FAILED, within the counts it was given (no hang, and
// under the sanitizers no access outside any buffer).
TEST_P(RatioOverflow, ProcessingIsSilentUntilAFilterUpdateSucceeds) {
    Resampler st;
    ASSERT_NO_FATAL_FAILURE(overflowed(st, GetParam()));
    const std::vector<int16_t> in = velmo_test::noise(2 * 300, 167, 0.5);
    const std::vector<float> fin(in.begin(), in.end());
    for (int round = 0; round < 5; ++round) {
        for (uint32_t ch = 0; ch < 2; ++ch) {
            const Output out =
                process(st.get(), ch, std::vector<int16_t>(in.begin(), in.begin() + 300), 400);
            EXPECT_EQ(out.result, RESAMPLER_ERR_ALLOC_FAILED);
            EXPECT_LE(out.in_len, 300u);
            EXPECT_EQ(out.words, std::vector<int16_t>(out.words.size(), 0));

            std::vector<float> fout(1500, 0.25f);
            uint32_t in_len = 300, out_len = 1500;
            EXPECT_EQ(velmo_resampler_process_float(st.get(), ch, fin.data(), &in_len, fout.data(),
                                                    &out_len),
                      RESAMPLER_ERR_ALLOC_FAILED);
            EXPECT_LE(in_len, 300u);
            ASSERT_LE(out_len, 1500u);
            EXPECT_EQ(std::count(fout.begin(), fout.begin() + out_len, 0.0f),
                      static_cast<std::ptrdiff_t>(out_len));
            EXPECT_EQ(std::count(fout.begin() + out_len, fout.end(), 0.25f),
                      static_cast<std::ptrdiff_t>(1500 - out_len));
        }
        std::vector<int16_t> out(2 * 400, 1);
        uint32_t in_len = 300, out_len = 400;
        EXPECT_EQ(velmo_resampler_process_interleaved_int(st.get(), in.data(), &in_len, out.data(),
                                                          &out_len),
                  RESAMPLER_ERR_ALLOC_FAILED);
        EXPECT_LE(in_len, 300u);
        ASSERT_LE(out_len, 400u);
        EXPECT_EQ(std::count(out.begin(), out.begin() + 2 * out_len, 0),
                  static_cast<std::ptrdiff_t>(2 * out_len));
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, RatioOverflow, ::testing::ValuesIn(kOverflowScenarios),
                         [](const auto &info) { return std::string(info.param.name); });

// A later successful filter update, by a quality change or a ratio change,
// keeps every fraction below the denominator and installs a real kernel.

struct RecoveryCase {
    const char *name;
    size_t scenario;
    bool by_ratio_change; // to 3:4; else to quality 2
    uint32_t fractions[2];
};

class RatioOverflowRecovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(RatioOverflowRecovery, RestoresRealOutput) {
    const RecoveryCase &c = GetParam();
    Resampler st;
    ASSERT_NO_FATAL_FAILURE(overflowed(st, kOverflowScenarios[c.scenario]));
    ASSERT_EQ(c.by_ratio_change ? velmo_resampler_set_rate_frac(st.get(), 3, 4, 0, 0)
                                : velmo_resampler_set_quality(st.get(), 2),
              RESAMPLER_ERR_SUCCESS);
    EXPECT_EQ(st->samp_frac_num[0], c.fractions[0]);
    EXPECT_EQ(st->samp_frac_num[1], c.fractions[1]);
    EXPECT_NE(st->resampler_ptr, velmo::resampler_basic_zero);
    for (uint32_t ch = 0; ch < 2; ++ch) {
        const Output out = process(st.get(), ch, velmo_test::noise(300, 173 + ch, 0.5), 600);
        EXPECT_EQ(out.result, RESAMPLER_ERR_SUCCESS);
        EXPECT_EQ(out.in_len, 300u);
        EXPECT_GT(
            std::count_if(out.words.begin(), out.words.end(), [](int16_t w) { return w != 0; }),
            100);
    }
}

const RecoveryCase kRecoveryCases[] = {
    // The same ratio: 65534 and 65535 stay.
    {"QualityChangeNeighbouring", 0, false, {65534, 65535}},
    // From the stored denominator 65536 to 4: floor(65534 * 4 / 65536) = 3,
    // and floor(65535 * 4 / 65536) = 3.
    {"RatioChangeNeighbouring", 0, true, {3, 3}},
    // Denominator 3: 1 stays.
    {"QualityChangeFarAbove", 1, false, {0, 1}},
    // From 3 to 4: floor(1 * 4 / 3) = 1.
    {"RatioChangeFarAbove", 1, true, {0, 1}},
};

INSTANTIATE_TEST_SUITE_P(Changes, RatioOverflowRecovery, ::testing::ValuesIn(kRecoveryCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

TEST(Controls, NullObjectAndNullOutputsAreIgnored) {
    uint32_t a = 7, b = 9;
    int q = 5;
    velmo_resampler_get_rate(nullptr, &a, &b);
    velmo_resampler_get_ratio(nullptr, &a, &b);
    velmo_resampler_get_quality(nullptr, &q);
    velmo_resampler_get_input_stride(nullptr, &a);
    velmo_resampler_get_output_stride(nullptr, &b);
    velmo_resampler_set_input_stride(nullptr, 3);
    velmo_resampler_set_output_stride(nullptr, 3);
    EXPECT_EQ(a, 7u);
    EXPECT_EQ(b, 9u);
    EXPECT_EQ(q, 5);
    EXPECT_EQ(velmo_resampler_get_input_latency(nullptr), 0);
    EXPECT_EQ(velmo_resampler_get_output_latency(nullptr), 0);
    EXPECT_EQ(velmo_resampler_skip_zeros(nullptr), RESAMPLER_ERR_INVALID_ARG);
    EXPECT_EQ(velmo_resampler_reset_mem(nullptr), RESAMPLER_ERR_INVALID_ARG);

    Resampler st = make_resampler_frac(1, 147, 160, 4);
    ASSERT_TRUE(st);
    velmo_resampler_get_rate(st.get(), nullptr, nullptr);
    velmo_resampler_get_ratio(st.get(), nullptr, nullptr);
    velmo_resampler_get_quality(st.get(), nullptr);
    velmo_resampler_get_input_stride(st.get(), nullptr);
    velmo_resampler_get_output_stride(st.get(), nullptr);
    EXPECT_EQ(settings(st.get()), (Settings{147, 160, 147, 160, 4}));
}

} // namespace
