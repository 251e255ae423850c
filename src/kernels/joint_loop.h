// The loop of the joint kernels, which compute every channel of an output
// frame together when all channels stand at the same position: the position
// step, the phase lookup and the row of a frame are paid once for all
// channels, and a row is loaded once for all the windows it meets.
//
// A joint kernel reads channel c's region at st->mem + c * mem_alloc_size,
// starts from channel 0's position (the caller has seen that every channel
// stands there), writes channel c of frame k at out[k * nb_channels + c] and
// leaves the advanced position in every channel.  Its words, its count and
// the position it leaves are those of the per-channel kernel run on each
// channel in turn.
#ifndef VELMODSP_KERNEL_JOINT_LOOP_H
#define VELMODSP_KERNEL_JOINT_LOOP_H

#include <stddef.h>

#include "kernels/loop.h"
#include "resampler_state.h"

namespace velmo {
inline namespace VELMODSP_KERNEL_ISA {

// Channel c's words from window position `last_sample` on.
struct FrameWindows {
    const vlm_word16_t *first; // channel 0's window
    ptrdiff_t region_words;    // from one channel's region to the next
    const vlm_word16_t *of(vlm_uint32_t c) const {
        return first + static_cast<ptrdiff_t>(c) * region_words;
    }
};

// Runs the frames the input and the output room allow: `Block` frames at a
// time by `block(cursors, windows, out)` while they all fit, the rest one by
// one by `frame(cursor, windows, out)`, each writing the frame's
// nb_channels words at out (the next frame's at out + nb_channels).  With a
// Block of 1 there are no blocks and `block` is not called.
template <int Block, typename Step, typename Frame, typename Frames>
int run_joint_loop(VelmoResamplerState *st, const vlm_uint32_t *in_len, vlm_word16_t *out,
                   const vlm_uint32_t *out_len, const Step &step, Frame frame, Frames block) {
    using Cursor = typename Step::Cursor;
    // Counts of 2^31 or more read as negative and stop the loop at once.
    const vlm_int32_t in_count = as_signed(*in_len);
    const vlm_int32_t out_count = as_signed(*out_len);
    const vlm_uint32_t C = st->nb_channels;
    const ptrdiff_t frame_words = static_cast<ptrdiff_t>(C);
    const ptrdiff_t region_words = st->mem_alloc_size;
    const auto windows_at = [&](const Cursor &c) {
        return FrameWindows{st->mem + c.pos.last_sample, region_words};
    };
    Cursor cursor = step.begin({st->last_sample[0], st->samp_frac_num[0]});
    vlm_int32_t out_frame = 0;
    if constexpr (Block > 1) {
        while (out_count - out_frame >= Block) {
            // Positions never decrease, so the block's last window decides.
            Cursor batch[Block], next;
            batch_cursors<Block>(step, cursor, batch, next);
            if (!(batch[Block - 1].pos.last_sample < in_count)) break;
            FrameWindows windows[Block];
            for (int i = 0; i < Block; ++i) windows[i] = windows_at(batch[i]);
            block(batch, windows, out + out_frame * frame_words);
            out_frame += Block;
            cursor = next;
        }
    }
    while (cursor.pos.last_sample < in_count && out_frame < out_count) {
        frame(cursor, windows_at(cursor), out + out_frame * frame_words);
        ++out_frame;
        step.advance(cursor);
    }
    const Position end = step.end(cursor);
    for (vlm_uint32_t c = 0; c < C; ++c) {
        st->last_sample[c] = end.last_sample;
        st->samp_frac_num[c] = end.samp_frac_num;
    }
    return out_frame;
}

// The loop for a ratio of 1/L (num_rate 1, den_rate L > 1), as
// run_kernel_loop_grouped: the frames of an input position share its
// windows, and `compute_rows(windows, phase, count, out)` writes the frames
// of phases phase .. phase + count - 1 at out, out + nb_channels, ...
template <typename ComputeRows>
int run_joint_loop_grouped(VelmoResamplerState *st, const vlm_uint32_t *in_len, vlm_word16_t *out,
                           const vlm_uint32_t *out_len, ComputeRows compute_rows) {
    const vlm_int32_t in_count = as_signed(*in_len);
    const vlm_int32_t out_count = as_signed(*out_len);
    const vlm_uint32_t C = st->nb_channels;
    const vlm_uint32_t L = st->den_rate;
    vlm_int32_t last_sample = st->last_sample[0];
    vlm_uint32_t phase = st->samp_frac_num[0];
    vlm_int32_t out_frame = 0;
    while (last_sample < in_count && out_frame < out_count) {
        const vlm_uint32_t room = static_cast<vlm_uint32_t>(out_count - out_frame);
        const vlm_uint32_t count = L - phase < room ? L - phase : room;
        compute_rows(
            FrameWindows{st->mem + last_sample, static_cast<ptrdiff_t>(st->mem_alloc_size)}, phase,
            count, out + static_cast<ptrdiff_t>(out_frame) * C);
        out_frame += static_cast<vlm_int32_t>(count);
        phase += count;
        if (phase == L) {
            phase = 0;
            ++last_sample;
        }
    }
    for (vlm_uint32_t c = 0; c < C; ++c) {
        st->last_sample[c] = last_sample;
        st->samp_frac_num[c] = phase;
    }
    return out_frame;
}

} // namespace VELMODSP_KERNEL_ISA
} // namespace velmo

#endif // VELMODSP_KERNEL_JOINT_LOOP_H
