// The float entry: the conversion of input floats to words, output in passes
// of at most 1024 words, the drain inside the pass loop and the output stride
// it borrows for the length of a call.  Most expectations are stated against
// the 16-bit entry fed the words that the floats must become.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include "resampler_state.h"
#include "stream_test_helpers.h"
#include "test_support.h"

namespace {

using velmo_test::make_resampler_frac;
using velmo_test::Resampler;
using velmo_test::Rng;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Outputs are whole numbers, so a fraction marks an element no call wrote.
constexpr float kUntouched = 0.25f;
// No kernel ever writes -32768.
constexpr int16_t kUntouchedWord = -32768;

// Floats with the words they must become.
struct FloatInput {
    std::vector<float> floats;
    std::vector<int16_t> words;
    void add(float value, int16_t word) {
        floats.push_back(value);
        words.push_back(word);
    }
};

// Words of noise at `level` of full scale, each carried by a float that
// truncates to it (a fraction of up to 511/512 away from zero), and now and
// then a value that must clamp or that is not a number.
FloatInput noisy_floats(size_t n, uint64_t seed, double level) {
    struct Special {
        float value;
        int16_t word;
    };
    static const Special specials[] = {{kInf, 32767},       {-kInf, -32768},   {kNaN, 0},
                                       {40000.0f, 32767},   {-1e9f, -32768},   {32766.5f, 32767},
                                       {-32767.5f, -32768}, {32766.0f, 32766}, {-32767.0f, -32767}};
    Rng rng(seed);
    FloatInput input;
    for (size_t i = 0; i < n; ++i) {
        if (rng.uniform(0, 40) == 0) {
            const Special &s = specials[rng.uniform(0, std::size(specials) - 1)];
            input.add(s.value, s.word);
            continue;
        }
        const auto word = static_cast<int16_t>(std::lround(rng.sample() * level));
        // 32766 and -32767 come only from themselves: anything beyond clamps.
        const bool edge = word >= 32766 || word <= -32767;
        const float fraction = edge ? 0.0f : static_cast<float>(rng.uniform(0, 511)) / 512.0f;
        input.add(word < 0 ? word - fraction : word + fraction, word);
    }
    return input;
}

// Input for streams that only need plain samples: whole floats.
FloatInput whole_floats(const std::vector<int16_t> &words) {
    FloatInput input;
    for (int16_t w : words) input.add(w, w);
    return input;
}

// The elements of a strided array written by a call, as a float array: the
// 16-bit entry's output with its untouched elements marked as the float
// entry's would be.
std::vector<float> as_float_output(const std::vector<int16_t> &words) {
    std::vector<float> result;
    for (int16_t w : words) result.push_back(w == kUntouchedWord ? kUntouched : w);
    return result;
}

struct CallResult {
    int result;
    uint32_t in_len;
    uint32_t out_len;
    bool operator==(const CallResult &o) const {
        return result == o.result && in_len == o.in_len && out_len == o.out_len;
    }
};

std::ostream &operator<<(std::ostream &os, const CallResult &c) {
    return os << "{result " << c.result << ", in " << c.in_len << ", out " << c.out_len << "}";
}

CallResult call_float(VelmoResamplerState *st, const float *in, uint32_t in_len, float *out,
                      uint32_t out_len) {
    const int result = velmo_resampler_process_float(st, 0, in, &in_len, out, &out_len);
    return {result, in_len, out_len};
}

CallResult call_int(VelmoResamplerState *st, const int16_t *in, uint32_t in_len, int16_t *out,
                    uint32_t out_len) {
    const int result = velmo_resampler_process_int(st, 0, in, &in_len, out, &out_len);
    return {result, in_len, out_len};
}

// Everything of channel 0 that carries the stream from one call to the next:
// the position, the leftover count, and the history with the leftover words.
void expect_same_channel_state(const VelmoResamplerState *a, const VelmoResamplerState *b) {
    EXPECT_EQ(a->last_sample[0], b->last_sample[0]);
    EXPECT_EQ(a->samp_frac_num[0], b->samp_frac_num[0]);
    ASSERT_EQ(a->magic_samples[0], b->magic_samples[0]);
    const size_t words = a->filt_len - 1 + a->magic_samples[0];
    EXPECT_EQ(velmo_test::region_words(a, 0, words), velmo_test::region_words(b, 0, words));
}

// Feeds `words` through the 16-bit entry with ample output room.
void feed(VelmoResamplerState *st, const std::vector<int16_t> &words) {
    std::vector<int16_t> out(words.size() * 16 + 64);
    uint32_t in_len = static_cast<uint32_t>(words.size());
    uint32_t out_len = static_cast<uint32_t>(out.size());
    ASSERT_EQ(velmo_resampler_process_int(st, 0, words.data(), &in_len, out.data(), &out_len),
              RESAMPLER_ERR_SUCCESS);
    ASSERT_EQ(in_len, words.size());
}

// ---------------------------------------------------------------------------
// The float entry and the 16-bit entry fed the converted input, through random
// block sizes, with a quality change a third of the way in where given.

struct EquivalenceCase {
    const char *name;
    uint32_t num, den;
    int quality;
    int changed_quality; // -1: none
    uint32_t in_stride, out_stride;
    double level;
};

class FloatMatchesInt : public ::testing::TestWithParam<EquivalenceCase> {};

TEST_P(FloatMatchesInt, OverRandomBlockSizes) {
    const EquivalenceCase &c = GetParam();
    Resampler fst = make_resampler_frac(1, c.num, c.den, c.quality);
    Resampler ist = make_resampler_frac(1, c.num, c.den, c.quality);
    ASSERT_TRUE(fst && ist);
    for (VelmoResamplerState *st : {fst.get(), ist.get()}) {
        velmo_resampler_set_input_stride(st, c.in_stride);
        velmo_resampler_set_output_stride(st, c.out_stride);
    }
    const size_t frames = 9000;
    const FloatInput input = noisy_floats(frames, 11, c.level);
    std::vector<float> fin(frames * c.in_stride, kUntouched);
    std::vector<int16_t> iin(frames * c.in_stride, 0);
    for (size_t k = 0; k < frames; ++k) {
        fin[k * c.in_stride] = input.floats[k];
        iin[k * c.in_stride] = input.words[k];
    }

    Rng rng(29);
    size_t pos = 0;
    bool changed = c.changed_quality < 0;
    for (int call = 0; pos < frames; ++call) {
        ASSERT_LT(call, 20000) << "the stream does not advance";
        if (!changed && pos >= frames / 3) {
            ASSERT_EQ(velmo_resampler_set_quality(fst.get(), c.changed_quality),
                      RESAMPLER_ERR_SUCCESS);
            ASSERT_EQ(velmo_resampler_set_quality(ist.get(), c.changed_quality),
                      RESAMPLER_ERR_SUCCESS);
            changed = true;
        }
        uint32_t in_room = rng.uniform(0, 700);
        uint32_t out_room = rng.uniform(0, 3000);
        const uint32_t leftover = fst->magic_samples[0];
        if (leftover != 0) {
            // Zero counts while leftover waits are where the entries differ
            // (tested below).  So is a drain that fills the output exactly
            // once the position has run past the leftover, which only
            // down-sampling does: there, offer more room than the drain can
            // use (each output moves at least one word).
            in_room = std::max(in_room, 1u);
            out_room = std::max(out_room, 1u);
            if (fst->num_rate > fst->den_rate) out_room = leftover + 1 + rng.uniform(0, 2000);
        }
        in_room = static_cast<uint32_t>(std::min<size_t>(in_room, frames - pos));

        std::vector<float> fout(static_cast<size_t>(out_room) * c.out_stride + 1, kUntouched);
        std::vector<int16_t> iout(fout.size(), kUntouchedWord);
        const CallResult fr =
            call_float(fst.get(), fin.data() + pos * c.in_stride, in_room, fout.data(), out_room);
        const CallResult ir =
            call_int(ist.get(), iin.data() + pos * c.in_stride, in_room, iout.data(), out_room);
        ASSERT_EQ(fr, ir) << "call " << call << " offering " << in_room << "/" << out_room;
        ASSERT_EQ(fout, as_float_output(iout)) << "call " << call;
        ASSERT_NO_FATAL_FAILURE(expect_same_channel_state(fst.get(), ist.get()));
        ASSERT_FALSE(::testing::Test::HasFailure()) << "call " << call;
        pos += fr.in_len;
    }
}

const EquivalenceCase kEquivalenceCases[] = {
    {"EqualRates", 1, 1, 4, -1, 1, 1, 0.5},
    {"UpsamplingGrowingMidStream", 147, 160, 5, 10, 1, 1, 0.5},
    {"UpsamplingShrinkingMidStreamStrided", 147, 160, 10, 0, 2, 3, 0.5},
    {"DownsamplingGrowingMidStream", 6, 1, 3, 8, 1, 1, 0.5},
    {"DownsamplingShrinkingMidStreamStrided", 5, 2, 10, 0, 3, 1, 0.5},
    {"StrongUpsamplingLongDrains", 1, 12, 10, 0, 1, 2, 0.5},
    {"DenominatorAbove2To31", 4000000001u, 4000000003u, 2, 6, 1, 1, 0.5},
    {"FullScale", 147, 160, 10, -1, 1, 1, 1.0},
};

INSTANTIATE_TEST_SUITE_P(Streams, FloatMatchesInt, ::testing::ValuesIn(kEquivalenceCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A 4:1 stream at quality 10 whose position ran two words past its input, cut
// to quality 0: 496 leftover words wait and the position stays at 2.

void make_leftover_waiting(Resampler &st) {
    st = make_resampler_frac(1, 4, 1, 10);
    ASSERT_TRUE(st);
    // Passes of 160, 160, ... and a last one of 70 words: outputs at 0, 4, .. 68
    // and a position of 72 in the last.
    ASSERT_NO_FATAL_FAILURE(feed(st.get(), velmo_test::noise(1030, 3, 0.5)));
    ASSERT_EQ(st->last_sample[0], 2);
    ASSERT_EQ(velmo_resampler_set_quality(st.get(), 0), RESAMPLER_ERR_SUCCESS);
    ASSERT_EQ(st->filt_len, 32u);
    ASSERT_EQ(st->magic_samples[0], 496u);
    ASSERT_EQ(st->last_sample[0], 2);
}

struct ZeroCountCase {
    const char *name;
    uint32_t in_len, out_len;
    // What the 16-bit entry's drain does: the output it writes (one per four
    // words from position 2) and the leftover it leaves (the words its
    // position passed are consumed, even with no output room).
    uint32_t int_written;
    uint32_t int_leftover_after;
};

class ZeroCountsWithLeftover : public ::testing::TestWithParam<ZeroCountCase> {};

TEST_P(ZeroCountsWithLeftover, FloatEntryDrainsNothingWhereTheIntEntryDrains) {
    const ZeroCountCase &c = GetParam();
    Resampler fst, ist;
    ASSERT_NO_FATAL_FAILURE(make_leftover_waiting(fst));
    ASSERT_NO_FATAL_FAILURE(make_leftover_waiting(ist));
    const std::vector<int16_t> before = velmo_test::region_words(fst.get(), 0, 31 + 496);
    const std::vector<int16_t> in = velmo_test::noise(100, 5);
    const FloatInput fin = whole_floats(in);

    std::vector<float> fout(100, kUntouched);
    const CallResult fr =
        call_float(fst.get(), fin.floats.data(), c.in_len, fout.data(), c.out_len);
    EXPECT_EQ(fr, (CallResult{RESAMPLER_ERR_SUCCESS, 0, 0}));
    EXPECT_EQ(fout, std::vector<float>(100, kUntouched));
    EXPECT_EQ(fst->magic_samples[0], 496u);
    EXPECT_EQ(fst->last_sample[0], 2);
    EXPECT_EQ(velmo_test::region_words(fst.get(), 0, 31 + 496), before);

    std::vector<int16_t> iout(100, kUntouchedWord);
    const CallResult ir = call_int(ist.get(), in.data(), c.in_len, iout.data(), c.out_len);
    EXPECT_EQ(ir, (CallResult{RESAMPLER_ERR_SUCCESS, 0, c.int_written}));
    EXPECT_EQ(ist->magic_samples[0], c.int_leftover_after);
    EXPECT_EQ(ist->last_sample[0], 0);
}

const ZeroCountCase kZeroCountCases[] = {
    {"NoInput", 0, 64, 64, 496 - (2 + 64 * 4)},
    {"NoOutputRoom", 64, 0, 0, 494},
    {"NeitherInputNorRoom", 0, 0, 0, 494},
};

INSTANTIATE_TEST_SUITE_P(Calls, ZeroCountsWithLeftover, ::testing::ValuesIn(kZeroCountCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The leftover of make_leftover_waiting yields outputs at 2, 6, .. 494 (124
// words) and leaves the position at 498, two words past it.  When those 124
// words fill the output exactly, the float entry still runs the pass's pump,
// with no output space: the pump takes the two words the position has passed
// from the new input.  The 16-bit entry stops at the full output and takes
// nothing.  Both streams go on alike when each caller continues from what
// its entry consumed.
TEST(FloatEntry, DrainFillingTheOutputStillConsumesTheInputThePositionPassed) {
    Resampler fst, ist;
    ASSERT_NO_FATAL_FAILURE(make_leftover_waiting(fst));
    ASSERT_NO_FATAL_FAILURE(make_leftover_waiting(ist));
    const std::vector<int16_t> in = velmo_test::noise(400, 6, 0.5);
    const FloatInput fin = whole_floats(in);

    std::vector<float> fout(124);
    std::vector<int16_t> iout(124);
    EXPECT_EQ(call_float(fst.get(), fin.floats.data(), 100, fout.data(), 124),
              (CallResult{RESAMPLER_ERR_SUCCESS, 2, 124}));
    EXPECT_EQ(call_int(ist.get(), in.data(), 100, iout.data(), 124),
              (CallResult{RESAMPLER_ERR_SUCCESS, 0, 124}));
    EXPECT_EQ(fout, as_float_output(iout));
    EXPECT_EQ(fst->magic_samples[0], 0u);
    EXPECT_EQ(fst->last_sample[0], 0);
    EXPECT_EQ(ist->magic_samples[0], 0u);
    EXPECT_EQ(ist->last_sample[0], 2);

    std::vector<float> fnext(200, kUntouched);
    std::vector<int16_t> inext(200, kUntouchedWord);
    const CallResult fr = call_float(fst.get(), fin.floats.data() + 2, 398, fnext.data(), 200);
    const CallResult ir = call_int(ist.get(), in.data(), 400, inext.data(), 200);
    EXPECT_EQ(fr.out_len, ir.out_len);
    EXPECT_EQ(fr.in_len + 2, ir.in_len);
    EXPECT_EQ(fnext, as_float_output(inext));
}

// ---------------------------------------------------------------------------
// The conversion at its edges, seen in the channel's history and in the
// output, which must equal the 16-bit entry's for the expected word.

struct ConversionCase {
    const char *name;
    float value;
    int16_t word;
};

class FloatConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(FloatConversion, StoresTheExpectedWord) {
    const ConversionCase &c = GetParam();
    Resampler fst = make_resampler_frac(1, 1, 1, 4);
    Resampler ist = make_resampler_frac(1, 1, 1, 4);
    ASSERT_TRUE(fst && ist);
    // Some noise first, so that the value meets a live history; then a burst
    // of the value.
    std::vector<int16_t> words = velmo_test::noise(100, 8, 0.5);
    FloatInput input = whole_floats(words);
    const size_t burst = 16;
    for (size_t k = 0; k < burst; ++k) input.add(c.value, c.word);

    std::vector<float> fout(input.floats.size(), kUntouched);
    std::vector<int16_t> iout(input.words.size(), kUntouchedWord);
    const auto n = static_cast<uint32_t>(input.floats.size());
    const CallResult fr = call_float(fst.get(), input.floats.data(), n, fout.data(), n);
    const CallResult ir = call_int(ist.get(), input.words.data(), n, iout.data(), n);
    EXPECT_EQ(fr, ir);
    EXPECT_EQ(fr, (CallResult{RESAMPLER_ERR_SUCCESS, n, n}));
    EXPECT_EQ(fout, as_float_output(iout));
    const std::vector<int16_t> history = velmo_test::history_words(fst.get(), 0);
    EXPECT_EQ(std::vector<int16_t>(history.end() - burst, history.end()),
              std::vector<int16_t>(burst, c.word));
}

const ConversionCase kConversionCases[] = {
    {"Exactly32766", 32766.0f, 32766},
    {"QuarterAbove32766", 32766.25f, 32767},
    {"HalfAbove32766", 32766.5f, 32767},
    {"NextFloatAbove32766", std::nextafter(32766.0f, kInf), 32767},
    {"HalfAbove32765", 32765.5f, 32765},
    {"ExactlyMinus32767", -32767.0f, -32767},
    {"QuarterBelowMinus32767", -32767.25f, -32768},
    {"HalfBelowMinus32767", -32767.5f, -32768},
    {"NextFloatBelowMinus32767", std::nextafter(-32767.0f, -kInf), -32768},
    {"HalfBelowMinus32766", -32766.5f, -32766},
    {"MinusHalf", -0.5f, 0},
    {"MinusZero", -0.0f, 0},
    {"MinusOnePointNine", -1.9f, -1},
    {"TwoPointNine", 2.9f, 2},
    {"ExactlyMinus32768", -32768.0f, -32768},
    {"FarAbove", 1e30f, 32767},
    {"FarBelow", -1e30f, -32768},
    {"PlusInfinity", kInf, 32767},
    {"MinusInfinity", -kInf, -32768},
    {"NotANumber", kNaN, 0},
};

INSTANTIATE_TEST_SUITE_P(Edges, FloatConversion, ::testing::ValuesIn(kConversionCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// One call asking for more than one pass of output.

struct LargeRequestCase {
    const char *name;
    uint32_t num, den;
    int quality;
    uint32_t in_len, out_room, out_stride;
    uint32_t expected_out;
};

class LargeOutputRequest : public ::testing::TestWithParam<LargeRequestCase> {};

TEST_P(LargeOutputRequest, ArrivesContiguousAtTheCallersStride) {
    const LargeRequestCase &c = GetParam();
    Resampler fst = make_resampler_frac(1, c.num, c.den, c.quality);
    Resampler ist = make_resampler_frac(1, c.num, c.den, c.quality);
    ASSERT_TRUE(fst && ist);
    velmo_resampler_set_output_stride(fst.get(), c.out_stride);
    velmo_resampler_set_output_stride(ist.get(), c.out_stride);
    const FloatInput input = noisy_floats(c.in_len, 13, 0.5);

    std::vector<float> fout(static_cast<size_t>(c.out_room) * c.out_stride + 8, kUntouched);
    std::vector<int16_t> iout(fout.size(), kUntouchedWord);
    const CallResult fr =
        call_float(fst.get(), input.floats.data(), c.in_len, fout.data(), c.out_room);
    const CallResult ir =
        call_int(ist.get(), input.words.data(), c.in_len, iout.data(), c.out_room);
    EXPECT_EQ(fr, ir);
    EXPECT_GT(fr.out_len, 1024u);
    EXPECT_EQ(fr.out_len, c.expected_out);
    EXPECT_EQ(fout, as_float_output(iout));
    // Contiguous: every element at the stride up to the count, nothing else.
    for (size_t k = 0; k < fout.size(); ++k) {
        const bool written = k % c.out_stride == 0 && k / c.out_stride < fr.out_len;
        ASSERT_EQ(fout[k] != kUntouched, written) << "element " << k;
    }
    expect_same_channel_state(fst.get(), ist.get());
}

const LargeRequestCase kLargeRequestCases[] = {
    // 1:1 writes one output per input; 1:3 three.
    {"EqualRates", 1, 1, 4, 3000, 3000, 1, 3000},
    {"TripleRateStride3", 1, 3, 6, 1000, 3100, 3, 3000},
    {"RoomJustOverOnePass", 147, 160, 5, 2500, 1025, 2, 1025},
    {"ManyPasses", 1, 8, 2, 1000, 8000, 1, 8000},
};

INSTANTIATE_TEST_SUITE_P(Requests, LargeOutputRequest, ::testing::ValuesIn(kLargeRequestCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Input longer than the region's input room: several passes, each input word
// entering the stream exactly once.  At 1:1 the stream is a plain convolution
// with the single table row.

struct LongInputCase {
    const char *name;
    int quality;
    uint32_t in_len, in_stride;
};

class LongInput : public ::testing::TestWithParam<LongInputCase> {};

TEST_P(LongInput, EveryWordEntersTheStreamOnce) {
    const LongInputCase &c = GetParam();
    Resampler st = make_resampler_frac(1, 1, 1, c.quality);
    ASSERT_TRUE(st);
    ASSERT_GT(c.in_len, st->mem_alloc_size - (st->filt_len - 1));
    velmo_resampler_set_input_stride(st.get(), c.in_stride);
    const FloatInput input = noisy_floats(c.in_len, 17, 0.5);
    std::vector<float> fin(static_cast<size_t>(c.in_len) * c.in_stride, kNaN);
    for (size_t k = 0; k < c.in_len; ++k) fin[k * c.in_stride] = input.floats[k];

    std::vector<float> fout(c.in_len + 10, kUntouched);
    EXPECT_EQ(call_float(st.get(), fin.data(), c.in_len, fout.data(), c.in_len + 10),
              (CallResult{RESAMPLER_ERR_SUCCESS, c.in_len, c.in_len}));
    const std::vector<int16_t> expected = velmo_test::filter_one_to_one(
        st.get(), velmo_test::after_zeros(st->filt_len - 1, input.words), c.in_len);
    fout.resize(c.in_len);
    EXPECT_EQ(fout, as_float_output(expected));
}

const LongInputCase kLongInputCases[] = {
    {"Quality0", 0, 1000, 1},
    {"Quality10Stride3", 10, 517, 3},
    {"WholePassesStride2", 4, 480, 2},
};

INSTANTIATE_TEST_SUITE_P(Blocks, LongInput, ::testing::ValuesIn(kLongInputCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Quality 10 to 0 at 1:12: 124 leftover words, each good for 12 outputs, so
// the drain alone needs about 1488 output words, more than one pass.

struct LongDrainCase {
    const char *name;
    uint32_t out_room;
    bool drains_all;
};

class LongDrain : public ::testing::TestWithParam<LongDrainCase> {};

TEST_P(LongDrain, RunsOverSeveralPassesOfOneCall) {
    const LongDrainCase &c = GetParam();
    Resampler fst = make_resampler_frac(1, 1, 12, 10);
    Resampler ist = make_resampler_frac(1, 1, 12, 10);
    ASSERT_TRUE(fst && ist);
    const std::vector<int16_t> start = velmo_test::noise(300, 19, 0.5);
    for (VelmoResamplerState *st : {fst.get(), ist.get()}) {
        ASSERT_NO_FATAL_FAILURE(feed(st, start));
        ASSERT_EQ(velmo_resampler_set_quality(st, 0), RESAMPLER_ERR_SUCCESS);
        ASSERT_EQ(st->magic_samples[0], 124u);
    }
    const FloatInput input = noisy_floats(200, 23, 0.5);

    std::vector<float> fout(c.out_room, kUntouched);
    std::vector<int16_t> iout(c.out_room, kUntouchedWord);
    const CallResult fr = call_float(fst.get(), input.floats.data(), 200, fout.data(), c.out_room);
    const CallResult ir = call_int(ist.get(), input.words.data(), 200, iout.data(), c.out_room);
    EXPECT_EQ(fr, ir);
    EXPECT_EQ(fout, as_float_output(iout));
    expect_same_channel_state(fst.get(), ist.get());
    if (c.drains_all) {
        // The whole leftover, then all of the new input.
        EXPECT_EQ(fr.in_len, 200u);
        EXPECT_EQ(fst->magic_samples[0], 0u);
        EXPECT_GT(fr.out_len, 1024u + 200u * 12u);
    } else {
        // The room ends inside the drain: more than a pass of leftover output
        // and no new input.
        EXPECT_EQ(fr, (CallResult{RESAMPLER_ERR_SUCCESS, 0, c.out_room}));
        EXPECT_GT(fst->magic_samples[0], 0u);
    }
}

const LongDrainCase kLongDrainCases[] = {
    {"RoomEndsInsideTheDrain", 1100, false},
    {"DrainThenNewInput", 5000, true},
};

INSTANTIATE_TEST_SUITE_P(Leftover, LongDrain, ::testing::ValuesIn(kLongDrainCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

TEST(FloatEntry, NullInputFeedsZeros) {
    Resampler nst = make_resampler_frac(1, 147, 160, 8);
    Resampler zst = make_resampler_frac(1, 147, 160, 8);
    ASSERT_TRUE(nst && zst);
    const std::vector<int16_t> start = velmo_test::noise(500, 31, 0.5);
    ASSERT_NO_FATAL_FAILURE(feed(nst.get(), start));
    ASSERT_NO_FATAL_FAILURE(feed(zst.get(), start));

    // More input than the room holds and more output than a pass.
    const std::vector<float> zeros(1400, 0.0f);
    std::vector<float> nout(2000, kUntouched), zout(2000, kUntouched);
    const CallResult nr = call_float(nst.get(), nullptr, 1400, nout.data(), 2000);
    const CallResult zr = call_float(zst.get(), zeros.data(), 1400, zout.data(), 2000);
    EXPECT_EQ(nr, zr);
    EXPECT_EQ(nr.in_len, 1400u);
    EXPECT_GT(nr.out_len, 1024u);
    EXPECT_EQ(nout, zout);
    expect_same_channel_state(nst.get(), zst.get());
    // The history of noise still rings into the first outputs.
    EXPECT_NE(std::count(nout.begin(), nout.begin() + 50, 0.0f), 50);
}

// Full-scale square waves through the highest quality: the filter's ringing
// drives the sums past full scale, and the saturated words still come out as
// whole numbers in the 16-bit range.
TEST(FloatEntry, OutputsAreWholeNumbersInRange) {
    Resampler st = make_resampler_frac(1, 147, 160, 10);
    ASSERT_TRUE(st);
    std::vector<float> in(4000);
    for (size_t k = 0; k < in.size(); ++k) in[k] = (k / 23) % 2 ? -kInf : kInf;
    std::vector<float> out(5000, kUntouched);
    const CallResult r = call_float(st.get(), in.data(), 4000, out.data(), 5000);
    ASSERT_EQ(r.in_len, 4000u);
    out.resize(r.out_len);
    for (float v : out) {
        ASSERT_EQ(v, std::trunc(v));
        ASSERT_GE(v, -32768.0f);
        ASSERT_LE(v, 32767.0f);
    }
    EXPECT_GT(std::count(out.begin(), out.end(), 32767.0f), 0);
    EXPECT_GT(std::count(out.begin(), out.end(), -32767.0f), 0);
}

// ---------------------------------------------------------------------------
// The entry points the object's output stride at its own buffer for the call
// and gives the caller's value back on the way out, whatever the call did.

struct StrideRestoreCase {
    const char *name;
    uint32_t in_len, out_len;
    bool leftover;
    uint32_t out_stride;
};

class OutputStrideRestored : public ::testing::TestWithParam<StrideRestoreCase> {};

TEST_P(OutputStrideRestored, AfterTheCall) {
    const StrideRestoreCase &c = GetParam();
    Resampler st = make_resampler_frac(1, 147, 160, 10);
    ASSERT_TRUE(st);
    ASSERT_NO_FATAL_FAILURE(feed(st.get(), velmo_test::noise(400, 37, 0.5)));
    if (c.leftover) {
        ASSERT_EQ(velmo_resampler_set_quality(st.get(), 4), RESAMPLER_ERR_SUCCESS);
        ASSERT_GT(st->magic_samples[0], 0u);
    }
    velmo_resampler_set_input_stride(st.get(), 2);
    velmo_resampler_set_output_stride(st.get(), c.out_stride);
    const std::vector<float> in(static_cast<size_t>(c.in_len) * 2 + 1, 100.0f);
    // The rows with huge strides have no input, so they write nothing.
    const size_t stride = c.out_stride > 64 ? 1 : std::max<size_t>(c.out_stride, 1);
    std::vector<float> out(static_cast<size_t>(c.out_len) * stride + 1);
    uint32_t in_len = c.in_len, out_len = c.out_len;
    EXPECT_EQ(velmo_resampler_process_float(st.get(), 0, in.data(), &in_len, out.data(), &out_len),
              RESAMPLER_ERR_SUCCESS);
    uint32_t in_stride = 0, out_stride = 0;
    velmo_resampler_get_input_stride(st.get(), &in_stride);
    velmo_resampler_get_output_stride(st.get(), &out_stride);
    EXPECT_EQ(in_stride, 2u);
    EXPECT_EQ(out_stride, c.out_stride);
}

const StrideRestoreCase kStrideRestoreCases[] = {
    {"NothingToDo", 0, 0, false, 5},
    {"NoInputWithLeftover", 0, 10, true, 5},
    {"NoRoomWithLeftover", 10, 0, true, 5},
    {"NothingToDoHugeStride", 0, 0, true, 0x80000001u},
    {"NoInputAllOnesStride", 0, 25, true, 0xFFFFFFFFu},
    {"OnePass", 30, 30, false, 3},
    {"ManyPasses", 400, 2500, false, 3},
    {"ManyPassesWithDrain", 400, 2500, true, 7},
    {"ZeroStride", 20, 20, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Calls, OutputStrideRestored, ::testing::ValuesIn(kStrideRestoreCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Output room of 2^31 or more: a pass offers at most 1024 words anyway, so the
// call behaves as with plenty of room, like the 16-bit entry.

struct HugeRoomCase {
    const char *name;
    uint32_t out_len;
    bool leftover;
};

class HugeOutputRoom : public ::testing::TestWithParam<HugeRoomCase> {};

TEST_P(HugeOutputRoom, BehavesAsPlentyOfRoom) {
    const HugeRoomCase &c = GetParam();
    Resampler fst = make_resampler_frac(1, 1, 1, 10);
    Resampler ist = make_resampler_frac(1, 1, 1, 10);
    ASSERT_TRUE(fst && ist);
    if (c.leftover) {
        const std::vector<int16_t> start = velmo_test::noise(400, 41, 0.5);
        for (VelmoResamplerState *st : {fst.get(), ist.get()}) {
            ASSERT_NO_FATAL_FAILURE(feed(st, start));
            ASSERT_EQ(velmo_resampler_set_quality(st, 0), RESAMPLER_ERR_SUCCESS);
        }
    }
    const uint32_t leftover = fst->magic_samples[0];
    const FloatInput input = noisy_floats(3000, 43, 0.5);
    // At 1:1 the call writes one word per leftover and per input word; the
    // buffers hold that much, which is all the call may touch.
    std::vector<float> fout(3000 + leftover, kUntouched);
    std::vector<int16_t> iout(3000 + leftover, kUntouchedWord);
    const CallResult fr = call_float(fst.get(), input.floats.data(), 3000, fout.data(), c.out_len);
    const CallResult ir = call_int(ist.get(), input.words.data(), 3000, iout.data(), c.out_len);
    EXPECT_EQ(fr, (CallResult{RESAMPLER_ERR_SUCCESS, 3000, 3000 + leftover}));
    EXPECT_EQ(fr, ir);
    EXPECT_EQ(fout, as_float_output(iout));
}

const HugeRoomCase kHugeRoomCases[] = {
    {"TwoTo31", 0x80000000u, false},
    {"AllOnes", 0xFFFFFFFFu, false},
    {"AllOnesWithLeftover", 0xFFFFFFFFu, true},
};

INSTANTIATE_TEST_SUITE_P(Rooms, HugeOutputRoom, ::testing::ValuesIn(kHugeRoomCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// What the entry checks before it touches anything: on a rejected call the
// writable counts come back 0 and the object and the output stay as they were.

struct ArgumentCase {
    const char *name;
    bool null_st, null_in_len, null_out_len, null_out;
    uint32_t channel, out_len;
    int expected;
};

class FloatEntryArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(FloatEntryArguments, AreCheckedBeforeAnythingIsTouched) {
    const ArgumentCase &c = GetParam();
    Resampler st = make_resampler_frac(2, 147, 160, 10);
    ASSERT_TRUE(st);
    ASSERT_NO_FATAL_FAILURE(feed(st.get(), velmo_test::noise(400, 47, 0.5)));
    ASSERT_EQ(velmo_resampler_set_quality(st.get(), 4), RESAMPLER_ERR_SUCCESS);
    const uint32_t leftover = st->magic_samples[0];
    const std::vector<int16_t> history = velmo_test::history_words(st.get(), 0);
    velmo_resampler_set_output_stride(st.get(), 3);

    const std::vector<float> in(50, 1000.0f);
    std::vector<float> out(200, kUntouched);
    uint32_t in_len = 50, out_len = c.out_len;
    EXPECT_EQ(velmo_resampler_process_float(c.null_st ? nullptr : st.get(), c.channel, in.data(),
                                            c.null_in_len ? nullptr : &in_len,
                                            c.null_out ? nullptr : out.data(),
                                            c.null_out_len ? nullptr : &out_len),
              c.expected);
    if (!c.null_in_len) {
        EXPECT_EQ(in_len, 0u);
    }
    if (!c.null_out_len) {
        EXPECT_EQ(out_len, 0u);
    }
    EXPECT_EQ(out, std::vector<float>(200, kUntouched));
    EXPECT_EQ(st->magic_samples[0], leftover);
    EXPECT_EQ(velmo_test::history_words(st.get(), 0), history);
    EXPECT_EQ(st->out_stride, 3);
}

const ArgumentCase kArgumentCases[] = {
    {"NullObject", true, false, false, false, 0, 50, RESAMPLER_ERR_INVALID_ARG},
    {"NullInLen", false, true, false, false, 0, 50, RESAMPLER_ERR_INVALID_ARG},
    {"NullOutLen", false, false, true, false, 0, 50, RESAMPLER_ERR_INVALID_ARG},
    {"NullOutputWithRoom", false, false, false, true, 0, 50, RESAMPLER_ERR_INVALID_ARG},
    {"ChannelOutOfRange", false, false, false, false, 2, 50, RESAMPLER_ERR_INVALID_ARG},
    // No room and no output buffer is a valid call; with no room the float
    // entry runs no pass, so it drains and consumes nothing.
    {"NullOutputWithoutRoom", false, false, false, true, 0, 0, RESAMPLER_ERR_SUCCESS},
};

INSTANTIATE_TEST_SUITE_P(Calls, FloatEntryArguments, ::testing::ValuesIn(kArgumentCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
