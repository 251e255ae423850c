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

// 16-word steps in 256-bit registers, the AVX2 operations with the fused
// multiply-add.
struct Avx512Ymm : Avx2 {
    static __m256i load(const vlm_word16_t *p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    }
    static __m256i load8(const vlm_word16_t *p) {
        return _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    }
    static Acc madd(Acc acc, const vlm_word16_t *a, const vlm_word16_t *b) {
        return _mm256_dpwssd_epi32(acc, load(a), load(b));
    }
    // Eight words: the zero high halves add nothing.
    static Acc madd_part(Acc acc, const vlm_word16_t *a, const vlm_word16_t *b, vlm_uint32_t) {
        return _mm256_dpwssd_epi32(acc, load8(a), load8(b));
    }
};

using DirectOps = Avx512Ymm;
using InterpolateOps = Avx512Ymm;
static_assert(InterpolateOps::kWords == kAvx512InterpolateWords,
              "the row layout is built for the interpolating kernels' steps");

} // namespace

int resampler_basic_direct_avx512(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                  const vlm_word16_t *in, vlm_uint32_t *in_len, vlm_word16_t *out,
                                  vlm_uint32_t *out_len) {
    return simd_direct_kernel<DirectOps>(st, channel_index, in, in_len, out, out_len);
}

int resampler_basic_interpolate_avx512(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                       const vlm_word16_t *in, vlm_uint32_t *in_len,
                                       vlm_word16_t *out, vlm_uint32_t *out_len) {
    return simd_interpolate_kernel<InterpolateOps>(st, channel_index, in, in_len, out, out_len);
}

// The joint kernels of this instruction set (kernels/joint_simd.h).
extern const JointKernels joint_kernels_avx512 = {joint_direct_kernel<DirectOps>,
                                                  joint_interpolate_kernel<InterpolateOps>};

} // namespace velmo

#endif // __x86_64__
