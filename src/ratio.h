// Ratio arithmetic in unsigned 32 bits with explicit overflow tests.  No wider
// intermediate is used anywhere: the tests reject exactly the changes that do
// not fit, on every platform alike.
#ifndef VELMODSP_RATIO_H
#define VELMODSP_RATIO_H

#include "velmodsp_config_types.h"

namespace velmo {

// Greatest common divisor (Euclid); compute_gcd(a, 0) is a.
vlm_uint32_t compute_gcd(vlm_uint32_t a, vlm_uint32_t b);

// *result = floor(value * num / den) when it fits in 32 bits and returns
// RESAMPLER_ERR_SUCCESS; otherwise leaves *result alone and returns
// RESAMPLER_ERR_OVERFLOW.
int multiply_frac(vlm_uint32_t *result, vlm_uint32_t value, vlm_uint32_t num, vlm_uint32_t den);

} // namespace velmo

#endif // VELMODSP_RATIO_H
