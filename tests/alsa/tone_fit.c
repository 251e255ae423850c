/*
 * Generates a sine test tone with a level and phase per channel, and measures how close a captured
 * channel comes to a pure sine. The measurement estimates the frequency from zero crossings,
 * refines it by repeated linear fits that each leave a residual energy, then fits once more at the
 * result and looks for the largest single deviation. The linear fit and that last pass both count
 * phase from frame `first`, so the coefficients of one are valid in the other.
 */
#include "tone_fit.h"

#include <math.h>

static const double two_pi = 6.283185307179586;

double tone_amplitude(unsigned int channel) {
    /* Channels 0 to 7 run from 16000 down to 5500; channel 8 repeats channel 0. */
    return 16000.0 - 1500.0 * (channel % 8);
}

void tone_fill(int16_t *out, size_t frames, unsigned int channels, unsigned int rate,
               size_t first) {
    for (size_t i = 0; i < frames; ++i) {
        /* `rate` frames hold a whole number of cycles, so the modulo leaves the phase unchanged
           and keeps the sine's argument small far into a stream. */
        const double phase = two_pi * TONE_HZ * (double)((first + i) % rate) / rate;
        for (unsigned int c = 0; c < channels; ++c)
            out[i * channels + c] = (int16_t)lrint(tone_amplitude(c) * sin(phase + 0.5 * c));
    }
}

/* Least squares of a*sin + b*cos + d at `hz`; returns the residual energy and
 * the coefficients. */
static double fit_at(const int16_t *s, unsigned int channels, unsigned int channel, size_t first,
                     size_t last, double step, double coef[3]) {
    /* Normal equations of the three columns, the sines advanced by rotation. */
    double m[3][4] = {{0}};
    double c = 1.0, sn = 0.0;
    const double rc = cos(step), rs = sin(step);
    for (size_t i = first; i < last; ++i) {
        const double col[3] = {sn, c, 1.0}, y = s[i * channels + channel];
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) m[r][k] += col[r] * col[k];
            m[r][3] += col[r] * y;
        }
        /* `sn` still needs the old `c`, hence the temporary. */
        const double nc = c * rc - sn * rs;
        sn = sn * rc + c * rs;
        c = nc;
    }
    /* Positive definite given at least three frames and a step strictly between 0 and pi; no
       pivoting is done. */
    for (int p = 0; p < 3; ++p) /* Gauss-Jordan; the matrix is positive definite */
        for (int r = 0; r < 3; ++r) {
            if (r == p) continue;
            const double f = m[r][p] / m[p][p];
            for (int k = p; k < 4; ++k) m[r][k] -= f * m[p][k];
        }
    for (int r = 0; r < 3; ++r) coef[r] = m[r][3] / m[r][r];
    double energy = 0.0;
    c = 1.0;
    sn = 0.0;
    for (size_t i = first; i < last; ++i) {
        const double e = s[i * channels + channel] - (coef[0] * sn + coef[1] * c + coef[2]);
        energy += e * e;
        const double nc = c * rc - sn * rs;
        sn = sn * rc + c * rs;
        c = nc;
    }
    return energy;
}

/* The frequency from the first and last upward zero crossings, interpolated;
 * 0 when there are fewer than two. */
static double crossing_hz(const int16_t *s, unsigned int channels, unsigned int channel,
                          size_t first, size_t last, unsigned int rate) {
    double t_first = -1.0, t_last = -1.0;
    /* Starts at -1 because n crossings enclose n - 1 cycles. */
    long cycles = -1;
    for (size_t i = first + 1; i < last; ++i) {
        const double a = s[(i - 1) * channels + channel], b = s[i * channels + channel];
        if (a < 0 && b >= 0) {
            /* For a = -300 and b = 100 the crossing lies 300 / 400 = 0.75 of a frame after i - 1. */
            const double t = (double)(i - 1) + a / (a - b);
            if (t_first < 0) t_first = t;
            t_last = t;
            ++cycles;
        }
    }
    return cycles > 0 ? cycles * (double)rate / (t_last - t_first) : 0.0;
}

struct tone_fit tone_fit_channel(const int16_t *samples, unsigned int channels,
                                 unsigned int channel, size_t first, size_t last, unsigned int rate,
                                 double hz_guess) {
    /* Golden-section search of the frequency near the zero crossings' one,
     * narrower than the main lobe of the fit's energy. */
    double hz = crossing_hz(samples, channels, channel, first, last, rate);
    if (hz <= 0.0) hz = hz_guess;
    /* 4800 frames at 48000 Hz give 2.5 Hz to either side. */
    const double g = 0.6180339887498949, lobe = 0.25 * rate / (double)(last - first);
    double lo = hz - lobe, hi = hz + lobe, coef[3];
    double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
    double f1 = fit_at(samples, channels, channel, first, last, two_pi * x1 / rate, coef);
    double f2 = fit_at(samples, channels, channel, first, last, two_pi * x2 / rate, coef);
    /* As 1 - g = g * g, the surviving inner point already sits where the narrower interval needs
       one, so each round costs one fit. Sixty rounds shrink the interval by about 3e-13. */
    for (int it = 0; it < 60; ++it) {
        if (f1 < f2) {
            hi = x2;
            x2 = x1;
            f2 = f1;
            x1 = hi - g * (hi - lo);
            f1 = fit_at(samples, channels, channel, first, last, two_pi * x1 / rate, coef);
        } else {
            lo = x1;
            x1 = x2;
            f1 = f2;
            x2 = lo + g * (hi - lo);
            f2 = fit_at(samples, channels, channel, first, last, two_pi * x2 / rate, coef);
        }
    }
    struct tone_fit fit = {0.5 * (lo + hi), 0.0, 0.0, first};
    const double step = two_pi * fit.hz / rate;
    /* `coef` still holds the last probe's values, so it is refitted at the midpoint. */
    fit_at(samples, channels, channel, first, last, step, coef);
    fit.amplitude = hypot(coef[0], coef[1]);
    double c = 1.0, sn = 0.0;
    const double rc = cos(step), rs = sin(step);
    for (size_t i = first; i < last; ++i) {
        const double e =
            fabs(samples[i * channels + channel] - (coef[0] * sn + coef[1] * c + coef[2]));
        /* The strict comparison keeps the earliest of equal peaks; the index counts from the start
           of `samples`, not from `first`. */
        if (e > fit.max_residual) {
            fit.max_residual = e;
            fit.worst_frame = i;
        }
        const double nc = c * rc - sn * rs;
        sn = sn * rc + c * rs;
        c = nc;
    }
    return fit;
}
