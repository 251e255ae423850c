// The vector kernels, written once over a small set of vector operations that
// each instruction set provides (`V` below).  Included by one source file per
// instruction set, after it has defined VELMODSP_KERNEL_ISA and its `V`.
//
// V provides:
//   Acc                      a vector of 32-bit sums
//   kWords                   words per full step (8 or 16)
//   zero(), add(a, b)
//   madd(acc, a, b)          acc + the pairwise products of kWords words
//   madd8(acc, a, b)         the same for 8 words (the tail of a 16-word step)
//   sum(acc)                 the sum of the lanes
//   sum4(a, b, c, d, out)    the sums of four accumulators
// Every sum wraps modulo 2^32, so regrouping the products changes nothing.
// No load reaches past the n words of a row or a window: n is a multiple of
// 8, full steps run only while kWords words remain, and loads need no
// alignment.
#ifndef VELMODSP_KERNEL_SIMD_H
#define VELMODSP_KERNEL_SIMD_H

#include "kernel_loop.h"
#include "kernel_math.h"
#include "kernels.h"
#include "resampler_state.h"

namespace velmo {
inline namespace VELMODSP_KERNEL_ISA {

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
    if (W > 8 && j < n) s1 = V::madd8(s1, a + j, b + j);
    return V::sum(V::add(s0, s1));
}

// Four sums of products at once: a[i] against b[i], n words each.
template <class V>
inline void simd_dot4(const vlm_word16_t *const a[4], const vlm_word16_t *const b[4],
                      vlm_uint32_t n, vlm_word32_t sums[4]) {
    constexpr vlm_uint32_t W = V::kWords;
    typename V::Acc s0 = V::zero(), s1 = V::zero(), s2 = V::zero(), s3 = V::zero();
    vlm_uint32_t j = 0;
    for (; j + W <= n; j += W) {
        s0 = V::madd(s0, a[0] + j, b[0] + j);
        s1 = V::madd(s1, a[1] + j, b[1] + j);
        s2 = V::madd(s2, a[2] + j, b[2] + j);
        s3 = V::madd(s3, a[3] + j, b[3] + j);
    }
    if (W > 8 && j < n) {
        s0 = V::madd8(s0, a[0] + j, b[0] + j);
        s1 = V::madd8(s1, a[1] + j, b[1] + j);
        s2 = V::madd8(s2, a[2] + j, b[2] + j);
        s3 = V::madd8(s3, a[3] + j, b[3] + j);
    }
    V::sum4(s0, s1, s2, s3, sums);
}

// One row against four windows (a direct table of one row, den_rate 1): the
// row is loaded once per step.
template <class V>
inline void simd_dot4_one_row(const vlm_word16_t *row, const vlm_word16_t *const x[4],
                              vlm_uint32_t n, vlm_word32_t sums[4]) {
    constexpr vlm_uint32_t W = V::kWords;
    typename V::Acc s0 = V::zero(), s1 = V::zero(), s2 = V::zero(), s3 = V::zero();
    vlm_uint32_t j = 0;
    for (; j + W <= n; j += W) {
        s0 = V::madd(s0, row + j, x[0] + j);
        s1 = V::madd(s1, row + j, x[1] + j);
        s2 = V::madd(s2, row + j, x[2] + j);
        s3 = V::madd(s3, row + j, x[3] + j);
    }
    if (W > 8 && j < n) {
        s0 = V::madd8(s0, row + j, x[0] + j);
        s1 = V::madd8(s1, row + j, x[1] + j);
        s2 = V::madd8(s2, row + j, x[2] + j);
        s3 = V::madd8(s3, row + j, x[3] + j);
    }
    V::sum4(s0, s1, s2, s3, sums);
}

// One window against four consecutive rows of n words: the four sums of the
// interpolating kernel, the window loaded once per step.
template <class V>
inline void simd_dot_rows4(const vlm_word16_t *x, const vlm_word16_t *rows, vlm_uint32_t n,
                           vlm_word32_t sums[4]) {
    constexpr vlm_uint32_t W = V::kWords;
    const vlm_word16_t *r0 = rows, *r1 = rows + n, *r2 = rows + 2 * n, *r3 = rows + 3 * n;
    typename V::Acc s0 = V::zero(), s1 = V::zero(), s2 = V::zero(), s3 = V::zero();
    vlm_uint32_t j = 0;
    for (; j + W <= n; j += W) {
        s0 = V::madd(s0, x + j, r0 + j);
        s1 = V::madd(s1, x + j, r1 + j);
        s2 = V::madd(s2, x + j, r2 + j);
        s3 = V::madd(s3, x + j, r3 + j);
    }
    if (W > 8 && j < n) {
        s0 = V::madd8(s0, x + j, r0 + j);
        s1 = V::madd8(s1, x + j, r1 + j);
        s2 = V::madd8(s2, x + j, r2 + j);
        s3 = V::madd8(s3, x + j, r3 + j);
    }
    V::sum4(s0, s1, s2, s3, sums);
}

// The direct kernel: one row per phase, four outputs at a time where they
// fit, so that their sums are reduced together.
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
    const auto batch = [=](const PositionStep::Cursor *c, vlm_word16_t *words) {
        const vlm_word16_t *rows[4], *windows[4];
        for (int i = 0; i < 4; ++i) {
            rows[i] = sinc_table + c[i].pos.samp_frac_num * N;
            windows[i] = in + c[i].pos.last_sample;
        }
        vlm_word32_t sums[4];
        simd_dot4<V>(rows, windows, N, sums);
        for (int i = 0; i < 4; ++i) words[i] = q15_output_rule(sums[i]);
    };
    if (st->den_rate == 1) {
        const auto one_row_batch = [=](const PositionStep::Cursor *c, vlm_word16_t *words) {
            const vlm_word16_t *windows[4];
            for (int i = 0; i < 4; ++i) windows[i] = in + c[i].pos.last_sample;
            vlm_word32_t sums[4];
            simd_dot4_one_row<V>(sinc_table, windows, N, sums);
            for (int i = 0; i < 4; ++i) words[i] = q15_output_rule(sums[i]);
        };
        return run_kernel_loop_batched<4>(st, channel_index, in_len, out, out_len, PositionStep(st),
                                          word, one_row_batch);
    }
    return run_kernel_loop_batched<4>(st, channel_index, in_len, out, out_len, PositionStep(st),
                                      word, batch);
}

