// The fixed-point helpers every output word depends on: the Q15 output rule,
// the cubic weights, the weighted accumulator product, the phase split of the
// interpolating kernel, the 32-bit ratio arithmetic and the word conversion
// of real values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "arch.h"
#include "kernels/phase_math.h"
#include "ratio.h"
#include "test_support.h"
#include "velmo_resampler.h"

namespace {

using velmo::cubic_coef;
using velmo::fraction_bias;
using velmo::multiply_frac;
using velmo::q15_output_rule;

constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr uint32_t kU32Max = 0xFFFFFFFFu;

// floor(a * b / 2^15), exactly.
int64_t floor_q15(int64_t a, int64_t b) {
    const int64_t p = a * b;
    return p >= 0 ? p / 32768 : -((-p + 32767) / 32768);
}

struct OutputRuleCase {
    int32_t sum;
    int16_t word;
};

TEST(Q15OutputRule, RoundsHalvesUpAndSaturatesToPlusMinus32767) {
    const OutputRuleCase cases[] = {
        {0, 0},
        {16383, 0},
        {16384, 1},
        {-16384, 0},
        {-16385, -1},
        {-49152, -1},
        {-49153, -2},
        {1073692671, 32766},
        {1073692672, 32767},
        {1073709055, 32767},
        {1073709056, 32767},
        {1 << 30, 32767}, // (-32768) * (-32768)
        {kInt32Max, 32767},
        {-1073709055, -32767},
        {-1073709056, -32767},
        {-(1 << 30), -32767},
        {kInt32Min, -32767},
    };
    for (const auto &c : cases) EXPECT_EQ(q15_output_rule(c.sum), c.word) << "sum " << c.sum;
}

TEST(Q15OutputRule, IsMonotonicAndNeverGivesMinus32768) {
    int16_t previous = q15_output_rule(kInt32Min);
    for (int64_t s = kInt32Min; s <= kInt32Max; s += 65521) {
        const int16_t word = q15_output_rule(static_cast<int32_t>(s));
        ASSERT_GE(word, -32767) << s;
        ASSERT_GE(word, previous) << s;
        previous = word;
    }
}

struct CubicCase {
    int16_t x;
    int16_t interp[4];
};

TEST(CubicCoef, SelectedFractions) {
    const CubicCase cases[] = {
        {0, {0, 0, 32767, 0}},
        {1, {0, 1, 32767, 0}},
        {100, {-17, 100, 32718, -33}},
        {8192, {-1280, 8960, 26880, -1792}},
        {16384, {-2048, 18432, 18432, -2048}},
        {24576, {-1792, 26880, 8959, -1279}},
        {32767, {0, 32767, 0, 1}},
    };
    for (const auto &c : cases) {
        int16_t interp[4];
        cubic_coef(c.x, interp);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(interp[k], c.interp[k]) << "x " << c.x << " k " << k;
    }
}

// Over the whole input range the weights stay in their stated bounds and add
// up to one (32768), except at x = 0 where the centre weight is capped.
TEST(CubicCoef, RangesAndSumOverAllFractions) {
    for (int x = 0; x <= 32767; ++x) {
        int16_t interp[4];
        cubic_coef(static_cast<int16_t>(x), interp);
        ASSERT_GE(interp[0], -2102) << x;
        ASSERT_LE(interp[0], 0) << x;
        ASSERT_GE(interp[3], -2102) << x;
        ASSERT_LE(interp[3], x >= 32766 ? 1 : 0) << x;
        ASSERT_GE(interp[1], 0) << x;
        ASSERT_GE(interp[2], 0) << x;
        const int sum = interp[0] + interp[1] + interp[2] + interp[3];
        ASSERT_EQ(sum, x == 0 ? 32767 : 32768) << x;
    }
}

TEST(Mult16x32Q15, EqualsExactFloorAtExtremes) {
    const int16_t weights[] = {-2102, -1280, -1, 0, 1, 16384, 32766, 32767};
    const int32_t accums[] = {
        kInt32Min, kInt32Min + 1, -65536, -32769, -32768,        -32767,   -1, 0,
        1,         32767,         32768,  65535,  kInt32Max - 1, kInt32Max};
    for (int16_t w : weights)
        for (int32_t a : accums)
            EXPECT_EQ(velmo::mult16_32_q15(w, a), floor_q15(w, a)) << w << " * " << a;
}

TEST(Mult16x32Q15, EqualsExactFloorForRandomWeightsAndSums) {
    velmo_test::Rng rng(0x51a5);
    for (int i = 0; i < 200000; ++i) {
        const auto w =
            static_cast<int16_t>(static_cast<int32_t>(rng.uniform(0, 32767 + 2102)) - 2102);
        const auto a = static_cast<int32_t>(static_cast<uint32_t>(rng.next()));
        ASSERT_EQ(velmo::mult16_32_q15(w, a), floor_q15(w, a)) << w << " * " << a;
    }
}

struct BiasCase {
    uint32_t den_rate;
    int32_t bias;
};

// Below 32768 the bias is half the denominator; from there on it is whatever
// the low 16 bits, read as a signed word, give.
TEST(FractionBias, LowSixteenBitsReadAsSignedAndHalved) {
    const BiasCase cases[] = {
        {1, 0},      {2, 1},     {160, 80},  {32767, 16383}, {32768, -16384},     {40000, -12768},
        {65535, -1}, {65536, 0}, {65537, 0}, {96001, 15232}, {4000000003u, 5121},
    };
    for (const auto &c : cases) EXPECT_EQ(fraction_bias(c.den_rate), c.bias) << c.den_rate;
}

struct PhaseCase {
    uint32_t samp_frac_num;
    uint32_t oversample;
    uint32_t den_rate;
    uint32_t offset;
    int16_t frac;
};

TEST(SplitPhase, OffsetAndFraction) {
    const PhaseCase cases[] = {
        // offset 7, rem 56, bias 80: (80 + 32768 * 56) / 160.
        {147, 8, 160, 7, 11469},
        {0, 8, 160, 0, 0},
        {159, 8, 160, 7, 31130},
        // Biases from 32768 on no longer round to nearest: rounding would
        // give 1 in both of these.
        {1, 1, 40000, 0, 0},
        {1, 1, 32768, 0, 0},
        // rem 0 with a negative bias: a negative numerator gives 0.
        {0, 1, 40000, 0, 0},
        {65535, 32, 65536, 31, 32752},
        // den_rate above 65536: 32768 * rem needs more than 32 bits.
        {3, 32, 96001, 0, 32},
        {96000, 32, 96001, 31, 32757},
        // oversample * samp_frac_num needs more than 32 bits.
        {134217728, 32, 134217729, 31, 32767},
        {4000000002u, 2, 4000000003u, 1, 32767},
    };
    for (const auto &c : cases) {
        const bool narrow = velmo::phase_split_is_narrow(c.oversample, c.den_rate);
        const velmo::Phase phase =
            velmo::split_phase(c.samp_frac_num, c.oversample, c.den_rate, narrow);
        EXPECT_EQ(phase.offset, c.offset) << c.samp_frac_num << "/" << c.den_rate;
        EXPECT_EQ(phase.frac, c.frac) << c.samp_frac_num << "/" << c.den_rate;
        if (narrow) {
            // The wide form must give the same split where both apply.
            const velmo::Phase wide =
                velmo::split_phase(c.samp_frac_num, c.oversample, c.den_rate, false);
            EXPECT_EQ(wide.offset, c.offset);
            EXPECT_EQ(wide.frac, c.frac);
        }
    }
}

TEST(SplitPhase, StaysWithinTheTapIntervalForRandomPhases) {
    velmo_test::Rng rng(0xfa5e);
    const uint32_t oversamples[] = {1, 2, 4, 8, 16, 32};
    for (int i = 0; i < 100000; ++i) {
        const uint32_t den = rng.uniform(1, i % 2 ? 70000u : kU32Max);
        const uint32_t sfn = rng.uniform(0, den - 1);
        const uint32_t os = oversamples[rng.uniform(0, 5)];
        const bool narrow = velmo::phase_split_is_narrow(os, den);
        const velmo::Phase phase = velmo::split_phase(sfn, os, den, narrow);
        ASSERT_LT(phase.offset, os) << sfn << "/" << den;
        ASSERT_GE(phase.frac, 0) << sfn << "/" << den;
        const uint64_t p = static_cast<uint64_t>(os) * sfn;
        ASSERT_EQ(phase.offset, p / den);
        // frac * den lies within one den_rate below bias + 32768 * rem.
        const int64_t rem = static_cast<int64_t>(p % den);
        const int64_t bias = fraction_bias(den);
        const int64_t error = int64_t{phase.frac} * den - 32768 * rem;
        ASSERT_LE(error, std::max<int64_t>(bias, 0)) << sfn << "/" << den;
        ASSERT_GT(error, bias - static_cast<int64_t>(den)) << sfn << "/" << den;
        if (narrow) {
            const velmo::Phase wide = velmo::split_phase(sfn, os, den, false);
            ASSERT_EQ(wide.offset, phase.offset);
            ASSERT_EQ(wide.frac, phase.frac);
        }
    }
}

struct FracCase {
    uint32_t value;
    uint32_t num;
    uint32_t den;
    bool fits;
    uint32_t result;
};

TEST(MultiplyFrac, ScalesOrReportsOverflowWithoutTouchingTheResult) {
    const FracCase cases[] = {
        {159, 147, 160, true, 146},
        {100, 441, 160, true, 275},
        {65535, 65536, 65537, true, 65534},
        // The exact result (65535.0...) would fit, but remain * num does not.
        {65536, 65536, 65537, false, 0},
        {0, kU32Max, 1, true, 0},
        {kU32Max, 1, 1, true, kU32Max},
        {kU32Max, kU32Max, kU32Max, true, kU32Max},
        // The result (2^32 - 2) fits, but remain * num does not.
        {kU32Max - 1, kU32Max, kU32Max, false, 0},
        {1, 0x80000000u, 1, true, 0x80000000u},
        {2, 0x80000000u, 1, false, 0},
        {3, 0x55555555u, 1, true, kU32Max},
        // Only the sum overflows: 3 * 0xAAAAAAAB / 2 is 2^32 + 0.5.
        {3, 0xAAAAAAABu, 2, false, 0},
        {3, 0xAAAAAAAAu, 2, true, kU32Max},
        // The filter length of quality 0 scaled by 4294967295:1.
        {8, kU32Max, 1, false, 0},
        // A scaled length within 7 of 2^32.
        {8, 1610612735u, 3, true, 4294967293u},
    };
    for (const auto &c : cases) {
        uint32_t result = 0xDEADBEEFu;
        const int code = multiply_frac(&result, c.value, c.num, c.den);
        if (c.fits) {
            EXPECT_EQ(code, RESAMPLER_ERR_SUCCESS) << c.value << "*" << c.num << "/" << c.den;
            EXPECT_EQ(result, c.result) << c.value << "*" << c.num << "/" << c.den;
        } else {
            EXPECT_EQ(code, RESAMPLER_ERR_OVERFLOW) << c.value << "*" << c.num << "/" << c.den;
            EXPECT_EQ(result, 0xDEADBEEFu) << c.value << "*" << c.num << "/" << c.den;
        }
    }
}

// The three overflow tests accept exactly the cases where value mod den
// times num fits in 32 bits and so does the final result; those results are
// the exact floor.
TEST(MultiplyFrac, RandomOperandsAgreeWithWideArithmetic) {
    velmo_test::Rng rng(0x3f7ac);
    for (int i = 0; i < 200000; ++i) {
        // Mix full-range operands with small ones so that both outcomes occur.
        auto pick = [&](int bits) { return static_cast<uint32_t>(rng.next() >> (64 - bits)); };
        const uint32_t value = pick(static_cast<int>(rng.uniform(1, 32)));
        const uint32_t num = std::max<uint32_t>(1, pick(static_cast<int>(rng.uniform(1, 32))));
        const uint32_t den = std::max<uint32_t>(1, pick(static_cast<int>(rng.uniform(1, 32))));
        const uint64_t remain_num = static_cast<uint64_t>(value % den) * num;
        const uint64_t exact = static_cast<uint64_t>(value) * num / den;
        const bool fits = remain_num <= kU32Max && exact <= kU32Max;
        uint32_t result = 0x12345678u;
        const int code = multiply_frac(&result, value, num, den);
        if (fits) {
            ASSERT_EQ(code, RESAMPLER_ERR_SUCCESS) << value << "*" << num << "/" << den;
            ASSERT_EQ(result, exact) << value << "*" << num << "/" << den;
        } else {
            ASSERT_EQ(code, RESAMPLER_ERR_OVERFLOW) << value << "*" << num << "/" << den;
            ASSERT_EQ(result, 0x12345678u);
        }
    }
}

struct GcdCase {
    uint32_t a;
    uint32_t b;
    uint32_t gcd;
};

TEST(ComputeGcd, Cases) {
    const GcdCase cases[] = {
        {44100, 48000, 300},
        {48000, 8000, 8000},
        {8000, 48000, 8000},
        {147, 160, 1},
        {1, 1, 1},
        {2, 4, 2},
        {5, 0, 5},
        {0, 5, 5},
        {kU32Max, 65535, 65535}, // 2^32 - 1 = 65535 * 65537
        {kU32Max, kU32Max - 2, 1},
        {4000000001u, 4000000003u, 1},
        {0x80000000u, 1u << 20, 1u << 20},
    };
    for (const auto &c : cases)
        EXPECT_EQ(velmo::compute_gcd(c.a, c.b), c.gcd) << c.a << ", " << c.b;
}

struct WordCase {
    double value;
    int16_t word;
};

// Below -32767 (by any fraction) gives -32768, above 32766 gives 32767,
// everything else truncates toward zero.
TEST(WordFromReal, LimitsAndTruncation) {
    const WordCase cases[] = {
        {0.0, 0},
        {0.999, 0},
        {-0.999, 0},
        {-1.5, -1},
        {123.9, 123},
        {-123.9, -123},
        {32765.99, 32765},
        {32766.0, 32766},
        {std::nextafter(32766.0, 1e9), 32767},
        {32766.5, 32767},
        {32767.0, 32767},
        {32768.0, 32767},
        {1e12, 32767},
        {-32766.9, -32766},
        {-32767.0, -32767},
        {std::nextafter(-32767.0, -1e9), -32768},
        {-32767.5, -32768},
        {-32768.0, -32768},
        {-1e12, -32768},
    };
    for (const auto &c : cases) EXPECT_EQ(velmo::word_from_real(c.value), c.word) << c.value;
}

struct FloatWordCase {
    float value;
    int16_t word;
};

TEST(WordFromReal, FloatLimits) {
    const FloatWordCase cases[] = {
        {-32767.0f, -32767}, {std::nextafter(-32767.0f, -1e9f), -32768},
        {32766.0f, 32766},   {std::nextafter(32766.0f, 1e9f), 32767},
        {-0.5f, 0},          {2.75f, 2},
    };
    for (const auto &c : cases) EXPECT_EQ(velmo::word_from_real(c.value), c.word) << c.value;
}

} // namespace
