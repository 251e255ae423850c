// The roofline of the benchmark: tight 16-bit multiply-accumulate loops over
// two rows that stay in the L1 data cache, the best a kernel could do.
#ifndef VELMODSP_BENCH_ROOFLINE_H
#define VELMODSP_BENCH_ROOFLINE_H

#include <stdint.h>

// Each runs `reps` dot products of two rows of n words (n a multiple of 64)
// and returns the wrapped sum, so the work cannot be dropped.
int32_t mac_loop_scalar(const int16_t *a, const int16_t *b, unsigned n, unsigned reps);
int32_t mac_loop_sse2(const int16_t *a, const int16_t *b, unsigned n, unsigned reps);
int32_t mac_loop_avx2(const int16_t *a, const int16_t *b, unsigned n, unsigned reps);
// One row a against four rows b, b + n, b + 2n, b + 3n: each load of a feeds
// four multiply-adds, as in the interpolating kernel and the one-row direct
// kernel.  b holds 4n words.
int32_t mac_loop_sse2_shared(const int16_t *a, const int16_t *b, unsigned n, unsigned reps);
int32_t mac_loop_avx2_shared(const int16_t *a, const int16_t *b, unsigned n, unsigned reps);

#endif
