#include "pump.h"

#include <string.h>

namespace velmo {

void velmo_resampler_process_native(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                    vlm_uint32_t *in_len, vlm_word16_t *out,
                                    vlm_uint32_t *out_len) {
    const vlm_uint32_t N = st->filt_len;
    vlm_word16_t *region = channel_region(st, channel_index);
    st->started = 1;
    const int written = st->resampler_ptr(st, channel_index, region, in_len, out, out_len);
    // A position short of the end consumed only the words before it; one at or
    // past the end consumed them all and keeps the excess for the next run.
    if (st->last_sample[channel_index] < as_signed(*in_len))
        *in_len = static_cast<vlm_uint32_t>(st->last_sample[channel_index]);
    *out_len = static_cast<vlm_uint32_t>(written);
    st->last_sample[channel_index] -= as_signed(*in_len);
    memmove(region, region + *in_len, (N - 1) * sizeof(vlm_word16_t));
}

vlm_uint32_t velmo_resampler_magic(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                   vlm_word16_t *out, vlm_uint32_t out_len) {
    const vlm_uint32_t N = st->filt_len;
    vlm_uint32_t tmp_in_len = st->magic_samples[channel_index];
    // The leftover stands right behind the history, where the pump expects
    // fresh input.
    velmo_resampler_process_native(st, channel_index, &tmp_in_len, out, &out_len);
    st->magic_samples[channel_index] -= tmp_in_len;
    const vlm_uint32_t remaining = st->magic_samples[channel_index];
    if (remaining != 0) {
        vlm_word16_t *leftover = channel_region(st, channel_index) + N - 1;
        memmove(leftover, leftover + tmp_in_len, remaining * sizeof(vlm_word16_t));
    }
    return out_len;
}

bool channels_in_step(const VelmoResamplerState *st) {
    for (vlm_uint32_t c = 0; c < st->nb_channels; ++c)
        if (st->last_sample[c] != st->last_sample[0] ||
            st->samp_frac_num[c] != st->samp_frac_num[0] || st->magic_samples[c] != 0)
            return false;
    return true;
}

vlm_uint32_t run_frames(VelmoResamplerState *st, joint_kernel_func kernel,
                        const vlm_uint32_t *in_len, vlm_word16_t *out, vlm_uint32_t out_len) {
    st->started = 1;
    return static_cast<vlm_uint32_t>(kernel(st, in_len, out, &out_len));
}

void finish_frames(VelmoResamplerState *st, vlm_uint32_t *in_len) {
    const vlm_uint32_t N = st->filt_len;
    // As in the pump: every channel stands where channel 0 does.
    if (st->last_sample[0] < as_signed(*in_len))
        *in_len = static_cast<vlm_uint32_t>(st->last_sample[0]);
    for (vlm_uint32_t c = 0; c < st->nb_channels; ++c) {
        st->last_sample[c] -= as_signed(*in_len);
        vlm_word16_t *region = channel_region(st, c);
        memmove(region, region + *in_len, (N - 1) * sizeof(vlm_word16_t));
    }
}

} // namespace velmo
