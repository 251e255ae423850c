// The numbers users pass: rates, ratios, quality levels, axes.
#ifndef VELMODSP_PY_ARGS_H
#define VELMODSP_PY_ARGS_H

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace velmodsp_py {

constexpr int kDefaultQuality = 4;

// A whole number in [low, high]: an integer (int, numpy integers, anything
// with __index__) or a number of integral value (44100.0, np.float64(16000)).
uint64_t whole_number(pybind11::handle h, const char *what, uint64_t low, uint64_t high);

int quality_arg(pybind11::handle h);
uint32_t channels_arg(pybind11::handle h);
// A real number in [low, high] (a float, an int, numpy's): `what` names it
// in the message.  NaN passes with `nan_ok` (a fill the controller skips).
double real_arg(pybind11::handle h, const char *what, double low, double high, bool nan_ok = false);

// A flag (`last`): anything Python reads as true or false.
bool flag_arg(pybind11::handle h);
// `byteorder` of PCM16 bytes: "native" (the default), "little" or "big";
// whether the bytes are swapped from the machine's order.
bool byteorder_arg(pybind11::handle h);
// `threads`: None (0: the module chooses) or a whole number from 1.
size_t threads_arg(pybind11::handle h);

struct Ratio {
    uint32_t num; // input frames
    uint32_t den; // output frames
    uint32_t in_rate;
    uint32_t out_rate;
    bool unity() const { return num == den; }
};

// `ratio`: a pair (input frames, output frames) or a number with numerator
// and denominator (fractions.Fraction, int), input frames per output frame.
std::pair<uint32_t, uint32_t> ratio_terms(pybind11::handle ratio);

// The conversion of in_rate -> out_rate Hz, or of an exact ratio (then the
// rates, if given, are only recorded, and must not say another conversion).
Ratio ratio_args(pybind11::handle in_rate, pybind11::handle out_rate, pybind11::handle ratio);

// A time axis of an array of `ndim` dimensions, as 0..ndim-1.
int axis_arg(pybind11::handle axis, int ndim);

} // namespace velmodsp_py

#endif // VELMODSP_PY_ARGS_H
