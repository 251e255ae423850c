/*
 * A capture PCM for the tests, `type velmo_source`: a device that always has
 * all but one period of its buffer ready, and whose frames are the words of
 * source_signal.h at their place in the stream.  A region that alsa-lib asks
 * for twice gets the same words twice, so the stream a reader sees is the
 * signal itself, every frame once, whatever the periods and the reads; what
 * a rate PCM above it loses or repeats shows in the words it passes on.
 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "source_signal.h"

struct source {
    snd_pcm_ioplug_t io;
    /* Always readable: the device never makes a reader wait. */
    int ready[2];
};

static int source_start(snd_pcm_ioplug_t *io) {
    (void)io;
    return 0;
}

static int source_stop(snd_pcm_ioplug_t *io) {
    (void)io;
    return 0;
}

/* The buffer position up to which frames are ready: one period short of a
 * full buffer ahead of the reader, so that reading never overruns. */
static snd_pcm_sframes_t source_pointer(snd_pcm_ioplug_t *io) {
    return (snd_pcm_sframes_t)((io->appl_ptr + io->buffer_size - io->period_size) %
                               io->buffer_size);
}

/* Fills `size` frames at `offset` of `areas`.  With mmap access the areas are
 * the ring buffer and `offset` a place in it at or after the reader's; with
 * read access they are the reader's own buffer, filled from the reader's
 * place on. */
static snd_pcm_sframes_t source_transfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas,
                                         snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    uint64_t first = io->appl_ptr;
    if (io->access == SND_PCM_ACCESS_MMAP_INTERLEAVED)
        first += (offset + io->buffer_size - io->appl_ptr % io->buffer_size) % io->buffer_size;
    int16_t *base = (int16_t *)((char *)areas[0].addr + areas[0].first / 8);
    source_fill(base + (size_t)offset * io->channels, io->channels, first, size, io->channels);
    return (snd_pcm_sframes_t)size;
}

static int source_close(snd_pcm_ioplug_t *io) {
    struct source *s = io->private_data;
    close(s->ready[0]);
    close(s->ready[1]);
    free(s);
    return 0;
}

static const snd_pcm_ioplug_callback_t source_callbacks = {
    .start = source_start,
    .stop = source_stop,
    .pointer = source_pointer,
    .transfer = source_transfer,
    .close = source_close,
};

static int source_constraints(snd_pcm_ioplug_t *io) {
    static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED,
                                          SND_PCM_ACCESS_MMAP_INTERLEAVED};
    static const unsigned int format[] = {SND_PCM_FORMAT_S16_LE};
    int err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 2, access);
    if (err >= 0) err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, format);
    if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 32);
    if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 1000, 768000);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 20);
    if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
    return err;
}

SND_PCM_PLUGIN_DEFINE_FUNC(velmo_source) {
    (void)root;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        const char *id;
        if (snd_config_get_id(snd_config_iterator_entry(i), &id) < 0) continue;
        if (strcmp(id, "comment") == 0 || strcmp(id, "type") == 0 || strcmp(id, "hint") == 0)
            continue;
        SNDERR("velmo_source: unknown field %s", id);
        return -EINVAL;
    }
    if (stream != SND_PCM_STREAM_CAPTURE) {
        SNDERR("velmo_source: capture only");
        return -EINVAL;
    }
    struct source *s = calloc(1, sizeof(*s));
    if (s == NULL) return -ENOMEM;
    if (pipe(s->ready) != 0 || write(s->ready[1], "", 1) != 1) {
        free(s);
        return -errno;
    }
    s->io.version = SND_PCM_IOPLUG_VERSION;
    s->io.name = "velmo test source";
    s->io.callback = &source_callbacks;
    s->io.private_data = s;
    s->io.poll_fd = s->ready[0];
    s->io.poll_events = POLLIN;
    int err = snd_pcm_ioplug_create(&s->io, name, stream, mode);
    if (err < 0) {
        close(s->ready[0]);
        close(s->ready[1]);
        free(s);
        return err;
    }
    err = source_constraints(&s->io);
    if (err < 0) {
        snd_pcm_ioplug_delete(&s->io);
        return err;
    }
    *pcmp = s->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(velmo_source)
