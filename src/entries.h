// The per-channel processing entries, without the argument checks of the
// exported functions; the interleaved entries call them once per channel.
#ifndef VELMODSP_ENTRIES_H
#define VELMODSP_ENTRIES_H

#include "resampler_state.h"

namespace velmo {

int process_int_channel(VelmoResamplerState *st, vlm_uint32_t channel_index, const vlm_int16_t *in,
                        vlm_uint32_t *in_len, vlm_int16_t *out, vlm_uint32_t *out_len);

int process_float_channel(VelmoResamplerState *st, vlm_uint32_t channel_index, const float *in,
                          vlm_uint32_t *in_len, float *out, vlm_uint32_t *out_len);

// What every entry returns once its work is done: whether the object is
// producing real output.
int processing_result(const VelmoResamplerState *st);

// The checks an exported entry makes before it touches anything: a live
// object, count pointers, output room where output is asked for, and (for
// the per-channel entries) a channel that exists.  On failure the counts that
// can be written are set to 0.
bool entry_arguments_valid(const VelmoResamplerState *st, const void *out, vlm_uint32_t *in_len,
                           vlm_uint32_t *out_len);
bool channel_arguments_valid(const VelmoResamplerState *st, vlm_uint32_t channel_index,
                             const void *out, vlm_uint32_t *in_len, vlm_uint32_t *out_len);

} // namespace velmo

#endif // VELMODSP_ENTRIES_H
