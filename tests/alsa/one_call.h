/* What the converter must give, from the library itself: a whole stream
 * converted in one call at the ratio of the two period sizes, which is the
 * ratio the rate layer makes a converter run at. */
#ifndef VELMO_TESTS_ALSA_ONE_CALL_H
#define VELMO_TESTS_ALSA_ONE_CALL_H

#include <stddef.h>
#include <stdint.h>

struct one_call_setup {
    unsigned int channels, in_rate, out_rate;
    unsigned long in_period, out_period;
    int quality;
};

/* Converts the `in_frames` interleaved frames of `in` in one call into at
 * most `out_frames` frames of `out`; returns the frames made and sets
 * `*in_used`, or returns -1 when the setup is refused. */
long one_call(const struct one_call_setup *s, const int16_t *in, size_t in_frames, int16_t *out,
              size_t out_frames, size_t *in_used);

/* The first of `words` words where `a` and `b` differ, `words` when none. */
size_t first_difference(const int16_t *a, const int16_t *b, size_t words);

#endif