// One word of the interpolating kernel: the window against the four rows of
// its offset, combined with the cubic weights.  rows4[3 - k] is the row of
// accum[k]; floor(interp[k] * accum[k] / 2^15) is taken exactly in 64 bits,
// and the four terms are added modulo 2^32.
template <class V>
inline vlm_word16_t simd_interpolate_word(const vlm_word16_t *x, const vlm_word16_t *rows4,
                                          vlm_uint32_t n, const vlm_word16_t interp[4]) {
    vlm_word32_t sums[4];
    simd_dot_rows4<V>(x, rows4, n, sums);
    const auto term = [&](int k) {
        return static_cast<vlm_uint32_t>((static_cast<int64_t>(interp[k]) * sums[3 - k]) >> 15);
    };
    return q15_output_rule(as_signed(term(0) + term(1) + term(2) + term(3)));
}

// The interpolating kernel on the row layout of the interpolated table
// (interp_rows, kernels.h).  With a phase table the offset and the weights
// of each phase are looked up; without one (den_rate above
// kMaxTabulatedPhases) the phase split follows the stream (PhaseStep) and
// the weights are computed per word.
template <class V>
inline int simd_interpolate_kernel(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                   const vlm_word16_t *in, vlm_uint32_t *in_len, vlm_word16_t *out,
                                   vlm_uint32_t *out_len) {
    const vlm_uint32_t N = st->filt_len;
    const vlm_word16_t *rows = st->interp_rows;
    if (st->den_rate <= kMaxTabulatedPhases) {
        const vlm_word16_t *phases = rows + (st->oversample + 3) * N;
        const auto word = [=](const PositionStep::Cursor &c) {
            const vlm_word16_t *phase = phases + kPhaseEntryWords * c.pos.samp_frac_num;
            const vlm_uint32_t offset = static_cast<uint16_t>(phase[0]);
            return simd_interpolate_word<V>(in + c.pos.last_sample, rows + offset * N, N,
                                            phase + 1);
        };
        const auto no_batch = [](const PositionStep::Cursor *, vlm_word16_t *) {};
        return run_kernel_loop_batched<1>(st, channel_index, in_len, out, out_len, PositionStep(st),
                                          word, no_batch);
    }
    const auto word = [=](const PhaseStep::Cursor &c) {
        vlm_word16_t interp[4];
        cubic_coef(c.frac(), interp);
        return simd_interpolate_word<V>(in + c.pos.last_sample, rows + c.offset * N, N, interp);
    };
    const auto no_batch = [](const PhaseStep::Cursor *, vlm_word16_t *) {};
    return run_kernel_loop_batched<1>(st, channel_index, in_len, out, out_len, PhaseStep(st), word,
                                      no_batch);
}

} // namespace VELMODSP_KERNEL_ISA
} // namespace velmo

#endif // VELMODSP_KERNEL_SIMD_H
