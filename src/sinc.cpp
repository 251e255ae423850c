#include "sinc.h"

#include <math.h>

namespace velmo {

double compute_func(float x, const FuncDef *func) {
    const float y = static_cast<float>(func->oversample) * x;
    const int ind = static_cast<int>(floorf(y));
    const float frac = y - static_cast<float>(ind);
    const float frac_2 = frac * frac;
    const float frac_3 = frac * frac_2;
    // The constants are the decimals 0.1666666667 and -0.3333333333, not 1/6
    // and -1/3; the weights' precisions are mixed on purpose.
    double interp[4];
    interp[3] = 0.1666666667 * static_cast<double>(frac_3 - frac);
    interp[2] = static_cast<double>(frac + 0.5f * (frac_2 - frac_3));
    interp[0] = (0.5 * static_cast<double>(frac_2) + -0.3333333333 * static_cast<double>(frac)) -
                0.1666666667 * static_cast<double>(frac_3);
    // Taken as the remainder so that the four weights sum to one, up to rounding.
    interp[1] = ((1.0 - interp[3]) - interp[2]) - interp[0];
    const double *t = func->table;
    // A frac of 0 gives weights 0, 1, 0, 0, hence t[ind + 1]; x = 1 reads up to t[oversample + 3].
    return ((interp[0] * t[ind] + interp[1] * t[ind + 1]) + interp[2] * t[ind + 2]) +
           interp[3] * t[ind + 3];
}

namespace {

// ldexp(value, 15): a product by a power of two is exact wherever the result
// is a double (subnormal and infinite results included), so it is the same
// value bit for bit, without a call into the C library per coefficient.
constexpr double scale_q15(double value) {
    return value * 32768.0;
}

} // namespace

vlm_word16_t sinc(float cutoff, float x, int N, const FuncDef *window_func) {
    constexpr double kPi = 3.141592653589793;
    const float fabs_x = fabsf(x);
    if (fabs_x < 1e-6f) return word_from_real(scale_q15(static_cast<double>(cutoff)));
    const float half_filt_len = static_cast<float>(N >> 1);
    if (fabs_x > half_filt_len) return 0;
    const float xx = cutoff * x;
    const float PI_xx = static_cast<float>(kPi * static_cast<double>(xx));
    const double s = sin(static_cast<double>(PI_xx));
    const double w = compute_func(fabs_x / half_filt_len, window_func);
    const double tmp = ((static_cast<double>(cutoff) * s) / static_cast<double>(PI_xx)) * w;
    return word_from_real(scale_q15(tmp));
}

} // namespace velmo
