/* Compiled as C99: the public header must be plain C.  Resamples a block of a
 * tone from 44100 to 48000 Hz through the shared library and checks the
 * counts, the result codes and that the tone comes through. */
#include <stdio.h>

#include "velmo_resampler.h"

#define IN_FRAMES 4410
#define OUT_ROOM 6000

static int failures = 0;

static void expect(int condition, const char *what) {
    if (!condition) {
        fprintf(stderr, "c_api_test: %s\n", what);
        ++failures;
    }
}

int main(void) {
    static vlm_int16_t in[IN_FRAMES];
    static vlm_int16_t out[OUT_ROOM];
    vlm_uint32_t in_len = IN_FRAMES, out_len = OUT_ROOM;
    vlm_uint32_t num = 0, den = 0;
    int err = -1, i, peak = 0;
    VelmoResamplerState *st;

    /* A square-ish tone from integer arithmetic only: the test needs no libm. */
    for (i = 0; i < IN_FRAMES; ++i) in[i] = (vlm_int16_t)(((i / 50) % 2) ? 8000 : -8000);

    st = velmo_resampler_init(1, 44100, 48000, 4, &err);
    expect(st != NULL && err == RESAMPLER_ERR_SUCCESS, "creation failed");
    if (st == NULL) return 1;
    velmo_resampler_get_ratio(st, &num, &den);
    expect(num == 147 && den == 160, "ratio not reduced to 147/160");

    err = velmo_resampler_process_int(st, 0, in, &in_len, out, &out_len);
    expect(err == RESAMPLER_ERR_SUCCESS, "processing failed");
    expect(in_len == IN_FRAMES, "input not consumed");
    expect(out_len > 4700 && out_len <= 4801, "unexpected output count");
    for (i = 0; i < (int)out_len; ++i)
        if (out[i] > peak) peak = out[i];
    expect(peak > 7000 && peak < 11000, "tone level not preserved");

    expect(velmo_resampler_init(0, 44100, 48000, 4, &err) == NULL &&
               err == RESAMPLER_ERR_INVALID_ARG,
           "zero channels accepted");
    printf("c_api_test: %u in, %u out, peak %d: %s\n", (unsigned)in_len, (unsigned)out_len, peak,
           velmo_resampler_strerror(RESAMPLER_ERR_SUCCESS));
    velmo_resampler_destroy(st);
    return failures == 0 ? 0 : 1;
}
