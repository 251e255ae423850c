// The kernels and sample copies for ARM with NEON.  The armhf baseline has no
// NEON, so on 32-bit ARM this file alone is compiled with -mfpu=neon and
// installed only when the kernel reports NEON in the auxiliary vector
// (kernels/cpu_features.h).  AArch64 always has it, and adds operations on the
// high halves of registers and across lanes, which the steps below use there.
#if (defined(__arm__) && defined(__ARM_NEON)) || defined(__aarch64__)

#define VELMODSP_KERNEL_ISA isa_neon

#include <arm_neon.h>

#include "kernels/deal.h"
#include "kernels/joint_simd.h"
#include "kernels/simd.h"
#include "kernels/kernels.h"

namespace velmo {

namespace {

struct Neon {
    using Acc = int32x4_t;
    using Sums4 = int32x4_t;
    struct Pair {
        int32x4_t first, second;
    };
#if defined(__aarch64__)
    static constexpr bool kWeighEachPair = true;
#else
    // With 16 vector registers, holding the first pair's terms while the
    // second pair is summed costs more than it saves (8% more cycles at q0,
    // 3% at q4 on the Cortex-A72 model): the store stage weighs both pairs.
    static constexpr bool kWeighEachPair = false;
#endif
    static constexpr vlm_uint32_t kWords = 8;

