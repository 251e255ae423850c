// Read-back of the settings, strides, latencies, skipping the leading delay
// and clearing the stream state.  None of these allocates or can fail.
#include <string.h>

#include "velmo_resampler.h"

#include "resampler_state.h"

extern "C" {

void velmo_resampler_get_rate(VelmoResamplerState *st, vlm_uint32_t *in_rate,
                              vlm_uint32_t *out_rate) {
    if (st == nullptr) return;
    if (in_rate != nullptr) *in_rate = st->in_rate;
    if (out_rate != nullptr) *out_rate = st->out_rate;
}

void velmo_resampler_get_ratio(VelmoResamplerState *st, vlm_uint32_t *ratio_num,
                               vlm_uint32_t *ratio_den) {
    if (st == nullptr) return;
    if (ratio_num != nullptr) *ratio_num = st->num_rate;
    if (ratio_den != nullptr) *ratio_den = st->den_rate;
}

void velmo_resampler_get_quality(VelmoResamplerState *st, int *quality) {
    if (st != nullptr && quality != nullptr) *quality = st->quality;
}

// Strides are stored as given; the same 32 bits are read back.
void velmo_resampler_set_input_stride(VelmoResamplerState *st, vlm_uint32_t stride) {
    if (st != nullptr) st->in_stride = static_cast<int>(stride);
}

void velmo_resampler_get_input_stride(VelmoResamplerState *st, vlm_uint32_t *stride) {
    if (st != nullptr && stride != nullptr) *stride = static_cast<vlm_uint32_t>(st->in_stride);
}

void velmo_resampler_set_output_stride(VelmoResamplerState *st, vlm_uint32_t stride) {
    if (st != nullptr) st->out_stride = static_cast<int>(stride);
}

void velmo_resampler_get_output_stride(VelmoResamplerState *st, vlm_uint32_t *stride) {
    if (st != nullptr && stride != nullptr) *stride = static_cast<vlm_uint32_t>(st->out_stride);
}

int velmo_resampler_get_input_latency(VelmoResamplerState *st) {
    if (st == nullptr) return 0;
    return static_cast<int>(st->filt_len / 2);
}

// Half the filter in output samples, rounded half up; every step is unsigned
// 32-bit, the product wrapping.
int velmo_resampler_get_output_latency(VelmoResamplerState *st) {
    if (st == nullptr) return 0;
    return static_cast<int>(((st->filt_len / 2) * st->den_rate + (st->num_rate >> 1)) /
                            st->num_rate);
}

int velmo_resampler_skip_zeros(VelmoResamplerState *st) {
    if (st == nullptr) return RESAMPLER_ERR_INVALID_ARG;
    const vlm_int32_t half_filt_len = static_cast<vlm_int32_t>(st->filt_len / 2);
    for (vlm_uint32_t i = 0; i < st->nb_channels; ++i) st->last_sample[i] = half_filt_len;
    return RESAMPLER_ERR_SUCCESS;
}

// Positions, fractions and leftover counts to 0, histories to zeros.  The
// object stays started, so a later length change re-aligns the (zero)
// histories rather than clearing the buffer.
int velmo_resampler_reset_mem(VelmoResamplerState *st) {
    if (st == nullptr) return RESAMPLER_ERR_INVALID_ARG;
    for (vlm_uint32_t i = 0; i < st->nb_channels; ++i) st->last_sample[i] = 0;
    for (vlm_uint32_t i = 0; i < st->nb_channels; ++i) st->magic_samples[i] = 0;
    for (vlm_uint32_t i = 0; i < st->nb_channels; ++i) st->samp_frac_num[i] = 0;
    for (vlm_uint32_t i = 0; i < st->nb_channels; ++i)
        memset(st->mem + static_cast<size_t>(i) * st->mem_alloc_size, 0,
               (st->filt_len - 1) * sizeof(vlm_word16_t));
    return RESAMPLER_ERR_SUCCESS;
}

} // extern "C"
