// The 16-bit entry: leftover samples first, then the caller's input in pieces
// no larger than the region's input room, output straight into the caller's
// buffer at the output stride.
#include <string.h>

#include "velmo_resampler.h"

#include "entries.h"
#include "kernels/kernels.h"
#include "pump.h"

namespace velmo {

namespace {

// Copies `count` samples (or zeros, for a null input) behind the history.
void fill_input_room(const SampleCopies &copies, vlm_word16_t *room, const vlm_int16_t *in,
                     ptrdiff_t in_stride, vlm_uint32_t count) {
    if (in == nullptr) {
        memset(room, 0, count * sizeof(vlm_word16_t));
        return;
    }
    copies.words_from_words(room, in, in_stride, count);
}

} // namespace

int process_int_channel(VelmoResamplerState *st, vlm_uint32_t channel_index, const vlm_int16_t *in,
                        vlm_uint32_t *in_len, vlm_int16_t *out, vlm_uint32_t *out_len) {
    vlm_uint32_t ilen = *in_len;
    vlm_uint32_t olen = *out_len;
    const ptrdiff_t in_stride = st->in_stride;
    const vlm_uint32_t N = st->filt_len;
    const vlm_uint32_t xlen = input_room(st);
    vlm_word16_t *room = channel_region(st, channel_index) + N - 1;
    const SampleCopies &copies = sample_copies(st);
    // Offsets into the caller's arrays, in elements.
    ptrdiff_t in_pos = 0;
    ptrdiff_t out_pos = 0;

    bool take_input = true;
    if (st->magic_samples[channel_index] != 0) {
        const vlm_uint32_t written =
            velmo_resampler_magic(st, channel_index, out, min_count(olen, kMaxPassOutput));
        olen -= written;
        out_pos += static_cast<ptrdiff_t>(written) * st->out_stride;
        // Leftover remains only when the output space is full.
        take_input = st->magic_samples[channel_index] == 0;
    }
    while (take_input && ilen != 0 && olen != 0) {
        vlm_uint32_t ichunk = min_count(ilen, xlen);
        vlm_uint32_t ochunk = min_count(olen, kMaxPassOutput);
        fill_input_room(copies, room, in == nullptr ? nullptr : in + in_pos, in_stride, ichunk);
        velmo_resampler_process_native(st, channel_index, &ichunk, out + out_pos, &ochunk);
        ilen -= ichunk;
        olen -= ochunk;
        out_pos += static_cast<ptrdiff_t>(ochunk) * st->out_stride;
        // Input copied but not consumed is copied again in the next pass.
        in_pos += static_cast<ptrdiff_t>(ichunk) * in_stride;
    }
    *in_len -= ilen;
    *out_len -= olen;
    return processing_result(st);
}

} // namespace velmo

extern "C" int velmo_resampler_process_int(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                           const vlm_int16_t *in, vlm_uint32_t *in_len,
                                           vlm_int16_t *out, vlm_uint32_t *out_len) {
    if (!velmo::channel_arguments_valid(st, channel_index, out, in_len, out_len))
        return RESAMPLER_ERR_INVALID_ARG;
    return velmo::process_int_channel(st, channel_index, in, in_len, out, out_len);
}
