// The kernels and sample copies for x86-64's baseline vector set, SSE2.
#if defined(__x86_64__)

#define VELMODSP_KERNEL_ISA isa_sse2

#include <emmintrin.h>

#include "kernels/deal.h"
#include "kernels/joint_simd.h"
#include "kernels/simd.h"
#include "kernels/x86.h"
#include "kernels/kernels.h"

namespace velmo {

namespace {

struct Sse2 {
    using Acc = __m128i;
    using Sums4 = __m128i;
    struct Pair {
        __m128i first, second;
    };
    static constexpr bool kWeighEachPair = true;
    static constexpr vlm_uint32_t kWords = 8;

    static Acc zero() { return _mm_setzero_si128(); }
    static Acc add(Acc a, Acc b) { return _mm_add_epi32(a, b); }
    static __m128i load(const vlm_word16_t *p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    }
    static Acc madd(Acc acc, const vlm_word16_t *a, const vlm_word16_t *b) {
        return _mm_add_epi32(acc, _mm_madd_epi16(load(a), load(b)));
    }
    static Acc mul(const vlm_word16_t *a, const vlm_word16_t *b) {
        return _mm_madd_epi16(load(a), load(b));
    }
    static Acc mul_part(const vlm_word16_t *a, const vlm_word16_t *b, vlm_uint32_t) {
        return mul(a, b);
    }
    // Keeps the sums of a step where they are.  Without it GCC leaves the
    // sums of a loop in second registers and copies them back every step,
    // which costs more issue slots than the loop's adds.  One statement for
    // all the sums of a step: separate ones order the step worse.
    static void hold(Acc &a) { __asm__("" : "+x"(a)); }
    static void hold(Acc &a, Acc &b) { __asm__("" : "+x"(a), "+x"(b)); }
    static void hold(Acc &a, Acc &b, Acc &c) { __asm__("" : "+x"(a), "+x"(b), "+x"(c)); }
    static void hold(Acc &a, Acc &b, Acc &c, Acc &d) {
        __asm__("" : "+x"(a), "+x"(b), "+x"(c), "+x"(d));
    }
    static void hold(Acc &a, Acc &b, Acc &c, Acc &d, Acc &e, Acc &f) {
        __asm__("" : "+x"(a), "+x"(b), "+x"(c), "+x"(d), "+x"(e), "+x"(f));
    }
    static void hold(Acc &a, Acc &b, Acc &c, Acc &d, Acc &e, Acc &f, Acc &g, Acc &h) {
        __asm__("" : "+x"(a), "+x"(b), "+x"(c), "+x"(d), "+x"(e), "+x"(f), "+x"(g), "+x"(h));
    }
    static Acc madd_part(Acc acc, const vlm_word16_t *a, const vlm_word16_t *b, vlm_uint32_t) {
        return madd(acc, a, b);
    }
    static vlm_word32_t sum(Acc a) {
        a = _mm_add_epi32(a, _mm_shuffle_epi32(a, _MM_SHUFFLE(1, 0, 3, 2)));
        a = _mm_add_epi32(a, _mm_shuffle_epi32(a, _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm_cvtsi128_si32(a);
    }
    static Sums4 sum4(Acc a, Acc b, Acc c, Acc d) { return x86_sum4(a, b, c, d); }
    static Pair pair(Acc a0, Acc a1, Acc a2, Acc a3, Acc b0, Acc b1, Acc b2, Acc b3) {
        return {x86_sum4(a0, a1, a2, a3), x86_sum4(b0, b1, b2, b3)};
    }
    // The low 32 bits of the lanes' products (SSE2 multiplies only two
    // lanes at a time, into 64 bits; the low half is the same signed or not).
    static __m128i mullo32(__m128i a, __m128i b) {
        const __m128i even = _mm_mul_epu32(a, b);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
        return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                  _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
    }
    // floor(w * s / 2^15) per lane, modulo 2^32, by the split of
    // mult16_32_q15: the high part's product fits in 32 bits, and the low
    // part (15 bits, the upper half of each lane zero) is a word product.
    static __m128i weighted(__m128i w, __m128i s) {
        const __m128i high = mullo32(w, _mm_srai_epi32(s, 15));
        const __m128i low = _mm_madd_epi16(w, _mm_and_si128(s, _mm_set1_epi32(32767)));
        return _mm_add_epi32(high, _mm_srai_epi32(low, 15));
    }
    using Weighted = Pair;
    static Weighted weigh(Pair p, const vlm_word16_t *w0, const vlm_word16_t *w1) {
        return {weighted(x86_load_weights(w0), p.first), weighted(x86_load_weights(w1), p.second)};
    }
    static Sums4 combine(Weighted t01, Weighted t23) {
        return x86_sum4(t01.first, t01.second, t23.first, t23.second);
    }
    static void store_sums(Sums4 s, vlm_word32_t out[4]) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), s);
    }
    static void store(Sums4 s, vlm_word16_t *out, ptrdiff_t stride) {
        x86_store_words(x86_output_words(s), out, stride);
    }
    static void store_n(Sums4 s, vlm_word16_t *out, ptrdiff_t stride, int count) {
        x86_store_words_n(x86_output_words(s), out, stride, count);
    }
    static void store8(Sums4 lo, Sums4 hi, vlm_word16_t *out, ptrdiff_t stride) {
        x86_store_words8(x86_output_words8(lo, hi), out, stride);
    }
};

// Eight floats to words by the conversion rule: below -32767 gives -32768,
// above 32766 gives 32767, NaN gives 0, the rest is truncated.  The
// truncating conversion already lands in range for the rest, so the pack
// does not saturate anything.
__m128i words_from_floats8(__m128 lo, __m128 hi) {
    const __m128 below = _mm_set1_ps(-32767.0f), above = _mm_set1_ps(32766.0f);
    const auto one = [&](__m128 v) {
        const __m128i t = _mm_cvttps_epi32(v);
        const __m128i lt = _mm_castps_si128(_mm_cmplt_ps(v, below));
        const __m128i gt = _mm_castps_si128(_mm_cmpgt_ps(v, above));
        const __m128i nan = _mm_castps_si128(_mm_cmpunord_ps(v, v));
        __m128i r = _mm_andnot_si128(_mm_or_si128(_mm_or_si128(lt, gt), nan), t);
        r = _mm_or_si128(r, _mm_and_si128(lt, _mm_set1_epi32(-32768)));
        return _mm_or_si128(r, _mm_and_si128(gt, _mm_set1_epi32(32767)));
    };
    return _mm_packs_epi32(one(lo), one(hi));
}

void words_from_floats_sse2(vlm_word16_t *dst, const float *src, ptrdiff_t stride, vlm_uint32_t n) {
    vlm_uint32_t j = 0;
    if (stride == 1) {
        for (; j + 8 <= n; j += 8) {
            const __m128i w = words_from_floats8(_mm_loadu_ps(src + j), _mm_loadu_ps(src + j + 4));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + j), w);
        }
    } else if (stride == 2) {
        // Sixteen floats hold the eight wanted ones at even places; the load
        // stops at the last wanted one.
        for (; j + 8 < n; j += 8) {
            const float *p = src + 2 * static_cast<ptrdiff_t>(j);
            const __m128 a = _mm_loadu_ps(p), b = _mm_loadu_ps(p + 4);
            const __m128 c = _mm_loadu_ps(p + 8), d = _mm_loadu_ps(p + 12);
            const __m128i w = words_from_floats8(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)),
                                                 _mm_shuffle_ps(c, d, _MM_SHUFFLE(2, 0, 2, 0)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + j), w);
        }
    }
    sample_copies_scalar.words_from_floats(dst + j, src + static_cast<ptrdiff_t>(j) * stride,
                                           stride, n - j);
}

