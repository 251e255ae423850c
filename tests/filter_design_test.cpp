// Filter design: the Kaiser window tables, the windowed sinc, and the filter
// update (length, oversampling, cutoff, table layout and contents, buffer
// sizing, failure exit).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "filter_design.h"
#include "filter_tables.h"
#include "kernels/kernels.h"
#include "resampler_state.h"
#include "sinc.h"
#include "test_support.h"

namespace {

using velmo::FuncDef;
using velmo_test::make_resampler;
using velmo_test::make_resampler_frac;
using velmo_test::Resampler;

// FNV-1a over the 16-bit words, a compact fingerprint of a whole table.
uint32_t fingerprint(const int16_t *words, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<uint16_t>(words[i])) * 16777619u;
    return h;
}

bool is_direct(const VelmoResamplerState *st) {
    return velmo::installed_kernel_kind(st) == velmo::KernelKind::direct;
}

bool is_interpolated(const VelmoResamplerState *st) {
    return velmo::installed_kernel_kind(st) == velmo::KernelKind::interpolate;
}

// Entries of the table that the installed layout uses.
uint32_t table_words_in_use(const VelmoResamplerState *st) {
    return is_direct(st) ? st->filt_len * st->den_rate : st->filt_len * st->oversample + 8;
}

struct WindowInfo {
    const char *name;
    const FuncDef *func;
    int entries;
    double beta;
    double last_two[2];
};

const WindowInfo kWindows[] = {
    {"kaiser6", &velmo::kaiser6_funcdef, 36, 6.0, {0.00752, 0.0}},
    {"kaiser8", &velmo::kaiser8_funcdef, 36, 8.0, {0.0005, 0.0}},
    {"kaiser10", &velmo::kaiser10_funcdef, 36, 10.0, {0.0, 0.0}},
    {"kaiser12", &velmo::kaiser12_funcdef, 68, 12.0, {0.00001, 0.0}},
};

// I0 by its power series, terms added until they no longer change the sum.
double bessel_i0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1;; ++k) {
        term = term * ((x / 2) * (x / 2)) / (static_cast<double>(k) * k);
        const double next = sum + term;
        if (next == sum) return sum;
        sum = next;
    }
}

// The double nearest to v rounded to `decimals` decimal places.
double round_decimal(double v, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return std::strtod(text, nullptr);
}

TEST(KaiserTables, TellingEntries) {
    struct Entry {
        const FuncDef *func;
        int index;
        double value;
    };
    const Entry entries[] = {
        {&velmo::kaiser6_funcdef, 0, 0.99733006},   {&velmo::kaiser6_funcdef, 1, 1.0},
        {&velmo::kaiser6_funcdef, 17, 0.48295561},  {&velmo::kaiser6_funcdef, 33, 0.01487334},
        {&velmo::kaiser8_funcdef, 0, 0.99635258},   {&velmo::kaiser8_funcdef, 1, 1.0},
        {&velmo::kaiser8_funcdef, 17, 0.36897272},  {&velmo::kaiser8_funcdef, 33, 0.00233883},
        {&velmo::kaiser10_funcdef, 0, 0.99537781},  {&velmo::kaiser10_funcdef, 1, 1.0},
        {&velmo::kaiser10_funcdef, 17, 0.28205962}, {&velmo::kaiser10_funcdef, 33, 0.00035515},
        {&velmo::kaiser12_funcdef, 0, 0.99859849},  {&velmo::kaiser12_funcdef, 1, 1.0},
        {&velmo::kaiser12_funcdef, 33, 0.21567274}, {&velmo::kaiser12_funcdef, 65, 0.0000527734},
    };
    for (const auto &e : entries) EXPECT_EQ(e.func->table[e.index], e.value) << "entry " << e.index;
    for (const auto &w : kWindows) {
        EXPECT_EQ(w.func->oversample + 4, w.entries) << w.name;
        EXPECT_EQ(w.func->table[w.entries - 2], w.last_two[0]) << w.name;
        EXPECT_EQ(w.func->table[w.entries - 1], w.last_two[1]) << w.name;
    }
}

