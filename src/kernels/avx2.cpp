// The kernels for x86-64 processors with AVX2: 16 words per multiply-add.
// This file alone is compiled with -mavx2; it is installed only after the
// processor and the operating system have been seen to support AVX2
// (kernels/cpu_features.h).
#if defined(__x86_64__)

#define VELMODSP_KERNEL_ISA isa_avx2

#include <immintrin.h>
#include <string.h>

#include "kernels/joint_simd.h"
#include "kernels/simd.h"
#include "kernels/avx2_ops.h"
#include "kernels/kernels.h"

namespace velmo {

namespace {

// Eight floats to words by the conversion rule (word_from_real): NaN is
// made 0 first, then values below -32767 give -32768 and values above 32766
// give 32767; the truncating conversion is right for the rest.  The results
// lie in 16 bits, so the packs that follow saturate nothing.
__m256i words_from_floats8(__m256 v) {
    v = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q));
    const __m256 below = _mm256_cmp_ps(v, _mm256_set1_ps(-32767.0f), _CMP_LT_OQ);
    const __m256 above = _mm256_cmp_ps(v, _mm256_set1_ps(32766.0f), _CMP_GT_OQ);
    __m256i w = _mm256_cvttps_epi32(v);
    w = _mm256_blendv_epi8(w, _mm256_set1_epi32(-32768), _mm256_castps_si256(below));
    return _mm256_blendv_epi8(w, _mm256_set1_epi32(32767), _mm256_castps_si256(above));
}

void store16(vlm_word16_t *dst, __m256i w) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), w);
}

void words_from_floats_avx2(vlm_word16_t *dst, const float *src, ptrdiff_t stride, vlm_uint32_t n) {
    vlm_uint32_t j = 0;
    if (stride == 1) {
        // The pack works in 128-bit halves: the quarters come out as 0 2 1 3.
        for (; j + 16 <= n; j += 16) {
            const __m256i lo = words_from_floats8(_mm256_loadu_ps(src + j));
            const __m256i hi = words_from_floats8(_mm256_loadu_ps(src + j + 8));
            store16(dst + j, _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8));
        }
    } else if (stride == 2) {
        // Thirty-two floats hold the sixteen wanted ones at even places; the
        // loads stop at the last wanted one.  The even floats of a and b come
        // out as words 0 1 4 5 | 2 3 6 7 of eight, and the pack interleaves
        // two such groups by 32-bit pairs.
        const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        for (; j + 16 < n; j += 16) {
            const float *p = src + 2 * static_cast<ptrdiff_t>(j);
            const __m256 a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8);
            const __m256 c = _mm256_loadu_ps(p + 16), d = _mm256_loadu_ps(p + 24);
            const __m256i lo = words_from_floats8(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
            const __m256i hi = words_from_floats8(_mm256_shuffle_ps(c, d, _MM_SHUFFLE(2, 0, 2, 0)));
            store16(dst + j, _mm256_permutevar8x32_epi32(_mm256_packs_epi32(lo, hi), order));
        }
    }
    sample_copies_sse2.words_from_floats(dst + j, src + static_cast<ptrdiff_t>(j) * stride, stride,
                                         n - j);
}

// Lane `lane` of v stored at p.
template <int lane>
void store_lane(float *p, __m128 v) {
    const int bits = _mm_extract_ps(v, lane);
    memcpy(p, &bits, sizeof bits);
}

void floats_from_words_avx2(float *dst, ptrdiff_t stride, const vlm_word16_t *src, vlm_uint32_t n) {
    vlm_uint32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + j));
        const __m256 f = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(w));
        if (stride == 1) {
            _mm256_storeu_ps(dst + j, f);
            continue;
        }
        // Strided output: only the caller's elements are written.
        float *d = dst + static_cast<ptrdiff_t>(j) * stride;
        const __m128 lo = _mm256_castps256_ps128(f), hi = _mm256_extractf128_ps(f, 1);
        store_lane<0>(d, lo);
        store_lane<1>(d + stride, lo);
        store_lane<2>(d + 2 * stride, lo);
        store_lane<3>(d + 3 * stride, lo);
        store_lane<0>(d + 4 * stride, hi);
        store_lane<1>(d + 5 * stride, hi);
        store_lane<2>(d + 6 * stride, hi);
        store_lane<3>(d + 7 * stride, hi);
    }
    sample_copies_sse2.floats_from_words(dst + static_cast<ptrdiff_t>(j) * stride, stride, src + j,
                                         n - j);
}

void words_from_words_avx2(vlm_word16_t *dst, const vlm_int16_t *src, ptrdiff_t stride,
                           vlm_uint32_t n) {
    vlm_uint32_t j = 0;
    if (stride == 1) {
        for (; j + 16 <= n; j += 16)
            store16(dst + j, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + j)));
    } else if (stride == 2) {
        // The even words of thirty-two, sign-extended and packed back; the
        // loads stop at the last wanted word.
        for (; j + 16 < n; j += 16) {
            const vlm_int16_t *p = src + 2 * static_cast<ptrdiff_t>(j);
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 16));
            const __m256i w = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(a, 16), 16),
                                                 _mm256_srai_epi32(_mm256_slli_epi32(b, 16), 16));
            store16(dst + j, _mm256_permute4x64_epi64(w, 0xD8));
        }
    }
    sample_copies_sse2.words_from_words(dst + j, src + static_cast<ptrdiff_t>(j) * stride, stride,
                                        n - j);
}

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

// Eight frames of eight channels are one transposition of 128-bit rows; the
// SSE2 one serves.
extern const SampleCopies sample_copies_avx2 = {words_from_floats_avx2, floats_from_words_avx2,
                                                words_from_words_avx2, deal_frames_sse2};

// The joint kernels of this instruction set (kernels/joint_simd.h).
extern const JointKernels joint_kernels_avx2 = {joint_direct_kernel<Avx2>,
                                                joint_interpolate_kernel<Avx2>};

} // namespace velmo

#endif // __x86_64__
