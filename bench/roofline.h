// The ceilings of the benchmark: tight 16-bit multiply-accumulate loops with
// independent sums on rows that stay in the L1 data cache, one loop for every
// way a kernel reads its operands.
//
// A kernel's multiply-adds take their two operands from coefficient rows and
// input windows.  Where several windows meet one row (the joint kernels, a
// one-row table) or one window meets several rows (the interpolating kernel,
// a ratio of 1/L), a load feeds several multiply-adds; the fewer loads per
// multiply-add, the higher the rate the core allows.  Each loop below runs
// one such shape, R rows against G windows, every row loaded once per step
// for all G windows and every window once for all R rows, with R x G sums
// (repeated over steps up to eight sums in flight).  The register loop takes
// no loads at all: eight sums on register operands, the multiply-add rate of
// the core itself.
#ifndef VELMODSP_BENCH_ROOFLINE_H
#define VELMODSP_BENCH_ROOFLINE_H

#include <stdint.h>

// One loop: `reps` passes over rows of n words (n a multiple of 128) that
// start at `rows` and `windows`, row k at rows + k * n and window g at
// windows + g * n; returns the wrapped sum so that the work cannot be dropped.
typedef int32_t (*roofline_loop)(const int16_t *rows, const int16_t *windows, unsigned n,
                                 unsigned reps);

struct RooflineShape {
    const char *name;  // what reads this way
    int rows, windows; // 0, 0: registers only
};

// The shapes, registers first; kRooflineShapes entries.
constexpr int kRooflineShapes = 10;
extern const RooflineShape roofline_shapes[kRooflineShapes];

// Multiply-adds per rep of a shape's loop, for rows of n words.
double roofline_macs_per_rep(const RooflineShape &shape, unsigned n);

// The loops of each instruction set, in the order of roofline_shapes.
extern const roofline_loop *const roofline_sse2;
extern const roofline_loop *const roofline_avx2;
extern const roofline_loop *const roofline_avx512;

// Words per row and window of the measured loops.
constexpr unsigned kRooflineWords = 1024;

// The best rate of `loop`, in multiply-adds per nanosecond, over rounds of
// tens of milliseconds; `macs_per_rep` multiply-adds per rep of rows of
// kRooflineWords words.
double roofline_rate(roofline_loop loop, double macs_per_rep);

// One multiply and one add per word, as scalar code does them, two sums.
int32_t mac_loop_scalar(const int16_t *a, const int16_t *b, unsigned n, unsigned reps);

#endif