// Every entry from u = -1/oversample to u = 1 is the Kaiser window rounded to
// eight decimals (kaiser12 at u = 1 carries two more).
TEST(KaiserTables, EveryEntryIsTheRoundedWindow) {
    for (const auto &w : kWindows) {
        const int os = w.func->oversample;
        for (int k = 0; k <= os + 1; ++k) {
            if (w.func == &velmo::kaiser12_funcdef && k == 65) continue;
            const double u = static_cast<double>(k - 1) / os;
            const double v = bessel_i0(w.beta * std::sqrt(1.0 - u * u)) / bessel_i0(w.beta);
            EXPECT_EQ(w.func->table[k], round_decimal(v, 8)) << w.name << " entry " << k;
        }
        EXPECT_EQ(w.func->table[0], w.func->table[2]) << w.name;
    }
}

// At a table node the cubic weights are 0, 1, 0, 0: the result is the node's
// entry itself.
TEST(ComputeFunc, TableNodesGiveTheirEntryExactly) {
    for (const auto &w : kWindows) {
        const int os = w.func->oversample;
        for (int k = 0; k <= os; ++k) {
            const float x = static_cast<float>(k) / static_cast<float>(os);
            EXPECT_EQ(velmo::compute_func(x, w.func), w.func->table[k + 1]) << w.name << " " << k;
        }
    }
}

TEST(ComputeFunc, BetweenNodes) {
    struct Case {
        const FuncDef *func;
        float x;
        double value;
    };
    const Case cases[] = {
        {&velmo::kaiser6_funcdef, 0.3f, 0x1.8e22da24bca4ep-1},
        {&velmo::kaiser6_funcdef, 0.77f, 0x1.28fdb51dd4af3p-3},
        {&velmo::kaiser6_funcdef, 0.999f, 0x1.f02d5b8b9151bp-7},
        {&velmo::kaiser8_funcdef, 0.3f, 0x1.6af5ec80475f5p-1},
        {&velmo::kaiser8_funcdef, 0.77f, 0x1.1e7dd3ba0827dp-4},
        {&velmo::kaiser8_funcdef, 0.999f, 0x1.3c6ef077c5fddp-9},
        {&velmo::kaiser10_funcdef, 0.3f, 0x1.4af3c3ce67343p-1},
        {&velmo::kaiser10_funcdef, 0.77f, 0x1.15146a2395e1cp-5},
        {&velmo::kaiser10_funcdef, 0.999f, 0x1.86e4e97ab9d4cp-12},
        {&velmo::kaiser12_funcdef, 0.3f, 0x1.2dc9cec756016p-1},
        {&velmo::kaiser12_funcdef, 0.77f, 0x1.0c41a4f9fd528p-6},
        {&velmo::kaiser12_funcdef, 0.999f, 0x1.daafcbecdce23p-15},
    };
    for (const auto &c : cases) EXPECT_EQ(velmo::compute_func(c.x, c.func), c.value) << c.x;
}

