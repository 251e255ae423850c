/*
 * Runs a fresh resampler over a whole stream and destroys it, so no state carries between calls,
 * and finds where two outputs part.
 */
#include "one_call.h"

#include <velmo_resampler.h>

static unsigned long gcd(unsigned long a, unsigned long b) {
    while (b != 0) {
        const unsigned long t = a % b;
        a = b;
        b = t;
    }
    return a;
}

long one_call(const struct one_call_setup *s, const int16_t *in, size_t in_frames, int16_t *out,
              size_t out_frames, size_t *in_used) {
    /* Periods 5512 and 6000 share 8, so the ratio passed is 689:750. */
    const unsigned long g = gcd(s->in_period, s->out_period);
    int err = 0;
    VelmoResamplerState *st = velmo_resampler_init_frac(
        s->channels, (vlm_uint32_t)(s->in_period / g), (vlm_uint32_t)(s->out_period / g),
        s->in_rate, s->out_rate, s->quality, &err);
    if (st == NULL) return -1;
    /* Room on the way in; the call overwrites both with the frames taken and made. */
    vlm_uint32_t in_len = (vlm_uint32_t)in_frames, out_len = (vlm_uint32_t)out_frames;
    velmo_resampler_process_interleaved_int(st, in, &in_len, out, &out_len);
    velmo_resampler_destroy(st);
    *in_used = in_len;
    return (long)out_len;
}

size_t first_difference(const int16_t *a, const int16_t *b, size_t words) {
    size_t i = 0;
    while (i < words && a[i] == b[i]) ++i;
    /* Equals `words` if the bound stopped the loop. */
    return i;
}
