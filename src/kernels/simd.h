// The vector kernels, written once over a small set of vector operations that
// each instruction set provides (`V` below).  Included by one source file per
// instruction set, after it has defined VELMODSP_KERNEL_ISA and its `V`.
//
// V provides:
//   Acc                      a vector of 32-bit sums
//   kWords                   words per full step (8, 16 or 32)
//   zero(), add(a, b)
//   mul(a, b)                the pairwise products of kWords words, summed
//                            into an Acc (the first step of a dot product)
//   mul_part(a, b, words)    the same for the first `words` words, a multiple
//                            of 8 below kWords (the part step of a row whose
//                            length is no multiple of kWords); no word past
//                            them is read
//   madd(acc, a, b)          acc + the pairwise products of kWords words
//   madd_part(acc, a, b, words)  the same for the first `words` words
//   hold(acc, ...)           an empty asm that keeps the sums in their
//                            registers across loop steps (GCC would copy them)
//   sum(acc)                 the sum of the lanes
//   Sums4                    four 32-bit sums, one per output of a batch
//   sum4(a, b, c, d)         the sums of four accumulators, in that order
//   Pair                     the eight sums of two interpolated outputs
//   pair(a0..a3, b0..b3)     the sums of the accumulators of two outputs
//   Weighted                 the eight terms of two interpolated outputs
//   weigh(p, w0, w1)         a pair's sums times the Q15 weights w0[0..3]
//                            and w1[0..3] (row order), each term
//                            floor(weight * sum / 2^15) modulo 2^32
//   combine(t01, t23)        the four outputs' sums of their terms
//   kWeighEachPair           whether a batch weighs each pair as soon as it
//                            is summed (the registers hold its terms while
//                            the next pair is summed)
//   store(sums, out, stride) the Q15 output rule on four sums, and the words
//                            stored at out, out + stride, ...
//   store_n(sums, out, stride, count)  the same for the first count words
//   store8(lo, hi, out, stride)  the same on eight sums (lo's four first),
//                            rounded and saturated as one vector of words
//   store_sums(sums, out)    the four raw sums stored in out[0..3]
// Every sum wraps modulo 2^32, so regrouping the products changes nothing.
// No load reaches past the n words of a row or a window: n is a multiple of
// 8, full steps run only while kWords words remain, and loads need no
// alignment.
#ifndef VELMODSP_KERNEL_SIMD_H
#define VELMODSP_KERNEL_SIMD_H

#include "kernels/loop.h"
#include "kernels/phase_math.h"
#include "kernels/kernels.h"
#include "resampler_state.h"