void floats_from_words_sse2(float *dst, ptrdiff_t stride, const vlm_word16_t *src, vlm_uint32_t n) {
    vlm_uint32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + j));
        const __m128 lo = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16));
        const __m128 hi = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(w, w), 16));
        if (stride == 1) {
            _mm_storeu_ps(dst + j, lo);
            _mm_storeu_ps(dst + j + 4, hi);
        } else {
            // Strided output: only the caller's elements are written, each
            // moved to the bottom lane and stored from there.
            float *d = dst + static_cast<ptrdiff_t>(j) * stride;
            const auto four = [&](__m128 v, float *p) {
                _mm_store_ss(p, v);
                _mm_store_ss(p + stride, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
                _mm_store_ss(p + 2 * stride, _mm_movehl_ps(v, v));
                _mm_store_ss(p + 3 * stride, _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)));
            };
            four(lo, d);
            four(hi, d + 4 * stride);
        }
    }
    for (; j < n; ++j) dst[static_cast<ptrdiff_t>(j) * stride] = static_cast<float>(src[j]);
}

void words_from_words_sse2(vlm_word16_t *dst, const vlm_int16_t *src, ptrdiff_t stride,
                           vlm_uint32_t n) {
    vlm_uint32_t j = 0;
    if (stride == 1) {
        for (; j + 8 <= n; j += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + j),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + j)));
    } else if (stride == 2) {
        // The even words of sixteen, sign-extended and packed back; the load
        // stops at the last wanted word.
        for (; j + 8 < n; j += 8) {
            const vlm_int16_t *p = src + 2 * static_cast<ptrdiff_t>(j);
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8));
            const __m128i w = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                                              _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + j), w);
        }
    }
    for (; j < n; ++j) dst[j] = src[static_cast<ptrdiff_t>(j) * stride];
}

// The interleavings of kernels/deal.h.
struct Sse2Words {
    using Vec = __m128i;
    struct Pair {
        __m128i lo, hi;
    };
    static Vec load(const vlm_word16_t *p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    }
    static void store(vlm_word16_t *p, Vec v) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
    }
    static Pair zip16(Vec a, Vec b) { return {_mm_unpacklo_epi16(a, b), _mm_unpackhi_epi16(a, b)}; }
    static Pair zip32(Vec a, Vec b) { return {_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b)}; }
    static Pair zip64(Vec a, Vec b) { return {_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)}; }
};

} // namespace

void deal_frames_sse2(vlm_word16_t *dst, ptrdiff_t dst_stride, const vlm_word16_t *src,
                      vlm_uint32_t channels, vlm_uint32_t frames) {
    deal_frames<Sse2Words>(dst, dst_stride, src, channels, frames);
}

int resampler_basic_direct_sse2(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                const vlm_word16_t *in, vlm_uint32_t *in_len, vlm_word16_t *out,
                                vlm_uint32_t *out_len) {
    return simd_direct_kernel<Sse2>(st, channel_index, in, in_len, out, out_len);
}

int resampler_basic_interpolate_sse2(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                     const vlm_word16_t *in, vlm_uint32_t *in_len,
                                     vlm_word16_t *out, vlm_uint32_t *out_len) {
    return simd_interpolate_kernel<Sse2>(st, channel_index, in, in_len, out, out_len);
}

extern const SampleCopies sample_copies_sse2 = {words_from_floats_sse2, floats_from_words_sse2,
                                                words_from_words_sse2, deal_frames_sse2};

// The joint kernels of this instruction set (kernels/joint_simd.h).
extern const JointKernels joint_kernels_sse2 = {joint_direct_kernel<Sse2>,
                                                joint_interpolate_kernel<Sse2>};

} // namespace velmo

#endif // __x86_64__
