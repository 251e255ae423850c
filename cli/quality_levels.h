// What each quality level costs and what it gives, one line per level, as
// --help shows them under kQualityHeading, with the benchmark run their
// speeds are from below them.  The lines are the quality report's own
// summaries (docs/quality-levels.txt, see docs/quality.md), measured on the
// library, so they cannot drift from it.
#ifndef VELMO_RESAMPLE_QUALITY_LEVELS_H
#define VELMO_RESAMPLE_QUALITY_LEVELS_H

#include "quality_summaries.h"

namespace velmo_cli {

constexpr int kDefaultQuality = 8;
constexpr int kMaxQuality = 10;

constexpr const char *kQualityHeading =
    "Quality levels (taps when not down-sampling; the -3 dB point as a share of the\n"
    "lower rate's Nyquist band; worst alias or image, at 44.1 to 48 kHz and over\n"
    "all measured conversions; speed on one core; see velmo-resample(1)):\n";

struct QualityLevel {
    int level;
    const char *summary;
};

constexpr QualityLevel kQualityLevels[kMaxQuality + 1] = {VELMO_QUALITY_ENTRIES};
constexpr const char *kQualitySpeeds = VELMO_QUALITY_SPEEDS;

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_QUALITY_LEVELS_H
