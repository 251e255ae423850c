// Filter length changes on a running stream: the buffered samples are
// re-aligned so that the stream goes on with the filter centred on the same
// input position, and the leftover samples a shorter filter leaves are
// filtered before any new input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "resampler_state.h"
#include "stream_test_helpers.h"
#include "test_support.h"

namespace {

using velmo_test::after_zeros;
using velmo_test::make_resampler_frac;
using velmo_test::region_words;
using velmo_test::Resampler;
using velmo_test::Rng;

std::vector<int16_t> slice(const std::vector<int16_t> &v, size_t from, size_t to) {
    return std::vector<int16_t>(v.begin() + from, v.begin() + to);
}

// Gives every channel its own noise through the 16-bit entry with ample
// output room: the object is started and its histories hold signal.
void start_stream(VelmoResamplerState *st, uint32_t frames, uint64_t seed) {
    for (uint32_t c = 0; c < st->nb_channels; ++c) {
        const std::vector<int16_t> in = velmo_test::noise(frames, seed + c, 0.5);
        std::vector<int16_t> out(frames * 2 + 64);
        uint32_t in_len = frames, out_len = static_cast<uint32_t>(out.size());
        ASSERT_EQ(velmo_resampler_process_int(st, c, in.data(), &in_len, out.data(), &out_len),
                  RESAMPLER_ERR_SUCCESS);
        ASSERT_EQ(in_len, frames);
    }
    ASSERT_EQ(st->started, 1);
}

// ---------------------------------------------------------------------------
// The worked examples.

TEST(FilterLengthChange, ShrinkTo8ThenGrowStraightBackTo256) {
    Resampler st = make_resampler_frac(1, 1, 1, 10);
    ASSERT_TRUE(st);
    ASSERT_NO_FATAL_FAILURE(start_stream(st.get(), 500, 101));
    ASSERT_EQ(st->filt_len, 256u);
    ASSERT_EQ(st->magic_samples[0], 0u);
    const std::vector<int16_t> old = region_words(st.get(), 0, 255);
    const int32_t position = st->last_sample[0];

    // d = (256 - 8) / 2: the oldest 124 words go, the next 7 are the history
    // and the newest 124 wait as leftover.
    ASSERT_EQ(velmo_resampler_set_quality(st.get(), 0), RESAMPLER_ERR_SUCCESS);
    EXPECT_EQ(st->filt_len, 8u);
    EXPECT_EQ(st->magic_samples[0], 124u);
    EXPECT_EQ(region_words(st.get(), 0, 131), slice(old, 124, 255));
    EXPECT_EQ(st->last_sample[0], position);

    // 8 + 2 * 124 = 256: the leftover and the history come back behind 124
    // zeros, where the dropped words were, and nothing is left over.
    ASSERT_EQ(velmo_resampler_set_quality(st.get(), 10), RESAMPLER_ERR_SUCCESS);
    EXPECT_EQ(st->filt_len, 256u);
    EXPECT_EQ(st->magic_samples[0], 0u);
    EXPECT_EQ(region_words(st.get(), 0, 255), after_zeros(124, slice(old, 124, 255)));
    EXPECT_EQ(st->last_sample[0], position);
}

TEST(FilterLengthChange, Grow64To128WithoutLeftover) {
    Resampler st = make_resampler_frac(1, 1, 1, 4);
    ASSERT_TRUE(st);
    ASSERT_NO_FATAL_FAILURE(start_stream(st.get(), 300, 103));
    ASSERT_EQ(st->filt_len, 64u);
    const std::vector<int16_t> old = region_words(st.get(), 0, 63);
    const int32_t position = st->last_sample[0];

    ASSERT_EQ(velmo_resampler_set_quality(st.get(), 7), RESAMPLER_ERR_SUCCESS);
    EXPECT_EQ(st->filt_len, 128u);
    EXPECT_EQ(st->magic_samples[0], 0u);
    EXPECT_EQ(region_words(st.get(), 0, 127), after_zeros(64, old));
    EXPECT_EQ(st->last_sample[0], position + 32);
}

// The regions are further apart after `mem` grows: each channel's history
// moves from its old region start to its new one, and the two stay apart.
TEST(FilterLengthChange, GrowingAcrossABufferResizeKeepsTheChannelsApart) {
    Resampler st = make_resampler_frac(2, 1, 1, 4);
    ASSERT_TRUE(st);
    ASSERT_NO_FATAL_FAILURE(start_stream(st.get(), 300, 107));
    ASSERT_EQ(st->mem_alloc_size, 63u + 160u);
    const std::vector<int16_t> old[2] = {region_words(st.get(), 0, 63),
                                         region_words(st.get(), 1, 63)};
    ASSERT_NE(old[0], old[1]);
    const int32_t positions[2] = {st->last_sample[0], st->last_sample[1]};

    ASSERT_EQ(velmo_resampler_set_quality(st.get(), 10), RESAMPLER_ERR_SUCCESS);
    ASSERT_EQ(st->mem_alloc_size, 255u + 160u);
    for (uint32_t c = 0; c < 2; ++c) {
        EXPECT_EQ(region_words(st.get(), c, 255), after_zeros(192, old[c])) << "channel " << c;
        EXPECT_EQ(st->last_sample[c], positions[c] + 96) << "channel " << c;
        EXPECT_EQ(st->magic_samples[c], 0u) << "channel " << c;
    }
}

// A change that keeps the length moves nothing, leftover included.
TEST(FilterLengthChange, EqualLengthLeavesTheBufferAlone) {
    Resampler st = make_resampler_frac(2, 147, 160, 5);
    ASSERT_TRUE(st);
    ASSERT_NO_FATAL_FAILURE(start_stream(st.get(), 300, 109));
    ASSERT_EQ(velmo_resampler_set_quality(st.get(), 4), RESAMPLER_ERR_SUCCESS);
    ASSERT_EQ(st->magic_samples[0], 8u);
    const std::vector<int16_t> before[2] = {region_words(st.get(), 0, 63 + 8),
                                            region_words(st.get(), 1, 63 + 8)};
    const int32_t positions[2] = {st->last_sample[0], st->last_sample[1]};

    ASSERT_EQ(velmo_resampler_set_rate_frac(st.get(), 1, 2, 0, 0), RESAMPLER_ERR_SUCCESS);
    ASSERT_EQ(st->filt_len, 64u);
    for (uint32_t c = 0; c < 2; ++c) {
        EXPECT_EQ(region_words(st.get(), c, 63 + 8), before[c]);
        EXPECT_EQ(st->magic_samples[c], 8u);
        EXPECT_EQ(st->last_sample[c], positions[c]);
    }
}

// ---------------------------------------------------------------------------
// Several changes in a row before any leftover is drained, on two channels.
// Each step's expected region is written in terms of the history h that the
// channel held before the first change: runs of zeros and runs of h.

struct Piece {
    uint32_t zeros;
    uint32_t from, to; // then h[from .. to)
};

struct Step {
    int quality;
    uint32_t filt_len;
    uint32_t leftover;
    int32_t position_gain; // since the first change
    std::vector<Piece> region;
    // Outputs drained from every channel, with no new input, before the change.
    uint32_t drained_first = 0;
};

struct SequenceCase {
    const char *name;
    uint32_t num, den;
    int quality;
    uint32_t frames;        // fed before the first change
    int32_t start_position; // where that leaves the position
    std::vector<Step> steps;
};

class ChangesInARow : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(ChangesInARow, FoldTheLeftoverIn) {
    const SequenceCase &c = GetParam();
    Resampler st = make_resampler_frac(2, c.num, c.den, c.quality);
    ASSERT_TRUE(st);
    ASSERT_NO_FATAL_FAILURE(start_stream(st.get(), c.frames, 113));
    const std::vector<int16_t> h[2] = {velmo_test::history_words(st.get(), 0),
                                       velmo_test::history_words(st.get(), 1)};
    const int32_t positions[2] = {st->last_sample[0], st->last_sample[1]};
    ASSERT_EQ(positions[0], c.start_position);
    ASSERT_EQ(positions[1], c.start_position);
    ASSERT_EQ(st->magic_samples[0], 0u);

