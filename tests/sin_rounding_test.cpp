// The coefficient tables must not depend on the last bits of the platform's
// sin.  C libraries differ there: glibc on x86-64 picks a build of sin for
// CPUs with fused multiply-add that rounds about one argument in a thousand
// differently from the build used elsewhere (armhf among them).  A word of
// the table changes only if the scaled coefficient lies within a few units in
// the last place of a truncation boundary, so this test builds the tables of
// many settings with sin's result nudged by a few ulps and expects every word
// to stay the same.
//
// The library's calls of sin are wrapped at link time in this executable only
// (-Wl,--wrap=sin); the shipped library has no hook of its own.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "resampler_state.h"
#include "test_support.h"

// Single and double operations must round to their own precision, as they do
// on x86-64 (SSE) and on ARM (VFP); excess precision would change the tables.
static_assert(FLT_EVAL_METHOD == 0, "floating point is evaluated in excess precision");

namespace {
double g_sin_nudge = 0; // ulps added to every result of sin
} // namespace

extern "C" double __real_sin(double x);
extern "C" double __wrap_sin(double x) {
    const double s = __real_sin(x);
    if (g_sin_nudge == 0) return s;
    return s + g_sin_nudge * (std::nextafter(s, 2.0) - s);
}

namespace {

struct Setting {
    uint32_t num, den;
};

// Both table layouts, up- and down-sampling, the audio rates and the golden
// ratios.
const Setting kSettings[] = {
    {1, 1},         {2, 1},
    {3, 1},         {6, 1},
    {17, 1},        {1, 2},
    {1, 3},         {2, 3},
    {3, 2},         {5, 7},
    {7, 5},         {147, 160},
    {160, 147},     {441, 80},
    {80, 441},      {1, 4},
    {4, 1},         {44100, 44101},
    {65537, 65536}, {8, 7},
    {3, 4},         {4, 3},
    {11, 13},       {13, 11},
    {31, 29},       {4000000001u, 4000000003u},
};

// The words of the table in use: one row per phase, or the oversampled copy.
std::vector<int16_t> table_of(uint32_t num, uint32_t den, int quality) {
    int err = -1;
    velmo_test::Resampler st(velmo_resampler_init_frac(1, num, den, 0, 0, quality, &err));
    if (err != RESAMPLER_ERR_SUCCESS) return {};
    const uint32_t n = st->filt_len;
    const bool direct =
        n * st->den_rate <= n * st->oversample + 8 && 0x3FFFFFFFu / st->den_rate >= n;
    const uint32_t used = direct ? n * st->den_rate : n * st->oversample + 8;
    return std::vector<int16_t>(st->sinc_table, st->sinc_table + used);
}

TEST(SinRounding, TablesIgnoreTheLastBitsOfSin) {
    for (int quality = 0; quality <= 10; ++quality) {
        for (const Setting &s : kSettings) {
            const std::string what = "quality " + std::to_string(quality) + ", ratio " +
                                     std::to_string(s.num) + "/" + std::to_string(s.den);
            g_sin_nudge = 0;
            const std::vector<int16_t> reference = table_of(s.num, s.den, quality);
            ASSERT_FALSE(reference.empty()) << what;
            for (double nudge : {-4.0, -1.0, 1.0, 4.0}) {
                g_sin_nudge = nudge;
                const std::vector<int16_t> nudged = table_of(s.num, s.den, quality);
                g_sin_nudge = 0;
                ASSERT_EQ(nudged.size(), reference.size()) << what;
                for (size_t i = 0; i < reference.size(); ++i)
                    ASSERT_EQ(nudged[i], reference[i])
                        << what << ", entry " << i << ", sin nudged by " << nudge << " ulp";
            }
        }
    }
}

// The wrap is in force: a nudge that reaches the coefficients would be seen.
TEST(SinRounding, NudgeReachesTheLibrary) {
    g_sin_nudge = 0x1p40; // about 2^-12 of each value
    const std::vector<int16_t> far = table_of(147, 160, 4);
    g_sin_nudge = 0;
    EXPECT_NE(far, table_of(147, 160, 4));
}

} // namespace
