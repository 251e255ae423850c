/* A program of a library user, built against an installed tree: converts a
 * block from 48000 to 44100 Hz and prints the version it was compiled with
 * and the SONAME that version implies. */
#include <stdio.h>
#include <string.h>

#include <velmo_resampler.h>
#include <velmodsp_version.h>

#if !defined(VELMODSP_VERSION_MAJOR) || VELMODSP_VERSION_MAJOR < 1
#error "VELMODSP_VERSION_MAJOR missing or not a number"
#endif

#define IN_FRAMES 480
#define OUT_ROOM 1000

int main(void) {
    static vlm_int16_t in[IN_FRAMES], out[OUT_ROOM];
    vlm_uint32_t in_len = IN_FRAMES, out_len = OUT_ROOM;
    char version[32];
    int err = -1, rc, i;
    VelmoResamplerState *st;

    for (i = 0; i < IN_FRAMES; ++i) in[i] = (vlm_int16_t)((i / 24) % 2 ? 12000 : -12000);
    st = velmo_resampler_init(1, 48000, 44100, 4, &err);
    if (st == NULL) {
        fprintf(stderr, "consumer: %s\n", velmo_resampler_strerror(err));
        return 1;
    }
    rc = velmo_resampler_process_int(st, 0, in, &in_len, out, &out_len);
    velmo_resampler_destroy(st);
    if (rc != RESAMPLER_ERR_SUCCESS || in_len != IN_FRAMES || out_len < 400 || out_len > 441) {
        fprintf(stderr, "consumer: rc %d, consumed %u, wrote %u\n", rc, (unsigned)in_len,
                (unsigned)out_len);
        return 1;
    }
    sprintf(version, "%d.%d.%d", VELMODSP_VERSION_MAJOR, VELMODSP_VERSION_MINOR,
            VELMODSP_VERSION_PATCH);
    if (strcmp(version, VELMODSP_VERSION_STRING) != 0) {
        fprintf(stderr, "consumer: version macros %s, string %s\n", version,
                VELMODSP_VERSION_STRING);
        return 1;
    }
    printf("version %s\nsoname libvelmodsp.so.%d\n", version, VELMODSP_VERSION_MAJOR);
    return 0;
}
