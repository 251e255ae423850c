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
              "the direct kernels take the steps their filter is rated for");

// Whether a filter takes the 32-word steps; shorter ones take the AVX2
// direct kernels themselves and the grouped interpolating kernels below.
bool wide(const VelmoResamplerState *st) {
    return avx512_step_words(st->filt_len) == Avx512::kWords;
}

// --- the interpolating kernels of short filters, on rows in groups -----------
//
// Filters of kAvx512WideTaps taps or more take the 32-word steps of
// simd_interpolate_kernel.  For shorter ones the row layout is built in
// 8-word steps (kernels.h): it holds, for every 8 taps, the
// rows one after another: the four rows of an offset for 8 taps are 32
// consecutive words.  One 512-bit load brings all four, against the 8 window
// words broadcast to every 128-bit lane, so that an output has one vector of
// sums instead of four, row r's partial sums in lane r.  The reduction of
// four outputs' sums is then three merges instead of fifteen, their weighting
// one vector instead of two, and no step is ever a part step (filters are
// multiples of 8 taps).

constexpr vlm_uint32_t kGroupWords = kAvx512GroupWords;
static_assert(avx512_interp_step_words(kAvx512WideTaps - 8) == kGroupWords &&
                  avx512_interp_step_words(kAvx512WideTaps) == Avx512::kWords,
              "the row layout is built for the steps the kernels take");

inline __m512i window_group(const vlm_word16_t *x) {
    return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i *>(x)));
}
inline __m512i rows_group(const vlm_word16_t *r) {
    return _mm512_loadu_si512(r);
}

// The sum vectors of four outputs: output i's window x[i] against the four
// rows that start at r[i] (block 0), `block` words from one group's rows to
// the next, over `groups` groups.  kShare says which outputs share their rows
// (1: none; 2: outputs 0-1 and 2-3, two frames of stereo; 4: all), whose
// loads are then made once.  Two sums per output, on alternate groups, keep
// eight multiply-add chains in flight.
template <int kShare>
inline VELMODSP_KERNEL_INLINE void group_sums4(const vlm_word16_t *const x[4],
                                               const vlm_word16_t *const r[4], vlm_uint32_t block,
                                               vlm_uint32_t groups, __m512i s[4]) {
    const vlm_word16_t *const r0 = r[0], *const r1 = r[kShare >= 2 ? 0 : 1],
                              *const r2 = r[kShare == 4 ? 0 : 2],
                              *const r3 = r[kShare == 4   ? 0
                                            : kShare == 2 ? 2
                                                          : 3];
    const vlm_word16_t *const x0 = x[0], *const x1 = x[1], *const x2 = x[2], *const x3 = x[3];
    __m512i a0 = _mm512_setzero_si512(), a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0,
            b3 = a0;
    const ptrdiff_t B = block;
    vlm_uint32_t g = 0;
    ptrdiff_t k = 0;
    for (; g + 2 <= groups; g += 2, k += 2 * B) {
        const vlm_uint32_t j = g * kGroupWords;
        a0 = _mm512_dpwssd_epi32(a0, window_group(x0 + j), rows_group(r0 + k));
        a1 = _mm512_dpwssd_epi32(a1, window_group(x1 + j), rows_group(r1 + k));
        a2 = _mm512_dpwssd_epi32(a2, window_group(x2 + j), rows_group(r2 + k));
        a3 = _mm512_dpwssd_epi32(a3, window_group(x3 + j), rows_group(r3 + k));
        b0 = _mm512_dpwssd_epi32(b0, window_group(x0 + j + 8), rows_group(r0 + k + B));
        b1 = _mm512_dpwssd_epi32(b1, window_group(x1 + j + 8), rows_group(r1 + k + B));
        b2 = _mm512_dpwssd_epi32(b2, window_group(x2 + j + 8), rows_group(r2 + k + B));
        b3 = _mm512_dpwssd_epi32(b3, window_group(x3 + j + 8), rows_group(r3 + k + B));
        Avx512::hold(a0, a1, a2, a3, b0, b1, b2, b3);
    }
    if (g < groups) {
        const vlm_uint32_t j = g * kGroupWords;
        a0 = _mm512_dpwssd_epi32(a0, window_group(x0 + j), rows_group(r0 + k));
        a1 = _mm512_dpwssd_epi32(a1, window_group(x1 + j), rows_group(r1 + k));
        a2 = _mm512_dpwssd_epi32(a2, window_group(x2 + j), rows_group(r2 + k));
        a3 = _mm512_dpwssd_epi32(a3, window_group(x3 + j), rows_group(r3 + k));
    }
    s[0] = _mm512_add_epi32(a0, b0);
    s[1] = _mm512_add_epi32(a1, b1);
    s[2] = _mm512_add_epi32(a2, b2);
    s[3] = _mm512_add_epi32(a3, b3);
}

