// The kernels: the inner loops that turn one channel's buffered words into
// output words (contract: resampler_basic_func in resampler_state.h).
#ifndef VELMODSP_KERNELS_H
#define VELMODSP_KERNELS_H

#include "resampler_state.h"

namespace velmo {

// Direct table: one row of filt_len coefficients per output phase.
int resampler_basic_direct_single(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                  const vlm_word16_t *in, vlm_uint32_t *in_len, vlm_word16_t *out,
                                  vlm_uint32_t *out_len);

// Interpolated table: the filter sampled oversample times per tap interval,
// read at four neighbouring entries per tap and combined with cubic weights.
int resampler_basic_interpolate_single(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                       const vlm_word16_t *in, vlm_uint32_t *in_len,
                                       vlm_word16_t *out, vlm_uint32_t *out_len);

// Silence at the output rate, with the timing of a real kernel: what a failed
// filter update leaves installed.
int resampler_basic_zero(VelmoResamplerState *st, vlm_uint32_t channel_index,
                         const vlm_word16_t *in, vlm_uint32_t *in_len, vlm_word16_t *out,
                         vlm_uint32_t *out_len);

// The kernels installed for each table layout.  The choice is made here and
// only here.
resampler_basic_func select_direct_kernel(const VelmoResamplerState *st);
resampler_basic_func select_interpolate_kernel(const VelmoResamplerState *st);

} // namespace velmo

#endif // VELMODSP_KERNELS_H
