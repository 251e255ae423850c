/*
 * Checks entry arguments and derives the closing status; a bad channel is passed on as a null
 * object, so one function does all the rejecting.
 */
#include "entries.h"

#include "kernels/kernels.h"

namespace velmo {

int processing_result(const VelmoResamplerState *st) {
    // A failed filter update leaves this kernel installed, so the pointer doubles as the error
    // flag.
    return st->resampler_ptr == resampler_basic_zero ? RESAMPLER_ERR_ALLOC_FAILED
                                                     : RESAMPLER_ERR_SUCCESS;
}

bool entry_arguments_valid(const VelmoResamplerState *st, const void *out, vlm_uint32_t *in_len,
                           vlm_uint32_t *out_len) {
    // The null test on out_len must come before its value is read.
    const bool valid = st != nullptr && in_len != nullptr && out_len != nullptr &&
                       (out != nullptr || *out_len == 0);
    if (!valid) {
        if (in_len != nullptr) *in_len = 0;
        if (out_len != nullptr) *out_len = 0;
    }
    return valid;
}

bool channel_arguments_valid(const VelmoResamplerState *st, vlm_uint32_t channel_index,
                             const void *out, vlm_uint32_t *in_len, vlm_uint32_t *out_len) {
    // A null st skips the nb_channels read and is rejected below; with 2 channels, index 2 fails
    // too.
    const bool channel_exists = st == nullptr || channel_index < st->nb_channels;
    return entry_arguments_valid(channel_exists ? st : nullptr, out, in_len, out_len);
}

} // namespace velmo
