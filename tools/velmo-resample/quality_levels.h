// What each quality level costs and what it gives, one line per level, as
// --help shows them under kQualityHeading.  Taps and pass band follow the
// library's quality table; the times were measured with this tool (stereo,
// 44.1 to 48 kHz).  Better measurements of the levels replace the text here.
#ifndef VELMO_RESAMPLE_QUALITY_LEVELS_H
#define VELMO_RESAMPLE_QUALITY_LEVELS_H

namespace velmo_cli {

constexpr int kDefaultQuality = 8;
constexpr int kMaxQuality = 10;

constexpr const char *kQualityHeading =
    "Quality levels: filter taps per output sample (k times as many when\n"
    "down-sampling by a factor k), pass band as a share of the lower rate's\n"
    "Nyquist band, time relative to level 8:\n";

struct QualityLevel {
    int level;
    const char *summary;
};

constexpr QualityLevel kQualityLevels[kMaxQuality + 1] = {
    {0, "  8 taps  86.0%  0.12x  fastest; audible aliasing, for previews"},
    {1, " 16 taps  88.0%  0.15x  drafts, voice"},
    {2, " 32 taps  91.0%  0.25x  voice, monitoring"},
    {3, " 48 taps  91.7%  0.37x  speech"},
    {4, " 64 taps  94.0%  0.46x  general use where speed matters"},
    {5, " 80 taps  94.0%  0.55x  general use"},
    {6, " 96 taps  94.5%  0.63x  music"},
    {7, "128 taps  95.0%  0.84x  music"},
    {8, "160 taps  96.0%  1.00x  the default: music at high quality"},
    {9, "192 taps  96.8%  1.23x  mastering"},
    {10, "256 taps  97.5%  1.60x  the best"},
};

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_QUALITY_LEVELS_H
