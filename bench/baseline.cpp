// A baseline build of the library, linked beside the build under test by
// bench/build-baseline.sh, which gives each of its symbols the prefix
// velmo_baseline_: its functions, by their prefixed names.
#include "converters.h"

#if VELMO_BENCH_HAVE_BASELINE
extern "C" {
// These declarations repeat the library's own signatures, so their addresses fit the same VelmoApi
// slots. Both builds use one state type name, so the compiler cannot tell their handles apart: a
// state made by this init belongs with the other velmo_baseline_ functions.
VelmoResamplerState *velmo_baseline_velmo_resampler_init(vlm_uint32_t, vlm_uint32_t, vlm_uint32_t,
                                                         int, int *);
void velmo_baseline_velmo_resampler_destroy(VelmoResamplerState *);
// The second argument is the channel index. The two length pointers carry frames offered and room
// on entry, frames used and written on return.
int velmo_baseline_velmo_resampler_process_int(VelmoResamplerState *, vlm_uint32_t,
                                               const vlm_int16_t *, vlm_uint32_t *, vlm_int16_t *,
                                               vlm_uint32_t *);
int velmo_baseline_velmo_resampler_process_float(VelmoResamplerState *, vlm_uint32_t, const float *,
                                                 vlm_uint32_t *, float *, vlm_uint32_t *);
// The interleaved entries take no channel index, as one call advances all channels of the state
// together.
int velmo_baseline_velmo_resampler_process_interleaved_int(VelmoResamplerState *,
                                                           const vlm_int16_t *, vlm_uint32_t *,
                                                           vlm_int16_t *, vlm_uint32_t *);
int velmo_baseline_velmo_resampler_process_interleaved_float(VelmoResamplerState *, const float *,
                                                             vlm_uint32_t *, float *,
                                                             vlm_uint32_t *);
}
// The baseline's velmo::force_kernel_variant, by its mangled name.
bool velmo_baseline_force(VelmoResamplerState *, velmo::KernelVariant) __asm__(
    "velmo_baseline__ZN5velmo20force_kernel_variantEP20VelmoResamplerState_NS_13KernelVariantE");
#endif

namespace bench {

// Callers must test the result, which is null in a build without a baseline.
const VelmoApi *velmo_baseline() {
#if VELMO_BENCH_HAVE_BASELINE
    // Filled by position, so the order has to follow VelmoApi's fields. Being static, the table
    // outlives the converters and specs that keep a reference to it.
    static const VelmoApi api = {VELMO_BENCH_BASELINE_REVISION,
                                 velmo_baseline_velmo_resampler_init,
                                 velmo_baseline_velmo_resampler_destroy,
                                 velmo_baseline_velmo_resampler_process_int,
                                 velmo_baseline_velmo_resampler_process_float,
                                 velmo_baseline_velmo_resampler_process_interleaved_int,
                                 velmo_baseline_velmo_resampler_process_interleaved_float,
                                 velmo_baseline_force};
    return &api;
#else
    return nullptr;
#endif
}

} // namespace bench
