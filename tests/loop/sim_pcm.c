/*
 * Simulated sound devices for the loop tests, `type velmo_sim`: a capture
 * device that produces a known signal and a playback device that consumes
 * and digests what it is given, each on a clock of its own that drifts
 * against the nominal rate by a schedule of ppm.  The position moves as the
 * clock goes, by a granularity of frames; the interrupt that wakes the
 * program comes at the end of each period, with a random delay (period
 * jitter).
 *
 * Time is virtual, shared by every device of the process.  It stands still
 * while the program works and moves only when the program waits: when it
 * asks a device that is not ready whether it is (the poll_revents callback
 * that snd_pcm_wait() and poll loops run), time jumps to the next interrupt
 * of any device.  So a run gives the same periods, the same fills and the same
 * words however fast or loaded the machine is, and ten simulated minutes
 * take as long as the program's own work.
 *
 * Fields of the configuration (all optional but `rate`):
 *   rate     the device's one rate, Hz
 *   drift    "T:PPM T:PPM ...": the clock's error in ppm at T seconds,
 *            linear in between, constant outside; two points at one time
 *            make a step (default "0:0")
 *   jitter   each period's interrupt comes up to this share of a period
 *            late (0..0.9)
 *   granularity  the frames by which the position moves: 1 for a DMA
 *            position, 48 for a USB device's millisecond, 0 for a period
 *            (default 1)
 *   seed     of the jitter's random sequence
 *   signal   capture: "tone" (sim_pcm.h) or "noise" (tests/alsa/source_signal.h)
 *   file     playback: also appends the played frames to this raw file
 * and for the whole process, from whichever device sets them:
 *   stall    "T:MS": at T seconds the program stalls for MS milliseconds,
 *            as when it is not scheduled: both devices run on alone
 *   stop     "T:TERM" or "T:INT": the signal sent to the process at T
 *   horizon  seconds after which the devices fail (default, or 0: 7200), so
 *            that a program that never stops cannot run for ever
 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <errno.h>
#include <math.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "../alsa/source_signal.h"
#include "sim_pcm.h"

enum { MAX_POINTS = 32, MAX_DEVICES = 8 };

struct sim_dev {
    snd_pcm_ioplug_t io;
    int pipe_fds[2];
    /* Configuration. */
    unsigned int rate;
    unsigned int points;
    double point_s[MAX_POINTS], point_ppm[MAX_POINTS];
    double jitter;
    uint64_t rng;
    int noise;
    int16_t *tone; /* a second of the tone per channel, interleaved */
    FILE *file;
    /* Playback: the frames queued, a buffer's worth. */
    int16_t *ring;
    /* State since the last prepare, in frames: hw the device's place, appl the
     * program's. */
    uint64_t hw, appl;
    snd_pcm_uframes_t avail_min;
    int running, xrun;
    unsigned int granularity; /* the frames the position moves by */
    /* The clock: its period in progress, and the frames before it. */
    double period_start_ns, period_end_ns;
    uint64_t period_frames;
    /* The next interrupt, and the end of the period it is for. */
    double interrupt_done_ns;
    int64_t interrupt_ns;
};

/* Everything the devices of the process share: the clock and its events. */
static struct {
    int64_t now_ns;
    struct sim_dev *devices[MAX_DEVICES];
    unsigned int count;
    int64_t stall_at_ns, stall_ns;
    int64_t stop_at_ns;
    int stop_signal; /* 0 once sent, or none */
    int stopping;
    int64_t horizon_ns;
    struct velmo_sim_stats stats;
} world;

/* A new run starts when its first device opens. */
static void new_world(void) {
    memset(&world, 0, sizeof(world));
    world.stall_at_ns = -1;
    world.stop_at_ns = -1;
    world.horizon_ns = 7200000000000ll;
    world.stats.digest = SIM_DIGEST_START;
}

void velmo_sim_get_stats(struct velmo_sim_stats *stats) {
    *stats = world.stats;
    stats->seconds = (double)world.now_ns * 1e-9;
}

