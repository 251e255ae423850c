// The interleaved entries.  When every channel stands at the same position
// with no leftover waiting, as in every stream fed through these entries
// alone, all channels of a frame are computed together by the joint kernel,
// in the same passes as the per-channel entries make; otherwise every channel
// runs in turn through its per-channel entry, from the caller's counts, with
// both strides pointed at the interleaved layout for the call.  The words,
// counts and positions are the same either way.
#include <string.h>

#include "velmo_resampler.h"

#include "entries.h"
#include "kernels/joint.h"
#include "kernels/kernels.h"
#include "pump.h"

namespace velmo {

namespace {

// The joint path's scratch block of frames, for input words on the way into
// the regions and float output words on the way out; a frame must fit.
constexpr vlm_uint32_t kFrameBlockWords = 2048;
// Words behind the block that the dealing of frames may read (and ignore).
constexpr vlm_uint32_t kDealSlack = 8;
// A float pass offers as much output as the per-channel float entry does.
constexpr vlm_uint32_t kFloatPassFrames = 1024;

// Fills every channel's input room with `count` frames from `in` (zeros for
// a null input).  `copy(dst, src, stride, n)` converts samples to words.  A
// stereo channel is read at stride 2, which the copies do in vectors; more
// channels are converted a block of frames at a time at stride 1 and the
// words dealt out to the rooms in vectors (`deal`), so that the input is
// read once.  The block has kDealSlack words behind its frames for the
// dealing's reads.
template <typename Sample, typename Copy>
void fill_input_rooms(VelmoResamplerState *st, const Sample *in, vlm_uint32_t count, Copy copy,
                      const SampleCopies &copies, vlm_word16_t *block) {
    const vlm_uint32_t C = st->nb_channels;
    const ptrdiff_t M = st->mem_alloc_size;
    vlm_word16_t *const rooms = st->mem + st->filt_len - 1; // channel c's at c * M
    if (in == nullptr || C == 2) {
        for (vlm_uint32_t c = 0; c < C; ++c) {
            vlm_word16_t *room = rooms + c * M;
            if (in == nullptr)
                memset(room, 0, count * sizeof(vlm_word16_t));
            else
                copy(room, in + c, static_cast<ptrdiff_t>(C), count);
        }
        return;
    }
    const vlm_uint32_t block_frames = kFrameBlockWords / C;
    for (vlm_uint32_t k = 0; k < count;) {
        const vlm_uint32_t n = min_count(count - k, block_frames);
        copy(block, in + static_cast<size_t>(k) * C, 1, n * C);
        copies.deal_frames(rooms + k, M, block, C, n);
        k += n;
    }
}

// The passes of the per-channel entries, for all channels at once: up to one
// input room of frames per pass, at most `pass_frames` of output room, and
// `run(offered, out_frame, room, block)` running the joint kernel (it
// returns the frames written at frame out_frame of the caller's output).
// `block` is a frame block of scratch words for the copies and the run.
template <typename Sample, typename Copy, typename Run>
void process_joint(VelmoResamplerState *st, const Sample *in, vlm_uint32_t *in_len,
                   vlm_uint32_t *out_len, vlm_uint32_t pass_frames, Copy copy, Run run) {
    const vlm_uint32_t C = st->nb_channels;
    const vlm_uint32_t xlen = input_room(st);
    vlm_uint32_t ilen = *in_len;
    vlm_uint32_t olen = *out_len;
    size_t in_frame = 0, out_frame = 0;
    const SampleCopies &copies = sample_copies(st);
    // The dealing reads words past a block's frames into lanes it never
    // stores; the slack keeps those reads inside the array.
    vlm_word16_t block[kFrameBlockWords + kDealSlack];
    while (ilen != 0 && olen != 0) {
        vlm_uint32_t ichunk = min_count(ilen, xlen);
        const vlm_uint32_t ochunk = min_count(olen, pass_frames);
        fill_input_rooms(st, in == nullptr ? nullptr : in + in_frame * C, ichunk, copy, copies,
                         block);
        const vlm_uint32_t written = run(&ichunk, out_frame, ochunk, block);
        finish_frames(st, &ichunk);
        ilen -= ichunk;
        olen -= written;
        // Input copied but not consumed is copied again in the next pass.
        in_frame += ichunk;
        out_frame += written;
    }
    *in_len -= ilen;
    *out_len -= olen;
}

void process_joint_int(VelmoResamplerState *st, joint_kernel_func kernel, const vlm_int16_t *in,
                       vlm_uint32_t *in_len, vlm_int16_t *out, vlm_uint32_t *out_len) {
    const SampleCopies &copies = sample_copies(st);
    const size_t C = st->nb_channels;
    const auto run = [&](const vlm_uint32_t *offered, size_t out_frame, vlm_uint32_t room,
                         vlm_word16_t *) {
        return run_frames(st, kernel, offered, out + out_frame * C, room);
    };
    process_joint(st, in, in_len, out_len, kMaxPassOutput, copies.words_from_words, run);
}

// The kernel writes the words of a run's frames into the block, which is
// converted to floats in one go, at stride 1.
void process_joint_float(VelmoResamplerState *st, joint_kernel_func kernel, const float *in,
                         vlm_uint32_t *in_len, float *out, vlm_uint32_t *out_len) {
    const SampleCopies &copies = sample_copies(st);
    const vlm_uint32_t C = st->nb_channels;
    const vlm_uint32_t block_frames = kFrameBlockWords / C;
    const auto run = [&](const vlm_uint32_t *offered, size_t out_frame, vlm_uint32_t room,
                         vlm_word16_t *block) {
        vlm_uint32_t written = 0;
        while (written < room) {
            const vlm_uint32_t want = min_count(room - written, block_frames);
            const vlm_uint32_t got = run_frames(st, kernel, offered, block, want);
            copies.floats_from_words(out + (out_frame + written) * C, 1, block, got * C);
            written += got;
            if (got < want) break; // the input ran out
        }
        return written;
    };
    process_joint(st, in, in_len, out_len, kFloatPassFrames, copies.words_from_floats, run);
}

// The joint kernel to use for this call, or null for the per-channel path.
joint_kernel_func joint_kernel_for_call(const VelmoResamplerState *st, vlm_uint32_t max_channels) {
    if (st->nb_channels < 2 || st->nb_channels > max_channels || !channels_in_step(st))
        return nullptr;
    return joint_kernel(st);
}

template <typename Sample, typename ChannelEntry>
void process_each_channel(VelmoResamplerState *st, const Sample *in, vlm_uint32_t *in_len,
                          Sample *out, vlm_uint32_t *out_len, ChannelEntry process_channel) {
    const vlm_uint32_t bak_out_len = *out_len;
    const vlm_uint32_t bak_in_len = *in_len;
    const int istride_save = st->in_stride;
    const int ostride_save = st->out_stride;
    st->in_stride = static_cast<int>(st->nb_channels);
    st->out_stride = static_cast<int>(st->nb_channels);
    // Channel i starts at element i; an array without a frame may be shorter
    // than the channel count, so no pointer is formed into it (a channel given
    // no input or no room uses neither).
    const Sample *const in_frames = bak_in_len == 0 ? nullptr : in;
    Sample *const out_frames = bak_out_len == 0 ? nullptr : out;
    for (vlm_uint32_t i = 0; i < st->nb_channels; ++i) {
        *out_len = bak_out_len;
        *in_len = bak_in_len;
        process_channel(st, i, in_frames == nullptr ? nullptr : in_frames + i, in_len,
                        out_frames == nullptr ? nullptr : out_frames + i, out_len);
    }
    st->in_stride = istride_save;
    st->out_stride = ostride_save;
}

// An interleaved entry: the joint path where the channels stand together,
// each channel's own entry in turn otherwise.
template <typename Sample, typename JointPath, typename ChannelEntry>
int process_interleaved(VelmoResamplerState *st, const Sample *in, vlm_uint32_t *in_len,
                        Sample *out, vlm_uint32_t *out_len, JointPath process_joint_path,
                        ChannelEntry process_channel) {
    if (!entry_arguments_valid(st, out, in_len, out_len)) return RESAMPLER_ERR_INVALID_ARG;
    if (const joint_kernel_func kernel = joint_kernel_for_call(st, kFrameBlockWords))
        process_joint_path(st, kernel, in, in_len, out, out_len);
    else
        process_each_channel(st, in, in_len, out, out_len, process_channel);
    return processing_result(st);
}

} // namespace

} // namespace velmo

extern "C" {

int velmo_resampler_process_interleaved_int(VelmoResamplerState *st, const vlm_int16_t *in,
                                            vlm_uint32_t *in_len, vlm_int16_t *out,
                                            vlm_uint32_t *out_len) {
    return velmo::process_interleaved(st, in, in_len, out, out_len, velmo::process_joint_int,
                                      velmo::process_int_channel);
}

int velmo_resampler_process_interleaved_float(VelmoResamplerState *st, const float *in,
                                              vlm_uint32_t *in_len, float *out,
                                              vlm_uint32_t *out_len) {
    return velmo::process_interleaved(st, in, in_len, out, out_len, velmo::process_joint_float,
                                      velmo::process_float_channel);
}

} // extern "C"
