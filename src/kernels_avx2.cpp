// The kernels for x86-64 processors with AVX2: 16 words per multiply-add.
// This file alone is compiled with -mavx2; it is installed only after the
// processor and the operating system have been seen to support AVX2
// (cpu_features.h).
#if defined(__x86_64__)

#define VELMODSP_KERNEL_ISA isa_avx2

#include <immintrin.h>

#include "kernel_simd.h"
#include "kernels.h"

namespace velmo {

namespace {

struct Avx2 {
    using Acc = __m256i;
    static constexpr vlm_uint32_t kWords = 16;

    static Acc zero() { return _mm256_setzero_si256(); }
    static Acc add(Acc a, Acc b) { return _mm256_add_epi32(a, b); }
    static Acc madd(Acc acc, const vlm_word16_t *a, const vlm_word16_t *b) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b));
        return _mm256_add_epi32(acc, _mm256_madd_epi16(x, y));
    }
    // Eight words into the low half.
    static Acc madd8(Acc acc, const vlm_word16_t *a, const vlm_word16_t *b) {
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
    // Transposes while adding, in both halves at once, then folds the halves.
    static void sum4(Acc a, Acc b, Acc c, Acc d, vlm_word32_t out[4]) {
        const __m256i ab =
            _mm256_add_epi32(_mm256_unpacklo_epi32(a, b), _mm256_unpackhi_epi32(a, b));
        const __m256i cd =
            _mm256_add_epi32(_mm256_unpacklo_epi32(c, d), _mm256_unpackhi_epi32(c, d));
        const __m256i s =
            _mm256_add_epi32(_mm256_unpacklo_epi64(ab, cd), _mm256_unpackhi_epi64(ab, cd));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), fold(s));
    }
};

} // namespace

int resampler_basic_direct_avx2(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                const vlm_word16_t *in, vlm_uint32_t *in_len, vlm_word16_t *out,
                                vlm_uint32_t *out_len) {
    return simd_direct_kernel<Avx2>(st, channel_index, in, in_len, out, out_len);
}

int resampler_basic_interpolate_avx2(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                     const vlm_word16_t *in, vlm_uint32_t *in_len,
                                     vlm_word16_t *out, vlm_uint32_t *out_len) {
    return simd_interpolate_kernel<Avx2>(st, channel_index, in, in_len, out, out_len);
}

} // namespace velmo

#endif // __x86_64__
