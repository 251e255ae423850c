#include "roofline.h"

#include <emmintrin.h>

// One multiply and one add per word, as scalar code does them.
__attribute__((optimize("no-tree-vectorize"))) int32_t
mac_loop_scalar(const int16_t *a, const int16_t *b, unsigned n, unsigned reps) {
    uint32_t s0 = 0, s1 = 0;
    for (unsigned r = 0; r < reps; ++r) {
        for (unsigned j = 0; j < n; j += 2) {
            s0 += static_cast<uint32_t>(a[j] * b[j]);
            s1 += static_cast<uint32_t>(a[j + 1] * b[j + 1]);
        }
        __asm__ volatile("" : "+r"(s0), "+r"(s1));
    }
    return static_cast<int32_t>(s0 + s1);
}

int32_t mac_loop_sse2(const int16_t *a, const int16_t *b, unsigned n, unsigned reps) {
    __m128i s0 = _mm_setzero_si128(), s1 = s0, s2 = s0, s3 = s0;
    for (unsigned r = 0; r < reps; ++r) {
        for (unsigned j = 0; j < n; j += 32) {
            const auto ld = [](const int16_t *p) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            };
            s0 = _mm_add_epi32(s0, _mm_madd_epi16(ld(a + j), ld(b + j)));
            s1 = _mm_add_epi32(s1, _mm_madd_epi16(ld(a + j + 8), ld(b + j + 8)));
            s2 = _mm_add_epi32(s2, _mm_madd_epi16(ld(a + j + 16), ld(b + j + 16)));
            s3 = _mm_add_epi32(s3, _mm_madd_epi16(ld(a + j + 24), ld(b + j + 24)));
        }
        __asm__ volatile("" : "+x"(s0), "+x"(s1), "+x"(s2), "+x"(s3));
    }
    __m128i t = _mm_add_epi32(_mm_add_epi32(s0, s1), _mm_add_epi32(s2, s3));
    t = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0x4E));
    t = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0xB1));
    return _mm_cvtsi128_si32(t);
}

int32_t mac_loop_sse2_shared(const int16_t *a, const int16_t *b, unsigned n, unsigned reps) {
    __m128i s0 = _mm_setzero_si128(), s1 = s0, s2 = s0, s3 = s0;
    const int16_t *b1 = b + n, *b2 = b + 2 * n, *b3 = b + 3 * n;
    for (unsigned r = 0; r < reps; ++r) {
        for (unsigned j = 0; j < n; j += 8) {
            const auto ld = [](const int16_t *p) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            };
            const __m128i x = ld(a + j);
            s0 = _mm_add_epi32(s0, _mm_madd_epi16(x, ld(b + j)));
            s1 = _mm_add_epi32(s1, _mm_madd_epi16(x, ld(b1 + j)));
            s2 = _mm_add_epi32(s2, _mm_madd_epi16(x, ld(b2 + j)));
            s3 = _mm_add_epi32(s3, _mm_madd_epi16(x, ld(b3 + j)));
        }
        __asm__ volatile("" : "+x"(s0), "+x"(s1), "+x"(s2), "+x"(s3));
    }
    __m128i t = _mm_add_epi32(_mm_add_epi32(s0, s1), _mm_add_epi32(s2, s3));
    t = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0x4E));
    t = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0xB1));
    return _mm_cvtsi128_si32(t);
}
