// The float entry: floats on the 16-bit scale are converted to words on the
// way into the channel's region; the kernel writes into a word buffer on the
// stack, which is converted to floats on the way out.
#include <string.h>

#include "velmo_resampler.h"

#include "entries.h"
#include "kernels/kernels.h"
#include "pump.h"

namespace velmo {

namespace {

constexpr vlm_uint32_t ylen = 1024;

void fill_input_room(const SampleCopies &copies, vlm_word16_t *room, const float *in,
                     ptrdiff_t in_stride, vlm_uint32_t count) {
    if (in == nullptr) {
        memset(room, 0, count * sizeof(vlm_word16_t));
        return;
    }
    copies.words_from_floats(room, in, in_stride, count);
}

} // namespace

int process_float_channel(VelmoResamplerState *st, vlm_uint32_t channel_index, const float *in,
                          vlm_uint32_t *in_len, float *out, vlm_uint32_t *out_len) {
    const ptrdiff_t istride_save = st->in_stride;
    const int ostride_save = st->out_stride;
    vlm_uint32_t ilen = *in_len;
    vlm_uint32_t olen = *out_len;
    const vlm_uint32_t xlen = input_room(st);
    vlm_word16_t *room = channel_region(st, channel_index) + st->filt_len - 1;
    ptrdiff_t istride_save_idx = 0;
    ptrdiff_t ostride_save_idx = 0;
    vlm_word16_t ystack[ylen];
    const SampleCopies &copies = sample_copies(st);

    // The pump and the drain write consecutive words into ystack.
    st->out_stride = 1;
    while (ilen != 0 && olen != 0) {
        vlm_uint32_t ichunk = min_count(ilen, xlen);
        vlm_uint32_t ochunk = min_count(olen, ylen);
        vlm_uint32_t omagic = 0;
        if (st->magic_samples[channel_index] != 0) {
            omagic = velmo_resampler_magic(st, channel_index, ystack, ochunk);
            ochunk -= omagic;
            olen -= omagic;
        }
        if (st->magic_samples[channel_index] == 0) {
            fill_input_room(copies, room, in == nullptr ? nullptr : in + istride_save_idx,
                            istride_save, ichunk);
            velmo_resampler_process_native(st, channel_index, &ichunk, ystack + omagic, &ochunk);
        } else {
            // Leftover still waits: this pass delivers the drained words only.
            ichunk = 0;
            ochunk = 0;
        }
        copies.floats_from_words(out + ostride_save_idx, ostride_save, ystack, omagic + ochunk);
        ilen -= ichunk;
        olen -= ochunk;
        ostride_save_idx += static_cast<ptrdiff_t>(omagic + ochunk) * ostride_save;
        istride_save_idx += static_cast<ptrdiff_t>(ichunk) * istride_save;
    }
    st->out_stride = ostride_save;
    *in_len -= ilen;
    *out_len -= olen;
    return processing_result(st);
}

} // namespace velmo

extern "C" int velmo_resampler_process_float(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                             const float *in, vlm_uint32_t *in_len, float *out,
                                             vlm_uint32_t *out_len) {
    if (!velmo::channel_arguments_valid(st, channel_index, out, in_len, out_len))
        return RESAMPLER_ERR_INVALID_ARG;
    return velmo::process_float_channel(st, channel_index, in, in_len, out, out_len);
}
