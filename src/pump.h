// The channel pump and the drain of leftover samples, shared by every
// processing entry.
#ifndef VELMODSP_PUMP_H
#define VELMODSP_PUMP_H

#include <stddef.h>

#include "kernels/joint.h"
#include "resampler_state.h"

namespace velmo {

// The most output words one kernel run is offered: the kernels stop at once
// on a count that reads as negative in 32 bits.
constexpr vlm_uint32_t kMaxPassOutput = 0x7FFFFFFFu;

inline vlm_uint32_t min_count(vlm_uint32_t a, vlm_uint32_t b) {
    return a < b ? a : b;
}

// The first word of channel c's region of `mem`: its history.
inline vlm_word16_t *channel_region(VelmoResamplerState *st, vlm_uint32_t c) {
    return st->mem + static_cast<size_t>(c) * st->mem_alloc_size;
}

// Input room of a region: the words behind the history.
inline vlm_uint32_t input_room(const VelmoResamplerState *st) {
    return st->mem_alloc_size - (st->filt_len - 1);
}

// Runs the installed kernel over the *in_len words behind channel c's history
// and writes at most *out_len words to `out` at the output stride.  On return
// *in_len is the number of words consumed and *out_len the number written, and
// the region again begins with the filt_len - 1 words before the next
// unconsumed one.
void velmo_resampler_process_native(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                    vlm_uint32_t *in_len, vlm_word16_t *out, vlm_uint32_t *out_len);

// Filters channel c's leftover samples into at most `out_len` words at `out`
// and returns the number written; the rest of the leftover moves down behind
// the history.
vlm_uint32_t velmo_resampler_magic(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                   vlm_word16_t *out, vlm_uint32_t out_len);

// The pump of all channels at once, for channels that stand at the same
// position with no leftover waiting (channels_in_step): run_frames runs the
// joint kernel over the *in_len words behind every channel's history, any
// number of times with the same count, each run going on from where the last
// stopped, and returns the frames it wrote to `out`; finish_frames then does
// what the pump does to each channel: *in_len becomes the words consumed, and
// every region again begins with the filt_len - 1 words before the next
// unconsumed one.  The runs together equal one run with their total room.
bool channels_in_step(const VelmoResamplerState *st);
vlm_uint32_t run_frames(VelmoResamplerState *st, joint_kernel_func kernel,
                        const vlm_uint32_t *in_len, vlm_word16_t *out, vlm_uint32_t out_len);
void finish_frames(VelmoResamplerState *st, vlm_uint32_t *in_len);

} // namespace velmo

#endif // VELMODSP_PUMP_H