namespace velmo {
inline namespace VELMODSP_KERNEL_ISA {

// Batches of four outputs prepared before they are finished (kernels/loop.h).
constexpr int kChunk = 8;

// Sum of products of two rows of n words (n a multiple of 8).
template <class V>
inline vlm_word32_t simd_dot(const vlm_word16_t *a, const vlm_word16_t *b, vlm_uint32_t n) {
    constexpr vlm_uint32_t W = V::kWords;
    typename V::Acc s0 = V::zero(), s1 = V::zero();
    vlm_uint32_t j = 0;
    for (; j + 2 * W <= n; j += 2 * W) {
        s0 = V::madd(s0, a + j, b + j);
        s1 = V::madd(s1, a + j + W, b + j + W);
    }
    if (j + W <= n) {
        s0 = V::madd(s0, a + j, b + j);
        j += W;
    }
    if (W > 8 && j < n) s1 = V::madd_part(s1, a + j, b + j, n - j);
    return V::sum(V::add(s0, s1));
}

// Four sums of products at once: a[i] against b[i], n words each.  The
// first step sets the sums, full steps come first and a part step (fewer than
// kWords words) last, as in simd_dot_rows4x2.
template <class V>
inline typename V::Sums4 simd_dot4(const vlm_word16_t *const a[4], const vlm_word16_t *const b[4],
                                   vlm_uint32_t n) {
    constexpr vlm_uint32_t W = V::kWords;
    const vlm_uint32_t full = n & ~(W - 1);
    if (full == 0)
        return V::sum4(V::mul_part(a[0], b[0], n), V::mul_part(a[1], b[1], n),
                       V::mul_part(a[2], b[2], n), V::mul_part(a[3], b[3], n));
    typename V::Acc s0 = V::mul(a[0], b[0]), s1 = V::mul(a[1], b[1]), s2 = V::mul(a[2], b[2]),
                    s3 = V::mul(a[3], b[3]);
    vlm_uint32_t j = W;
    for (; j < full; j += W) {
        s0 = V::madd(s0, a[0] + j, b[0] + j);
        s1 = V::madd(s1, a[1] + j, b[1] + j);
        s2 = V::madd(s2, a[2] + j, b[2] + j);
        s3 = V::madd(s3, a[3] + j, b[3] + j);
        V::hold(s0, s1, s2, s3);
    }
    if (W > 8 && j < n) {
        const vlm_uint32_t rest = n - j;
        s0 = V::madd_part(s0, a[0] + j, b[0] + j, rest);
        s1 = V::madd_part(s1, a[1] + j, b[1] + j, rest);
        s2 = V::madd_part(s2, a[2] + j, b[2] + j, rest);
        s3 = V::madd_part(s3, a[3] + j, b[3] + j, rest);
    }
    return V::sum4(s0, s1, s2, s3);
}

// One row against four windows (a direct table of one row, den_rate 1): the
// row is loaded once per step.
template <class V>
inline typename V::Sums4 simd_dot4_one_row(const vlm_word16_t *row, const vlm_word16_t *const x[4],
                                           vlm_uint32_t n) {
    constexpr vlm_uint32_t W = V::kWords;
    const vlm_uint32_t full = n & ~(W - 1);
    if (full == 0)
        return V::sum4(V::mul_part(row, x[0], n), V::mul_part(row, x[1], n),
                       V::mul_part(row, x[2], n), V::mul_part(row, x[3], n));
    typename V::Acc s0 = V::mul(row, x[0]), s1 = V::mul(row, x[1]), s2 = V::mul(row, x[2]),
                    s3 = V::mul(row, x[3]);
    vlm_uint32_t j = W;
    for (; j < full; j += W) {
        s0 = V::madd(s0, row + j, x[0] + j);
        s1 = V::madd(s1, row + j, x[1] + j);
        s2 = V::madd(s2, row + j, x[2] + j);
        s3 = V::madd(s3, row + j, x[3] + j);
        V::hold(s0, s1, s2, s3);
    }
    if (W > 8 && j < n) {
        const vlm_uint32_t rest = n - j;
        s0 = V::madd_part(s0, row + j, x[0] + j, rest);
        s1 = V::madd_part(s1, row + j, x[1] + j, rest);
        s2 = V::madd_part(s2, row + j, x[2] + j, rest);
        s3 = V::madd_part(s3, row + j, x[3] + j, rest);
    }
    return V::sum4(s0, s1, s2, s3);
}

// One window against R rows (1 to 4) of n words: row r's words of a step at
// rows + r * stride, and the rows' next step `step` words further on (W for
// rows that lie word by word, the block of the interpolated layout for its
// rows).  The window is loaded once per step.  The sums of rows R and up are
// 0.  The first step sets the sums, as in simd_dot4.  Two moving pointers and
// fixed offsets to the other rows, as in simd_dot_rows4x2, leave the loop
// little address arithmetic.
template <class V, int R>
inline typename V::Sums4 simd_dot_rows(const vlm_word16_t *x, const vlm_word16_t *rows,
                                       vlm_uint32_t stride, vlm_uint32_t step, vlm_uint32_t n) {
    static_assert(R >= 1 && R <= 4, "one to four rows");
    constexpr vlm_uint32_t W = V::kWords;
    const ptrdiff_t n1 = stride, n2 = 2 * n1, n3 = 3 * n1;
    const ptrdiff_t next = step;
    typename V::Acc s0 = V::zero(), s1 = V::zero(), s2 = V::zero(), s3 = V::zero();
    const vlm_word16_t *const x_end = x + (n & ~(W - 1));
    if (x != x_end) {
        s0 = V::mul(x, rows);
        if (R > 1) s1 = V::mul(x, rows + n1);
        if (R > 2) s2 = V::mul(x, rows + n2);
        if (R > 3) s3 = V::mul(x, rows + n3);
        x += W, rows += next;
        if (R < 4 && x_end - x >= 2 * static_cast<ptrdiff_t>(W)) {
            // With fewer than four sums, each would wait on its own last
            // multiply-add (NEON's accumulating multiplies have a latency of
            // several steps' issue): a second set of sums takes every other
            // step.
            typename V::Acc u0 = V::mul(x, rows), u1 = V::zero(), u2 = V::zero();
            if (R > 1) u1 = V::mul(x, rows + n1);
            if (R > 2) u2 = V::mul(x, rows + n2);
            for (x += W, rows += next; x_end - x >= 2 * static_cast<ptrdiff_t>(W);
                 x += 2 * W, rows += 2 * next) {
                s0 = V::madd(s0, x, rows);
                u0 = V::madd(u0, x + W, rows + next);
                if (R > 1) s1 = V::madd(s1, x, rows + n1);
                if (R > 1) u1 = V::madd(u1, x + W, rows + next + n1);
                if (R > 2) s2 = V::madd(s2, x, rows + n2);
                if (R > 2) u2 = V::madd(u2, x + W, rows + next + n2);
                if (R == 1) V::hold(s0, u0);
                if (R == 2) V::hold(s0, u0, s1, u1);
                if (R == 3) V::hold(s0, u0, s1, u1, s2, u2);
            }
            s0 = V::add(s0, u0);
            s1 = V::add(s1, u1);
            s2 = V::add(s2, u2);
        }
        for (; x != x_end; x += W, rows += next) {
            s0 = V::madd(s0, x, rows);
            if (R > 1) s1 = V::madd(s1, x, rows + n1);
            if (R > 2) s2 = V::madd(s2, x, rows + n2);
            if (R > 3) s3 = V::madd(s3, x, rows + n3);
            if (R == 1) V::hold(s0);
            if (R == 2) V::hold(s0, s1);
            if (R == 3) V::hold(s0, s1, s2);
            if (R == 4) V::hold(s0, s1, s2, s3);
        }
    }
    if (const vlm_uint32_t rest = n & (W - 1); W > 8 && rest != 0) {
        s0 = V::madd_part(s0, x, rows, rest);
        if (R > 1) s1 = V::madd_part(s1, x, rows + n1, rest);
        if (R > 2) s2 = V::madd_part(s2, x, rows + n2, rest);
        if (R > 3) s3 = V::madd_part(s3, x, rows + n3, rest);
    }
    return V::sum4(s0, s1, s2, s3);
}

// The same for two outputs at once, each window against the four rows of its
// own offset in the interpolated layout, `block` words from one step's rows
// to the next: eight independent sums per step keep the multiply-adds busy,
// and their reductions are shared.
template <class V>
inline VELMODSP_KERNEL_INLINE typename V::Pair
simd_dot_rows4x2(const vlm_word16_t *x, const vlm_word16_t *rows, const vlm_word16_t *y,
                 const vlm_word16_t *rows_y, vlm_uint32_t block, vlm_uint32_t n) {
    constexpr vlm_uint32_t W = V::kWords;
    // Within a step the four rows of an output follow each other: fixed
    // displacements and four moving pointers, so that the loop needs few
    // registers.
    constexpr ptrdiff_t n1 = W, n2 = 2 * n1, n3 = 3 * n1;
    const ptrdiff_t next = block;
    // The first full step sets the sums (n below kWords has only a part step), the
    // part step comes last, so that the full steps start where the
    // rows do: on their alignment.
    typename V::Acc s0, s1, s2, s3, t0, t1, t2, t3;
    const vlm_word16_t *const x_end = x + (n & ~(W - 1));
    if (x == x_end) {
        s0 = V::mul_part(x, rows, n);
        s1 = V::mul_part(x, rows + n1, n);
        s2 = V::mul_part(x, rows + n2, n);
        s3 = V::mul_part(x, rows + n3, n);
        t0 = V::mul_part(y, rows_y, n);
        t1 = V::mul_part(y, rows_y + n1, n);
        t2 = V::mul_part(y, rows_y + n2, n);
        t3 = V::mul_part(y, rows_y + n3, n);
        return V::pair(s0, s1, s2, s3, t0, t1, t2, t3);
    }
    s0 = V::mul(x, rows);
    s1 = V::mul(x, rows + n1);
    s2 = V::mul(x, rows + n2);
    s3 = V::mul(x, rows + n3);
    t0 = V::mul(y, rows_y);
    t1 = V::mul(y, rows_y + n1);
    t2 = V::mul(y, rows_y + n2);
    t3 = V::mul(y, rows_y + n3);
    x += W, y += W, rows += next, rows_y += next;
    for (; x != x_end; x += W, y += W, rows += next, rows_y += next) {
        s0 = V::madd(s0, x, rows);
        s1 = V::madd(s1, x, rows + n1);
        s2 = V::madd(s2, x, rows + n2);
        s3 = V::madd(s3, x, rows + n3);
        t0 = V::madd(t0, y, rows_y);
        t1 = V::madd(t1, y, rows_y + n1);
        t2 = V::madd(t2, y, rows_y + n2);
        t3 = V::madd(t3, y, rows_y + n3);
        V::hold(s0, s1, s2, s3, t0, t1, t2, t3);
    }
    if (const vlm_uint32_t rest = n & (W - 1); W > 8 && rest != 0) {
        s0 = V::madd_part(s0, x, rows, rest);
        s1 = V::madd_part(s1, x, rows + n1, rest);
        s2 = V::madd_part(s2, x, rows + n2, rest);
        s3 = V::madd_part(s3, x, rows + n3, rest);
        t0 = V::madd_part(t0, y, rows_y, rest);
        t1 = V::madd_part(t1, y, rows_y + n1, rest);
        t2 = V::madd_part(t2, y, rows_y + n2, rest);
        t3 = V::madd_part(t3, y, rows_y + n3, rest);
    }
    return V::pair(s0, s1, s2, s3, t0, t1, t2, t3);
}

// Which rows and windows the sums of joint_dot pair up (F rows, sum i):
//   none    row i / G against window i (G windows per row)
//   row     rows[0] against window i
//   window  row i / G against window i % G (every row against G windows)
//   all     row i % F against window i / F (every window against F rows,
//           the sums of a window together)
enum class Shared { none, row, window, all };

// Up to eight sums of a joint step, reduced four at a time: sums 0-3 in lo,
// 4-7 in hi.
template <class V>
struct JointSums {
    typename V::Sums4 lo, hi;
};
template <class V>
struct ReduceFours {
    using Acc = typename V::Acc;
    JointSums<V> operator()(Acc s0, Acc s1, Acc s2, Acc s3, Acc s4, Acc s5, Acc s6, Acc s7) const {
        return {V::sum4(s0, s1, s2, s3), V::sum4(s4, s5, s6, s7)};
    }
};
// The sums of two windows against four rows, as a pair of interpolated
// outputs.
template <class V>
struct ReducePair {
    using Acc = typename V::Acc;
    typename V::Pair operator()(Acc s0, Acc s1, Acc s2, Acc s3, Acc s4, Acc s5, Acc s6,
                                Acc s7) const {
        return V::pair(s0, s1, s2, s3, s4, s5, s6, s7);
    }
};

// K = F * G sums (at most eight) of n words, the rows and windows paired up
// as `S` says; sums K and up are 0, and `reduce` takes all eight.  The rows
// move `row_step` words per step of W window words: W for rows that lie word
// by word, a block for the rows of the interpolated layout.  The first step
// sets the sums, full steps come first and a part step last, as
// in simd_dot4, so that the full steps start where the rows do.  The sums are
// named variables, not an array: GCC keeps an array of them in memory.  A row
// or window that meets several sums is loaded once per step.
template <class V, int F, int G, Shared S, class Reduce = ReduceFours<V>>
inline VELMODSP_KERNEL_INLINE auto
joint_dot(const vlm_word16_t *const *rows, const vlm_word16_t *const *x, vlm_uint32_t n,
          Reduce reduce = Reduce(), vlm_uint32_t row_step = V::kWords) {
    constexpr int K = F * G;
    static_assert(K >= 1 && K <= 8, "one to eight sums");
    constexpr vlm_uint32_t W = V::kWords;
    const auto row = [&](int i) {
        if (i >= K || S == Shared::row) return rows[0];
        return S == Shared::all ? rows[i % F] : rows[i / G];
    };
    const auto window = [&](int i) {
        if (i >= K) return x[0];
        return S == Shared::window ? x[i % G] : S == Shared::all ? x[i / F] : x[i];
    };
    const vlm_word16_t *const r0 = row(0), *const r1 = row(1), *const r2 = row(2),
                              *const r3 = row(3), *const r4 = row(4), *const r5 = row(5),
                              *const r6 = row(6), *const r7 = row(7);
    const vlm_word16_t *const w0 = window(0), *const w1 = window(1), *const w2 = window(2),
                              *const w3 = window(3), *const w4 = window(4), *const w5 = window(5),
                              *const w6 = window(6), *const w7 = window(7);
    typename V::Acc s0 = V::zero(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
    const auto sums = [&] { return reduce(s0, s1, s2, s3, s4, s5, s6, s7); };
    const vlm_uint32_t full = n & ~(W - 1);
    if (full == 0) {
        s0 = V::mul_part(r0, w0, n);
        if constexpr (K > 1) s1 = V::mul_part(r1, w1, n);
        if constexpr (K > 2) s2 = V::mul_part(r2, w2, n);
        if constexpr (K > 3) s3 = V::mul_part(r3, w3, n);
        if constexpr (K > 4) s4 = V::mul_part(r4, w4, n);
        if constexpr (K > 5) s5 = V::mul_part(r5, w5, n);
        if constexpr (K > 6) s6 = V::mul_part(r6, w6, n);
        if constexpr (K > 7) s7 = V::mul_part(r7, w7, n);
        return sums();
    }
    s0 = V::mul(r0, w0);
    if constexpr (K > 1) s1 = V::mul(r1, w1);
    if constexpr (K > 2) s2 = V::mul(r2, w2);
    if constexpr (K > 3) s3 = V::mul(r3, w3);
    if constexpr (K > 4) s4 = V::mul(r4, w4);
    if constexpr (K > 5) s5 = V::mul(r5, w5);
    if constexpr (K > 6) s6 = V::mul(r6, w6);
    if constexpr (K > 7) s7 = V::mul(r7, w7);
    vlm_uint32_t j = W, k = row_step;
    for (; j < full; j += W, k += row_step) {
        s0 = V::madd(s0, r0 + k, w0 + j);
        if constexpr (K > 1) s1 = V::madd(s1, r1 + k, w1 + j);
        if constexpr (K > 2) s2 = V::madd(s2, r2 + k, w2 + j);
        if constexpr (K > 3) s3 = V::madd(s3, r3 + k, w3 + j);
        if constexpr (K > 4) s4 = V::madd(s4, r4 + k, w4 + j);
        if constexpr (K > 5) s5 = V::madd(s5, r5 + k, w5 + j);
        if constexpr (K > 6) s6 = V::madd(s6, r6 + k, w6 + j);
        if constexpr (K > 7) s7 = V::madd(s7, r7 + k, w7 + j);
        if constexpr (K == 1) V::hold(s0);
        if constexpr (K == 2) V::hold(s0, s1);
        if constexpr (K == 3) V::hold(s0, s1, s2);
        if constexpr (K == 4) V::hold(s0, s1, s2, s3);
        if constexpr (K == 5 || K == 6) V::hold(s0, s1, s2, s3, s4, s5);
        if constexpr (K > 6) V::hold(s0, s1, s2, s3, s4, s5, s6, s7);
    }
    if (W > 8 && j < n) {
        const vlm_uint32_t rest = n - j;
        s0 = V::madd_part(s0, r0 + k, w0 + j, rest);
        if constexpr (K > 1) s1 = V::madd_part(s1, r1 + k, w1 + j, rest);
        if constexpr (K > 2) s2 = V::madd_part(s2, r2 + k, w2 + j, rest);
        if constexpr (K > 3) s3 = V::madd_part(s3, r3 + k, w3 + j, rest);
        if constexpr (K > 4) s4 = V::madd_part(s4, r4 + k, w4 + j, rest);
        if constexpr (K > 5) s5 = V::madd_part(s5, r5 + k, w5 + j, rest);
        if constexpr (K > 6) s6 = V::madd_part(s6, r6 + k, w6 + j, rest);
        if constexpr (K > 7) s7 = V::madd_part(s7, r7 + k, w7 + j, rest);
    }
    return sums();
}

// Two neighbouring input positions of a ratio of 1/L: the windows at x and
// x + 1 against every row of the table, up to four rows at a time, each row
// loaded once for both windows and each window once for all the rows.  Their
// 2L words go to o, o + stride, ..., position x's phases first.  L is 2, 3
// or a multiple of 4, so that the sums of each set land in whole groups.
template <class V>
inline void simd_direct_two_positions(const vlm_word16_t *table, vlm_uint32_t N, vlm_uint32_t L,
                                      const vlm_word16_t *x, vlm_word16_t *o, ptrdiff_t stride) {
    const vlm_word16_t *const windows[2] = {x, x + 1};
    if (L == 2) {
        const vlm_word16_t *const rows[2] = {table, table + N};
        V::store(joint_dot<V, 2, 2, Shared::all>(rows, windows, N).lo, o, stride);
        return;
    }
    if (L == 3) {
        const vlm_word16_t *const rows[3] = {table, table + N, table + 2 * N};
        const JointSums<V> s = joint_dot<V, 3, 2, Shared::all>(rows, windows, N);
        V::store(s.lo, o, stride);
        V::store_n(s.hi, o + 4 * stride, stride, 2);
        return;
    }
    for (vlm_uint32_t f = 0; f < L; f += 4) {
        const vlm_word16_t *const r = table + f * N;
        const vlm_word16_t *const rows[4] = {r, r + N, r + 2 * N, r + 3 * N};
        const JointSums<V> s = joint_dot<V, 4, 2, Shared::all>(rows, windows, N);
        if (L == 4) {
            V::store8(s.lo, s.hi, o, stride); // the two positions' words follow each other
            return;
        }
        V::store(s.lo, o + f * stride, stride);
        V::store(s.hi, o + (L + f) * stride, stride);
    }
}

// The direct kernel: one row per phase, four outputs at a time where they
// fit, so that their sums are reduced, rounded and stored together.
template <class V>
inline int simd_direct_kernel(VelmoResamplerState *st, vlm_uint32_t channel_index,
                              const vlm_word16_t *in, vlm_uint32_t *in_len, vlm_word16_t *out,
                              vlm_uint32_t *out_len) {
    const vlm_uint32_t N = st->filt_len;
    const vlm_word16_t *sinc_table = st->sinc_table;
    const auto word = [=](const PositionStep::Cursor &c) {
        return q15_output_rule(
            simd_dot<V>(sinc_table + c.pos.samp_frac_num * N, in + c.pos.last_sample, N));
    };
    const auto finish = [](typename V::Sums4 sums, vlm_word16_t *o, ptrdiff_t stride) {
        V::store(sums, o, stride);
    };
    if (st->num_rate == 1 && st->den_rate > 1) {
        // A ratio of 1/L: the L outputs of an input position share its window.
        const auto rows = [=](vlm_int32_t last_sample, vlm_uint32_t phase, vlm_uint32_t count,
                              vlm_word16_t *o, ptrdiff_t stride) {
            const vlm_word16_t *x = in + last_sample;
            const vlm_word16_t *r = sinc_table + phase * N;
            for (; count >= 4; count -= 4, r += 4 * N, o += 4 * stride)
                V::store(simd_dot_rows<V, 4>(x, r, N, V::kWords, N), o, stride);
            if (count == 3) V::store_n(simd_dot_rows<V, 3>(x, r, N, V::kWords, N), o, stride, 3);
            if (count == 2) V::store_n(simd_dot_rows<V, 2>(x, r, N, V::kWords, N), o, stride, 2);
            if (count == 1) V::store_n(simd_dot_rows<V, 1>(x, r, N, V::kWords, N), o, stride, 1);
        };
        const vlm_uint32_t L = st->den_rate;
        const auto two = [=](vlm_int32_t last_sample, vlm_word16_t *o, ptrdiff_t stride) {
            simd_direct_two_positions<V>(sinc_table, N, L, in + last_sample, o, stride);
        };
        return run_kernel_loop_grouped(st, channel_index, in_len, out, out_len, rows,
                                       L <= 3 || L % 4 == 0, two);
    }
    if (st->den_rate == 1) {
        // One row for every output: eight windows against it at a time, the
        // row loaded once for all of them, and their sums reduced together.
        const auto one_row = [=](const PositionStep::Cursor *c) VELMODSP_KERNEL_INLINE {
            const vlm_word16_t *windows[8];
            for (int i = 0; i < 8; ++i) windows[i] = in + c[i].pos.last_sample;
            return joint_dot<V, 1, 8, Shared::row>(&sinc_table, windows, N);
        };
        const auto finish8 = [](const JointSums<V> &sums, vlm_word16_t *o, ptrdiff_t stride) {
            V::store8(sums.lo, sums.hi, o, stride);
        };
        const auto one_row4 = [=](const PositionStep::Cursor *c) {
            const vlm_word16_t *windows[4];
            for (int i = 0; i < 4; ++i) windows[i] = in + c[i].pos.last_sample;
            return simd_dot4_one_row<V>(sinc_table, windows, N);
        };
        return run_kernel_loop_batched<8, 4, kChunk>(st, channel_index, in_len, out, out_len,
                                                     PositionStep(st), word, one_row, finish8,
                                                     one_row4, finish);
    }
    const auto rows = [=](const PositionStep::Cursor *c) {
        const vlm_word16_t *rows[4], *windows[4];
        for (int i = 0; i < 4; ++i) {
            rows[i] = sinc_table + c[i].pos.samp_frac_num * N;
            windows[i] = in + c[i].pos.last_sample;
        }
        return simd_dot4<V>(rows, windows, N);
    };
    return run_kernel_loop_batched<4, kChunk>(st, channel_index, in_len, out, out_len,
                                              PositionStep(st), word, rows, finish);
}

// One word of the interpolating kernel: the window against the four rows of
// its offset (`block` words from one step's rows to the next), combined with
// the weights in row order (weights[r] belongs to the sum of row r):
// floor(weights[r] * sum / 2^15) is taken exactly in 64 bits, and the four
// terms are added modulo 2^32.
template <class V>
__attribute__((noinline)) vlm_word16_t
simd_interpolate_word(const vlm_word16_t *x, const vlm_word16_t *rows4, vlm_uint32_t block,
                      vlm_uint32_t n, const vlm_word16_t weights[4]) {
    vlm_word32_t sums[4];
    V::store_sums(simd_dot_rows<V, 4>(x, rows4, V::kWords, block, n), sums);
    const auto term = [&](int r) {
        return static_cast<vlm_uint32_t>((static_cast<int64_t>(weights[r]) * sums[r]) >> 15);
    };
    return q15_output_rule(as_signed(term(0) + term(1) + term(2) + term(3)));
}

// The cubic weights of a fraction in row order: rows4[3 - k] is the row of
// accumulator k, whose weight is interp[k].
inline void row_weights(vlm_word16_t frac, vlm_word16_t weights[4]) {
    vlm_word16_t interp[4];
    cubic_coef(frac, interp);
    for (int r = 0; r < 4; ++r) weights[r] = interp[3 - r];
}

// The sums of four interpolated outputs from the row sums of two pairs and
// their weights w[0..3], in vector lanes.
template <class V>
inline VELMODSP_KERNEL_INLINE typename V::Sums4
interpolate(typename V::Pair p01, typename V::Pair p23, const vlm_word16_t *const w[4]) {
    return V::combine(V::weigh(p01, w[0], w[1]), V::weigh(p23, w[2], w[3]));
}

// A batch of four interpolated outputs between the two stages of
// run_kernel_loop_batched.  Where the instruction set has the registers for
// it (V::kWeighEachPair), each pair of outputs is weighted as soon as it is
// summed, so that only its terms stay in registers while the next pair is
// summed, and the batch passes on its four finished sums.  Otherwise (32-bit
// ARM, 16 vector registers) it passes on both pairs' row sums and their
// weights, and the store stage weighs and combines them: pointers to
// weights that stay where they are (the phase table), or copies of computed
// ones (kCopies).
template <class V, bool kCopies, bool kEarly = V::kWeighEachPair>
struct InterpolatedBatch {
    typename V::Sums4 sums;
    void store(vlm_word16_t *o, ptrdiff_t stride) const { V::store(sums, o, stride); }
};
template <class V>
struct InterpolatedBatch<V, false, false> {
    typename V::Pair p01, p23;
    const vlm_word16_t *weights[4];
    void store(vlm_word16_t *o, ptrdiff_t stride) const {
        V::store(interpolate<V>(p01, p23, weights), o, stride);
    }
};
template <class V>
struct InterpolatedBatch<V, true, false> {
    typename V::Pair p01, p23;
    vlm_word16_t weights[4][4];
    void store(vlm_word16_t *o, ptrdiff_t stride) const {
        const vlm_word16_t *const w[4] = {weights[0], weights[1], weights[2], weights[3]};
        V::store(interpolate<V>(p01, p23, w), o, stride);
    }
};

// The batch of four interpolated outputs at the cursors c[0..3]: each window
// against the four rows of its offset, two outputs at a time.  `rows_of(c)`
// is a cursor's first row (`B` words from one step's rows to the next) and
// `weights_of(c, k)` its weights (k: the cursor's place, for a buffer).
template <class V, bool kCopies, class Cursor, class RowsOf, class WeightsOf>
inline VELMODSP_KERNEL_INLINE InterpolatedBatch<V, kCopies>
interpolate_four(const vlm_word16_t *in, const Cursor *c, vlm_uint32_t B, vlm_uint32_t N,
                 RowsOf rows_of, WeightsOf weights_of) {
    const auto sums = [&](int i) VELMODSP_KERNEL_INLINE {
        return simd_dot_rows4x2<V>(in + c[i].pos.last_sample, rows_of(c[i]),
                                   in + c[i + 1].pos.last_sample, rows_of(c[i + 1]), B, N);
    };
    InterpolatedBatch<V, kCopies> batch;
    if constexpr (V::kWeighEachPair) {
        const typename V::Weighted t01 =
            V::weigh(sums(0), weights_of(c[0], 0), weights_of(c[1], 1));
        const typename V::Weighted t23 =
            V::weigh(sums(2), weights_of(c[2], 2), weights_of(c[3], 3));
        batch.sums = V::combine(t01, t23);
    } else {
        batch.p01 = sums(0);
        batch.p23 = sums(2);
        for (int i = 0; i < 4; ++i) {
            if constexpr (kCopies)
                memcpy(batch.weights[i], weights_of(c[i], i), sizeof batch.weights[i]);
            else
                batch.weights[i] = weights_of(c[i], i);
        }
    }
    return batch;
}

// Runs `run(step, rows_of, weights_of)` with the phase cursor of the
// object for a row layout of W-word steps: the phase table's, or the phase
// split followed along the stream when den_rate has no table.
// `rows_of(cursor)` is a cursor's first row, `weights_of(cursor, buffer)`
// its weights (in the phase table, or computed into the buffer of four).
template <vlm_uint32_t W, class Run>
inline int with_phase_cursor(const VelmoResamplerState *st, Run run) {
    const vlm_word16_t *rows = interp_layout(st);
    if (st->den_rate <= kMaxTabulatedPhases) {
        const auto rows_of = [=](const TableStep::Cursor &c) {
            vlm_uint32_t first;
            memcpy(&first, c.entry + kPhaseRowsByte, sizeof first);
            return rows + first;
        };
        const auto weights_of = [](const TableStep::Cursor &c, vlm_word16_t *) {
            return reinterpret_cast<const vlm_word16_t *>(c.entry + kPhaseWeightsByte);
        };
        return run(TableStep(st, interp_phase_table(st, W)), rows_of, weights_of);
    }
    const auto rows_of = [=](const PhaseStep::Cursor &c) { return rows + c.offset * W; };
    const auto weights_of = [](const PhaseStep::Cursor &c, vlm_word16_t *buffer) {
        row_weights(c.frac(), buffer);
        return static_cast<const vlm_word16_t *>(buffer);
    };
    return run(PhaseStep(st), rows_of, weights_of);
}

// The interpolating kernel on the row layout of the interpolated table
// (interp_rows, kernels.h), four outputs at a time where they fit, in two
// pairs.  With a phase table the offset and the weights of each phase are
// looked up; without one (den_rate above kMaxTabulatedPhases) the phase
// split follows the stream (PhaseStep) and the weights are computed per word.
template <class V>
inline int simd_interpolate_kernel(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                   const vlm_word16_t *in, vlm_uint32_t *in_len, vlm_word16_t *out,
                                   vlm_uint32_t *out_len) {
    const vlm_uint32_t N = st->filt_len;
    const vlm_uint32_t B = interp_block_words(st->oversample, V::kWords);
    const vlm_word16_t *rows = interp_layout(st);
    const auto finish = [](const auto &batch, vlm_word16_t *o, ptrdiff_t stride) {
        batch.store(o, stride);
    };
    if (st->den_rate <= kMaxTabulatedPhases) {
        const TableStep step(st, interp_phase_table(st, V::kWords));
        const auto rows_of = [=](const TableStep::Cursor &c) {
            vlm_uint32_t first;
            memcpy(&first, c.entry + kPhaseRowsByte, sizeof first);
            return rows + first;
        };
        const auto weights_of = [](const TableStep::Cursor &c, int) {
            return reinterpret_cast<const vlm_word16_t *>(c.entry + kPhaseWeightsByte);
        };
        const auto word = [=](const TableStep::Cursor &c) {
            return simd_interpolate_word<V>(in + c.pos.last_sample, rows_of(c), B, N,
                                            weights_of(c, 0));
        };
        const auto prepare = [=](const TableStep::Cursor *c) VELMODSP_KERNEL_INLINE {
            return interpolate_four<V, false>(in, c, B, N, rows_of, weights_of);
        };
        return run_kernel_loop_batched<4, kChunk>(st, channel_index, in_len, out, out_len, step,
                                                  word, prepare, finish);
    }
    const auto rows_of = [=](const PhaseStep::Cursor &c) { return rows + c.offset * V::kWords; };
    const auto word = [=](const PhaseStep::Cursor &c) {
        vlm_word16_t weights[4];
        row_weights(c.frac(), weights);
        return simd_interpolate_word<V>(in + c.pos.last_sample, rows_of(c), B, N, weights);
    };
    const auto prepare = [=](const PhaseStep::Cursor *c) VELMODSP_KERNEL_INLINE {
        vlm_word16_t weights[4][4];
        for (int i = 0; i < 4; ++i) row_weights(c[i].frac(), weights[i]);
        const auto weights_of = [&](const PhaseStep::Cursor &, int k) {
            return static_cast<const vlm_word16_t *>(weights[k]);
        };
        return interpolate_four<V, true>(in, c, B, N, rows_of, weights_of);
    };
    return run_kernel_loop_batched<4, kChunk>(st, channel_index, in_len, out, out_len,
                                              PhaseStep(st), word, prepare, finish);
}

} // namespace VELMODSP_KERNEL_ISA
} // namespace velmo

#endif // VELMODSP_KERNEL_SIMD_H