TEST(Sinc, Cases) {
    struct Case {
        float cutoff;
        float x;
        int N;
        const FuncDef *window;
        int16_t word;
    };
    const float just_below_one = 32766.0f / 32768.0f;
    const Case cases[] = {
        // The centre is the cutoff in Q15, truncated.
        {0.94f, 0.0f, 64, &velmo::kaiser8_funcdef, 30801},
        {0.94f, 5e-7f, 64, &velmo::kaiser8_funcdef, 30801},
        {0.94f, -5e-7f, 64, &velmo::kaiser8_funcdef, 30801},
        // The conversion limits at the centre: 32766.0 stays, anything above
        // is 32767; -32767.0 stays, anything below is -32768.
        {1.0f, 0.0f, 8, &velmo::kaiser6_funcdef, 32767},
        {just_below_one, 0.0f, 8, &velmo::kaiser6_funcdef, 32766},
        {std::nextafter(just_below_one, 2.0f), 0.0f, 8, &velmo::kaiser6_funcdef, 32767},
        {-32767.0f / 32768.0f, 0.0f, 8, &velmo::kaiser6_funcdef, -32767},
        {std::nextafter(-32767.0f / 32768.0f, -2.0f), 0.0f, 8, &velmo::kaiser6_funcdef, -32768},
        // Off the centre; the filter is even.
        {0.94f, 1.0f, 64, &velmo::kaiser8_funcdef, 1947},
        {0.94f, -1.0f, 64, &velmo::kaiser8_funcdef, 1947},
        {0.94f, 2.5f, 64, &velmo::kaiser8_funcdef, 3633},
        {0.5f, 0.5f, 16, &velmo::kaiser10_funcdef, 14479},
        {0.975f, -7.25f, 256, &velmo::kaiser12_funcdef, -302},
        // Exactly half the length is still inside the filter ...
        {0.83f, 4.0f, 8, &velmo::kaiser6_funcdef, -32},
        {0.83f, -4.0f, 8, &velmo::kaiser6_funcdef, -32},
        // ... and anything beyond is 0.
        {0.83f, std::nextafter(4.0f, 5.0f), 8, &velmo::kaiser6_funcdef, 0},
        {0.83f, -4.5f, 8, &velmo::kaiser6_funcdef, 0},
        {0.94f, 33.0f, 64, &velmo::kaiser8_funcdef, 0},
        {0.94f, -1000.0f, 64, &velmo::kaiser8_funcdef, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(velmo::sinc(c.cutoff, c.x, c.N, c.window), c.word)
            << "cutoff " << c.cutoff << " x " << c.x << " N " << c.N;
}

struct DesignCase {
    uint32_t in_rate;
    uint32_t out_rate;
    int quality;
    uint32_t num_rate;
    uint32_t den_rate;
    uint32_t filt_len;
    uint32_t oversample;
    bool direct;
    uint32_t table_words;
    float cutoff;
    uint32_t fingerprint;
};

// Whole filters, from the rates to every coefficient.
TEST(UpdateFilter, DesignsTheFilterOfEachRatioAndQuality) {
    const DesignCase cases[] = {
        // Equal rates: one row of 64 taps at cutoff 0.94.
        {1000, 1000, 4, 1, 1, 64, 8, true, 64, 0.94f, 0xBDE1E5F2u},
        // 64 * 160 > 64 * 8 + 8: the interpolated table.
        {44100, 48000, 4, 147, 160, 64, 8, false, 520, 0.94f, 0x0DD1B744u},
        // Down by 6: length 384, oversample halved twice, 384 <= 384 * 2 + 8.
        {48000, 8000, 4, 6, 1, 384, 2, true, 384, 0x1.3a5e36p-3f, 0x6CF08846u},
        // All four halvings hold: oversample 4 becomes 0, then 1.
        {17, 1, 0, 17, 1, 136, 1, true, 136, 0x1.8ff65cp-5f, 0x62E6D8E9u},
        {48000, 44100, 5, 160, 147, 88, 16, false, 1416, 0x1.b1b574p-1f, 0x910CDDB0u},
        {44100, 48000, 10, 147, 160, 256, 32, false, 8200, 0.975f, 0x53D62339u},
        {3, 2, 10, 3, 2, 384, 32, true, 768, 0x1.4ccccep-1f, 0x7A14464Au},
        {44100, 8000, 8, 441, 80, 888, 4, false, 3560, 0x1.64a892p-3f, 0xC0D5B03Bu},
        {2, 3, 3, 2, 3, 48, 8, true, 144, 0.917f, 0xBF7A33BFu},
        // 8 * 5 / 3 = 13 rounds up to 16.
        {5, 3, 0, 5, 3, 16, 4, true, 48, 0x1.fdf3b6p-2f, 0x92ED2AC3u},
        {11, 8, 1, 11, 8, 24, 4, false, 104, 0x1.3c8254p-1f, 0x53364395u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.in_rate << " -> " << c.out_rate << " q" << c.quality);
        Resampler st = make_resampler(1, c.in_rate, c.out_rate, c.quality);
        ASSERT_TRUE(st);
        EXPECT_EQ(st->num_rate, c.num_rate);
        EXPECT_EQ(st->den_rate, c.den_rate);
        EXPECT_EQ(st->int_advance, static_cast<int>(c.num_rate / c.den_rate));
        EXPECT_EQ(st->frac_advance, static_cast<int>(c.num_rate % c.den_rate));
        EXPECT_EQ(st->filt_len, c.filt_len);
        EXPECT_EQ(st->oversample, c.oversample);
        EXPECT_EQ(st->cutoff, c.cutoff);
        EXPECT_EQ(is_direct(st.get()), c.direct);
        EXPECT_EQ(is_interpolated(st.get()), !c.direct);
        EXPECT_EQ(st->sinc_table_length, c.table_words);
        EXPECT_EQ(st->mem_alloc_size, c.filt_len - 1 + 160);
        EXPECT_EQ(fingerprint(st->sinc_table, c.table_words), c.fingerprint);
        if (!c.direct) {
            // Guard entries beyond the filter's ends.
            for (uint32_t k :
                 {0u, 1u, 2u, 3u, c.table_words - 3, c.table_words - 2, c.table_words - 1})
                EXPECT_EQ(st->sinc_table[k], 0) << "entry " << k;
        }
    }
}

// Every entry of the table, computed one by one from the layout's own
// positions: the filter update fills half of each symmetric table by
// mirroring, which must give the same words (on every target's sin).  Every
// level, both layouts with symmetric and non-symmetric phases (direct tables
// of 3, 5 and 7 rows), and the ratios a drift controller steps through.
TEST(UpdateFilter, EveryEntryIsItsOwnCoefficient) {
    const uint32_t ratios[][2] = {
        {1, 1},
        {2, 1},
        {1, 2},
        {2, 3},
        {3, 2},
        {4, 5},
        {5, 7},
        {7, 5},
        {6, 1},
        {17, 1},
        {31, 32},
        {147, 160},
        {160, 147},
        {65520, 65521},
        {65522, 65521},
        {60146, 65440},
        {65554, 65121},
        {1000001, 1000000},
        {999999, 1000000},
        {6, 65521},
    };
    for (int q = 0; q <= 10; ++q) {
        const velmo::QualityMapping &row = velmo::quality_map[q];
        for (const auto &r : ratios) {
            SCOPED_TRACE(testing::Message() << r[0] << ":" << r[1] << " q" << q);
            Resampler st = make_resampler_frac(1, r[0], r[1], q);
            ASSERT_TRUE(st);
            const uint32_t N = st->filt_len;
            const int32_t half = static_cast<int32_t>(N / 2);
            size_t wrong = 0;
            if (is_direct(st.get())) {
                for (uint32_t i = 0; i < st->den_rate; ++i) {
                    const float phase = static_cast<float>(i) / static_cast<float>(st->den_rate);
                    for (uint32_t j = 0; j < N; ++j) {
                        const float x =
                            static_cast<float>(static_cast<int32_t>(j) + 1 - half) - phase;
                        wrong += st->sinc_table[i * N + j] !=
                                 velmo::sinc(st->cutoff, x, static_cast<int>(N), row.window_func);
                    }
                }
            } else {
                for (int32_t i = -4; i < static_cast<int32_t>(st->oversample * N + 4); ++i) {
                    const float x = static_cast<float>(i) / static_cast<float>(st->oversample) -
                                    static_cast<float>(half);
                    wrong += st->sinc_table[i + 4] !=
                             velmo::sinc(st->cutoff, x, static_cast<int>(N), row.window_func);
                }
            }
            EXPECT_EQ(wrong, 0u);
        }
    }
}

TEST(UpdateFilter, EqualRatesTap31IsTheCentre) {
    Resampler st = make_resampler(1, 44100, 44100, 4);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->sinc_table[31], 30801);
    // The row is even about its centre tap.
    for (int k = 1; k <= 31; ++k) EXPECT_EQ(st->sinc_table[31 - k], st->sinc_table[31 + k]) << k;
}

TEST(UpdateFilter, DownsamplingCutoffIsRoundedProductOverNum) {
    Resampler st = make_resampler(1, 48000, 8000, 4);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->cutoff, (1.0f * 0.921f) / 6.0f);
}