// The row sums of four outputs' sum vectors: lane 4r + i holds output i's
// sum of row r.
inline __m512i row_sums4(const __m512i s[4]) {
    const auto merge32 = [](__m512i a, __m512i b) {
        return _mm512_add_epi32(_mm512_unpacklo_epi32(a, b), _mm512_unpackhi_epi32(a, b));
    };
    const __m512i t01 = merge32(s[0], s[1]), t23 = merge32(s[2], s[3]);
    return _mm512_add_epi32(_mm512_unpacklo_epi64(t01, t23), _mm512_unpackhi_epi64(t01, t23));
}

// Four outputs' weights (row order, four words each at w[i]) in the lanes of
// row_sums4, sign-extended.
inline __m512i weights4(const vlm_word16_t *const w[4]) {
    const auto two = [](const vlm_word16_t *a, const vlm_word16_t *b) {
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(a)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i *>(b)));
    };
    const __m256i q =
        _mm256_inserti128_si256(_mm256_castsi128_si256(two(w[0], w[1])), two(w[2], w[3]), 1);
    // Word 4i + r to word 4r + i.
    const __m256i order = _mm256_setr_epi16(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    return _mm512_cvtepi16_epi32(_mm256_permutexvar_epi16(order, q));
}

// The four outputs' sums: each row sum weighted, floor(w * s / 2^15)
// modulo 2^32 (Avx2::weighted), and the rows of each output added.
inline __m128i interpolated4(const __m512i s[4], const vlm_word16_t *const w[4]) {
    const __m512i sums = row_sums4(s), weights = weights4(w);
    const __m512i high = _mm512_mullo_epi32(weights, _mm512_srai_epi32(sums, 15));
    const __m512i low =
        _mm512_madd_epi16(weights, _mm512_and_si512(sums, _mm512_set1_epi32(32767)));
    const __m512i terms = _mm512_add_epi32(high, _mm512_srai_epi32(low, 15));
    const __m256i half =
        _mm256_add_epi32(_mm512_castsi512_si256(terms), _mm512_extracti64x4_epi64(terms, 1));
    return _mm_add_epi32(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
}

// One output alone, as the four of a batch give it.
inline vlm_word16_t interpolated_word(const vlm_word16_t *x, const vlm_word16_t *r,
                                      vlm_uint32_t block, vlm_uint32_t groups,
                                      const vlm_word16_t *w) {
    const vlm_word16_t *const xs[4] = {x, x, x, x}, *const rs[4] = {r, r, r, r},
                              *const ws[4] = {w, w, w, w};
    __m512i s[4];
    group_sums4<4>(xs, rs, block, groups, s);
    vlm_word32_t sums[4];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(sums), interpolated4(s, ws));
    return q15_output_rule(sums[0]);
}

// The per-channel kernel over a phase cursor: `rows_of(c)` is a cursor's
// first row, `weights_of(c, buffer)` its weights (in the phase table, or
// computed into the buffer of four words).
template <class Step, class RowsOf, class WeightsOf>
int grouped_interpolate(VelmoResamplerState *st, vlm_uint32_t channel_index, const vlm_word16_t *in,
                        const vlm_uint32_t *in_len, vlm_word16_t *out, const vlm_uint32_t *out_len,
                        const Step &step, RowsOf rows_of, WeightsOf weights_of) {
    using Cursor = typename Step::Cursor;
    const vlm_uint32_t groups = st->filt_len / kGroupWords;
    const vlm_uint32_t B = interp_block_words(st->oversample, kGroupWords);
    const auto word = [=](const Cursor &c) {
        vlm_word16_t buffer[4];
        return interpolated_word(in + c.pos.last_sample, rows_of(c), B, groups,
                                 weights_of(c, buffer));
    };
    const auto prepare = [=](const Cursor *c) VELMODSP_KERNEL_INLINE {
        vlm_word16_t buffers[4][4];
        const vlm_word16_t *x[4], *r[4], *w[4];
        for (int i = 0; i < 4; ++i) {
            x[i] = in + c[i].pos.last_sample;
            r[i] = rows_of(c[i]);
            w[i] = weights_of(c[i], buffers[i]);
        }
        __m512i s[4];
        group_sums4<1>(x, r, B, groups, s);
        return interpolated4(s, w);
    };
    const auto finish = [](__m128i sums, vlm_word16_t *o, ptrdiff_t stride) {
        Avx2::store(sums, o, stride);
    };
    return run_kernel_loop_batched<4, kChunk>(st, channel_index, in_len, out, out_len, step, word,
                                              prepare, finish);
}

