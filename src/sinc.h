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
// with the given cutoff and window, as a Q15 word.
vlm_word16_t sinc(float cutoff, float x, int N, const FuncDef *window_func);

} // namespace velmo

#endif // VELMODSP_SINC_H
