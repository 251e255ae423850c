#include "ratio.h"

#include "velmo_resampler.h"

namespace velmo {

vlm_uint32_t compute_gcd(vlm_uint32_t a, vlm_uint32_t b) {
    while (b != 0) {
        const vlm_uint32_t temp = a % b;
        a = b;
        b = temp;
    }
    return a;
}

int multiply_frac(vlm_uint32_t *result, vlm_uint32_t value, vlm_uint32_t num, vlm_uint32_t den) {
    constexpr vlm_uint32_t kMax = 0xFFFFFFFFu;
    const vlm_uint32_t major = value / den;
    const vlm_uint32_t remain = value % den;
    // value * num / den = major * num + remain * num / den; each product and
    // the sum are tested against 32 bits before they are formed.
    if (remain > kMax / num || major > kMax / num || major * num > kMax - (remain * num) / den)
        return RESAMPLER_ERR_OVERFLOW;
    *result = (remain * num) / den + major * num;
    return RESAMPLER_ERR_SUCCESS;
}

} // namespace velmo