static uint64_t next_random(uint64_t *state) {
    uint64_t z = (*state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

/* The clock's error at `ns`, from the schedule. */
static double drift_ppm(const struct sim_dev *d, double ns) {
    const double s = ns * 1e-9;
    if (d->points == 0) return 0.0;
    if (s < d->point_s[0]) return d->point_ppm[0];
    for (unsigned int i = 1; i < d->points; ++i) {
        if (s >= d->point_s[i]) continue;
        const double span = d->point_s[i] - d->point_s[i - 1];
        const double w = (s - d->point_s[i - 1]) / span;
        return d->point_ppm[i - 1] + w * (d->point_ppm[i] - d->point_ppm[i - 1]);
    }
    return d->point_ppm[d->points - 1];
}

static double period_ns(const struct sim_dev *d, double at_ns) {
    const double rate = d->rate * (1.0 + drift_ppm(d, at_ns) * 1e-6);
    return (double)d->io.period_size * 1e9 / rate;
}

/* The frames the device's clock has made by `ns`: whole periods of the
 * schedule's length, each one at an even pace. */
static uint64_t clock_frames(struct sim_dev *d, int64_t ns) {
    const double t = (double)ns;
    while (t >= d->period_end_ns) {
        d->period_frames += d->io.period_size;
        d->period_start_ns = d->period_end_ns;
        d->period_end_ns += period_ns(d, d->period_start_ns);
    }
    const double part = (t - d->period_start_ns) / (d->period_end_ns - d->period_start_ns);
    uint64_t f = (uint64_t)(part * (double)d->io.period_size);
    if (f >= d->io.period_size) f = d->io.period_size - 1;
    return d->period_frames + f;
}

/* The interrupt of the next period: its end on the clock, and late by up
 * to `jitter` of a period. */
static void schedule_interrupt(struct sim_dev *d) {
    const double length = period_ns(d, d->interrupt_done_ns);
    d->interrupt_done_ns += length;
    const double late = d->jitter * (double)(next_random(&d->rng) >> 11) * 0x1p-53;
    d->interrupt_ns = (int64_t)(d->interrupt_done_ns + late * length);
}

static snd_pcm_uframes_t queued(const struct sim_dev *d) {
    return (snd_pcm_uframes_t)(d->io.stream == SND_PCM_STREAM_PLAYBACK ? d->appl - d->hw
                                                                       : d->hw - d->appl);
}

static void play(struct sim_dev *d, uint64_t to) {
    const snd_pcm_uframes_t buffer = d->io.buffer_size;
    const unsigned int channels = d->io.channels;
    while (d->hw < to) {
        const snd_pcm_uframes_t at = d->hw % buffer;
        uint64_t n = to - d->hw;
        if (n > buffer - at) n = buffer - at;
        const int16_t *words = d->ring + at * channels;
        world.stats.digest = sim_digest(world.stats.digest, words, n * channels);
        if (d->file) fwrite(words, sizeof(int16_t) * channels, n, d->file);
        world.stats.played += n;
        d->hw += n;
    }
}

/* The device stops, as a sound card's driver stops it, in a state that
 * every later call reports. */
static void xrun(struct sim_dev *d) {
    d->xrun = 1;
    snd_pcm_ioplug_set_state(&d->io, SND_PCM_STATE_XRUN);
}

/* The device's position at `ns`, as far as its granularity shows it: the
 * playback device plays up to there, the capture device records; either
 * fails when the program has not kept up. */
static void move_to(struct sim_dev *d, int64_t ns) {
    uint64_t at = clock_frames(d, ns);
    at -= at % d->granularity;
    if (at <= d->hw) return;
    if (d->io.stream == SND_PCM_STREAM_PLAYBACK) {
        play(d, at < d->appl ? at : d->appl);
        if (at > d->appl) {
            xrun(d);
            ++world.stats.underruns;
        }
    } else if (at - d->appl > d->io.buffer_size) {
        xrun(d);
        ++world.stats.overruns;
    } else {
        d->hw = at;
    }
}

/* Sets the clock to `ns` and every running device to its place then. */
static void run_until(int64_t ns) {
    world.now_ns = ns;
    for (unsigned int i = 0; i < world.count; ++i) {
        struct sim_dev *d = world.devices[i];
        if (!d->running || d->xrun) continue;
        move_to(d, ns);
        while (d->interrupt_ns <= ns) schedule_interrupt(d);
    }
}

/* The program waits: time moves to the next interrupt of any device (or by
 * a millisecond when none runs). */
static void wait_for_next_period(void) {
    int64_t next = world.now_ns + 1000000;
    for (unsigned int i = 0; i < world.count; ++i) {
        const struct sim_dev *d = world.devices[i];
        if (d->running && !d->xrun && d->interrupt_ns < next) next = d->interrupt_ns;
    }
    if (world.stopping) {
        /* After the stop signal, time runs at about real speed, so that the
         * thread that takes the signal gets to stop the program before the
         * horizon, however busy the machine. */
        const struct timespec pause = {0, 1000000};
        nanosleep(&pause, NULL);
    }
    run_until(next > world.now_ns ? next : world.now_ns);
}

/* The events of the whole process that are due. */
static void world_events(void) {
    if (world.stall_at_ns >= 0 && world.now_ns >= world.stall_at_ns) {
        world.stall_at_ns = -1;
        run_until(world.now_ns + world.stall_ns);
    }
    if (world.stop_signal != 0 && world.now_ns >= world.stop_at_ns) {
        const int sig = world.stop_signal;
        world.stop_signal = 0;
        world.stopping = 1;
        kill(getpid(), sig);
    }
}

static int past_horizon(void) {
    return world.now_ns >= world.horizon_ns;
}

static int ready(const struct sim_dev *d) {
    if (d->io.stream == SND_PCM_STREAM_CAPTURE) return queued(d) >= d->avail_min;
    return d->io.buffer_size - queued(d) >= d->avail_min;
}

static int sim_poll_revents(snd_pcm_ioplug_t *io, struct pollfd *pfd, unsigned int nfds,
                            unsigned short *revents) {
    struct sim_dev *d = io->private_data;
    (void)pfd;
    (void)nfds;
    world_events();
    if (!d->xrun && !ready(d) && !past_horizon()) wait_for_next_period();
    if (d->xrun || past_horizon())
        *revents = POLLERR;
    else if (ready(d))
        *revents = io->stream == SND_PCM_STREAM_CAPTURE ? POLLIN : POLLOUT;
    else
        *revents = 0;
    return 0;
}

static snd_pcm_sframes_t sim_pointer(snd_pcm_ioplug_t *io) {
    struct sim_dev *d = io->private_data;
    if (past_horizon()) return -ENODEV;
    if (d->xrun) return -EPIPE;
    return (snd_pcm_sframes_t)(d->hw % io->buffer_size);
}

static int sim_delay(snd_pcm_ioplug_t *io, snd_pcm_sframes_t *delay) {
    struct sim_dev *d = io->private_data;
    if (d->xrun) return -EPIPE;
    *delay = (snd_pcm_sframes_t)queued(d);
    return 0;
}

static void capture_frames(struct sim_dev *d, int16_t *out, uint64_t first, size_t frames) {
    const unsigned int channels = d->io.channels;
    if (d->noise) {
        source_fill(out, channels, first, frames, channels);
        return;
    }
    for (size_t i = 0; i < frames; ++i)
        memcpy(out + i * channels, d->tone + ((first + i) % d->rate) * channels,
               sizeof(int16_t) * channels);
}

/* Read and write access: `areas` are the program's buffer, from `offset`. */
static snd_pcm_sframes_t sim_transfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas,
                                      snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    struct sim_dev *d = io->private_data;
    const unsigned int channels = io->channels;
    int16_t *base = (int16_t *)((char *)areas[0].addr + areas[0].first / 8) + offset * channels;
    if (io->stream == SND_PCM_STREAM_CAPTURE) {
        if (size > queued(d)) size = queued(d);
        capture_frames(d, base, world.stats.captured, size);
        world.stats.captured += size;
    } else {
        if (size > io->buffer_size - queued(d)) size = io->buffer_size - queued(d);
        for (snd_pcm_uframes_t done = 0; done < size;) {
            const snd_pcm_uframes_t at = (d->appl + done) % io->buffer_size;
            snd_pcm_uframes_t n = io->buffer_size - at;
            if (n > size - done) n = size - done;
            memcpy(d->ring + at * channels, base + done * channels, n * channels * sizeof(int16_t));
            done += n;
        }
    }
    d->appl += size;
    return (snd_pcm_sframes_t)size;
}

static int sim_start(snd_pcm_ioplug_t *io) {
    struct sim_dev *d = io->private_data;
    d->running = 1;
    d->period_frames = 0;
    d->period_start_ns = d->interrupt_done_ns = (double)world.now_ns;
    d->period_end_ns = d->period_start_ns + period_ns(d, d->period_start_ns);
    if (d->granularity == 0 || d->granularity > io->period_size) d->granularity = io->period_size;
    schedule_interrupt(d);
    return 0;
}

static int sim_stop(snd_pcm_ioplug_t *io) {
    struct sim_dev *d = io->private_data;
    d->running = 0;
    return 0;
}

static int sim_prepare(snd_pcm_ioplug_t *io) {
    struct sim_dev *d = io->private_data;
    if (past_horizon()) return -ENODEV;
    d->hw = d->appl = 0;
    d->running = d->xrun = 0;
    return 0;
}

static int sim_hw_params(snd_pcm_ioplug_t *io, snd_pcm_hw_params_t *params) {
    struct sim_dev *d = io->private_data;
    (void)params;
    if (io->stream == SND_PCM_STREAM_CAPTURE) {
        int16_t *tone = realloc(d->tone, sizeof(int16_t) * d->rate * io->channels);
        if (tone == NULL) return -ENOMEM;
        d->tone = tone;
        for (unsigned int k = 0; k < d->rate; ++k)
            for (unsigned int c = 0; c < io->channels; ++c)
                tone[k * io->channels + c] = sim_tone_word(k, c, d->rate);
        return 0;
    }
    int16_t *ring = realloc(d->ring, sizeof(int16_t) * io->buffer_size * io->channels);
    if (ring == NULL) return -ENOMEM;
    d->ring = ring;
    return 0;
}

static int sim_sw_params(snd_pcm_ioplug_t *io, snd_pcm_sw_params_t *params) {
    struct sim_dev *d = io->private_data;
    return snd_pcm_sw_params_get_avail_min(params, &d->avail_min);
}

static void forget(struct sim_dev *d) {
    for (unsigned int i = 0; i < world.count; ++i)
        if (world.devices[i] == d) world.devices[i] = world.devices[--world.count];
}

static void free_device(struct sim_dev *d) {
    forget(d);
    if (d->file) fclose(d->file);
    if (d->pipe_fds[0] >= 0) close(d->pipe_fds[0]);
    if (d->pipe_fds[1] >= 0) close(d->pipe_fds[1]);
    free(d->tone);
    free(d->ring);
    free(d);
}

static int sim_close(snd_pcm_ioplug_t *io) {
    free_device(io->private_data);
    return 0;
}

static const snd_pcm_ioplug_callback_t sim_callbacks = {
    .start = sim_start,
    .stop = sim_stop,
    .pointer = sim_pointer,
    .transfer = sim_transfer,
    .close = sim_close,
    .hw_params = sim_hw_params,
    .sw_params = sim_sw_params,
    .prepare = sim_prepare,
    .poll_revents = sim_poll_revents,
    .delay = sim_delay,
};

static int sim_constraints(struct sim_dev *d) {
    static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned int format[] = {SND_PCM_FORMAT_S16};
    snd_pcm_ioplug_t *io = &d->io;
    int err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, access);
    if (err >= 0) err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, format);
    if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 32);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, d->rate, d->rate);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 20);
    if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
    return err;
}