struct OversampleCase {
    uint32_t num;
    uint32_t den;
    int quality;
    uint32_t oversample;
};

// One halving for each of num > 2, 4, 8, 16 times den that holds, never
// below 1.
TEST(UpdateFilter, OversampleHalvesWithTheDownsamplingFactor) {
    const OversampleCase cases[] = {
        {1, 2, 4, 8},  {1, 1, 4, 8},  {2, 1, 4, 8},  {5, 2, 4, 4},  {4, 1, 4, 4},
        {5, 1, 4, 2},  {9, 2, 4, 2},  {8, 1, 4, 2},  {17, 2, 4, 1}, {16, 1, 4, 1},
        {33, 2, 4, 1}, {17, 1, 0, 1}, {16, 1, 9, 4}, {17, 1, 9, 2}, {33, 2, 9, 2},
    };
    for (const auto &c : cases) {
        Resampler st = make_resampler_frac(1, c.num, c.den, c.quality);
        ASSERT_TRUE(st) << c.num << ":" << c.den;
        EXPECT_EQ(st->oversample, c.oversample) << c.num << ":" << c.den << " q" << c.quality;
    }
}

struct LayoutCase {
    uint32_t num;
    uint32_t den;
    int quality;
    bool direct;
};

TEST(UpdateFilter, ChoosesTheSmallerLayout) {
    const LayoutCase cases[] = {
        {1, 1, 4, true},
        // Quality 4 up-sampling: 64 * den against 64 * 8 + 8 = 520.
        {1, 8, 4, true},
        {1, 9, 4, false},
        {8, 9, 4, false},
        {147, 160, 4, false},
        // Quality 0: 8 * den against 8 * 4 + 8 = 40.
        {1, 5, 0, true},
        {4, 5, 0, true},
        {1, 6, 0, false},
        {6, 1, 4, true},
        {3, 2, 4, true},
        {160, 147, 4, false},
        // 64 * den wraps to 0 and 64 in 32 bits, but a direct table of that
        // many rows does not fit: interpolated.
        {1, 67108864, 4, false},
        {1, 67108865, 4, false},
    };
    for (const auto &c : cases) {
        Resampler st = make_resampler_frac(1, c.num, c.den, c.quality);
        ASSERT_TRUE(st) << c.num << ":" << c.den;
        EXPECT_EQ(is_direct(st.get()), c.direct) << c.num << ":" << c.den << " q" << c.quality;
        EXPECT_EQ(is_interpolated(st.get()), !c.direct) << c.num << ":" << c.den;
        EXPECT_GE(st->sinc_table_length, table_words_in_use(st.get()));
    }
}

