/* The native library's whole stream, for the package's exactness test:
 *   native_stream CHANNELS IN_RATE OUT_RATE QUALITY < int16 > int16
 * The delay is skipped, all input is fed, then zeros until the output has
 * round(frames * out / in) frames (the ratio reduced), as one stream at one
 * ratio comes out of every face of the library. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "velmo_resampler.h"

int main(int argc, char **argv) {
    if (argc != 5) return 2;
    const uint32_t ch = (uint32_t)atoi(argv[1]);
    int err = 0;
    VelmoResamplerState *st = velmo_resampler_init(ch, (uint32_t)atol(argv[2]),
                                                   (uint32_t)atol(argv[3]), atoi(argv[4]), &err);
    if (st == NULL) return 3;
    size_t cap = 1 << 16, n = 0, got;
    int16_t *in = malloc(cap * sizeof *in);
    while ((got = fread(in + n, sizeof *in, cap - n, stdin)) > 0) {
        n += got;
        if (n == cap) in = realloc(in, (cap *= 2) * sizeof *in);
    }
    const uint64_t frames = n / ch;
    uint32_t num = 1, den = 1;
    velmo_resampler_get_ratio(st, &num, &den);
    const uint64_t t = frames % num * den;
    const uint64_t want = frames / num * den + t / num + (2 * (t % num) >= num);
    velmo_resampler_skip_zeros(st);
    int16_t out[4096 * 8];
    const uint32_t room = (uint32_t)(sizeof out / sizeof *out / ch);
    uint64_t fed = 0, written = 0;
    while (written < want) {
        uint32_t in_len = (uint32_t)(frames - fed > 4096 ? 4096 : frames - fed);
        const int tail = in_len == 0;
        if (tail) in_len = 4096;
        uint32_t out_len = want - written < room ? (uint32_t)(want - written) : room;
        if (velmo_resampler_process_interleaved_int(st, tail ? NULL : in + fed * ch, &in_len, out,
                                                    &out_len) != 0)
            return 4;
        if (!tail) fed += in_len;
        fwrite(out, sizeof *out, (size_t)out_len * ch, stdout);
        written += out_len;
    }
    velmo_resampler_destroy(st);
    free(in);
    return 0;
}
