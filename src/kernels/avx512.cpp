// The kernels for x86-64 processors with AVX-512 (F, BW, VL) and its VNNI
// multiply-adds.  This file alone is compiled with those instruction sets; it
// is installed only after the processor and the operating system have been
// seen to support them (kernels/cpu_features.h).
//
// vpdpwssd adds the two products of each word pair to a 32-bit lane in one
// instruction, every sum wrapping modulo 2^32: exactly vpmaddwd followed by
// vpaddd, with one vector operation instead of two.  (Its saturating twin,
// vpdpwssds, would change results and is never used.)
#if defined(__x86_64__)

#define VELMODSP_KERNEL_ISA isa_avx512

#include "kernels/avx512_intrin.h"
#include "kernels/joint_simd.h"
#include "kernels/simd.h"
#include "kernels/avx2_ops.h"
#include "kernels/kernels.h"

namespace velmo {

namespace {

// 32-word steps in 512-bit registers.  A part step of 8, 16 or 24 words
// loads under a mask: the masked-off words are zero and are not read at all,
// so no load reaches past a row or a window.  The reductions fold the sums
// to 256 bits, where the AVX2 operations take over.
struct Avx512 : Avx2 {
    using Acc = __m512i;
    static constexpr vlm_uint32_t kWords = 32;

