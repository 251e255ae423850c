// Word types and the fixed-point arithmetic of the converter.
//
// Samples, coefficients and interpolation weights are signed 16-bit Q15
// words; sums of their products are 32-bit.  Sums wrap modulo 2^32 (they are
// added as unsigned values, so no signed overflow ever occurs), which makes the
// order of the additions irrelevant: any kernel variant may regroup them.
#ifndef VELMODSP_ARCH_H
#define VELMODSP_ARCH_H

#include "velmodsp_config_types.h"

typedef vlm_int16_t vlm_word16_t;
typedef vlm_int32_t vlm_word32_t;

namespace velmo {

constexpr vlm_int32_t kInt32Max = 0x7FFFFFFF;

// Reinterprets the 32 bits of an unsigned value as a signed one.
constexpr vlm_int32_t as_signed(vlm_uint32_t value) {
    return static_cast<vlm_int32_t>(value);
}

// The exact product of two words.
constexpr vlm_word32_t mult16_16(vlm_word16_t a, vlm_word16_t b) {
    return static_cast<vlm_word32_t>(a) * static_cast<vlm_word32_t>(b);
}

// Two's-complement addition modulo 2^32.
constexpr vlm_word32_t add32_wrap(vlm_word32_t a, vlm_word32_t b) {
    return as_signed(static_cast<vlm_uint32_t>(a) + static_cast<vlm_uint32_t>(b));
}

// floor(weight * accum / 2^15) for a Q15 weight and a 32-bit sum, computed in
// 32 bits: the sum is split into its high part and its low 15 bits.  Each
// partial product fits in 32 bits for every interpolation weight (they lie in
// -2102..32767) and every high part of a 32-bit sum; the two terms are added
// modulo 2^32.
constexpr vlm_word32_t mult16_32_q15(vlm_word16_t weight, vlm_word32_t accum) {
    return add32_wrap(weight * (accum >> 15), (weight * (accum & 32767)) >> 15);
}

// The Q15 output rule: a Q30 sum becomes an output word, rounded to nearest
// with halves upwards and saturated to -32767..32767 (never -32768).
constexpr vlm_word16_t q15_output_rule(vlm_word32_t sum) {
    constexpr vlm_word32_t kLimit = 32767 * 32768;
    if (sum >= kLimit) return 32767;
    if (sum <= -kLimit) return -32767;
    return static_cast<vlm_word16_t>((sum + 16384) >> 15);
}

// Word conversion of a real value: below -32767 gives -32768, above 32766
// gives 32767, anything else is truncated toward zero.  NaN compares neither
// below nor above and gives 0.
template <typename Real>
constexpr vlm_word16_t word_from_real(Real value) {
    if (value < Real(-32767.0)) return -32768;
    if (value > Real(32766.0)) return 32767;
    if (value != value) return 0;
    return static_cast<vlm_word16_t>(value);
}

} // namespace velmo

#endif // VELMODSP_ARCH_H
