// The kernels: the inner loops that turn one channel's buffered words into
// output words (contract: resampler_basic_func in resampler_state.h).
#ifndef VELMODSP_KERNELS_H
#define VELMODSP_KERNELS_H

#include <stddef.h>

#include "resampler_state.h"

namespace velmo {

// Direct table: one row of filt_len coefficients per output phase.
int resampler_basic_direct_single(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                  const vlm_word16_t *in, vlm_uint32_t *in_len, vlm_word16_t *out,
                                  vlm_uint32_t *out_len);

// Interpolated table: the filter sampled oversample times per tap interval,
// read at four neighbouring entries per tap and combined with cubic weights.
int resampler_basic_interpolate_single(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                       const vlm_word16_t *in, vlm_uint32_t *in_len,
                                       vlm_word16_t *out, vlm_uint32_t *out_len);

// Silence at the output rate, with the timing of a real kernel: what a failed
// filter update leaves installed.
int resampler_basic_zero(VelmoResamplerState *st, vlm_uint32_t channel_index,
                         const vlm_word16_t *in, vlm_uint32_t *in_len, vlm_word16_t *out,
                         vlm_uint32_t *out_len);

// Vector variants of the direct and interpolating kernels: the same words as
// the scalar ones, bit for bit.  The interpolating variants read the row
// layout of the interpolated table, interp_rows (see kernels/select.cpp).
#if defined(__x86_64__)
int resampler_basic_direct_sse2(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                const vlm_word16_t *in, vlm_uint32_t *in_len, vlm_word16_t *out,
                                vlm_uint32_t *out_len);
int resampler_basic_interpolate_sse2(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                     const vlm_word16_t *in, vlm_uint32_t *in_len,
                                     vlm_word16_t *out, vlm_uint32_t *out_len);
int resampler_basic_direct_avx2(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                const vlm_word16_t *in, vlm_uint32_t *in_len, vlm_word16_t *out,
                                vlm_uint32_t *out_len);
int resampler_basic_interpolate_avx2(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                     const vlm_word16_t *in, vlm_uint32_t *in_len,
                                     vlm_word16_t *out, vlm_uint32_t *out_len);
int resampler_basic_direct_avx512(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                  const vlm_word16_t *in, vlm_uint32_t *in_len, vlm_word16_t *out,
                                  vlm_uint32_t *out_len);
int resampler_basic_interpolate_avx512(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                       const vlm_word16_t *in, vlm_uint32_t *in_len,
                                       vlm_word16_t *out, vlm_uint32_t *out_len);
// The AVX-512 kernels take 32-word steps in 512-bit registers for filters of
// kAvx512WideTaps taps or more; shorter filters, whose few steps gain less
// than the wider reductions and part steps cost, take the AVX2 kernels and
// their 16-word steps.  The row layout is built for the filter's steps.
constexpr vlm_uint32_t kAvx512WideTaps = 64;
constexpr vlm_uint32_t avx512_step_words(vlm_uint32_t filt_len) {
    return filt_len >= kAvx512WideTaps ? 32 : 16;
}
#endif
#if defined(__arm__) || defined(__aarch64__)
int resampler_basic_direct_neon(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                const vlm_word16_t *in, vlm_uint32_t *in_len, vlm_word16_t *out,
                                vlm_uint32_t *out_len);
int resampler_basic_interpolate_neon(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                     const vlm_word16_t *in, vlm_uint32_t *in_len,
                                     vlm_word16_t *out, vlm_uint32_t *out_len);
#endif
#if defined(__wasm_simd128__)
int resampler_basic_direct_simd128(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                   const vlm_word16_t *in, vlm_uint32_t *in_len, vlm_word16_t *out,
                                   vlm_uint32_t *out_len);
int resampler_basic_interpolate_simd128(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                        const vlm_word16_t *in, vlm_uint32_t *in_len,
                                        vlm_word16_t *out, vlm_uint32_t *out_len);
#endif

// The row layout of the interpolated table for the vector kernels, kept in
// interp_rows.  interp_rows[0] holds the distance in words from interp_rows to
// the layout, which starts on a 64-byte boundary so that no aligned load
// splits across cache lines.  The layout has R = oversample + 3 rows, row r
// holding entry (j + 1) * oversample + 5 - r for tap j, so that offset o uses
// rows o to o + 3; a row's filt_len words are rounded up to S, a multiple of
// the variant's W words per step (the words past filt_len are never read).
// The rows are laid out step by step, for the loads a kernel makes:
//
//   block 0                       block 1                         ...
//   | row 0 | row 1 | ... | row R-1 | row 0 | row 1 | ... | row R-1 |
//     taps 0 .. W-1                   taps W .. 2W-1
//
// Block k holds words kW .. kW + W - 1 of every row, row after row, so the
// four rows of an offset in one step are 4W consecutive words, and a kernel
// follows them with one pointer that moves a block (R x W words) per step.
// For den_rate up to kMaxTabulatedPhases the S / W blocks are followed by a
// phase table of kPhaseEntryWords words per phase i:
//   bytes 0-3   the distance in bytes to the entry of the next output's
//               phase (TableStep, kernels/loop.h), negative on a carry
//   bytes 4-7   the first row of phase i's offset (split_phase) in block 0,
//               in words from the layout's start: offset * W
//   bytes 8-15  the four cubic weights of cubic_coef at i, in row order
//               (the weight of row offset + r first)
// so that the kernel looks all of that up instead of computing it per word.
// The entries depend on the ratio, and every ratio change that keeps a real
// kernel goes through the filter update, which rebuilds them.
constexpr vlm_uint32_t kMaxTabulatedPhases = 4096;
constexpr vlm_uint32_t kPhaseEntryWords = 8;
constexpr vlm_uint32_t kPhaseRowsByte = 4;
constexpr vlm_uint32_t kPhaseWeightsByte = 8;

// A row's words in the layout for a kernel that reads step_words words per
// step.
constexpr vlm_uint32_t interp_row_stride(vlm_uint32_t filt_len, vlm_uint32_t step_words) {
    return filt_len + (step_words - filt_len % step_words) % step_words;
}

// Words from one step's block of rows to the next.
constexpr vlm_uint32_t interp_block_words(vlm_uint32_t oversample, vlm_uint32_t step_words) {
    return (oversample + 3) * step_words;
}

// The first word of the layout.
inline const vlm_word16_t *interp_layout(const VelmoResamplerState *st) {
    return st->interp_rows + static_cast<uint16_t>(st->interp_rows[0]);
}

// The phase table behind the rows, for a kernel of step_words words per step.
inline const void *interp_phase_table(const VelmoResamplerState *st, vlm_uint32_t step_words) {
    return interp_layout(st) + (st->oversample + 3) * interp_row_stride(st->filt_len, step_words);
}

// The words of the layout the installed kernel reads, rows and phase table,
// from interp_layout() on (for tests).
vlm_uint32_t interp_layout_words(const VelmoResamplerState *st);

// The instruction-set variants.  The object stores the one asked for
// (kernel_request, `automatic` unless a test forces one) and the one
// installed (kernel_variant).
enum class KernelVariant : int {
    automatic = 0,
    scalar = 1,
    sse2 = 2,
    avx2 = 3,
    neon = 4,
    simd128 = 5,
    avx512 = 6,
};

// The per-sample copies of the entries: input into the region (16-bit and
// float, at the caller's stride), float output from the words, and a block
// of interleaved frames dealt out to the channels' regions (deal_frames in
// kernels/deal.h: channel c's words to dst + c * dst_stride; src readable
// for 7 words past the last frame).
struct SampleCopies {
    void (*words_from_floats)(vlm_word16_t *dst, const float *src, ptrdiff_t stride,
                              vlm_uint32_t n);
    void (*floats_from_words)(float *dst, ptrdiff_t stride, const vlm_word16_t *src,
                              vlm_uint32_t n);
    void (*words_from_words)(vlm_word16_t *dst, const vlm_int16_t *src, ptrdiff_t stride,
                             vlm_uint32_t n);
    void (*deal_frames)(vlm_word16_t *dst, ptrdiff_t dst_stride, const vlm_word16_t *src,
                        vlm_uint32_t channels, vlm_uint32_t frames);
};
extern const SampleCopies sample_copies_scalar;
#if defined(__x86_64__)
extern const SampleCopies sample_copies_sse2;
extern const SampleCopies sample_copies_avx2;
// SSE2's dealing of frames, which the AVX2 copies share.  The AVX-512
// variant uses the AVX2 copies.
void deal_frames_sse2(vlm_word16_t *dst, ptrdiff_t dst_stride, const vlm_word16_t *src,
                      vlm_uint32_t channels, vlm_uint32_t frames);
#endif
#if defined(__arm__) || defined(__aarch64__)
extern const SampleCopies sample_copies_neon;
#endif
#if defined(__wasm_simd128__)
extern const SampleCopies sample_copies_simd128;
#endif

// The copies of the installed variant.
const SampleCopies &sample_copies(const VelmoResamplerState *st);

// Asks the processor which variants it runs and keeps the answer in the
// object (kernel_variants), for its whole life: creation calls it once, and
// no filter update asks again (in a virtual machine each question traps and
// costs microseconds).
void read_processor_features(VelmoResamplerState *st);

// Installs the kernel for the table the filter update has just built, in the
// variant the object asks for (`automatic`: the fastest this processor runs).
// For an interpolated table the vector variants need its row layout; false
// when that cannot be allocated (nothing is installed then).  Called once per
// successful filter update, and only there.
bool install_kernel(VelmoResamplerState *st, bool direct_table);

// Whether this build and this processor can run a variant (`automatic` and
// `scalar` always), asked of the processor now.
bool kernel_variant_supported(KernelVariant variant);

// For tests and benchmarks only (not exported): makes the object use
// `variant` from now on, this filter and every later one.  Returns false and
// changes nothing when the variant is not supported here.
bool force_kernel_variant(VelmoResamplerState *st, KernelVariant variant);

// The variant the object's kernel and copies belong to.
KernelVariant installed_kernel_variant(const VelmoResamplerState *st);

// The kind of the installed kernel, whatever its variant: silence, or the
// table layout it reads.
enum class KernelKind { zero, direct, interpolate };
KernelKind installed_kernel_kind(const VelmoResamplerState *st);

} // namespace velmo

#endif // VELMODSP_KERNELS_H
