// The kernels and sample copies for WebAssembly's 128-bit vectors (SIMD128).
// A module that uses them does not validate on an engine without SIMD, so
// the WebAssembly build makes two modules from the same sources: this file
// is compiled (with -msimd128) only into the vector one, and the page or
// Node process that loads the library picks the module its engine accepts.
#if defined(__wasm_simd128__)

#define VELMODSP_KERNEL_ISA isa_simd128

#include <string.h>
#include <wasm_simd128.h>

#include "kernels/deal.h"
#include "kernels/joint_simd.h"
#include "kernels/simd.h"
#include "kernels/kernels.h"

namespace velmo {

namespace {

struct Simd128 {
    using Acc = v128_t;
    using Sums4 = v128_t;
    struct Pair {
        v128_t first, second;
    };
    static constexpr bool kWeighEachPair = true;
    static constexpr vlm_uint32_t kWords = 8;

    static v128_t load(const vlm_word16_t *p) { return wasm_v128_load(p); }
    static Acc zero() { return wasm_i32x4_splat(0); }
    static Acc add(Acc a, Acc b) { return wasm_i32x4_add(a, b); }
    // The dot instruction multiplies the eight word pairs and adds
    // neighbouring products into four 32-bit lanes, as pmaddwd does; only
    // -32768 * -32768 twice overflows, and it wraps as the scalar sum does.
    static Acc mul(const vlm_word16_t *a, const vlm_word16_t *b) {
        return wasm_i32x4_dot_i16x8(load(a), load(b));
    }
    static Acc mul_part(const vlm_word16_t *a, const vlm_word16_t *b, vlm_uint32_t) {
        return mul(a, b);
    }
    static Acc madd(Acc acc, const vlm_word16_t *a, const vlm_word16_t *b) {
        return wasm_i32x4_add(acc, mul(a, b));
    }
    static Acc madd_part(Acc acc, const vlm_word16_t *a, const vlm_word16_t *b, vlm_uint32_t) {
        return madd(acc, a, b);
    }
    // The engine allocates registers itself; there is nothing to hold.
    template <class... Accs>
    static void hold(Accs &...) {}
    static vlm_word32_t sum(Acc a) {
        a = wasm_i32x4_add(a, wasm_i32x4_shuffle(a, a, 2, 3, 0, 1));
        a = wasm_i32x4_add(a, wasm_i32x4_shuffle(a, a, 1, 0, 3, 2));
        return wasm_i32x4_extract_lane(a, 0);
    }
    // Transposes while adding: the lanes of a, b, c and d become one lane each.
    static Sums4 sum4(Acc a, Acc b, Acc c, Acc d) {
        const v128_t ab = wasm_i32x4_add(wasm_i32x4_shuffle(a, b, 0, 4, 1, 5),
                                         wasm_i32x4_shuffle(a, b, 2, 6, 3, 7));
        const v128_t cd = wasm_i32x4_add(wasm_i32x4_shuffle(c, d, 0, 4, 1, 5),
                                         wasm_i32x4_shuffle(c, d, 2, 6, 3, 7));
        return wasm_i32x4_add(wasm_i32x4_shuffle(ab, cd, 0, 1, 4, 5),
                              wasm_i32x4_shuffle(ab, cd, 2, 3, 6, 7));
    }
    static Pair pair(Acc a0, Acc a1, Acc a2, Acc a3, Acc b0, Acc b1, Acc b2, Acc b3) {
        return {sum4(a0, a1, a2, a3), sum4(b0, b1, b2, b3)};
    }
    // floor(w * s / 2^15) per lane, modulo 2^32, by the split of
    // mult16_32_q15: the high part's product is taken modulo 2^32, and the
    // low part (w times 15 bits) fits in 32 bits.
    static v128_t weighted(const vlm_word16_t *w, v128_t s) {
        const v128_t w32 = wasm_i32x4_load16x4(w);
        const v128_t high = wasm_i32x4_mul(w32, wasm_i32x4_shr(s, 15));
        const v128_t low = wasm_i32x4_mul(w32, wasm_v128_and(s, wasm_i32x4_splat(32767)));
        return wasm_i32x4_add(high, wasm_i32x4_shr(low, 15));
    }
    using Weighted = Pair;
    static Weighted weigh(Pair p, const vlm_word16_t *w0, const vlm_word16_t *w1) {
        return {weighted(w0, p.first), weighted(w1, p.second)};
    }
    static Sums4 combine(Weighted t01, Weighted t23) {
        return sum4(t01.first, t01.second, t23.first, t23.second);
    }
    static void store_sums(Sums4 s, vlm_word32_t out[4]) { wasm_v128_store(out, s); }
    // The Q15 output rule on four sums, as words in the low half.
    // (sum + 16384) >> 15 is taken as (sum >> 15) plus bit 14, which cannot
    // overflow; the narrowing saturates above 32767 and below -32768, and the
    // maximum lifts -32768 to -32767.
    static v128_t rounded(Sums4 s) {
        return wasm_i32x4_add(wasm_i32x4_shr(s, 15),
                              wasm_v128_and(wasm_u32x4_shr(s, 14), wasm_i32x4_splat(1)));
    }
    static v128_t output_words(Sums4 s) {
        const v128_t r = rounded(s);
        return wasm_i16x8_max(wasm_i16x8_narrow_i32x4(r, r), wasm_i16x8_splat(-32767));
    }
    // Eight sums, lo's four first, as one vector of words.
    static void store8(Sums4 lo, Sums4 hi, vlm_word16_t *out, ptrdiff_t stride) {
        const v128_t words = wasm_i16x8_max(wasm_i16x8_narrow_i32x4(rounded(lo), rounded(hi)),
                                            wasm_i16x8_splat(-32767));
        if (stride == 1) {
            wasm_v128_store(out, words);
            return;
        }
        vlm_word16_t w[8];
        wasm_v128_store(w, words);
        for (int i = 0; i < 8; ++i) out[i * stride] = w[i];
    }
    static void store_n(Sums4 s, vlm_word16_t *out, ptrdiff_t stride, int count) {
        const uint64_t w = static_cast<uint64_t>(wasm_i64x2_extract_lane(output_words(s), 0));
        for (int i = 0; i < count; ++i) out[i * stride] = static_cast<vlm_word16_t>(w >> (16 * i));
    }
    static void store(Sums4 s, vlm_word16_t *out, ptrdiff_t stride) {
        const uint64_t w = static_cast<uint64_t>(wasm_i64x2_extract_lane(output_words(s), 0));
        if (stride == 1) {
            memcpy(out, &w, sizeof w);
            return;
        }
        store_n(s, out, stride, 4);
    }
};

// Four floats to words by the conversion rule: below -32767 gives -32768,
// above 32766 gives 32767, NaN gives 0 (the saturating truncation gives 0
// for NaN, and NaN compares neither below nor above), the rest is truncated.
v128_t words_from_floats4(v128_t v) {
    const v128_t t = wasm_i32x4_trunc_sat_f32x4(v);
    const v128_t lt = wasm_f32x4_lt(v, wasm_f32x4_splat(-32767.0f));
    const v128_t gt = wasm_f32x4_gt(v, wasm_f32x4_splat(32766.0f));
    return wasm_v128_bitselect(wasm_i32x4_splat(32767),
                               wasm_v128_bitselect(wasm_i32x4_splat(-32768), t, lt), gt);
}

void words_from_floats_simd128(vlm_word16_t *dst, const float *src, ptrdiff_t stride,
                               vlm_uint32_t n) {
    vlm_uint32_t j = 0;
    if (stride == 1) {
        for (; j + 8 <= n; j += 8) {
            const v128_t lo = words_from_floats4(wasm_v128_load(src + j));
            const v128_t hi = words_from_floats4(wasm_v128_load(src + j + 4));
            wasm_v128_store(dst + j, wasm_i16x8_narrow_i32x4(lo, hi));
        }
    } else if (stride == 2) {
        // Sixteen floats hold the eight wanted ones at even places; the load
        // stops at the last wanted one.
        for (; j + 8 < n; j += 8) {
            const float *p = src + 2 * static_cast<ptrdiff_t>(j);
            const v128_t a = wasm_v128_load(p), b = wasm_v128_load(p + 4);
            const v128_t c = wasm_v128_load(p + 8), d = wasm_v128_load(p + 12);
            const v128_t lo = words_from_floats4(wasm_i32x4_shuffle(a, b, 0, 2, 4, 6));
            const v128_t hi = words_from_floats4(wasm_i32x4_shuffle(c, d, 0, 2, 4, 6));
            wasm_v128_store(dst + j, wasm_i16x8_narrow_i32x4(lo, hi));
        }
    }
    sample_copies_scalar.words_from_floats(dst + j, src + static_cast<ptrdiff_t>(j) * stride,
                                           stride, n - j);
}

void floats_from_words_simd128(float *dst, ptrdiff_t stride, const vlm_word16_t *src,
                               vlm_uint32_t n) {
    vlm_uint32_t j = 0;
    if (stride == 1) {
        for (; j + 8 <= n; j += 8) {
            const v128_t w = wasm_v128_load(src + j);
            wasm_v128_store(dst + j, wasm_f32x4_convert_i32x4(wasm_i32x4_extend_low_i16x8(w)));
            wasm_v128_store(dst + j + 4, wasm_f32x4_convert_i32x4(wasm_i32x4_extend_high_i16x8(w)));
        }
    }
    sample_copies_scalar.floats_from_words(dst + static_cast<ptrdiff_t>(j) * stride, stride,
                                           src + j, n - j);
}

void words_from_words_simd128(vlm_word16_t *dst, const vlm_int16_t *src, ptrdiff_t stride,
                              vlm_uint32_t n) {
    vlm_uint32_t j = 0;
    if (stride == 1) {
        for (; j + 8 <= n; j += 8) wasm_v128_store(dst + j, wasm_v128_load(src + j));
    } else if (stride == 2) {
        // The even words of sixteen; the load stops at the last wanted word.
        for (; j + 8 < n; j += 8) {
            const vlm_int16_t *p = src + 2 * static_cast<ptrdiff_t>(j);
            const v128_t a = wasm_v128_load(p), b = wasm_v128_load(p + 8);
            wasm_v128_store(dst + j, wasm_i16x8_shuffle(a, b, 0, 2, 4, 6, 8, 10, 12, 14));
        }
    }
    sample_copies_scalar.words_from_words(dst + j, src + static_cast<ptrdiff_t>(j) * stride, stride,
                                          n - j);
}

// The interleavings of kernels/deal.h.
struct Simd128Words {
    using Vec = v128_t;
    struct Pair {
        v128_t lo, hi;
    };
    static Vec load(const vlm_word16_t *p) { return wasm_v128_load(p); }
    static void store(vlm_word16_t *p, Vec v) { wasm_v128_store(p, v); }
    static Pair zip16(Vec a, Vec b) {
        return {wasm_i16x8_shuffle(a, b, 0, 8, 1, 9, 2, 10, 3, 11),
                wasm_i16x8_shuffle(a, b, 4, 12, 5, 13, 6, 14, 7, 15)};
    }
    static Pair zip32(Vec a, Vec b) {
        return {wasm_i32x4_shuffle(a, b, 0, 4, 1, 5), wasm_i32x4_shuffle(a, b, 2, 6, 3, 7)};
    }
    static Pair zip64(Vec a, Vec b) {
        return {wasm_i64x2_shuffle(a, b, 0, 2), wasm_i64x2_shuffle(a, b, 1, 3)};
    }
};

void deal_frames_simd128(vlm_word16_t *dst, ptrdiff_t dst_stride, const vlm_word16_t *src,
                         vlm_uint32_t channels, vlm_uint32_t frames) {
    deal_frames<Simd128Words>(dst, dst_stride, src, channels, frames);
}

} // namespace

int resampler_basic_direct_simd128(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                   const vlm_word16_t *in, vlm_uint32_t *in_len, vlm_word16_t *out,
                                   vlm_uint32_t *out_len) {
    return simd_direct_kernel<Simd128>(st, channel_index, in, in_len, out, out_len);
}

int resampler_basic_interpolate_simd128(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                        const vlm_word16_t *in, vlm_uint32_t *in_len,
                                        vlm_word16_t *out, vlm_uint32_t *out_len) {
    return simd_interpolate_kernel<Simd128>(st, channel_index, in, in_len, out, out_len);
}

extern const SampleCopies sample_copies_simd128 = {words_from_floats_simd128,
                                                   floats_from_words_simd128,
                                                   words_from_words_simd128, deal_frames_simd128};

// The joint kernels of this instruction set (kernels/joint_simd.h).
extern const JointKernels joint_kernels_simd128 = {joint_direct_kernel<Simd128>,
                                                   joint_interpolate_kernel<Simd128>};

} // namespace velmo

#endif // __wasm_simd128__
