// The roofline loops written once over an instruction set's operations `O`:
//   Vec, kWords            a vector of words and its length
//   load(p), zero()
//   madd(acc, a, b)        acc + the pairwise products of a and b
//   sum(a)                 the lanes of a sum added up
// Included by one source file per instruction set.
#ifndef VELMODSP_BENCH_ROOFLINE_LOOPS_H
#define VELMODSP_BENCH_ROOFLINE_LOOPS_H

#include <stdint.h>

#include "roofline.h"

namespace roofline {

// An empty asm that the vectors pass through: the compiler must assume they
// changed, so it neither hoists work on them out of a loop nor drops it.
template <class V>
inline void hold(V &a, V &b, V &c, V &d) {
    __asm__ volatile("" : "+x"(a), "+x"(b), "+x"(c), "+x"(d));
}

// Eight sums on four register operands.  The operands pass through an empty
// asm every step, so that the compiler can neither hoist the products out of
// the loop nor merge two of them.
template <class O>
int32_t registers(const int16_t *rows, const int16_t *, unsigned n, unsigned reps) {
    using V = typename O::Vec;
    V a = O::load(rows), b = O::load(rows + O::kWords), c = O::load(rows + 2 * O::kWords),
      d = O::load(rows + 3 * O::kWords);
    V s0 = O::zero(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
    for (unsigned r = 0; r < reps; ++r) {
        for (unsigned j = 0; j < n; j += O::kWords) {
            hold(a, b, c, d);
            s0 = O::madd(s0, a, b);
            s1 = O::madd(s1, a, c);
            s2 = O::madd(s2, a, d);
            s3 = O::madd(s3, b, c);
            s4 = O::madd(s4, b, d);
            s5 = O::madd(s5, c, d);
            s6 = O::madd(s6, a, a);
            s7 = O::madd(s7, b, b);
        }
        hold(s0, s1, s2, s3);
        hold(s4, s5, s6, s7);
    }
    return O::sum(s0) + O::sum(s1) + O::sum(s2) + O::sum(s3) + O::sum(s4) + O::sum(s5) +
           O::sum(s6) + O::sum(s7);
}

// R rows against G windows: per step every row and every window is loaded
// once and each row meets each window.  Steps are unrolled until eight sums
// (or R x G when that is more) are in flight.
template <class O, int R, int G>
int32_t rows_by_windows(const int16_t *rows, const int16_t *windows, unsigned n, unsigned reps) {
    using V = typename O::Vec;
    constexpr int K = R * G;
    constexpr int U = K >= 8 ? 1 : 8 / K;
    constexpr unsigned W = O::kWords;
    V s[U * K];
#pragma GCC unroll 8
    for (int i = 0; i < U * K; ++i) s[i] = O::zero();
    for (unsigned r = 0; r < reps; ++r) {
        for (unsigned j = 0; j < n; j += U * W) {
#pragma GCC unroll 8
            for (int u = 0; u < U; ++u) {
                V x[G], w[R];
#pragma GCC unroll 8
                for (int g = 0; g < G; ++g) x[g] = O::load(windows + g * n + j + u * W);
#pragma GCC unroll 8
                for (int k = 0; k < R; ++k) w[k] = O::load(rows + k * n + j + u * W);
#pragma GCC unroll 8
                for (int k = 0; k < R; ++k)
#pragma GCC unroll 8
                    for (int g = 0; g < G; ++g)
                        s[u * K + k * G + g] = O::madd(s[u * K + k * G + g], w[k], x[g]);
            }
        }
        hold(s[0], s[U * K > 1 ? 1 : 0], s[U * K > 2 ? 2 : 0], s[U * K > 3 ? 3 : 0]);
        hold(s[U * K > 4 ? 4 : 0], s[U * K > 5 ? 5 : 0], s[U * K > 6 ? 6 : 0],
             s[U * K > 7 ? 7 : 0]);
    }
    int32_t total = 0;
#pragma GCC unroll 8
    for (int i = 0; i < U * K; ++i) total += O::sum(s[i]);
    return total;
}

// The loops in the order of roofline_shapes.
template <class O>
struct Loops {
    static constexpr roofline_loop table[kRooflineShapes] = {
        registers<O>,
        rows_by_windows<O, 1, 1>,
        rows_by_windows<O, 1, 2>,
        rows_by_windows<O, 3, 1>,
        rows_by_windows<O, 4, 1>,
        rows_by_windows<O, 1, 4>,
        rows_by_windows<O, 1, 6>,
        rows_by_windows<O, 1, 8>,
        rows_by_windows<O, 3, 2>,
        rows_by_windows<O, 4, 2>,
    };
};

} // namespace roofline

#endif