    static __m512i load(const vlm_word16_t *p) { return _mm512_loadu_si512(p); }
    static __m512i load_part(const vlm_word16_t *p, vlm_uint32_t words) {
        return _mm512_maskz_loadu_epi16(_cvtu32_mask32((1u << words) - 1), p);
    }
    static Acc zero() { return _mm512_setzero_si512(); }
    static Acc add(Acc a, Acc b) { return _mm512_add_epi32(a, b); }
    static Acc mul(const vlm_word16_t *a, const vlm_word16_t *b) {
        return _mm512_madd_epi16(load(a), load(b));
    }
    static Acc mul_part(const vlm_word16_t *a, const vlm_word16_t *b, vlm_uint32_t words) {
        return _mm512_madd_epi16(load_part(a, words), load_part(b, words));
    }
    static Acc madd(Acc acc, const vlm_word16_t *a, const vlm_word16_t *b) {
        return _mm512_dpwssd_epi32(acc, load(a), load(b));
    }
    static Acc madd_part(Acc acc, const vlm_word16_t *a, const vlm_word16_t *b,
                         vlm_uint32_t words) {
        return _mm512_dpwssd_epi32(acc, load_part(a, words), load_part(b, words));
    }
    // As Avx2::hold; "v" allows all 32 vector registers.
    static void hold(Acc &a) { __asm__("" : "+v"(a)); }
    static void hold(Acc &a, Acc &b) { __asm__("" : "+v"(a), "+v"(b)); }
    static void hold(Acc &a, Acc &b, Acc &c) { __asm__("" : "+v"(a), "+v"(b), "+v"(c)); }
    static void hold(Acc &a, Acc &b, Acc &c, Acc &d) {
        __asm__("" : "+v"(a), "+v"(b), "+v"(c), "+v"(d));
    }
    static void hold(Acc &a, Acc &b, Acc &c, Acc &d, Acc &e, Acc &f) {
        __asm__("" : "+v"(a), "+v"(b), "+v"(c), "+v"(d), "+v"(e), "+v"(f));
    }
    static void hold(Acc &a, Acc &b, Acc &c, Acc &d, Acc &e, Acc &f, Acc &g, Acc &h) {
        __asm__("" : "+v"(a), "+v"(b), "+v"(c), "+v"(d), "+v"(e), "+v"(f), "+v"(g), "+v"(h));
    }
    // The two 256-bit halves added.
    static __m256i fold256(Acc a) {
        return _mm256_add_epi32(_mm512_castsi512_si256(a), _mm512_extracti64x4_epi64(a, 1));
    }
    static vlm_word32_t sum(Acc a) { return Avx2::sum(fold256(a)); }
    // Per 128-bit lane, the partial sums of a, b, c and d, one 32-bit lane
    // each (Avx2::sum4_halves on four lanes).
    static Acc sum4_lanes(Acc a, Acc b, Acc c, Acc d) {
        const auto zip_add = [](Acc x, Acc y) {
            return _mm512_add_epi32(_mm512_unpacklo_epi32(x, y), _mm512_unpackhi_epi32(x, y));
        };
        const Acc ab = zip_add(a, b), cd = zip_add(c, d);
        return _mm512_add_epi32(_mm512_unpacklo_epi64(ab, cd), _mm512_unpackhi_epi64(ab, cd));
    }
    static Sums4 sum4(Acc a, Acc b, Acc c, Acc d) {
        return Avx2::fold(fold256(sum4_lanes(a, b, c, d)));
    }
    static Pair pair(Acc a0, Acc a1, Acc a2, Acc a3, Acc b0, Acc b1, Acc b2, Acc b3) {
        const Acc a = sum4_lanes(a0, a1, a2, a3), b = sum4_lanes(b0, b1, b2, b3);
        // [a0+a1, a2+a3, b0+b1, b2+b3] by 128-bit lanes, then [a | b].
        const Acc s = _mm512_add_epi32(_mm512_shuffle_i32x4(a, b, _MM_SHUFFLE(2, 0, 2, 0)),
                                       _mm512_shuffle_i32x4(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        return fold256(_mm512_shuffle_i32x4(s, s, _MM_SHUFFLE(3, 1, 2, 0)));
    }
};

static_assert(Avx512::kWords == avx512_step_words(kAvx512WideTaps) &&
                  avx512_step_words(kAvx512WideTaps - 8) == 16,
              "the row layout is built for the steps the kernels take");

// Whether a filter takes the 32-word steps; shorter ones take the AVX2
// kernels themselves, on the AVX2 row layout.
bool wide(const VelmoResamplerState *st) {
    return avx512_step_words(st->filt_len) == Avx512::kWords;
}

int joint_direct_avx512(VelmoResamplerState *st, const vlm_uint32_t *in_len, vlm_word16_t *out,
                        const vlm_uint32_t *out_len) {
    return wide(st) ? joint_direct_kernel<Avx512>(st, in_len, out, out_len)
                    : joint_kernels_avx2.direct(st, in_len, out, out_len);
}

int joint_interpolate_avx512(VelmoResamplerState *st, const vlm_uint32_t *in_len, vlm_word16_t *out,
                             const vlm_uint32_t *out_len) {
    return wide(st) ? joint_interpolate_kernel<Avx512>(st, in_len, out, out_len)
                    : joint_kernels_avx2.interpolate(st, in_len, out, out_len);
}

} // namespace

int resampler_basic_direct_avx512(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                  const vlm_word16_t *in, vlm_uint32_t *in_len, vlm_word16_t *out,
                                  vlm_uint32_t *out_len) {
    return wide(st) ? simd_direct_kernel<Avx512>(st, channel_index, in, in_len, out, out_len)
                    : resampler_basic_direct_avx2(st, channel_index, in, in_len, out, out_len);
}

int resampler_basic_interpolate_avx512(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                       const vlm_word16_t *in, vlm_uint32_t *in_len,
                                       vlm_word16_t *out, vlm_uint32_t *out_len) {
    return wide(st) ? simd_interpolate_kernel<Avx512>(st, channel_index, in, in_len, out, out_len)
                    : resampler_basic_interpolate_avx2(st, channel_index, in, in_len, out, out_len);
}

// The joint kernels of this instruction set (kernels/joint_simd.h).
extern const JointKernels joint_kernels_avx512 = {joint_direct_avx512, joint_interpolate_avx512};

} // namespace velmo

#endif // __x86_64__