/* "T:PPM T:PPM ..." into the schedule; times must not go back. */
static int parse_drift(struct sim_dev *d, const char *text) {
    d->points = 0;
    const char *p = text;
    for (;;) {
        while (*p == ' ') ++p;
        if (*p == '\0') return d->points > 0 ? 0 : -EINVAL;
        char *end;
        const double s = strtod(p, &end);
        if (end == p || *end != ':' || d->points == MAX_POINTS) return -EINVAL;
        p = end + 1;
        const double ppm = strtod(p, &end);
        if (end == p || (*end != ' ' && *end != '\0')) return -EINVAL;
        if (d->points > 0 && s < d->point_s[d->points - 1]) return -EINVAL;
        d->point_s[d->points] = s;
        d->point_ppm[d->points++] = ppm;
        p = end;
    }
}

/* "T:WORD" into seconds and the word after the colon. */
static int parse_timed(const char *text, double *seconds, const char **word) {
    char *end;
    *seconds = strtod(text, &end);
    if (end == text || *end != ':' || *seconds < 0) return -EINVAL;
    *word = end + 1;
    return 0;
}

static int configure(struct sim_dev *d, snd_config_t *conf, snd_pcm_stream_t stream) {
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t *n = snd_config_iterator_entry(i);
        const char *id, *text = NULL;
        if (snd_config_get_id(n, &id) < 0) continue;
        if (strcmp(id, "comment") == 0 || strcmp(id, "type") == 0 || strcmp(id, "hint") == 0)
            continue;
        long value = 0;
        double real = 0.0, at = 0.0;
        int err = 0;
        if (strcmp(id, "rate") == 0) {
            err = snd_config_get_integer(n, &value);
            if (err >= 0 && (value < 1000 || value > 768000)) err = -EINVAL;
            d->rate = (unsigned int)value;
        } else if (strcmp(id, "drift") == 0) {
            err = snd_config_get_string(n, &text);
            if (err >= 0) err = parse_drift(d, text);
        } else if (strcmp(id, "jitter") == 0) {
            err = snd_config_get_ireal(n, &real);
            if (err >= 0 && (real < 0.0 || real > 0.9)) err = -EINVAL;
            d->jitter = real;
        } else if (strcmp(id, "granularity") == 0) {
            err = snd_config_get_integer(n, &value);
            if (err >= 0 && (value < 0 || value > 65536)) err = -EINVAL;
            d->granularity = (unsigned int)value;
        } else if (strcmp(id, "seed") == 0) {
            err = snd_config_get_integer(n, &value);
            d->rng = (uint64_t)value;
        } else if (strcmp(id, "signal") == 0 && stream == SND_PCM_STREAM_CAPTURE) {
            err = snd_config_get_string(n, &text);
            if (err >= 0 && strcmp(text, "tone") != 0 && strcmp(text, "noise") != 0) err = -EINVAL;
            d->noise = err >= 0 && strcmp(text, "noise") == 0;
        } else if (strcmp(id, "file") == 0 && stream == SND_PCM_STREAM_PLAYBACK) {
            err = snd_config_get_string(n, &text);
            if (err >= 0 && text[0] != '\0' && (d->file = fopen(text, "wb")) == NULL) err = -errno;
        } else if (strcmp(id, "stall") == 0) {
            err = snd_config_get_string(n, &text);
            if (err >= 0 && text[0] != '\0') {
                const char *ms = "0";
                err = parse_timed(text, &at, &ms);
                world.stall_at_ns = (int64_t)(at * 1e9);
                world.stall_ns = (int64_t)(atof(ms) * 1e6);
            }
        } else if (strcmp(id, "stop") == 0) {
            err = snd_config_get_string(n, &text);
            if (err >= 0 && text[0] != '\0') {
                const char *sig = "TERM";
                err = parse_timed(text, &at, &sig);
                world.stop_at_ns = (int64_t)(at * 1e9);
                world.stop_signal = strcmp(sig, "INT") == 0 ? SIGINT : SIGTERM;
            }
        } else if (strcmp(id, "horizon") == 0) {
            err = snd_config_get_ireal(n, &real);
            if (err >= 0 && real > 0) world.horizon_ns = (int64_t)(real * 1e9);
        } else {
            SNDERR("velmo_sim: unknown field %s", id);
            return -EINVAL;
        }
        if (err < 0) {
            SNDERR("velmo_sim: invalid %s", id);
            return -EINVAL;
        }
    }
    if (d->rate == 0) {
        SNDERR("velmo_sim: no rate");
        return -EINVAL;
    }
    return 0;
}

