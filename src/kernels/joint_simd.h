// The vector joint kernels, written once over the operations of kernels/simd.h
// (`V`); the contract is in kernels/joint_loop.h.  Included by the source file
// of each instruction set after its `V`.
//
// Direct table: a frame's row is loaded once per step for up to eight
// windows, and a stereo stream takes two frames at a time, so that four sums
// are reduced and stored together (two rows that are one, as for den_rate 1,
// are loaded once).  A table of one row (den_rate 1) takes as many frames at
// a time as make a multiple of eight words, eight sums per pass.  With a
// ratio of 1/L the frames of an input position share their windows: up to
// eight sums of consecutive phases at a time.
// Interpolated table: the frame's four rows are loaded once per step for two
// windows, eight sums in flight; pairs of channels are combined with the
// cubic weights four outputs at a time, two frames at a time where the
// channels are 4m + 2 (stereo, 6 channels).
#ifndef VELMODSP_KERNEL_JOINT_SIMD_H
#define VELMODSP_KERNEL_JOINT_SIMD_H

#include <string.h>

#include "kernels/joint.h"
#include "kernels/joint_loop.h"
#include "kernels/simd.h"

namespace velmo {
inline namespace VELMODSP_KERNEL_ISA {

// Two windows against the same four rows of the interpolated layout, `block`
// words from one step's rows to the next: the sums of x in the pair's first
// output, those of y in its second.  Each row is loaded once for both.
template <class V>
inline VELMODSP_KERNEL_INLINE typename V::Pair
joint_rows4x2(const vlm_word16_t *rows, vlm_uint32_t block, const vlm_word16_t *x,
              const vlm_word16_t *y, vlm_uint32_t n) {
    constexpr vlm_uint32_t W = V::kWords;
    const vlm_word16_t *const rows4[4] = {rows, rows + W, rows + 2 * W, rows + 3 * W};
    const vlm_word16_t *const windows[2] = {x, y};
    return joint_dot<V, 4, 2, Shared::all>(rows4, windows, n, ReducePair<V>(), block);
}

// The words of K channels' sums at o.
template <class V, int K>
inline VELMODSP_KERNEL_INLINE void store_sums(const JointSums<V> &s, vlm_word16_t *o) {
    if constexpr (K == 8) {
        V::store8(s.lo, s.hi, o, 1);
        return;
    }
    if constexpr (K >= 4)
        V::store(s.lo, o, 1);
    else
        V::store_n(s.lo, o, 1, K);
    if constexpr (K > 4) V::store_n(s.hi, o + 4, 1, K - 4);
}

// K channels from channel c of a direct-table frame: the row once per step.
template <class V, int K>
inline VELMODSP_KERNEL_INLINE void joint_direct_group(const vlm_word16_t *row, FrameWindows windows,
                                                      vlm_uint32_t c, vlm_uint32_t n,
                                                      vlm_word16_t *o) {
    const vlm_word16_t *x[K];
    for (int i = 0; i < K; ++i) x[i] = windows.of(c + static_cast<vlm_uint32_t>(i));
    store_sums<V, K>(joint_dot<V, 1, K, Shared::none>(&row, x, n), o + c);
}

// One frame of the direct table: the row against every channel's window,
// eight at a time (the registers hold eight sums and the row).
template <class V>
inline VELMODSP_KERNEL_INLINE void joint_direct_frame(const vlm_word16_t *row, FrameWindows windows,
                                                      vlm_uint32_t C, vlm_uint32_t n,
                                                      vlm_word16_t *o) {
    vlm_uint32_t c = 0;
    for (; c + 8 <= C; c += 8) joint_direct_group<V, 8>(row, windows, c, n, o);
    switch (C - c) {
    case 7:
        return joint_direct_group<V, 7>(row, windows, c, n, o);
    case 6:
        return joint_direct_group<V, 6>(row, windows, c, n, o);
    case 5:
        return joint_direct_group<V, 5>(row, windows, c, n, o);
    case 4:
        return joint_direct_group<V, 4>(row, windows, c, n, o);
    case 3:
        return joint_direct_group<V, 3>(row, windows, c, n, o);
    case 2:
        return joint_direct_group<V, 2>(row, windows, c, n, o);
    case 1:
        return joint_direct_group<V, 1>(row, windows, c, n, o);
    default:
        return;
    }
}

// F consecutive phases (rows `stride` words apart) of G channels against the
// same windows: F frames of G words, contiguous at o.
template <class V, int F, int G>
inline VELMODSP_KERNEL_INLINE void
joint_direct_phases(const vlm_word16_t *rows, vlm_uint32_t stride, const vlm_word16_t *const *x,
                    vlm_uint32_t n, vlm_word16_t *o) {
    const vlm_word16_t *r[F];
    for (int f = 0; f < F; ++f) r[f] = rows + static_cast<ptrdiff_t>(f) * stride;
    store_sums<V, F * G>(joint_dot<V, F, G, Shared::window>(r, x, n), o);
}

// The frames of `count` consecutive phases of a ratio of 1/L for G (2 to 4)
// channels, which share their windows: as many phases at a time as eight
// sums allow.
template <class V, int G>
inline void joint_direct_phase_run(const vlm_word16_t *rows, vlm_uint32_t n, FrameWindows w,
                                   vlm_uint32_t count, vlm_word16_t *o) {
    constexpr int F = 8 / G;
    const vlm_word16_t *x[G];
    for (int g = 0; g < G; ++g) x[g] = w.of(static_cast<vlm_uint32_t>(g));
    for (; count >= F; count -= F, rows += F * n, o += F * G)
        joint_direct_phases<V, F, G>(rows, n, x, n, o);
    if constexpr (F > 3)
        if (count == 3) return joint_direct_phases<V, 3, G>(rows, n, x, n, o);
    if constexpr (F > 2)
        if (count == 2) return joint_direct_phases<V, 2, G>(rows, n, x, n, o);
    if (count == 1) joint_direct_phases<V, 1, G>(rows, n, x, n, o);
}

// A block of frames that share one row (den_rate 1): each of its `words`
// words (a multiple of eight) is the row against its own channel's window in
// its frame, eight words at a time, so that the sums of several frames are
// reduced and stored together.
template <class V>
inline VELMODSP_KERNEL_INLINE void
joint_one_row_block(const vlm_word16_t *row, const FrameWindows *windows, vlm_uint32_t C,
                    vlm_uint32_t words, vlm_uint32_t n, vlm_word16_t *o) {
    vlm_uint32_t frame = 0, channel = 0;
    for (vlm_uint32_t k = 0; k < words; k += 8) {
        const vlm_word16_t *x[8];
        for (int i = 0; i < 8; ++i) {
            x[i] = windows[frame].of(channel);
            if (++channel == C) channel = 0, ++frame;
        }
        store_sums<V, 8>(joint_dot<V, 1, 8, Shared::row>(&row, x, n), o + k);
    }
}

// The loop of a one-row table: Block frames of C channels, Block * C a
// multiple of eight words.
template <class V, int Block, class Frame>
int joint_one_row_run(VelmoResamplerState *st, const vlm_uint32_t *in_len, vlm_word16_t *out,
                      const vlm_uint32_t *out_len, Frame frame) {
    const vlm_uint32_t N = st->filt_len;
    const vlm_uint32_t C = st->nb_channels;
    const vlm_word16_t *row = st->sinc_table;
    const auto frames =
        [=](const PositionStep::Cursor *, const FrameWindows *w, vlm_word16_t *o)
            VELMODSP_KERNEL_INLINE { joint_one_row_block<V>(row, w, C, Block * C, N, o); };
    return run_joint_loop<Block>(st, in_len, out, out_len, PositionStep(st), frame, frames);
}

template <class V>
int joint_direct_kernel(VelmoResamplerState *st, const vlm_uint32_t *in_len, vlm_word16_t *out,
                        const vlm_uint32_t *out_len) {
    const vlm_uint32_t N = st->filt_len;
    const vlm_uint32_t C = st->nb_channels;
    const vlm_word16_t *sinc_table = st->sinc_table;
    const auto frame = [=](const PositionStep::Cursor &c, FrameWindows windows,
                           vlm_word16_t *o) VELMODSP_KERNEL_INLINE {
        joint_direct_frame<V>(sinc_table + c.pos.samp_frac_num * N, windows, C, N, o);
    };
    if (st->num_rate == 1 && st->den_rate > 1 && C <= 4) {
        // A ratio of 1/L: the frames of an input position share its windows.
        const auto rows = [=](FrameWindows w, vlm_uint32_t phase, vlm_uint32_t count,
                              vlm_word16_t *o) {
            const vlm_word16_t *r = sinc_table + phase * N;
            if (C == 2) return joint_direct_phase_run<V, 2>(r, N, w, count, o);
            if (C == 3) return joint_direct_phase_run<V, 3>(r, N, w, count, o);
            return joint_direct_phase_run<V, 4>(r, N, w, count, o);
        };
        return run_joint_loop_grouped(st, in_len, out, out_len, rows);
    }
    if (st->den_rate == 1 && C % 8 != 0) {
        // One row for every frame: as many frames at a time as make a
        // multiple of eight words (eight channels and more fill groups of
        // eight in every frame).
        if (C % 4 == 0) return joint_one_row_run<V, 2>(st, in_len, out, out_len, frame);
        if (C % 2 == 0) return joint_one_row_run<V, 4>(st, in_len, out, out_len, frame);
        return joint_one_row_run<V, 8>(st, in_len, out, out_len, frame);
    }
    if (C != 2)
        return run_joint_loop<1>(st, in_len, out, out_len, PositionStep(st), frame, nullptr);
    // Stereo, two frames: their four words are contiguous.
    const auto frames = [=](const PositionStep::Cursor *c, const FrameWindows *w,
                            vlm_word16_t *o) VELMODSP_KERNEL_INLINE {
        const vlm_word16_t *const rows[2] = {sinc_table + c[0].pos.samp_frac_num * N,
                                             sinc_table + c[1].pos.samp_frac_num * N};
        const vlm_word16_t *const x[4] = {w[0].of(0), w[0].of(1), w[1].of(0), w[1].of(1)};
        if (rows[0] == rows[1])
            store_sums<V, 4>(joint_dot<V, 2, 2, Shared::row>(rows, x, N), o);
        else if (x[0] == x[2])
            store_sums<V, 4>(joint_dot<V, 2, 2, Shared::window>(rows, x, N), o);
        else
            store_sums<V, 4>(joint_dot<V, 2, 2, Shared::none>(rows, x, N), o);
    };
    return run_joint_loop<2>(st, in_len, out, out_len, PositionStep(st), frame, frames);
}

// One frame of the interpolated table: `rows4` the first of the frame's four
// rows (`block` words from one step's rows to the next), `weights` their
// cubic weights in row order.
template <class V>
inline VELMODSP_KERNEL_INLINE void
joint_interpolate_frame(const vlm_word16_t *rows4, vlm_uint32_t block, const vlm_word16_t *weights,
                        FrameWindows windows, vlm_uint32_t C, vlm_uint32_t n, vlm_word16_t *o) {
    const vlm_word16_t *const w[4] = {weights, weights, weights, weights};
    vlm_uint32_t c = 0;
    for (; c + 4 <= C; c += 4) {
        const typename V::Pair p01 =
            joint_rows4x2<V>(rows4, block, windows.of(c), windows.of(c + 1), n);
        const typename V::Pair p23 =
            joint_rows4x2<V>(rows4, block, windows.of(c + 2), windows.of(c + 3), n);
        V::store(interpolate<V>(p01, p23, w), o + c, 1);
    }
    if (C - c >= 2) {
        const typename V::Acc z = V::zero();
        const typename V::Pair p01 =
            joint_rows4x2<V>(rows4, block, windows.of(c), windows.of(c + 1), n);
        V::store_n(interpolate<V>(p01, V::pair(z, z, z, z, z, z, z, z), w), o + c, 1, 2);
        c += 2;
    }
    if (c < C) o[c] = simd_interpolate_word<V>(windows.of(c), rows4, block, n, weights);
}

// The interpolating loop over a phase cursor: `rows_of(cursor)` gives the
// frame's first row, `weights_of(cursor, buffer)` its weights (in the phase
// table, or computed into the buffer).
template <class V, class Step, class RowsOf, class WeightsOf>
int joint_interpolate_run(VelmoResamplerState *st, const vlm_uint32_t *in_len, vlm_word16_t *out,
                          const vlm_uint32_t *out_len, const Step &step, RowsOf rows_of,
                          WeightsOf weights_of) {
    const vlm_uint32_t N = st->filt_len;
    const vlm_uint32_t B = interp_block_words(st->oversample, V::kWords);
    const vlm_uint32_t C = st->nb_channels;
    using Cursor = typename Step::Cursor;
    const auto frame = [=](const Cursor &c, FrameWindows windows,
                           vlm_word16_t *o) VELMODSP_KERNEL_INLINE {
        vlm_word16_t buffer[4];
        joint_interpolate_frame<V>(rows_of(c), B, weights_of(c, buffer), windows, C, N, o);
    };
    if (C % 4 != 2) return run_joint_loop<1>(st, in_len, out, out_len, step, frame, nullptr);
    // Two frames of 4m + 2 channels are 2m + 1 groups of four words, each
    // group two pairs of channels of one frame or the other: no pair is
    // weighted next to an empty one.  `channels` converts to C; stereo's
    // is a constant, so that its one group needs no loop.
    const auto two_frames = [=](auto channels) {
        return [=](const Cursor *c, const FrameWindows *windows,
                   vlm_word16_t *o) VELMODSP_KERNEL_INLINE {
            const vlm_uint32_t CC = channels;
            vlm_word16_t buffer0[4], buffer1[4];
            const vlm_word16_t *const weights[2] = {weights_of(c[0], buffer0),
                                                    weights_of(c[1], buffer1)};
            const vlm_word16_t *const rows[2] = {rows_of(c[0]), rows_of(c[1])};
            // The pair of channels at word k of the two frames.
            const auto pair = [&](vlm_uint32_t k) VELMODSP_KERNEL_INLINE {
                const vlm_uint32_t f = k < CC ? 0 : 1, ch = k - f * CC;
                return joint_rows4x2<V>(rows[f], B, windows[f].of(ch), windows[f].of(ch + 1), N);
            };
            for (vlm_uint32_t k = 0; k < 2 * CC; k += 4) {
                const vlm_word16_t *const w0 = weights[k < CC ? 0 : 1];
                const vlm_word16_t *const w1 = weights[k + 2 < CC ? 0 : 1];
                const vlm_word16_t *const w[4] = {w0, w0, w1, w1};
                V::store(interpolate<V>(pair(k), pair(k + 2), w), o + k, 1);
            }
        };
    };
    struct Stereo {
        constexpr operator vlm_uint32_t() const { return 2; }
    };
    if (C == 2)
        return run_joint_loop<2>(st, in_len, out, out_len, step, frame, two_frames(Stereo()));
    return run_joint_loop<2>(st, in_len, out, out_len, step, frame, two_frames(C));
}

template <class V>
int joint_interpolate_kernel(VelmoResamplerState *st, const vlm_uint32_t *in_len, vlm_word16_t *out,
                             const vlm_uint32_t *out_len) {
    return with_phase_cursor<V::kWords>(st, [&](const auto &step, auto rows_of, auto weights_of) {
        return joint_interpolate_run<V>(st, in_len, out, out_len, step, rows_of, weights_of);
    });
}

} // namespace VELMODSP_KERNEL_ISA
} // namespace velmo

#endif // VELMODSP_KERNEL_JOINT_SIMD_H
