// The interleaved entries: every channel in turn, from the caller's counts,
// with both strides pointed at the interleaved layout for the call.
#include "velmo_resampler.h"

#include "entries.h"

namespace velmo {

namespace {

template <typename Sample, typename ChannelEntry>
int process_interleaved(VelmoResamplerState *st, const Sample *in, vlm_uint32_t *in_len,
                        Sample *out, vlm_uint32_t *out_len, ChannelEntry process_channel) {
    if (!entry_arguments_valid(st, out, in_len, out_len)) return RESAMPLER_ERR_INVALID_ARG;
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
    return processing_result(st);
}

} // namespace

} // namespace velmo

extern "C" {

int velmo_resampler_process_interleaved_int(VelmoResamplerState *st, const vlm_int16_t *in,
                                            vlm_uint32_t *in_len, vlm_int16_t *out,
                                            vlm_uint32_t *out_len) {
    return velmo::process_interleaved(st, in, in_len, out, out_len, velmo::process_int_channel);
}

int velmo_resampler_process_interleaved_float(VelmoResamplerState *st, const float *in,
                                              vlm_uint32_t *in_len, float *out,
                                              vlm_uint32_t *out_len) {
    return velmo::process_interleaved(st, in, in_len, out, out_len, velmo::process_float_channel);
}

} // extern "C"