    for (const Step &step : c.steps) {
        for (uint32_t ch = 0; ch < 2 && step.drained_first != 0; ++ch) {
            std::vector<int16_t> out(step.drained_first);
            uint32_t in_len = 0, out_len = step.drained_first;
            ASSERT_EQ(
                velmo_resampler_process_int(st.get(), ch, nullptr, &in_len, out.data(), &out_len),
                RESAMPLER_ERR_SUCCESS);
            ASSERT_EQ(out_len, step.drained_first);
        }
        ASSERT_EQ(velmo_resampler_set_quality(st.get(), step.quality), RESAMPLER_ERR_SUCCESS);
        ASSERT_EQ(st->filt_len, step.filt_len) << "quality " << step.quality;
        for (uint32_t ch = 0; ch < 2; ++ch) {
            std::vector<int16_t> expected;
            for (const Piece &p : step.region) {
                expected.insert(expected.end(), p.zeros, 0);
                expected.insert(expected.end(), h[ch].begin() + p.from, h[ch].begin() + p.to);
            }
            // The table itself: history and leftover, nothing more.
            ASSERT_EQ(expected.size(), step.filt_len - 1 + step.leftover);
            EXPECT_EQ(st->magic_samples[ch], step.leftover)
                << "quality " << step.quality << " channel " << ch;
            EXPECT_EQ(region_words(st.get(), ch, expected.size()), expected)
                << "quality " << step.quality << " channel " << ch;
            EXPECT_EQ(st->last_sample[ch], positions[ch] + step.position_gain)
                << "quality " << step.quality << " channel " << ch;
        }
    }
}

const SequenceCase kSequenceCases[] = {
    // 256 -> 64: d = 96.  -> 32: d = 16, plus the 96 waiting.  -> 128: the
    // 112 leftover and the history move up behind 112 zeros (256 words in
    // all), then d = 64 come off the front.  -> 256: 128 + 2 * 64 = 256, the
    // 64 move up behind 64 zeros.
    {"ShrinkShrinkGrowGrow",
     1,
     1,
     10,
     400,
     0,
     {{4, 64, 96, 0, {{0, 96, 255}}},
      {2, 32, 112, 0, {{0, 112, 255}}},
      {7, 128, 64, 0, {{48, 112, 255}}},
      {10, 256, 0, 0, {{112, 112, 255}}}}},
    // 64 -> 32: d = 16.  -> 256 (mem grows): 32 + 2 * 16 = 64 < 256, so the
    // 63 words move up by 192 more and the position by 96.
    {"ShrinkThenGrowPastTheLeftover",
     1,
     1,
     4,
     400,
     0,
     {{2, 32, 16, 0, {{0, 16, 63}}}, {10, 256, 0, 96, {{208, 16, 63}}}}},
    // 256 -> 8: d = 124.  -> 64: 8 + 248 = 256 >= 64, d = 96.  -> 256: 64 +
    // 192 = 256, no leftover.
    {"ShrinkToTheShortestAndBack",
     1,
     1,
     10,
     400,
     0,
     {{0, 8, 124, 0, {{0, 124, 255}}},
      {4, 64, 96, 0, {{28, 124, 255}}},
      {10, 256, 0, 0, {{124, 124, 255}}}}},
    // At 2:1 quality 4 is 128 taps, 1 is 32, 7 is 256.  255 words fed leave
    // the position one word past the input (the last pass of 95 words has
    // outputs at 0, 2, .. 94), which the changes carry along.
    {"DownsamplingWithThePositionAhead",
     2,
     1,
     4,
     255,
     1,
     {{1, 32, 48, 0, {{0, 48, 127}}}, {7, 256, 0, 64, {{176, 48, 127}}}}},
    // 256 -> 8: d = 124.  Three outputs drain three leftover words (the
    // history moves on by three), leaving 121.  -> 64: 8 + 242 = 250, d = 93.
    // -> 256: 64 + 186 = 250 < 256, so everything moves up by 6 more and the
    // position by 3, which puts the words back where they stood at 256 taps.
    {"PartlyDrainedThenGrown",
     1,
     1,
     10,
     400,
     0,
     {{0, 8, 124, 0, {{0, 124, 255}}},
      {4, 64, 93, 0, {{28, 127, 255}}, 3},
      {10, 256, 0, 3, {{127, 127, 255}}}}},
};

INSTANTIATE_TEST_SUITE_P(Sequences, ChangesInARow, ::testing::ValuesIn(kSequenceCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Leftover drained before new input, by both entries.  At 1:1 after 256 -> 8
// the stream is the 7 history words, the 124 leftover words and the new input,
// and output n is the 8-tap filter over words n .. n + 7 of it.

struct DrainOrderCase {
    const char *name;
    bool floats;
    std::vector<std::pair<uint32_t, uint32_t>> calls; // input offered, output room
};

class LeftoverFirst : public ::testing::TestWithParam<DrainOrderCase> {};

TEST_P(LeftoverFirst, ThenTheNewInput) {
    const DrainOrderCase &c = GetParam();
    Resampler st = make_resampler_frac(1, 1, 1, 10);
    ASSERT_TRUE(st);
    ASSERT_NO_FATAL_FAILURE(start_stream(st.get(), 400, 127));
    ASSERT_EQ(velmo_resampler_set_quality(st.get(), 0), RESAMPLER_ERR_SUCCESS);
    ASSERT_EQ(st->magic_samples[0], 124u);
    std::vector<int16_t> stream = region_words(st.get(), 0, 7 + 124);
    const std::vector<int16_t> input = velmo_test::noise(50, 131, 0.5);
    stream.insert(stream.end(), input.begin(), input.end());
    const std::vector<int16_t> expected = velmo_test::filter_one_to_one(st.get(), stream, 174);

    std::vector<int16_t> output;
    size_t consumed = 0;
    for (const auto &[in_room, out_room] : c.calls) {
        uint32_t in_len = std::min<uint32_t>(in_room, 50 - consumed), out_len = out_room;
        int result;
        if (c.floats) {
            const std::vector<float> in(input.begin() + consumed, input.end());
            std::vector<float> out(out_room);
            result = velmo_resampler_process_float(st.get(), 0, in.data(), &in_len, out.data(),
                                                   &out_len);
            output.insert(output.end(), out.begin(), out.begin() + out_len);
        } else {
            std::vector<int16_t> out(out_room);
            result = velmo_resampler_process_int(st.get(), 0, input.data() + consumed, &in_len,
                                                 out.data(), &out_len);
            output.insert(output.end(), out.begin(), out.begin() + out_len);
        }
        ASSERT_EQ(result, RESAMPLER_ERR_SUCCESS);
        consumed += in_len;
        const uint32_t leftover = st->magic_samples[0];
        if (leftover != 0) {
            // Still draining: no input taken, and what is left of the leftover
            // stands right behind the history (at 1:1 one word per output).
            EXPECT_EQ(consumed, 0u);
            EXPECT_EQ(leftover, 124u - output.size());
            EXPECT_EQ(region_words(st.get(), 0, 7 + leftover),
                      slice(stream, output.size(), 7 + 124));
        }
    }
    EXPECT_EQ(consumed, 50u);
    EXPECT_EQ(output, expected);
}

const DrainOrderCase kDrainOrderCases[] = {
    {"IntOneCall", false, {{50, 500}}},
    {"IntSmallRoomsFirst", false, {{50, 60}, {50, 30}, {50, 500}}},
    {"IntDrainWithoutInput", false, {{0, 100}, {0, 0}, {50, 500}}},
    {"FloatOneCall", true, {{50, 500}}},
    {"FloatSmallRoomsFirst", true, {{50, 60}, {50, 30}, {50, 500}}},
    {"FloatRoomEndingWithTheLeftover", true, {{50, 124}, {50, 500}}},
};

INSTANTIATE_TEST_SUITE_P(Entries, LeftoverFirst, ::testing::ValuesIn(kDrainOrderCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A tone through a change of quality or ratio in mid-stream stays a tone of
// the same frequency and level, without a burst at the change.

struct SineFit {
    double amplitude;
    double phase;
    double residual_rms;
};

constexpr double kTwoPi = 6.283185307179586;

// Least-squares fit of a sin(2 pi f n) + b cos(2 pi f n) over y[begin .. end),
// n counted from the start of the stream.
SineFit fit_sine(const std::vector<int16_t> &y, size_t begin, size_t end, double freq) {
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (size_t n = begin; n < end; ++n) {
        const double s = std::sin(kTwoPi * freq * n), co = std::cos(kTwoPi * freq * n);
        ss += s * s;
        sc += s * co;
        cc += co * co;
        ys += y[n] * s;
        yc += y[n] * co;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double sq = 0;
    for (size_t n = begin; n < end; ++n) {
        const double r = y[n] - a * std::sin(kTwoPi * freq * n) - b * std::cos(kTwoPi * freq * n);
        sq += r * r;
    }
    return {std::hypot(a, b), std::atan2(b, a), std::sqrt(sq / (end - begin))};
}

double model(const SineFit &fit, double freq, size_t n) {
    return fit.amplitude * std::sin(kTwoPi * freq * n + fit.phase);
}

struct ToneCase {
    const char *name;
    uint32_t num, den;
    int quality;
    int new_quality;           // -1: the ratio changes instead
    uint32_t new_num, new_den; // the new ratio
};

class ToneThroughAChange : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ToneThroughAChange, StaysTheSameTone) {
    const ToneCase &c = GetParam();
    Resampler st = make_resampler_frac(1, c.num, c.den, c.quality);
    ASSERT_TRUE(st);
    const double amplitude = 10000, in_freq = 0.05; // cycles per input sample
    const std::vector<int16_t> input = velmo_test::sine(40000, in_freq, amplitude);
    const bool ratio_change = c.new_quality < 0;
    const double freq_before = in_freq * c.num / c.den; // cycles per output sample
    const double freq_after = ratio_change ? in_freq * c.new_num / c.new_den : freq_before;

    // Random blocks; the change comes between two calls once half the input
    // has been consumed, with whatever leftover that leaves.
    std::vector<int16_t> out;
    size_t consumed = 0, change_at = 0;
    Rng rng(137);
    while (consumed < input.size()) {
        if (change_at == 0 && consumed >= input.size() / 2) {
            change_at = out.size();
            ASSERT_EQ(ratio_change
                          ? velmo_resampler_set_rate_frac(st.get(), c.new_num, c.new_den, 0, 0)
                          : velmo_resampler_set_quality(st.get(), c.new_quality),
                      RESAMPLER_ERR_SUCCESS);
        }
        uint32_t in_len = std::min<uint32_t>(rng.uniform(1, 500), input.size() - consumed);
        uint32_t out_len = rng.uniform(1, 800);
        std::vector<int16_t> block(out_len);
        ASSERT_EQ(velmo_resampler_process_int(st.get(), 0, input.data() + consumed, &in_len,
                                              block.data(), &out_len),
                  RESAMPLER_ERR_SUCCESS);
        out.insert(out.end(), block.begin(), block.begin() + out_len);
        consumed += in_len;
    }
    ASSERT_GT(change_at, 8000u);
    ASSERT_GT(out.size(), change_at + 9000);

    const SineFit before = fit_sine(out, change_at - 6000, change_at - 100, freq_before);
    const SineFit after = fit_sine(out, change_at + 2000, change_at + 8000, freq_after);
    for (const SineFit &fit : {before, after}) {
        EXPECT_NEAR(fit.amplitude / amplitude, 1.0, 0.002);
        EXPECT_LT(fit.residual_rms / amplitude, 0.002);
    }
    // The filter stays centred on the same input position, so the tone goes
    // on with the phase it had: the two fits meet at the change.
    const double phase_gap = std::remainder(
        kTwoPi * (freq_after - freq_before) * change_at + after.phase - before.phase, kTwoPi);
    EXPECT_NEAR(phase_gap, 0.0, 0.003);
    // No burst around the change: the output follows the fits throughout.
    double worst = 0;
    for (size_t n = change_at - 100; n < change_at + 2000; ++n) {
        const double expected =
            n < change_at ? model(before, freq_before, n) : model(after, freq_after, n);
        worst = std::max(worst, std::fabs(out[n] - expected));
    }
    EXPECT_LT(worst / amplitude, 0.03);
}

const ToneCase kToneCases[] = {
    {"UpsamplingGrowing", 147, 160, 3, 10, 0, 0},
    {"UpsamplingShrinking", 147, 160, 10, 0, 0, 0},
    {"EqualRatesGrowing", 1, 1, 1, 9, 0, 0},
    {"EqualRatesShrinking", 1, 1, 10, 2, 0, 0},
    {"DownsamplingGrowing", 3, 2, 5, 9, 0, 0},
    {"DownsamplingShrinking", 3, 2, 9, 1, 0, 0},
    {"RatioFromUpToDownsampling", 147, 160, 5, -1, 441, 320},
    {"RatioFromDownToUpsampling", 441, 320, 5, -1, 147, 160},
};

INSTANTIATE_TEST_SUITE_P(Changes, ToneThroughAChange, ::testing::ValuesIn(kToneCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
