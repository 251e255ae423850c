/*
 * Holds the SSE2 and scalar loops with the table that describes them: entry i of roofline_shapes
 * describes entry i of Loops::table, so both must keep one order.
 */
#include "roofline.h"

#include <emmintrin.h>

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
