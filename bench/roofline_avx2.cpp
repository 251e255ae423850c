// Compiled with -mavx2; run only when the processor has AVX2.
#include "roofline.h"

#include <immintrin.h>

int32_t mac_loop_avx2(const int16_t *a, const int16_t *b, unsigned n, unsigned reps) {
    __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
    for (unsigned r = 0; r < reps; ++r) {
        for (unsigned j = 0; j < n; j += 64) {
            const auto ld = [](const int16_t *p) {
                return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
            };
            s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(ld(a + j), ld(b + j)));
            s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(ld(a + j + 16), ld(b + j + 16)));
            s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(ld(a + j + 32), ld(b + j + 32)));
            s3 = _mm256_add_epi32(s3, _mm256_madd_epi16(ld(a + j + 48), ld(b + j + 48)));
        }
        // Keeps the compiler from hoisting the row work out of the reps.
        __asm__ volatile("" : "+x"(s0), "+x"(s1), "+x"(s2), "+x"(s3));
    }
    const __m256i s = _mm256_add_epi32(_mm256_add_epi32(s0, s1), _mm256_add_epi32(s2, s3));
    __m128i t = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    t = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0x4E));
    t = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0xB1));
    return _mm_cvtsi128_si32(t);
}

int32_t mac_loop_avx2_shared(const int16_t *a, const int16_t *b, unsigned n, unsigned reps) {
    __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
    const int16_t *b1 = b + n, *b2 = b + 2 * n, *b3 = b + 3 * n;
    for (unsigned r = 0; r < reps; ++r) {
        for (unsigned j = 0; j < n; j += 16) {
            const auto ld = [](const int16_t *p) {
                return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
            };
            const __m256i x = ld(a + j);
            s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(x, ld(b + j)));
            s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(x, ld(b1 + j)));
            s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(x, ld(b2 + j)));
            s3 = _mm256_add_epi32(s3, _mm256_madd_epi16(x, ld(b3 + j)));
        }
        __asm__ volatile("" : "+x"(s0), "+x"(s1), "+x"(s2), "+x"(s3));
    }
    const __m256i s = _mm256_add_epi32(_mm256_add_epi32(s0, s1), _mm256_add_epi32(s2, s3));
    __m128i t = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    t = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0x4E));
    t = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0xB1));
    return _mm_cvtsi128_si32(t);
}
