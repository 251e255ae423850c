// Compiled with -mavx2; run only when the processor has AVX2.
#include "roofline.h"

#include <immintrin.h>

#include "roofline_loops.h"

namespace {

struct Avx2 {
    using Vec = __m256i;
    static constexpr unsigned kWords = 16;
    static Vec load(const int16_t *p) {
        return _mm256_loadu_si256(reinterpret_cast<const Vec *>(p));
    }
    static Vec zero() { return _mm256_setzero_si256(); }
    // Each 32-bit lane gains two adjacent products, so one call does 16 multiply-adds into 8
    // lanes.
    static Vec madd(Vec acc, Vec a, Vec b) {
        return _mm256_add_epi32(acc, _mm256_madd_epi16(a, b));
    }
    static int32_t sum(Vec a) {
        // Folds eight lanes to four by adding the upper half, then to two and to one; the adds
        // wrap modulo 2^32.
        __m128i t = _mm_add_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
        t = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0x4E));
        t = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0xB1));
        return _mm_cvtsi128_si32(t);
    }
};

} // namespace

const roofline_loop *const roofline_avx2 = roofline::Loops<Avx2>::table;
