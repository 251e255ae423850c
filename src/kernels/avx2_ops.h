// The vector operations of the AVX2 kernels (`V` of kernels/simd.h), which
// the AVX-512 kernels build on.  Included only by source files compiled with
// AVX2 enabled, after VELMODSP_KERNEL_ISA is defined, so each instruction set
// gets its own copy.
#ifndef VELMODSP_KERNEL_AVX2_OPS_H
#define VELMODSP_KERNEL_AVX2_OPS_H

#include <immintrin.h>

#include "kernels/x86.h"

namespace velmo {
inline namespace VELMODSP_KERNEL_ISA {
// Unnamed, as every variant's operations are: the kernel templates
// instantiated on a type of internal linkage are inlined into the one entry
// that calls them, which GCC declines for a type that other files could name.
namespace {

struct Avx2 {
    using Acc = __m256i;
    using Sums4 = __m128i;
    // The sums of the first output in the low half, of the second in the high.
    using Pair = __m256i;
    static constexpr bool kWeighEachPair = true;
    static constexpr vlm_uint32_t kWords = 16;

    static Acc zero() { return _mm256_setzero_si256(); }
    static Acc add(Acc a, Acc b) { return _mm256_add_epi32(a, b); }
    static Acc madd(Acc acc, const vlm_word16_t *a, const vlm_word16_t *b) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b));
        return _mm256_add_epi32(acc, _mm256_madd_epi16(x, y));
    }
    static Acc mul(const vlm_word16_t *a, const vlm_word16_t *b) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b));
        return _mm256_madd_epi16(x, y);
    }
    // Eight words (the only part step of 16-word steps) into the low half,
    // the high half zero.
    static Acc mul_part(const vlm_word16_t *a, const vlm_word16_t *b, vlm_uint32_t) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
        return _mm256_zextsi128_si256(_mm_madd_epi16(x, y));
    }
    // Keeps the sums of a step where they are.  Without it GCC leaves the
    // sums of a loop in second registers and copies them back every step,
    // which costs more issue slots than the loop's adds.  One statement for
    // all the sums of a step: separate ones order the step worse.
    static void hold(Acc &a) { __asm__("" : "+x"(a)); }
    static void hold(Acc &a, Acc &b) { __asm__("" : "+x"(a), "+x"(b)); }
    static void hold(Acc &a, Acc &b, Acc &c) { __asm__("" : "+x"(a), "+x"(b), "+x"(c)); }
    static void hold(Acc &a, Acc &b, Acc &c, Acc &d) {
        __asm__("" : "+x"(a), "+x"(b), "+x"(c), "+x"(d));
    }
    static void hold(Acc &a, Acc &b, Acc &c, Acc &d, Acc &e, Acc &f) {
        __asm__("" : "+x"(a), "+x"(b), "+x"(c), "+x"(d), "+x"(e), "+x"(f));
    }
    static void hold(Acc &a, Acc &b, Acc &c, Acc &d, Acc &e, Acc &f, Acc &g, Acc &h) {
        __asm__("" : "+x"(a), "+x"(b), "+x"(c), "+x"(d), "+x"(e), "+x"(f), "+x"(g), "+x"(h));
    }
    // Eight words into the low half.
    static Acc madd_part(Acc acc, const vlm_word16_t *a, const vlm_word16_t *b, vlm_uint32_t) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
        return _mm256_add_epi32(acc, _mm256_zextsi128_si256(_mm_madd_epi16(x, y)));
    }
    static __m128i fold(Acc a) {
        return _mm_add_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    }
    static vlm_word32_t sum(Acc a) {
        __m128i s = fold(a);
        s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
        s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm_cvtsi128_si32(s);
    }
    // Adds pairs of lanes of a and b: per half [a0+a2, b0+b2, a1+a3, b1+b3].
    static __m256i zip_add(__m256i a, __m256i b) {
        return _mm256_add_epi32(_mm256_unpacklo_epi32(a, b), _mm256_unpackhi_epi32(a, b));
    }
    // Per half, the partial sums of a, b, c and d, one lane each.
    static __m256i sum4_halves(Acc a, Acc b, Acc c, Acc d) {
        const __m256i ab = zip_add(a, b), cd = zip_add(c, d);
        return _mm256_add_epi32(_mm256_unpacklo_epi64(ab, cd), _mm256_unpackhi_epi64(ab, cd));
    }
    static Sums4 sum4(Acc a, Acc b, Acc c, Acc d) { return fold(sum4_halves(a, b, c, d)); }
    static Pair pair(Acc a0, Acc a1, Acc a2, Acc a3, Acc b0, Acc b1, Acc b2, Acc b3) {
        const __m256i a = sum4_halves(a0, a1, a2, a3), b = sum4_halves(b0, b1, b2, b3);
        return _mm256_add_epi32(_mm256_permute2x128_si256(a, b, 0x20),
                                _mm256_permute2x128_si256(a, b, 0x31));
    }
    // floor(w * s / 2^15) per lane, modulo 2^32, by the split of
    // mult16_32_q15: the high part's product fits in 32 bits, and the low
    // part (15 bits, the upper half of each lane zero) is a word product.
    static __m256i weighted(__m256i w, __m256i s) {
        const __m256i high = _mm256_mullo_epi32(w, _mm256_srai_epi32(s, 15));
        const __m256i low = _mm256_madd_epi16(w, _mm256_and_si256(s, _mm256_set1_epi32(32767)));
        return _mm256_add_epi32(high, _mm256_srai_epi32(low, 15));
    }
    static __m256i load_weights(const vlm_word16_t *w0, const vlm_word16_t *w1) {
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(w0));
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(w1));
        return _mm256_cvtepi16_epi32(_mm_unpacklo_epi64(a, b));
    }
    // The terms of the first output in the low half, of the second in the
    // high, in row order.
    using Weighted = __m256i;
    static Weighted weigh(Pair p, const vlm_word16_t *w0, const vlm_word16_t *w1) {
        return weighted(load_weights(w0, w1), p);
    }
    static Sums4 combine(Weighted t01, Weighted t23) {
        // [a0+a2, a1+a3, c0+c2, c1+c3 | the same of b and d], then the
        // neighbours: [A A C C | B B D D].
        __m256i x =
            _mm256_add_epi32(_mm256_unpacklo_epi64(t01, t23), _mm256_unpackhi_epi64(t01, t23));
        x = _mm256_add_epi32(x, _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm_blend_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1), 0xA);
    }
    static void store_sums(Sums4 s, vlm_word32_t out[4]) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), s);
    }
    static void store(Sums4 s, vlm_word16_t *out, ptrdiff_t stride) {
        x86_store_words(x86_output_words(s), out, stride);
    }
    static void store_n(Sums4 s, vlm_word16_t *out, ptrdiff_t stride, int count) {
        x86_store_words_n(x86_output_words(s), out, stride, count);
    }
    static void store8(Sums4 lo, Sums4 hi, vlm_word16_t *out, ptrdiff_t stride) {
        x86_store_words8(x86_output_words8(lo, hi), out, stride);
    }
};

} // namespace
} // namespace VELMODSP_KERNEL_ISA
} // namespace velmo

#endif // VELMODSP_KERNEL_AVX2_OPS_H
