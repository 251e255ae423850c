// Compiled with the AVX-512 instruction sets of the kernels; run only when
// the processor has them.  The multiply-add is vpdpwssd on 32 words, as in
// the AVX-512 kernels.
#include "roofline.h"

#include "kernels/avx512_intrin.h"
#include "roofline_loops.h"

namespace {

struct Avx512 {
    using Vec = __m512i;
    static constexpr unsigned kWords = 32;
    static Vec load(const int16_t *p) { return _mm512_loadu_si512(p); }
    static Vec zero() { return _mm512_setzero_si512(); }
    static Vec madd(Vec acc, Vec a, Vec b) { return _mm512_dpwssd_epi32(acc, a, b); }
    static int32_t sum(Vec a) {
        const __m256i h =
            _mm256_add_epi32(_mm512_castsi512_si256(a), _mm512_extracti64x4_epi64(a, 1));
        __m128i t = _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
        t = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0x4E));
        t = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0xB1));
        return _mm_cvtsi128_si32(t);
    }
};

} // namespace

const roofline_loop *const roofline_avx512 = roofline::Loops<Avx512>::table;
