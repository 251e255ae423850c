// The reference kernels and sample copies, in plain scalar code.
#include "kernels/kernels.h"

#include "kernels/deal.h"
#include "kernels/loop.h"
#include "kernels/phase_math.h"

namespace velmo {

namespace {

// Sum of products of two word vectors, modulo 2^32.
vlm_word32_t dot_product(const vlm_word16_t *a, const vlm_word16_t *b, vlm_uint32_t n) {
    vlm_word32_t sum = 0;
    // Wrapping at every addition makes the total independent of the order of the terms, so the
    // vector kernels can regroup them and still get the same words.
    for (vlm_uint32_t j = 0; j < n; ++j) sum = add32_wrap(sum, mult16_16(a[j], b[j]));
    return sum;
}

// The stride applies to src only: with stride 2, dst[0], dst[1], dst[2] come from src[0], src[2],
// src[4].
void words_from_floats_scalar(vlm_word16_t *dst, const float *src, ptrdiff_t stride,
                              vlm_uint32_t n) {
    for (vlm_uint32_t j = 0; j < n; ++j)
        dst[j] = word_from_real(src[static_cast<ptrdiff_t>(j) * stride]);
}

// Values keep their word scale, so 16384 becomes 16384.0f and not 0.5f; floats between the strided
// positions are left untouched.
void floats_from_words_scalar(float *dst, ptrdiff_t stride, const vlm_word16_t *src,
                              vlm_uint32_t n) {
    for (vlm_uint32_t j = 0; j < n; ++j)
        dst[static_cast<ptrdiff_t>(j) * stride] = static_cast<float>(src[j]);
}

void words_from_words_scalar(vlm_word16_t *dst, const vlm_int16_t *src, ptrdiff_t stride,
                             vlm_uint32_t n) {
    for (vlm_uint32_t j = 0; j < n; ++j) dst[j] = src[static_cast<ptrdiff_t>(j) * stride];
}

} // namespace

// The per-sample copies of the entries, one sample at a time.
extern const SampleCopies sample_copies_scalar = {words_from_floats_scalar,
                                                  floats_from_words_scalar, words_from_words_scalar,
                                                  deal_frames_one_by_one};

int resampler_basic_direct_single(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                  const vlm_word16_t *in, vlm_uint32_t *in_len, vlm_word16_t *out,
                                  vlm_uint32_t *out_len) {
    const vlm_uint32_t N = st->filt_len;
    const vlm_word16_t *sinc_table = st->sinc_table;
    return run_kernel_loop(st, channel_index, in_len, out, out_len,
                           [=](vlm_int32_t last_sample, vlm_uint32_t samp_frac_num) {
                               // The table holds one row of N words per phase: with N = 64, phase
                               // 3 starts at word 192.
                               const vlm_word16_t *sinct = sinc_table + samp_frac_num * N;
                               // The window is in[last_sample] to in[last_sample + N - 1], all of
                               // which must be readable.
                               const vlm_word16_t *iptr = in + last_sample;
                               return q15_output_rule(dot_product(sinct, iptr, N));
                           });
}

int resampler_basic_interpolate_single(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                       const vlm_word16_t *in, vlm_uint32_t *in_len,
                                       vlm_word16_t *out, vlm_uint32_t *out_len) {
    const vlm_uint32_t N = st->filt_len;
    const vlm_uint32_t oversample = st->oversample;
    const vlm_uint32_t den_rate = st->den_rate;
    // Both inputs stay fixed during the call, so the choice is made once, outside the loop.
    const bool narrow = phase_split_is_narrow(oversample, den_rate);
    const vlm_word16_t *sinc_table = st->sinc_table;
    return run_kernel_loop(st, channel_index, in_len, out, out_len,
                           [=](vlm_int32_t last_sample, vlm_uint32_t samp_frac_num) {
                               // With oversample 8 and den_rate 160, phase 50 gives p = 400,
                               // offset 2 and remainder 80, hence a fraction of 16384, half a
                               // step.
                               const Phase phase =
                                   split_phase(samp_frac_num, oversample, den_rate, narrow);
                               const vlm_word16_t *iptr = in + last_sample;
                               // Tap j reads entries (j + 1) * oversample - offset + 2 .. + 5.
                               const vlm_word16_t *row = sinc_table + oversample - phase.offset + 2;
                               // One sum per neighbouring table entry; weighting them after the
                               // tap loop costs four multiplications per output instead of four
                               // per tap.
                               vlm_word32_t accum[4] = {0, 0, 0, 0};
                               for (vlm_uint32_t j = 0; j < N; ++j, row += oversample) {
                                   const vlm_word16_t curr_in = iptr[j];
                                   for (int k = 0; k < 4; ++k)
                                       accum[k] = add32_wrap(accum[k], mult16_16(curr_in, row[k]));
                               }
                               vlm_word16_t interp[4];
                               // interp[k] belongs to accum[k], the reverse of the row order in
                               // the vector layout. A fraction of 0 gives weights 0, 0, 32767, 0,
                               // so only accum[2] counts.
                               cubic_coef(phase.frac, interp);
                               vlm_word32_t sum = 0;
                               // Each term is scaled down before it is added; scaling the total
                               // instead could change the low bits and break agreement with the
                               // vector kernels.
                               for (int k = 0; k < 4; ++k)
                                   sum = add32_wrap(sum, mult16_32_q15(interp[k], accum[k]));
                               return q15_output_rule(sum);
                           });
}

// Runs the same loop as the other kernels, so lengths and positions are still handled while the
// output is silent. Its address also marks the silent state: select.cpp compares resampler_ptr
// with it.
int resampler_basic_zero(VelmoResamplerState *st, vlm_uint32_t channel_index,
                         const vlm_word16_t *in, vlm_uint32_t *in_len, vlm_word16_t *out,
                         vlm_uint32_t *out_len) {
    (void)in;
    return run_kernel_loop(st, channel_index, in_len, out, out_len,
                           [](vlm_int32_t, vlm_uint32_t) -> vlm_word16_t { return 0; });
}

} // namespace velmo
