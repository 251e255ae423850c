/* The signal of the tests' capture source (source_pcm.c): every word a
 * function of its frame's place in the stream and its channel only, so that
 * a test can compute what a capture must hold, and a period lost or read
 * twice anywhere on the way changes the words that follow.  Noise over the
 * whole band has no period that a period size could be a multiple of. */
#ifndef VELMO_TESTS_ALSA_SOURCE_SIGNAL_H
#define VELMO_TESTS_ALSA_SOURCE_SIGNAL_H

#include <stddef.h>
#include <stdint.h>

/* Frame `frame`, channel `channel`: within an eighth of full scale, so that
 * the filters' overshoot stays within 16 bits. */
static inline int16_t source_word(uint64_t frame, unsigned int channel) {
    uint64_t h = frame * 0x9e3779b97f4a7c15ull + (uint64_t)(channel + 1) * 0xbf58476d1ce4e5b9ull;
    h ^= h >> 31;
    h *= 0x94d049bb133111ebull;
    h ^= h >> 29;
    return (int16_t)((int)(h >> 51) - 4096);
}

/* Frames [first, first + frames) of `channels` channels, interleaved, every
 * `stride` words a frame. */
static inline void source_fill(int16_t *out, size_t stride, uint64_t first, size_t frames,
                               unsigned int channels) {
    for (size_t i = 0; i < frames; ++i)
        for (unsigned int c = 0; c < channels; ++c) out[i * stride + c] = source_word(first + i, c);
}

#endif