    static Acc zero() {
        return vdupq_n_s32(0);
    }
    static Acc add(Acc a, Acc b) {
        return vaddq_s32(a, b);
    }
    static Acc madd(Acc acc, const vlm_word16_t *a, const vlm_word16_t *b) {
        const int16x8_t x = vld1q_s16(a), y = vld1q_s16(b);
        acc = vmlal_s16(acc, vget_low_s16(x), vget_low_s16(y));
#if defined(__aarch64__)
        return vmlal_high_s16(acc, x, y);
#else
        return vmlal_s16(acc, vget_high_s16(x), vget_high_s16(y));
#endif
    }
    // Keeps the sums of a step where they are.  Without it GCC leaves the
    // sums of a loop in second registers and copies them back every step,
    // which costs more issue slots than the loop's adds.  One statement for
    // all the sums of a step: separate ones order the step worse.
    static void hold(Acc &a) {
        __asm__("" : "+w"(a));
    }
    static void hold(Acc &a, Acc &b) {
        __asm__("" : "+w"(a), "+w"(b));
    }
    static void hold(Acc &a, Acc &b, Acc &c) {
        __asm__("" : "+w"(a), "+w"(b), "+w"(c));
    }
    static void hold(Acc &a, Acc &b, Acc &c, Acc &d) {
        __asm__("" : "+w"(a), "+w"(b), "+w"(c), "+w"(d));
    }
    static void hold(Acc &a, Acc &b, Acc &c, Acc &d, Acc &e, Acc &f) {
        __asm__("" : "+w"(a), "+w"(b), "+w"(c), "+w"(d), "+w"(e), "+w"(f));
    }
    static void hold(Acc &a, Acc &b, Acc &c, Acc &d, Acc &e, Acc &f, Acc &g, Acc &h) {
        __asm__("" : "+w"(a), "+w"(b), "+w"(c), "+w"(d), "+w"(e), "+w"(f), "+w"(g), "+w"(h));
    }
    static Acc madd_part(Acc acc, const vlm_word16_t *a, const vlm_word16_t *b, vlm_uint32_t) {
        return madd(acc, a, b);
    }
    static Acc mul(const vlm_word16_t *a, const vlm_word16_t *b) {
        const int16x8_t x = vld1q_s16(a), y = vld1q_s16(b);
        const int32x4_t low = vmull_s16(vget_low_s16(x), vget_low_s16(y));
#if defined(__aarch64__)
        return vmlal_high_s16(low, x, y);
#else
        return vmlal_s16(low, vget_high_s16(x), vget_high_s16(y));
#endif
    }
    static Acc mul_part(const vlm_word16_t *a, const vlm_word16_t *b, vlm_uint32_t) {
        return mul(a, b);
    }
#if defined(__aarch64__)
    static vlm_word32_t sum(Acc a) {
        return vaddvq_s32(a);
    }
    // Three pairwise adds over whole registers.
    static Sums4 sum4(Acc a, Acc b, Acc c, Acc d) {
        return vpaddq_s32(vpaddq_s32(a, b), vpaddq_s32(c, d));
    }
#else
    static int32x2_t fold(Acc a) {
        return vadd_s32(vget_low_s32(a), vget_high_s32(a));
    }
    static vlm_word32_t sum(Acc a) {
        const int32x2_t s = fold(a);
        return vget_lane_s32(vpadd_s32(s, s), 0);
    }
    static Sums4 sum4(Acc a, Acc b, Acc c, Acc d) {
        return vcombine_s32(vpadd_s32(fold(a), fold(b)), vpadd_s32(fold(c), fold(d)));
    }
#endif
    static Pair pair(Acc a0, Acc a1, Acc a2, Acc a3, Acc b0, Acc b1, Acc b2, Acc b3) {
        return {sum4(a0, a1, a2, a3), sum4(b0, b1, b2, b3)};
    }
#if defined(__aarch64__)
    // floor(w * s / 2^15) per lane, modulo 2^32: the exact 64-bit products,
    // shifted and narrowed to their low 32 bits.
    static int32x4_t weighted(const vlm_word16_t *w, int32x4_t s) {
        const int32x4_t w32 = vmovl_s16(vld1_s16(w));
        const int32x2_t low = vshrn_n_s64(vmull_s32(vget_low_s32(w32), vget_low_s32(s)), 15);
        return vshrn_high_n_s64(low, vmull_high_s32(w32, s), 15);
    }
#else
    // floor(w * s / 2^15) per lane, modulo 2^32, by the split of
    // mult16_32_q15: both partial products fit in 32 bits.
    static int32x4_t weighted(const vlm_word16_t *w, int32x4_t s) {
        const int32x4_t w32 = vmovl_s16(vld1_s16(w));
        const int32x4_t high = vmulq_s32(w32, vshrq_n_s32(s, 15));
        const int32x4_t low = vmulq_s32(w32, vandq_s32(s, vdupq_n_s32(32767)));
        return vaddq_s32(high, vshrq_n_s32(low, 15));
    }
#endif
    using Weighted = Pair;
    static Weighted weigh(Pair p, const vlm_word16_t *w0, const vlm_word16_t *w1) {
        return {weighted(w0, p.first), weighted(w1, p.second)};
    }
    static Sums4 combine(Weighted t01, Weighted t23) {
        return sum4(t01.first, t01.second, t23.first, t23.second);
    }
    static void store_sums(Sums4 s, vlm_word32_t out[4]) {
        vst1q_s32(out, s);
    }
    // The Q15 output rule: the rounding narrowing shift is (sum + 16384) >> 15
    // without overflow, saturated to 16 bits; the maximum lifts -32768 to
    // -32767.
    static int16x4_t output_words(Sums4 s) {
        return vmax_s16(vqrshrn_n_s32(s, 15), vdup_n_s16(-32767));
    }
    static void store_n(Sums4 s, vlm_word16_t *out, ptrdiff_t stride, int count) {
        vlm_word16_t words[4];
        vst1_s16(words, output_words(s));
        for (int i = 0; i < count; ++i) out[i * stride] = words[i];
    }
    // Eight sums, lo's four first, as one vector of words.
    static void store8(Sums4 lo, Sums4 hi, vlm_word16_t *out, ptrdiff_t stride) {
        const int16x8_t words = vmaxq_s16(
            vcombine_s16(vqrshrn_n_s32(lo, 15), vqrshrn_n_s32(hi, 15)), vdupq_n_s16(-32767));
        if (stride == 1) {
            vst1q_s16(out, words);
            return;
        }
        vlm_word16_t w[8];
        vst1q_s16(w, words);
        for (int i = 0; i < 8; ++i) out[i * stride] = w[i];
    }
    static void store(Sums4 s, vlm_word16_t *out, ptrdiff_t stride) {
        const int16x4_t words = output_words(s);
        if (stride == 1) {
            vst1_s16(out, words);
            return;
        }
        vst1_lane_s16(out, words, 0);
        vst1_lane_s16(out + stride, words, 1);
        vst1_lane_s16(out + 2 * stride, words, 2);
        vst1_lane_s16(out + 3 * stride, words, 3);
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

// The interleavings of kernels/deal.h.
struct NeonWords {
    using Vec = int16x8_t;
    struct Pair {
        int16x8_t lo, hi;
    };
    static Vec load(const vlm_word16_t *p) { return vld1q_s16(p); }
    static void store(vlm_word16_t *p, Vec v) { vst1q_s16(p, v); }
    static Pair zip16(Vec a, Vec b) {
        const int16x8x2_t z = vzipq_s16(a, b);
        return {z.val[0], z.val[1]};
    }
    static Pair zip32(Vec a, Vec b) {
        const int32x4x2_t z = vzipq_s32(vreinterpretq_s32_s16(a), vreinterpretq_s32_s16(b));
        return {vreinterpretq_s16_s32(z.val[0]), vreinterpretq_s16_s32(z.val[1])};
    }
    static Pair zip64(Vec a, Vec b) {
        return {vcombine_s16(vget_low_s16(a), vget_low_s16(b)),
                vcombine_s16(vget_high_s16(a), vget_high_s16(b))};
    }
};

void deal_frames_neon(vlm_word16_t *dst, ptrdiff_t dst_stride, const vlm_word16_t *src,
                      vlm_uint32_t channels, vlm_uint32_t frames) {
    deal_frames<NeonWords>(dst, dst_stride, src, channels, frames);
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
                                                words_from_words_neon, deal_frames_neon};

// The joint kernels of this instruction set (kernels/joint_simd.h).
extern const JointKernels joint_kernels_neon = {joint_direct_kernel<Neon>,
                                                joint_interpolate_kernel<Neon>};

} // namespace velmo

#endif // NEON
