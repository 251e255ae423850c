/* A file converter: reads any file libsndfile reads and writes a 16-bit WAV
 * file at another rate, time-aligned and of the same duration.
 * Usage: convert IN OUT RATE
 * Build: cc convert.c $(pkg-config --cflags --libs velmodsp sndfile) -lm */
#include <math.h>
#include <sndfile.h>
#include <stdio.h>
#include <stdlib.h>

#include <velmo_resampler.h>

#define BLOCK 4096 /* input frames per call */
#define QUALITY 8  /* velmo-resample's default (docs/quality.md, "Default levels") */

int main(int argc, char **argv) {
    SF_INFO in_info = {0}, out_info = {0};
    SNDFILE *in = NULL, *out = NULL;
    VelmoResamplerState *st = NULL;
    int err = RESAMPLER_ERR_SUCCESS, rate = argc == 4 ? atoi(argv[3]) : 0;
    if (rate <= 0) return fprintf(stderr, "usage: convert IN OUT RATE\n"), 2;
    if ((in = sf_open(argv[1], SFM_READ, &in_info)) == NULL)
        return fprintf(stderr, "%s\n", sf_strerror(NULL)), 1;
    out_info.samplerate = rate;
    out_info.channels = in_info.channels;
    out_info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    st = velmo_resampler_init(in_info.channels, in_info.samplerate, rate, QUALITY, &err);
    if (st == NULL || (out = sf_open(argv[2], SFM_WRITE, &out_info)) == NULL)
        return fprintf(stderr, "%s\n", st ? sf_strerror(NULL) : velmo_resampler_strerror(err)), 1;

    /* Room for all the output of a block: BLOCK * rate / input rate, plus one. */
    const vlm_uint32_t room = (vlm_uint32_t)(BLOCK * (double)rate / in_info.samplerate) + 2;
    const sf_count_t total = llround((double)in_info.frames * rate / in_info.samplerate);
    short *buf = malloc(sizeof(short) * in_info.channels * BLOCK);
    short *res = malloc(sizeof(short) * in_info.channels * room);
    velmo_resampler_skip_zeros(st); /* drop the filter's leading delay */
    sf_count_t written = 0;
    while (buf && res && written < total) {
        const sf_count_t got = sf_readf_short(in, buf, BLOCK);
        /* Past the end, a null input feeds zeros: that drains the filter's tail. */
        vlm_uint32_t in_len = got > 0 ? (vlm_uint32_t)got : BLOCK, out_len = room;
        velmo_resampler_process_interleaved_int(st, got > 0 ? buf : NULL, &in_len, res, &out_len);
        const sf_count_t keep = out_len < total - written ? out_len : total - written;
        if (sf_writef_short(out, res, keep) != keep) break;
        written += keep;
    }
    velmo_resampler_destroy(st);
    free(buf), free(res), sf_close(in);
    return sf_close(out) != 0 || written != total;
}
