// A longer filter gets zeros (and any leftover samples) on its old side; a
// shorter one drops its oldest samples and turns the newest of the old
// history into leftover samples, which the pump filters before new input.
// Every filt_len is a multiple of 8, so all halvings here are exact, and a
// channel's history plus twice its leftover never exceeds the largest filter
// its region was sized for.
#include "history.h"

#include <string.h>

#include "kernels/loop.h"

namespace velmo {

namespace {

void move_words(vlm_word16_t *to, const vlm_word16_t *from, vlm_uint32_t count) {
    memmove(to, from, count * sizeof(vlm_word16_t));
}

void zero_words(vlm_word16_t *to, vlm_uint32_t count) {
    memset(to, 0, count * sizeof(vlm_word16_t));
}

void grow_channel(VelmoResamplerState *st, vlm_uint32_t i, vlm_uint32_t old_length,
                  vlm_uint32_t old_alloc_size) {
    const vlm_uint32_t L = st->filt_len;
    const vlm_uint32_t M = st->magic_samples[i];
    vlm_word16_t *region = st->mem + static_cast<size_t>(i) * st->mem_alloc_size;
    const vlm_word16_t *old_region = st->mem + static_cast<size_t>(i) * old_alloc_size;
    const vlm_uint32_t olen = old_length + 2 * M;

    // M zeros, then the old history and the leftover, from the region's new start.
    move_words(region + M, old_region, old_length + M - 1);
    zero_words(region, M);
    st->magic_samples[i] = 0;

    if (olen < L) {
        const vlm_uint32_t pad = L - olen;
        move_words(region + pad, region, olen - 1);
        zero_words(region, pad);
        st->last_sample[i] = advance_saturating(st->last_sample[i], pad / 2);
    } else {
        const vlm_uint32_t d = (olen - L) / 2;
        move_words(region, region + d, L - 1 + d);
        st->magic_samples[i] = d;
    }
}

void shrink_channel(VelmoResamplerState *st, vlm_uint32_t i, vlm_uint32_t old_length) {
    const vlm_uint32_t L = st->filt_len;
    const vlm_uint32_t old_magic = st->magic_samples[i];
    const vlm_uint32_t d = (old_length - L) / 2;
    vlm_word16_t *region = st->mem + static_cast<size_t>(i) * st->mem_alloc_size;
    move_words(region, region + d, L - 1 + d + old_magic);
    st->magic_samples[i] = d + old_magic;
}

} // namespace

void realign_history(VelmoResamplerState *st, vlm_uint32_t old_length,
                     vlm_uint32_t old_alloc_size) {
    if (st->filt_len > old_length) {
        // From the last channel down: when mem has just grown, each region
        // moves up before the one below it is handled.
        for (vlm_uint32_t i = st->nb_channels; i-- > 0;)
            grow_channel(st, i, old_length, old_alloc_size);
    } else if (st->filt_len < old_length) {
        for (vlm_uint32_t i = 0; i < st->nb_channels; ++i) shrink_channel(st, i, old_length);
    }
}

} // namespace velmo
