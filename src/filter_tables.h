// Constant data of the filter design: the eleven quality levels and the four
// tabulated Kaiser windows.  Shared read-only by every object.
#ifndef VELMODSP_FILTER_TABLES_H
#define VELMODSP_FILTER_TABLES_H

namespace velmo {

// A tabulated window: `oversample` entries per unit of the window argument,
// entry k belonging to the argument (k - 1) / oversample, with one guard entry
// before 0 and two beyond 1 for the cubic interpolation.
struct FuncDef {
    const double *table;
    int oversample;
};

// One quality level.
struct QualityMapping {
    int base_length;            // taps when not down-sampling
    int oversample;             // interpolated-table phases per tap interval
    float downsample_bandwidth; // pass band / output Nyquist (down-sampling)
    float upsample_bandwidth;   // pass band / input Nyquist (otherwise)
    const FuncDef *window_func;
};

constexpr int kQualityLevels = 11;

extern const FuncDef kaiser12_funcdef;
extern const FuncDef kaiser10_funcdef;
extern const FuncDef kaiser8_funcdef;
extern const FuncDef kaiser6_funcdef;
extern const QualityMapping quality_map[kQualityLevels];

} // namespace velmo

#endif // VELMODSP_FILTER_TABLES_H
