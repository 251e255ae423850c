// Per-output arithmetic of the interpolating kernel: the split of the phase
// into a table offset and a Q15 fraction, and the cubic weights.  Every
// variant of the kernel uses these, so they are fixed in one place.
#ifndef VELMODSP_KERNEL_MATH_H
#define VELMODSP_KERNEL_MATH_H

#include <stdint.h>

#include "arch.h"

// The inline namespace that keeps the kernel helpers of each instruction set
// apart (see kernels/loop.h); source files built for a vector instruction set
// define it before including any kernel header.
#ifndef VELMODSP_KERNEL_ISA
#define VELMODSP_KERNEL_ISA isa_base
#endif

namespace velmo {
inline namespace VELMODSP_KERNEL_ISA {

struct Phase {
    vlm_uint32_t offset; // table step within the tap interval, 0..oversample-1
    vlm_word16_t frac;   // Q15 position between that step and the next
};

// The rounding bias of the fraction: den_rate reduced to 16 bits, read as a
// signed word and halved.  Below 32768 it rounds the fraction to nearest;
// above it is whatever those 16 bits give, and the kernel's results depend
// on exactly that value.
constexpr vlm_int32_t fraction_bias(vlm_uint32_t den_rate) {
    return static_cast<vlm_int16_t>(static_cast<uint16_t>(den_rate & 0xFFFFu)) >> 1;
}

// Splits the phase samp_frac_num/den_rate into oversample steps.  `narrow`
// says that oversample * den_rate fits in 32 bits and den_rate is at most
// 65536, so that both divisions are 32-bit ones (the common case; 64-bit
// division is a library call on 32-bit targets).
inline Phase split_phase(vlm_uint32_t samp_frac_num, vlm_uint32_t oversample, vlm_uint32_t den_rate,
                         bool narrow) {
    const vlm_int32_t bias = fraction_bias(den_rate);
    Phase phase;
    if (narrow) {
        const vlm_uint32_t p = oversample * samp_frac_num;
        phase.offset = p / den_rate;
        const vlm_uint32_t rem = p - phase.offset * den_rate;
        const vlm_int32_t numerator = bias + as_signed(32768u * rem);
        phase.frac = static_cast<vlm_word16_t>(numerator < 0 ? 0 : numerator / as_signed(den_rate));
    } else {
        const uint64_t p = static_cast<uint64_t>(oversample) * samp_frac_num;
        phase.offset = static_cast<vlm_uint32_t>(p / den_rate);
        const uint64_t rem = p - static_cast<uint64_t>(phase.offset) * den_rate;
        const int64_t numerator = bias + static_cast<int64_t>(32768u * rem);
        phase.frac = static_cast<vlm_word16_t>(numerator < 0 ? 0 : numerator / den_rate);
    }
    return phase;
}

// True when split_phase may use its 32-bit form for this ratio and table.
constexpr bool phase_split_is_narrow(vlm_uint32_t oversample, vlm_uint32_t den_rate) {
    return den_rate <= 65536u && oversample <= 0xFFFFFFFFu / den_rate;
}

// Q15 approximations of the cubic Lagrange weights for the fraction x.
inline void cubic_coef(vlm_word16_t x, vlm_word16_t interp[4]) {
    const vlm_int32_t x1 = x;
    const vlm_int32_t x2 = (x1 * x1 + 16384) >> 15;
    const vlm_int32_t x3 = (x1 * x2 + 16384) >> 15;
    // 5461 and 10922 are 32768/6 and 32768/3 rounded down.
    interp[0] = static_cast<vlm_word16_t>(((x3 - x1) * 5461 + 16384) >> 15);
    interp[1] = static_cast<vlm_word16_t>(x1 + ((x2 - x3) >> 1));
    interp[3] = static_cast<vlm_word16_t>((16384 * x2 - 10922 * x1 - 5461 * x3 + 16384) >> 15);
    const vlm_int32_t rest = 32767 - (interp[0] + interp[1] + interp[3]);
    interp[2] = static_cast<vlm_word16_t>(rest == 32767 ? rest : rest + 1);
}

} // namespace VELMODSP_KERNEL_ISA
} // namespace velmo

#endif // VELMODSP_KERNEL_MATH_H
