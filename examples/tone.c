/* Resamples one second of a generated 1 kHz tone from 44100 to 48000 Hz in
 * blocks, the way a streaming host would: the filter's leading delay is
 * skipped and its tail drained, so one second comes out.  Prints what it did.
 * It shows these steps in C, on the library's own calls; a C++ program gets
 * them from velmo::Stream (examples/stream.cpp), which also follows rate
 * changes to the exact end.
 * Usage: tone_example [QUALITY]   (0..10, default 8) */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <velmo_resampler.h>

#define IN_RATE 44100
#define OUT_RATE 48000
#define BLOCK 1024
#define QUALITY 8 /* velmo-resample's default (docs/quality.md, "Default levels") */

int main(int argc, char **argv) {
    const int quality = argc > 1 ? atoi(argv[1]) : QUALITY;
    const double pi = 3.14159265358979323846;
    vlm_int16_t in[BLOCK], out[2 * BLOCK];
    long frames_in = 0, frames_out = 0, crossings = 0;
    int err = 0, peak = 0, previous = 0, block, i;
    VelmoResamplerState *st = velmo_resampler_init(1, IN_RATE, OUT_RATE, quality, &err);
    if (st == NULL) {
        fprintf(stderr, "tone_example: %s\n", velmo_resampler_strerror(err));
        return 1;
    }
    /* Drop the filter's leading delay so the output starts with the tone. */
    velmo_resampler_skip_zeros(st);

    /* One second in is one second out: after the input, null input feeds
     * zeros until the filter's tail has come out too. */
    for (block = 0; frames_out < OUT_RATE; ++block) {
        const long remaining = IN_RATE - frames_in, wanted = OUT_RATE - frames_out;
        vlm_uint32_t in_len = remaining > 0 && remaining < BLOCK ? remaining : BLOCK;
        vlm_uint32_t out_len = wanted < 2 * BLOCK ? wanted : 2 * BLOCK;
        for (i = 0; remaining > 0 && i < (int)in_len; ++i) {
            const long n = (long)block * BLOCK + i;
            in[i] = (vlm_int16_t)lround(16000.0 * sin(2 * pi * 1000.0 * n / IN_RATE));
        }
        velmo_resampler_process_int(st, 0, remaining > 0 ? in : NULL, &in_len, out, &out_len);
        if (remaining > 0) frames_in += in_len;
        for (i = 0; i < (int)out_len; ++i) {
            if (abs(out[i]) > peak) peak = abs(out[i]);
            if (previous < 0 && out[i] >= 0) ++crossings;
            previous = out[i];
        }
        frames_out += out_len;
    }

    printf("resampled %ld frames at %d Hz into %ld frames at %d Hz (quality %d)\n", frames_in,
           IN_RATE, frames_out, OUT_RATE, quality);
    printf("filter delay: %d input / %d output samples (skipped, tail drained)\n",
           velmo_resampler_get_input_latency(st), velmo_resampler_get_output_latency(st));
    printf("tone: about %.0f Hz, peak %d (input peak 16000)\n",
           crossings * (double)OUT_RATE / (double)frames_out, peak);
    velmo_resampler_destroy(st);
    return 0;
}
