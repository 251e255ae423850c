// The windowed-sinc coefficient.  Each step is rounded to the precision it is
// written in (single or double, no fused multiply-add), because the table it
// fills decides every output word.
#ifndef VELMODSP_SINC_H
#define VELMODSP_SINC_H

#include "arch.h"
#include "filter_tables.h"

namespace velmo {

// The window `func` at x (0 <= x <= 1, relative to its half width), by cubic
// interpolation of its table.
double compute_func(float x, const FuncDef *func);

// The coefficient at x input samples from the centre of a filter of N taps
// with the given cutoff and window, as a Q15 word.  An even function of x,
// bit for bit: it depends on |x| but through sin(pi x cutoff) / (pi x
// cutoff), whose two signs cancel exactly where sin is odd exactly, as it is
// in the C libraries of every target (the table tests check each entry).
vlm_word16_t sinc(float cutoff, float x, int N, const FuncDef *window_func);

} // namespace velmo

#endif // VELMODSP_SINC_H
