// Dealing a block of interleaved frames out to the channels' regions: a
// transposition of eight frames of eight channels at a time in vector
// registers, written once over a few operations that each instruction set
// provides (`T`):
//   Vec, Pair{lo, hi}   eight words, and two of them
//   load(p), store(p, v)   eight words, no alignment needed
//   zip16(a, b), zip32(a, b), zip64(a, b)   a and b interleaved by 16-, 32-
//                       and 64-bit elements: lo from their low halves, hi
//                       from their high halves
// Included by the source file of each instruction set after its `T`.
#ifndef VELMODSP_KERNEL_DEAL_H
#define VELMODSP_KERNEL_DEAL_H

#include <stddef.h>

#include "arch.h"
#include "kernels/phase_math.h"

namespace velmo {
inline namespace VELMODSP_KERNEL_ISA {

// Channel c's words of `frames` frames of C channels at src (frame k's word
// c at src[k * C + c]) go to dst + c * dst_stride, in order.
inline void deal_frames_one_by_one(vlm_word16_t *dst, ptrdiff_t dst_stride, const vlm_word16_t *src,
                                   vlm_uint32_t C, vlm_uint32_t frames) {
    for (vlm_uint32_t c = 0; c < C; ++c) {
        vlm_word16_t *to = dst + static_cast<ptrdiff_t>(c) * dst_stride;
        const vlm_word16_t *from = src + c;
        for (vlm_uint32_t k = 0; k < frames; ++k) to[k] = from[static_cast<size_t>(k) * C];
    }
}

// The eight vectors' words transposed: word j of v[i] becomes word i of
// v[j], in three rounds of interleaving.
template <class T>
inline void transpose8(typename T::Vec v[8]) {
    typename T::Pair a[4], b[4];
    for (int i = 0; i < 4; ++i) a[i] = T::zip16(v[2 * i], v[2 * i + 1]);
    // a[i].lo holds words 0-3 of rows 2i and 2i + 1 in pairs, .hi words 4-7.
    b[0] = T::zip32(a[0].lo, a[1].lo);
    b[1] = T::zip32(a[0].hi, a[1].hi);
    b[2] = T::zip32(a[2].lo, a[3].lo);
    b[3] = T::zip32(a[2].hi, a[3].hi);
    // b[0].lo: words 0-1 of rows 0-3, b[0].hi words 2-3; b[1] words 4-7;
    // b[2] and b[3] the same of rows 4-7.
    for (int h = 0; h < 2; ++h) {
        const typename T::Pair lo =
            T::zip64(h == 0 ? b[0].lo : b[1].lo, h == 0 ? b[2].lo : b[3].lo);
        const typename T::Pair hi =
            T::zip64(h == 0 ? b[0].hi : b[1].hi, h == 0 ? b[2].hi : b[3].hi);
        v[4 * h] = lo.lo;
        v[4 * h + 1] = lo.hi;
        v[4 * h + 2] = hi.lo;
        v[4 * h + 3] = hi.hi;
    }
}

// As deal_frames_one_by_one, eight frames at a time: each group of eight
// channels of eight frames is loaded as eight vectors, transposed, and
// stored as each channel's eight words.  The loads of a group read up to 8
// words from each frame's first channel of the group, so src must be
// readable for 7 words past the last frame.
template <class T>
void deal_frames(vlm_word16_t *dst, ptrdiff_t dst_stride, const vlm_word16_t *src, vlm_uint32_t C,
                 vlm_uint32_t frames) {
    vlm_uint32_t k = 0;
    for (; k + 8 <= frames; k += 8) {
        for (vlm_uint32_t c0 = 0; c0 < C; c0 += 8) {
            typename T::Vec v[8];
            for (int i = 0; i < 8; ++i) v[i] = T::load(src + static_cast<size_t>(k + i) * C + c0);
            transpose8<T>(v);
            const vlm_uint32_t group = C - c0 < 8 ? C - c0 : 8;
            for (vlm_uint32_t i = 0; i < group; ++i)
                T::store(dst + static_cast<ptrdiff_t>(c0 + i) * dst_stride + k, v[i]);
        }
    }
    deal_frames_one_by_one(dst + k, dst_stride, src + static_cast<size_t>(k) * C, C, frames - k);
}

} // namespace VELMODSP_KERNEL_ISA
} // namespace velmo

#endif // VELMODSP_KERNEL_DEAL_H