const uint32_t kSweepRatios[][2] = {{1, 1},    {147, 160}, {160, 147}, {6, 1}, {1, 6},
                                    {17, 1},   {5, 3},     {3, 5},     {2, 1}, {441, 80},
                                    {80, 441}, {7, 3},     {13, 1}};

TEST(UpdateFilter, LengthsAreMultiplesOfEightAndBuffersFit) {
    for (int q = 0; q <= 10; ++q) {
        for (const auto &r : kSweepRatios) {
            SCOPED_TRACE(testing::Message() << r[0] << ":" << r[1] << " q" << q);
            Resampler st = make_resampler_frac(2, r[0], r[1], q);
            ASSERT_TRUE(st);
            EXPECT_EQ(st->filt_len % 8, 0u);
            EXPECT_GE(st->filt_len, 8u);
            EXPECT_EQ(st->mem_alloc_size, st->filt_len - 1 + st->buffer_size);
            EXPECT_EQ(st->sinc_table_length, table_words_in_use(st.get()));
        }
    }
}

// The coefficient tables an object holds: the installed one and those kept
// for reuse, in words.
uint64_t table_words_held(const VelmoResamplerState *st) {
    uint64_t words = st->sinc_table_length;
    for (const CachedFilter &c : st->cached_filters) words += c.table_length;
    return words;
}

// Walking one object through every setting: the buffer only grows, and is
// not reallocated when it is large enough; the tables held (the installed
// one and at most kCachedFilters kept) only grow in all, and the installed
// one is always large enough.
TEST(UpdateFilter, TableAndBufferNeverShrink) {
    Resampler st = make_resampler_frac(2, 1, 1, 10);
    ASSERT_TRUE(st);
    for (int q : {0, 5, 10, 3, 8, 1}) {
        for (const auto &r : kSweepRatios) {
            SCOPED_TRACE(testing::Message() << r[0] << ":" << r[1] << " q" << q);
            const uint64_t table_words = table_words_held(st.get());
            const uint32_t alloc_size = st->mem_alloc_size;
            const int16_t *mem = st->mem;
            ASSERT_EQ(velmo_resampler_set_quality(st.get(), q), RESAMPLER_ERR_SUCCESS);
            ASSERT_EQ(velmo_resampler_set_rate_frac(st.get(), r[0], r[1], r[0], r[1]),
                      RESAMPLER_ERR_SUCCESS);
            EXPECT_GE(table_words_held(st.get()), table_words);
            EXPECT_GE(st->mem_alloc_size, alloc_size);
            if (st->mem_alloc_size == alloc_size) {
                EXPECT_EQ(st->mem, mem);
            }
            EXPECT_GE(st->sinc_table_length, table_words_in_use(st.get()));
            EXPECT_GE(st->mem_alloc_size, st->filt_len - 1 + st->buffer_size);
        }
    }
}

struct ClearCase {
    const char *change;
    int quality;
    uint32_t num;
    uint32_t den;
};