SND_PCM_PLUGIN_DEFINE_FUNC(velmo_sim) {
    (void)root;
    if (world.count == MAX_DEVICES) return -EBUSY;
    if (world.count == 0) new_world();
    struct sim_dev *d = calloc(1, sizeof(*d));
    if (d == NULL) return -ENOMEM;
    d->pipe_fds[0] = d->pipe_fds[1] = -1;
    d->granularity = 1;
    int err = configure(d, conf, stream);
    /* A pipe with a byte in it is always readable, and writable: poll never
     * blocks, and poll_revents says whether the device is ready. */
    if (err >= 0 && (pipe(d->pipe_fds) != 0 || write(d->pipe_fds[1], "", 1) != 1)) err = -errno;
    if (err < 0) {
        free_device(d);
        return err;
    }
    world.devices[world.count++] = d;
    d->io.version = SND_PCM_IOPLUG_VERSION;
    d->io.name = "velmo simulated device";
    d->io.callback = &sim_callbacks;
    d->io.private_data = d;
    d->io.poll_fd = d->pipe_fds[stream == SND_PCM_STREAM_CAPTURE ? 0 : 1];
    d->io.poll_events = stream == SND_PCM_STREAM_CAPTURE ? POLLIN : POLLOUT;
    err = snd_pcm_ioplug_create(&d->io, name, stream, mode);
    if (err < 0) {
        free_device(d);
        return err;
    }
    err = sim_constraints(d);
    if (err < 0) {
        snd_pcm_ioplug_delete(&d->io);
        return err;
    }
    *pcmp = d->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(velmo_sim)
