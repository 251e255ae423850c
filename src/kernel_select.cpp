// Chooses the kernel installed for each table layout.
#include "kernels.h"

namespace velmo {

resampler_basic_func select_direct_kernel(const VelmoResamplerState *) {
    return resampler_basic_direct_single;
}

resampler_basic_func select_interpolate_kernel(const VelmoResamplerState *) {
    return resampler_basic_interpolate_single;
}

} // namespace velmo
