/* Test tones for the ALSA converter tests and the sine fit that checks them. */
#ifndef VELMO_TESTS_ALSA_TONE_FIT_H
#define VELMO_TESTS_ALSA_TONE_FIT_H

#include <stddef.h>
#include <stdint.h>

/* The test tone of every channel: 1 kHz, with an amplitude of its own so that
 * a channel moved to another place shows in the fit. */
enum { TONE_HZ = 1000 };
double tone_amplitude(unsigned int channel);

/* Writes `frames` interleaved frames of the tone at `rate` Hz, starting at
 * frame `first` of the stream. */
void tone_fill(int16_t *out, size_t frames, unsigned int channels, unsigned int rate, size_t first);

struct tone_fit {
    double hz;           /* fitted frequency at the rate given */
    double amplitude;    /* fitted amplitude */
    double max_residual; /* largest |sample - fit| over the part fitted */
    size_t worst_frame;  /* where it is */
};

/* Fits a sine of free frequency (near the zero crossings' one; `hz_guess`
 * when there are none), phase, amplitude and offset to channel `channel` of frames [first, last) of
 * `samples`. */
struct tone_fit tone_fit_channel(const int16_t *samples, unsigned int channels,
                                 unsigned int channel, size_t first, size_t last, unsigned int rate,
                                 double hz_guess);

#endif
