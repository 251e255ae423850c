// Re-alignment of the buffered samples when the filter length changes on a
// running stream, so that the stream goes on with the filter centred on the
// same input position.
#ifndef VELMODSP_HISTORY_H
#define VELMODSP_HISTORY_H

#include "resampler_state.h"

namespace velmo {

// Called by the filter update of a started object, after `mem` has been
// grown for the new filt_len; `old_length` and `old_alloc_size` are filt_len
// and mem_alloc_size before the update.
void realign_history(VelmoResamplerState *st, vlm_uint32_t old_length, vlm_uint32_t old_alloc_size);

} // namespace velmo

#endif // VELMODSP_HISTORY_H
