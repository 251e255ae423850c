// The kernels and sample copies for ARMv7 with NEON.  The armhf baseline has
// no NEON, so this file alone is compiled with -mfpu=neon and installed only
// when the kernel reports NEON in the auxiliary vector (cpu_features.h).
#if defined(__arm__) && defined(__ARM_NEON)

#define VELMODSP_KERNEL_ISA isa_neon

#include <arm_neon.h>

#include "kernel_simd.h"
#include "kernels.h"

namespace velmo {

namespace {

struct Neon {
    using Acc = int32x4_t;
    static constexpr vlm_uint32_t kWords = 8;

    static Acc zero() { return vdupq_n_s32(0); }
    static Acc add(Acc a, Acc b) { return vaddq_s32(a, b); }
    static Acc madd(Acc acc, const vlm_word16_t *a, const vlm_word16_t *b) {
        const int16x8_t x = vld1q_s16(a), y = vld1q_s16(b);
        acc = vmlal_s16(acc, vget_low_s16(x), vget_low_s16(y));
        return vmlal_s16(acc, vget_high_s16(x), vget_high_s16(y));
    }
    static Acc madd8(Acc acc, const vlm_word16_t *a, const vlm_word16_t *b) {
        return madd(acc, a, b);
    }
    static int32x2_t fold(Acc a) { return vadd_s32(vget_low_s32(a), vget_high_s32(a)); }
    static vlm_word32_t sum(Acc a) {
        const int32x2_t s = fold(a);
        return vget_lane_s32(vpadd_s32(s, s), 0);
    }
    static void sum4(Acc a, Acc b, Acc c, Acc d, vlm_word32_t out[4]) {
        vst1q_s32(out, vcombine_s32(vpadd_s32(fold(a), fold(b)), vpadd_s32(fold(c), fold(d))));
    }
};

// Four floats to words by the conversion rule.  The converting instruction
// truncates and gives 0 for NaN, and NaN compares neither below nor above.
int32x4_t words_from_floats4(float32x4_t v) {
    const int32x4_t t = vcvtq_s32_f32(v);
    const uint32x4_t lt = vcltq_f32(v, vdupq_n_f32(-32767.0f));
    const uint32x4_t gt = vcgtq_f32(v, vdupq_n_f32(32766.0f));
    return vbslq_s32(gt, vdupq_n_s32(32767), vbslq_s32(lt, vdupq_n_s32(-32768), t));
}

void words_from_floats_neon(vlm_word16_t *dst, const float *src, ptrdiff_t stride, vlm_uint32_t n) {
    vlm_uint32_t j = 0;
    if (stride == 1) {
        for (; j + 8 <= n; j += 8) {
            const int32x4_t lo = words_from_floats4(vld1q_f32(src + j));
            const int32x4_t hi = words_from_floats4(vld1q_f32(src + j + 4));
            vst1q_s16(dst + j, vcombine_s16(vmovn_s32(lo), vmovn_s32(hi)));
        }
    } else if (stride == 2) {
        // vld2 splits sixteen floats into even and odd; it stops at the last
        // wanted one.
        for (; j + 8 < n; j += 8) {
            const float *p = src + 2 * static_cast<ptrdiff_t>(j);
            const int32x4_t lo = words_from_floats4(vld2q_f32(p).val[0]);
            const int32x4_t hi = words_from_floats4(vld2q_f32(p + 8).val[0]);
            vst1q_s16(dst + j, vcombine_s16(vmovn_s32(lo), vmovn_s32(hi)));
        }
    }
    // The tail goes through the scalar rule, built for the baseline.
    sample_copies_scalar.words_from_floats(dst + j, src + static_cast<ptrdiff_t>(j) * stride,
                                           stride, n - j);
}

void floats_from_words_neon(float *dst, ptrdiff_t stride, const vlm_word16_t *src, vlm_uint32_t n) {
    vlm_uint32_t j = 0;
    if (stride == 1) {
        for (; j + 8 <= n; j += 8) {
            const int16x8_t w = vld1q_s16(src + j);
            vst1q_f32(dst + j, vcvtq_f32_s32(vmovl_s16(vget_low_s16(w))));
            vst1q_f32(dst + j + 4, vcvtq_f32_s32(vmovl_s16(vget_high_s16(w))));
        }
    }
    for (; j < n; ++j) dst[static_cast<ptrdiff_t>(j) * stride] = static_cast<float>(src[j]);
}

void words_from_words_neon(vlm_word16_t *dst, const vlm_int16_t *src, ptrdiff_t stride,
                           vlm_uint32_t n) {
    vlm_uint32_t j = 0;
    if (stride == 1) {
        for (; j + 8 <= n; j += 8) vst1q_s16(dst + j, vld1q_s16(src + j));
    } else if (stride == 2) {
        for (; j + 8 < n; j += 8)
            vst1q_s16(dst + j, vld2q_s16(src + 2 * static_cast<ptrdiff_t>(j)).val[0]);
    }
    for (; j < n; ++j) dst[j] = src[static_cast<ptrdiff_t>(j) * stride];
}

} // namespace

int resampler_basic_direct_neon(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                const vlm_word16_t *in, vlm_uint32_t *in_len, vlm_word16_t *out,
                                vlm_uint32_t *out_len) {
    return simd_direct_kernel<Neon>(st, channel_index, in, in_len, out, out_len);
}

int resampler_basic_interpolate_neon(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                     const vlm_word16_t *in, vlm_uint32_t *in_len,
                                     vlm_word16_t *out, vlm_uint32_t *out_len) {
    return simd_interpolate_kernel<Neon>(st, channel_index, in, in_len, out, out_len);
}

extern const SampleCopies sample_copies_neon = {words_from_floats_neon, floats_from_words_neon,
                                                words_from_words_neon};

} // namespace velmo

#endif // __arm__ && __ARM_NEON
