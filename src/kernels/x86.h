// Operations on four 32-bit sums that the SSE2 and AVX2 kernels share; SSE2
// instructions only.  Included after VELMODSP_KERNEL_ISA is defined, so each
// instruction set gets its own copy.
#ifndef VELMODSP_KERNEL_X86_H
#define VELMODSP_KERNEL_X86_H

#include <emmintrin.h>
#include <stddef.h>

#include "arch.h"

namespace velmo {
inline namespace VELMODSP_KERNEL_ISA {

// Transposes while adding: the lanes of a, b, c and d become one lane each.
inline __m128i x86_sum4(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
    const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
    return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}

// The Q15 output rule (q15_output_rule) on four sums, as words in the low
// half.  (sum + 16384) >> 15 is taken as (sum >> 15) plus bit 14, which
// cannot overflow; the pack saturates above 32767 and below -32768, and the
// maximum lifts -32768 to -32767.
inline __m128i x86_rounded(__m128i sums) {
    return _mm_add_epi32(_mm_srai_epi32(sums, 15),
                         _mm_and_si128(_mm_srli_epi32(sums, 14), _mm_set1_epi32(1)));
}
inline __m128i x86_output_words(__m128i sums) {
    const __m128i rounded = x86_rounded(sums);
    return _mm_max_epi16(_mm_packs_epi32(rounded, rounded), _mm_set1_epi16(-32767));
}

// The same on eight sums, lo's four first, as eight words.
inline __m128i x86_output_words8(__m128i lo, __m128i hi) {
    return _mm_max_epi16(_mm_packs_epi32(x86_rounded(lo), x86_rounded(hi)), _mm_set1_epi16(-32767));
}

// The four words in the low half stored at out, out + stride, ...
inline void x86_store_words(__m128i words, vlm_word16_t *out, ptrdiff_t stride) {
    if (stride == 1) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), words);
        return;
    }
    const uint64_t w = static_cast<uint64_t>(_mm_cvtsi128_si64(words));
    out[0] = static_cast<vlm_word16_t>(w);
    out[stride] = static_cast<vlm_word16_t>(w >> 16);
    out[2 * stride] = static_cast<vlm_word16_t>(w >> 32);
    out[3 * stride] = static_cast<vlm_word16_t>(w >> 48);
}

// Eight words stored at out, out + stride, ...
inline void x86_store_words8(__m128i words, vlm_word16_t *out, ptrdiff_t stride) {
    if (stride == 1) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), words);
        return;
    }
    x86_store_words(words, out, stride);
    x86_store_words(_mm_unpackhi_epi64(words, words), out + 4 * stride, stride);
}

// The first `count` (1 to 4) of the four words stored at out, out + stride, ...
inline void x86_store_words_n(__m128i words, vlm_word16_t *out, ptrdiff_t stride, int count) {
    const uint64_t w = static_cast<uint64_t>(_mm_cvtsi128_si64(words));
    for (int i = 0; i < count; ++i) out[i * stride] = static_cast<vlm_word16_t>(w >> (16 * i));
}

// Four Q15 weights of the phase table, sign-extended to 32-bit lanes.
inline __m128i x86_load_weights(const vlm_word16_t *w) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(w));
    return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
}

} // namespace VELMODSP_KERNEL_ISA
} // namespace velmo

#endif // VELMODSP_KERNEL_X86_H
