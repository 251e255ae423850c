// The two figures the matched benchmark compares converters by, read off
// tones through the converter itself (the same object the benchmark times):
//
//   edge      the first frequency at which the gain of a tone falls 0.1 dB
//             below unity, as a fraction of the lower Nyquist frequency;
//   spurious  the strongest component of any tone's output that is not the
//             tone itself (aliases, images, the coefficients' rounding),
//             relative to the tone, over every tone up to the input Nyquist
//             frequency.
//
// The tones: 200 log-spaced and 200 linearly spaced, each placed on a bin of
// the analysis FFT (16384 output samples, Kaiser window beta 20, whose
// leakage stays below -180 dB a dozen bins out), then the 0.1 dB crossing
// bisected between the two tones around it.  The same method as
// tools/quality/ (docs/quality.md) in its essentials, with the whole spectrum
// searched for the worst component instead of the predicted alias places.
#ifndef VELMO_BENCH_TONE_QUALITY_H
#define VELMO_BENCH_TONE_QUALITY_H

#include <functional>
#include <memory>

#include "converters.h"

namespace bench {

struct Quality {
    double edge = 0;          // fraction of the lower Nyquist frequency
    double spurious_db = 0;   // worst over all tones, relative to the tone
    double spurious_tone = 0; // the tone (Hz) that gave it
    bool valid = false;

    // At least as good on both figures.
    bool at_least_as_good_as(const Quality &o) const {
        return valid && o.valid && edge >= o.edge && spurious_db <= o.spurious_db;
    }
};

// Measures one converter setting, mono, in `format` (its float entry at its
// own float_scale()); `make` gives a fresh converter per tone.
Quality measure_quality(const std::function<std::unique_ptr<Converter>()> &make,
                        const Conversion &conv, Format format);

} // namespace bench

#endif // VELMO_BENCH_TONE_QUALITY_H