// The joint kernel over a phase cursor: a frame's rows and weights serve all
// its channels, four at a time; stereo takes two frames at a time.
template <class Step, class RowsOf, class WeightsOf>
int grouped_joint_interpolate(VelmoResamplerState *st, const vlm_uint32_t *in_len,
                              vlm_word16_t *out, const vlm_uint32_t *out_len, const Step &step,
                              RowsOf rows_of, WeightsOf weights_of) {
    using Cursor = typename Step::Cursor;
    const vlm_uint32_t groups = st->filt_len / kGroupWords;
    const vlm_uint32_t B = interp_block_words(st->oversample, kGroupWords);
    const vlm_uint32_t C = st->nb_channels;
    const auto frame = [=](const Cursor &c, FrameWindows windows,
                           vlm_word16_t *o) VELMODSP_KERNEL_INLINE {
        vlm_word16_t buffer[4];
        const vlm_word16_t *const rows = rows_of(c), *const weights = weights_of(c, buffer);
        const vlm_word16_t *const r[4] = {rows, rows, rows, rows};
        const vlm_word16_t *const w[4] = {weights, weights, weights, weights};
        for (vlm_uint32_t ch = 0; ch < C; ch += 4) {
            const vlm_uint32_t n = C - ch < 4 ? C - ch : 4;
            const vlm_word16_t *x[4];
            for (vlm_uint32_t i = 0; i < 4; ++i) x[i] = windows.of(ch + (i < n ? i : n - 1));
            __m512i s[4];
            group_sums4<4>(x, r, B, groups, s);
            if (n == 4)
                Avx2::store(interpolated4(s, w), o + ch, 1);
            else
                Avx2::store_n(interpolated4(s, w), o + ch, 1, static_cast<int>(n));
        }
    };
    if (C != 2) return run_joint_loop<1>(st, in_len, out, out_len, step, frame, nullptr);
    const auto two_frames = [=](const Cursor *c, const FrameWindows *windows,
                                vlm_word16_t *o) VELMODSP_KERNEL_INLINE {
        vlm_word16_t buffer0[4], buffer1[4];
        const vlm_word16_t *const w0 = weights_of(c[0], buffer0), *const w1 =
                                                                      weights_of(c[1], buffer1);
        const vlm_word16_t *const r0 = rows_of(c[0]), *const r1 = rows_of(c[1]);
        const vlm_word16_t *const x[4] = {windows[0].of(0), windows[0].of(1), windows[1].of(0),
                                          windows[1].of(1)};
        const vlm_word16_t *const r[4] = {r0, r0, r1, r1}, *const w[4] = {w0, w0, w1, w1};
        __m512i s[4];
        group_sums4<2>(x, r, B, groups, s);
        Avx2::store(interpolated4(s, w), o, 1);
    };
    return run_joint_loop<2>(st, in_len, out, out_len, step, frame, two_frames);
}

int joint_direct_avx512(VelmoResamplerState *st, const vlm_uint32_t *in_len, vlm_word16_t *out,
                        const vlm_uint32_t *out_len) {
    return wide(st) ? joint_direct_kernel<Avx512>(st, in_len, out, out_len)
                    : joint_kernels_avx2.direct(st, in_len, out, out_len);
}

int joint_interpolate_avx512(VelmoResamplerState *st, const vlm_uint32_t *in_len, vlm_word16_t *out,
                             const vlm_uint32_t *out_len) {
    if (wide(st)) return joint_interpolate_kernel<Avx512>(st, in_len, out, out_len);
    return with_phase_cursor<kGroupWords>(st, [&](const auto &step, auto rows_of, auto weights_of) {
        return grouped_joint_interpolate(st, in_len, out, out_len, step, rows_of, weights_of);
    });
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
    if (wide(st))
        return simd_interpolate_kernel<Avx512>(st, channel_index, in, in_len, out, out_len);
    return with_phase_cursor<kGroupWords>(st, [&](const auto &step, auto rows_of, auto weights_of) {
        return grouped_interpolate(st, channel_index, in, in_len, out, out_len, step, rows_of,
                                   weights_of);
    });
}

// The joint kernels of this instruction set (kernels/joint_simd.h).
extern const JointKernels joint_kernels_avx512 = {joint_direct_avx512, joint_interpolate_avx512};

} // namespace velmo

#endif // __x86_64__
