// The loop that every kernel shares: stop tests, the per-word computation,
// the advance of the channel position, the write-back.  Kernels differ only in
// how they compute one output word, which they pass in as `compute_word`.
#ifndef VELMODSP_KERNEL_LOOP_H
#define VELMODSP_KERNEL_LOOP_H

#include <stddef.h>

#include "resampler_state.h"

namespace velmo {

// Adds a non-negative step to a position, saturating at the largest position.
// Only a silent object with an enormous advance can get there; a real filter
// keeps positions far below it.
inline vlm_int32_t advance_saturating(vlm_int32_t position, vlm_uint32_t step) {
    const vlm_uint32_t room =
        static_cast<vlm_uint32_t>(kInt32Max) - static_cast<vlm_uint32_t>(position);
    return step > room ? kInt32Max : as_signed(static_cast<vlm_uint32_t>(position) + step);
}

// One output's advance: int_advance whole samples and frac_advance/den_rate.
// The fraction is compared with its distance to den_rate before adding, which
// keeps the carry that frac + frac_advance would lose in 32 bits once den_rate
// exceeds 2^31; below that it is the plain add-then-subtract.
struct PositionStep {
    vlm_uint32_t int_advance;
    vlm_uint32_t frac_advance;
    vlm_uint32_t den_rate;

    explicit PositionStep(const VelmoResamplerState *st)
        : int_advance(static_cast<vlm_uint32_t>(st->int_advance)),
          frac_advance(static_cast<vlm_uint32_t>(st->frac_advance)), den_rate(st->den_rate) {}

    void advance(vlm_int32_t &last_sample, vlm_uint32_t &samp_frac_num) const {
        vlm_uint32_t whole = int_advance;
        if (samp_frac_num >= den_rate - frac_advance) {
            samp_frac_num -= den_rate - frac_advance;
            ++whole;
        } else {
            samp_frac_num += frac_advance;
        }
        last_sample = advance_saturating(last_sample, whole);
    }
};

// Runs `compute_word(last_sample, samp_frac_num)` for every output the input
// and the output space allow, writing the words at the object's output stride.
template <typename ComputeWord>
int run_kernel_loop(VelmoResamplerState *st, vlm_uint32_t channel_index, const vlm_uint32_t *in_len,
                    vlm_word16_t *out, const vlm_uint32_t *out_len, ComputeWord compute_word) {
    // Counts of 2^31 or more read as negative and stop the loop at once.
    const vlm_int32_t in_count = as_signed(*in_len);
    const vlm_int32_t out_count = as_signed(*out_len);
    const ptrdiff_t out_stride = st->out_stride;
    const PositionStep step(st);
    vlm_int32_t last_sample = st->last_sample[channel_index];
    vlm_uint32_t samp_frac_num = st->samp_frac_num[channel_index];
    vlm_int32_t out_sample = 0;
    while (last_sample < in_count && out_sample < out_count) {
        out[out_sample * out_stride] = compute_word(last_sample, samp_frac_num);
        ++out_sample;
        step.advance(last_sample, samp_frac_num);
    }
    st->last_sample[channel_index] = last_sample;
    st->samp_frac_num[channel_index] = samp_frac_num;
    return out_sample;
}

} // namespace velmo

#endif // VELMODSP_KERNEL_LOOP_H
