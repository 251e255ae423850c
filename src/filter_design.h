// The filter update: derives the filter from the object's ratio and quality,
// builds its coefficient table, installs the matching kernel and sizes the
// sample buffers.
#ifndef VELMODSP_FILTER_DESIGN_H
#define VELMODSP_FILTER_DESIGN_H

#include "resampler_state.h"

namespace velmo {

// Returns RESAMPLER_ERR_SUCCESS, or RESAMPLER_ERR_ALLOC_FAILED for every
// failure (out of memory, or a filter too large for 32-bit sizes).  On failure
// filt_len is back to its value before the call and the zero kernel is
// installed; every block stays owned by the object.
int update_filter(VelmoResamplerState *st);

} // namespace velmo

#endif // VELMODSP_FILTER_DESIGN_H
