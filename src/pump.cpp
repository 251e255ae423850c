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

} // namespace velmo
