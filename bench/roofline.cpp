#include "roofline.h"

#include <emmintrin.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

#include "roofline_loops.h"

const RooflineShape roofline_shapes[kRooflineShapes] = {
    {"register operands only", 0, 0},
    {"two loads per multiply-add (a direct table's own rows)", 1, 1},
    {"a row against two windows (joint direct, stereo)", 1, 2},
    {"a window against three rows (a ratio of 1/3)", 3, 1},
    {"a window against four rows (interpolating, ratios of 1/L)", 4, 1},
    {"a row against four windows (a one-row table)", 1, 4},
    {"a row against six windows (joint direct, six channels)", 1, 6},
    {"a row against eight windows (joint one-row blocks)", 1, 8},
    {"three rows against two windows (joint stereo at 1/3)", 3, 2},
    {"four rows against two windows (joint interpolating)", 4, 2},
};

// The register loop makes eight madds per vector step, hence 8 * n; three rows on two windows of
// 1024 words give 6144.
double roofline_macs_per_rep(const RooflineShape &shape, unsigned n) {
    return shape.rows == 0 ? 8.0 * n : double(shape.rows) * shape.windows * n;
}

// One multiply and one add per word, as scalar code does them.
__attribute__((optimize("no-tree-vectorize"))) int32_t
mac_loop_scalar(const int16_t *a, const int16_t *b, unsigned n, unsigned reps) {
    uint32_t s0 = 0, s1 = 0;
    for (unsigned r = 0; r < reps; ++r) {
        for (unsigned j = 0; j < n; j += 2) {
            // The product of two int16 fits an int; adding it as uint32_t lets the sum wrap
            // without signed overflow.
            s0 += static_cast<uint32_t>(a[j] * b[j]);
            s1 += static_cast<uint32_t>(a[j + 1] * b[j + 1]);
        }
        // Hides both sums from the optimizer after each rep, so that passes over unchanged rows
        // cannot be merged.
        __asm__ volatile("" : "+r"(s0), "+r"(s1));
    }
    return static_cast<int32_t>(s0 + s1);
}

// Rows and windows of kRooflineWords words: 24 KiB at most, inside L1.
double roofline_rate(roofline_loop loop, double macs_per_rep) {
    // Four rows and eight windows of kRooflineWords, apart, on 64-byte
    // boundaries: no load splits across cache lines (a vector's default
    // 16-byte alignment split every other 32-byte load, which held the loops
    // of several rows below the kernels they bound).
    constexpr size_t kAlign = 32; // words
    std::vector<int16_t> rows_store(4 * kRooflineWords + kAlign),
        windows_store(8 * kRooflineWords + kAlign);
    const auto aligned = [](std::vector<int16_t> &v) {
        const uintptr_t p = reinterpret_cast<uintptr_t>(v.data());
        return v.data() + ((64 - p % 64) % 64) / sizeof(int16_t);
    };
    int16_t *const rows = aligned(rows_store), *const windows = aligned(windows_store);
    for (unsigned i = 0; i < 4 * kRooflineWords; ++i) rows[i] = static_cast<int16_t>(i * 7919);
    for (unsigned i = 0; i < 8 * kRooflineWords; ++i) windows[i] = static_cast<int16_t>(i * 104729);
    // Rounds of tens of milliseconds, long enough for the clock to settle and
    // for the best of them to be what the core does undisturbed.
    const unsigned reps = 10000;
    volatile int32_t sink = 0;
    double best = 0;
    for (int round = 0; round < 7; ++round) {
        const auto start = std::chrono::steady_clock::now();
        sink = sink + loop(rows, windows, kRooflineWords, reps);
        const double ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                .count();
        best = std::max(best, macs_per_rep * reps / ns);
    }
    return best;
}

namespace {

struct Sse2 {
    using Vec = __m128i;
    static constexpr unsigned kWords = 8;
    static Vec load(const int16_t *p) { return _mm_loadu_si128(reinterpret_cast<const Vec *>(p)); }
    static Vec zero() { return _mm_setzero_si128(); }
    static Vec madd(Vec acc, Vec a, Vec b) { return _mm_add_epi32(acc, _mm_madd_epi16(a, b)); }
    static int32_t sum(Vec a) {
        // 0x4E swaps the 64-bit halves, 0xB1 the lanes within each, so lane 0 ends with all four.
        a = _mm_add_epi32(a, _mm_shuffle_epi32(a, 0x4E));
        a = _mm_add_epi32(a, _mm_shuffle_epi32(a, 0xB1));
        return _mm_cvtsi128_si32(a);
    }
};

} // namespace

const roofline_loop *const roofline_sse2 = roofline::Loops<Sse2>::table;