// Before any processing an update zeroes the whole buffer, also when it did
// not have to grow; the channel positions are left alone.
TEST(UpdateFilter, ClearsTheBufferOfAnObjectNotStarted) {
    const ClearCase cases[] = {
        {"shorter filter", 3, 1, 1},
        {"same length, larger table", 4, 1, 2},
        {"longer filter", 6, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        Resampler st = make_resampler_frac(2, 1, 1, 4);
        ASSERT_TRUE(st);
        const size_t words = size_t{2} * st->mem_alloc_size;
        for (size_t i = 0; i < words; ++i) st->mem[i] = static_cast<int16_t>(0x5A5A + i);
        st->last_sample[1] = 5;
        st->samp_frac_num[0] = 0; // below every denominator used here
        st->magic_samples[1] = 3;
        ASSERT_EQ(velmo_resampler_set_quality(st.get(), c.quality), RESAMPLER_ERR_SUCCESS);
        ASSERT_EQ(velmo_resampler_set_rate_frac(st.get(), c.num, c.den, c.num, c.den),
                  RESAMPLER_ERR_SUCCESS);
        ASSERT_EQ(st->started, 0);
        const size_t now = size_t{2} * st->mem_alloc_size;
        size_t nonzero = 0;
        for (size_t i = 0; i < now; ++i) nonzero += st->mem[i] != 0;
        EXPECT_EQ(nonzero, 0u);
        EXPECT_EQ(st->last_sample[1], 5);
        EXPECT_EQ(st->magic_samples[1], 3u);
    }
}

struct FailingRatioCase {
    const char *why;
    uint32_t num;
    uint32_t den;
    int quality;
};

// Ratios whose filter cannot be built: the update fails with code 1, keeps
// the previous length and installs the zero kernel; creation with them fails.
const FailingRatioCase kFailingRatios[] = {
    {"scaled length overflows", (1u << 30) + 1, 1, 4},
    {"scaled length overflows at whole part 2^31 - 1", 0x7FFFFFFFu, 1, 0},
    // 8 * 1610612735 / 3 = 2^32 - 3, which rounds up to a multiple of 8 as 0.
    {"length wraps to 0", 1610612735u, 3, 0},
};

TEST(UpdateFilter, UnbuildableRatioOnALiveObjectTakesTheFailureExit) {
    for (const auto &c : kFailingRatios) {
        SCOPED_TRACE(c.why);
        Resampler st = make_resampler_frac(1, 1, 1, c.quality);
        ASSERT_TRUE(st);
        const uint32_t filt_len = st->filt_len;
        const uint32_t alloc_size = st->mem_alloc_size;
        const int16_t *mem = st->mem;
        EXPECT_EQ(velmo_resampler_set_rate_frac(st.get(), c.num, c.den, c.num, c.den),
                  RESAMPLER_ERR_ALLOC_FAILED);
        EXPECT_EQ(st->filt_len, filt_len);
        EXPECT_EQ(st->resampler_ptr, velmo::resampler_basic_zero);
        EXPECT_EQ(st->num_rate, c.num);
        EXPECT_EQ(st->den_rate, c.den);
        EXPECT_EQ(st->mem_alloc_size, alloc_size);
        EXPECT_EQ(st->mem, mem);
    }
}

TEST(UpdateFilter, UnbuildableRatioAtCreationFails) {
    for (const auto &c : kFailingRatios) {
        int err = -1;
        VelmoResamplerState *st =
            velmo_resampler_init_frac(1, c.num, c.den, c.num, c.den, c.quality, &err);
        EXPECT_EQ(st, nullptr) << c.why;
        EXPECT_EQ(err, RESAMPLER_ERR_ALLOC_FAILED) << c.why;
        velmo_resampler_destroy(st);
    }
}

// 4294967295:1 cannot reach a live object through the ratio change (its
// whole part is too large), so the update is run on it directly.
TEST(UpdateFilter, LargestRatioOverflowsTheLength) {
    Resampler st = make_resampler_frac(1, 1, 1, 4);
    ASSERT_TRUE(st);
    const int16_t *table = st->sinc_table;
    const uint32_t table_length = st->sinc_table_length;
    st->num_rate = 0xFFFFFFFFu;
    st->den_rate = 1;
    EXPECT_EQ(velmo::update_filter(st.get()), RESAMPLER_ERR_ALLOC_FAILED);
    EXPECT_EQ(st->filt_len, 64u);
    EXPECT_EQ(st->resampler_ptr, velmo::resampler_basic_zero);
    EXPECT_EQ(st->sinc_table, table);
    EXPECT_EQ(st->sinc_table_length, table_length);
}

} // namespace
