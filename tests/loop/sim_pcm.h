/* The simulated sound devices of the loop tests (sim_pcm.c): what a test
 * program reads back from them, and the signals and digest that both sides
 * compute the same way. */
#ifndef VELMO_TESTS_LOOP_SIM_PCM_H
#define VELMO_TESTS_LOOP_SIM_PCM_H

#include <math.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the devices saw, for the process they run in. */
struct velmo_sim_stats {
    double seconds;         /* virtual time since the first device opened */
    uint64_t played;        /* frames the playback device played */
    uint64_t digest;        /* sim_digest() of those frames' words, in order */
    uint64_t captured;      /* frames the capture device handed to the reader */
    unsigned int underruns; /* periods the playback device found short */
    unsigned int overruns;  /* periods the capture device had no room for */
};

/* The plugin's own copy, found with dlsym() in the process alsa-lib loaded it
 * into: "velmo_sim_get_stats". */
typedef void velmo_sim_get_stats_fn(struct velmo_sim_stats *stats);

/* The capture device's test tone: 997 Hz at -6 dBFS (amplitude 16384), each
 * channel a seventh of the rate's frames later than the one before, so that
 * a channel moved to another place shows.  997 Hz has no common factor with
 * the usual rates: the tone's words repeat only after a second. */
enum { SIM_TONE_HZ = 997, SIM_TONE_AMPLITUDE = 16384 };

static inline int16_t sim_tone_word(uint64_t frame, unsigned int channel, unsigned int rate) {
    const uint64_t k = (frame + (uint64_t)channel * (rate / 7)) % rate;
    const double phase = 6.283185307179586 * SIM_TONE_HZ * (double)k / rate;
    return (int16_t)lrint(SIM_TONE_AMPLITUDE * sin(phase));
}

/* FNV-1a over 16-bit words, continued from `h` (start with SIM_DIGEST_START). */
#define SIM_DIGEST_START 0xcbf29ce484222325ull
static inline uint64_t sim_digest(uint64_t h, const int16_t *words, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        h ^= (uint16_t)words[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

#ifdef __cplusplus
}
#endif

#endif
