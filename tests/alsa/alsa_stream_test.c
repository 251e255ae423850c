/*
 * The converter inside alsa-lib: a rate PCM over a file on the null device,
 * or in capture over the tests' own source (tests/alsa/asoundrc.in, found
 * through HOME), with the module found through ALSA_PLUGIN_DIR.  In playback
 * a 1 kHz tone goes through and a sine fitted over the steady part must
 * leave only the level's noise: a click, gap or repeat at a period boundary
 * stands out of that by orders of magnitude.  A capture must be the
 * library's own output for the source's signal, word for word.
 *
 * Usage: alsa_stream_test WORK_DIR GROUP
 *   GROUP: playback, capture, restart, errors
 *        | fit FILE RATE CHANNELS IN_FRAMES IN_RATE LIMIT SKIP (checks a file
 *          another program wrote, from frame SKIP on)
 *        | tone FILE RATE CHANNELS FRAMES
 *        | capture FILE CHANNELS PERIOD SLAVE_PERIOD QUALITY (checks a capture
 *          another program made from the source)
 */
#include <alsa/asoundlib.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "check.h"
#include "one_call.h"
#include "source_signal.h"
#include "tone_fit.h"

static const char *work_dir;

enum { CLIENT_RATE = 44100, SLAVE_RATE = 48000 };

/* Largest residual of the fit, in LSB, for a tone of amplitude 16000: the
 * level's aliases and 16-bit rounding leave about 18 LSB at q0 and 2 to 4
 * from q4 on; a click, gap or repeat at a period boundary leaves thousands. */
static double residual_limit(const char *converter) {
    return strcmp(converter, "velmo_q0") == 0 ? 60.0 : 12.0;
}

static char *work_path(const char *name) {
    static char paths[4][512];
    static int next;
    char *p = paths[next++ % 4];
    snprintf(p, sizeof(paths[0]), "%s/%s", work_dir, name);
    return p;
}

static int16_t *read_file(const char *path, unsigned int channels, size_t *frames) {
    FILE *f = fopen(path, "rb");
    *frames = 0;
    if (f == NULL) return NULL;
    fseek(f, 0, SEEK_END);
    const long bytes = ftell(f);
    fseek(f, 0, SEEK_SET);
    int16_t *x = malloc(bytes > 0 ? (size_t)bytes : 1);
    *frames = fread(x, 1, (size_t)bytes, f) / (channels * sizeof(int16_t));
    fclose(f);
    return x;
}

static int write_file(const char *path, const int16_t *x, size_t samples) {
    FILE *f = fopen(path, "wb");
    if (f == NULL) return -1;
    const size_t n = fwrite(x, sizeof(int16_t), samples, f);
    return fclose(f) == 0 && n == samples ? 0 : -1;
}

/* Sets up `pcm` for interleaved S16 at `rate` with periods near `period`
 * frames (0: alsa-lib's choice) and a buffer of `buffer` frames (0: four
 * periods). */
static int set_params(snd_pcm_t *pcm, unsigned int channels, unsigned int rate,
                      snd_pcm_uframes_t period, snd_pcm_uframes_t buffer) {
    snd_pcm_hw_params_t *hw;
    snd_pcm_hw_params_alloca(&hw);
    int err = snd_pcm_hw_params_any(pcm, hw);
    if (err >= 0) err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (err >= 0) err = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16);
    if (err >= 0) err = snd_pcm_hw_params_set_channels(pcm, hw, channels);
    if (err >= 0) err = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0);
    if (err >= 0 && period != 0) {
        err = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, NULL);
        if (err >= 0 && buffer == 0) err = snd_pcm_hw_params_set_periods(pcm, hw, 4, 0);
        if (err >= 0 && buffer != 0) err = snd_pcm_hw_params_set_buffer_size(pcm, hw, buffer);
    }
    if (err >= 0) err = snd_pcm_hw_params(pcm, hw);
    return err;
}

/* Writes the tone's frames [first, first + frames) in blocks of `block`. */
static int write_tone(snd_pcm_t *pcm, unsigned int channels, size_t first, size_t frames,
                      size_t block) {
    int16_t *buf = malloc(block * channels * sizeof(int16_t));
    int err = 0;
    for (size_t done = 0; done < frames && err >= 0;) {
        size_t n = frames - done < block ? frames - done : block;
        tone_fill(buf, n, channels, CLIENT_RATE, first + done);
        snd_pcm_sframes_t w = snd_pcm_writei(pcm, buf, n);
        if (w < 0)
            err = (int)w;
        else
            done += (size_t)w;
    }
    free(buf);
    return err;
}

/* The tone in `x` (at `rate`) from frame `first` to `last`: every channel its
 * own amplitude and a residual within `limit`.  Returns the frequency. */
static double check_tone(const char *label, const int16_t *x, unsigned int channels, size_t first,
                         size_t last, unsigned int rate, double limit) {
    CHECK(last > first + 1000, "%s: only %zu frames to fit", label, last - first);
    if (last <= first + 1000) return 0.0;
    double hz = 0.0;
    for (unsigned int c = 0; c < channels; ++c) {
        struct tone_fit fit = tone_fit_channel(x, channels, c, first, last, rate, TONE_HZ);
        if (getenv("VELMO_ALSA_TEST_VERBOSE"))
            fprintf(stderr, "%s: channel %u: %.4f Hz, amplitude %.1f, residual %.2f at %zu\n",
                    label, c, fit.hz, fit.amplitude, fit.max_residual, fit.worst_frame);
        CHECK(fabs(fit.amplitude - tone_amplitude(c)) < 0.01 * tone_amplitude(c),
              "%s: channel %u amplitude %.1f, wanted %.1f", label, c, fit.amplitude,
              tone_amplitude(c));
        CHECK(fit.max_residual <= limit, "%s: channel %u residual %.1f at frame %zu (limit %.0f)",
              label, c, fit.max_residual, fit.worst_frame, limit);
        if (c == 0) hz = fit.hz;
    }
    return hz;
}

/* The rate layer converts whole periods, so the stream runs at the ratio of
 * the two period sizes, which may differ from the rates' by up to a frame a
 * period.  The slave period the tone's frequency gives must be a whole number
 * of frames, within one of the client period at the rates' ratio. */
static void check_period_ratio(const char *label, double slave_period, snd_pcm_uframes_t client) {
    const double nominal = (double)client * SLAVE_RATE / CLIENT_RATE;
    CHECK(fabs(slave_period - nearbyint(slave_period)) < 0.01 &&
              fabs(nearbyint(slave_period) - nominal) <= 1.0,
          "%s: the tone gives a slave period of %.3f frames beside %lu client frames", label,
          slave_period, (unsigned long)client);
}

/* The part of an output to fit: past the filter's rise, before its fall. */
enum { EDGE = 400 };

struct play_case {
    unsigned int channels;
    snd_pcm_uframes_t period; /* client period asked for; 0: alsa-lib's choice */
    const char *converter;
};

/* Period sizes in proportion to the rates (882) and not (the rest), small and
 * large, written in blocks that are not periods. */
static const struct play_case play_cases[] = {
    {2, 0, "velmo"},       {2, 256, "velmo"},      {2, 882, "velmo"},  {2, 940, "velmo"},
    {2, 4096, "velmo"},    {1, 1024, "velmo"},     {6, 1024, "velmo"}, {6, 333, "velmo"},
    {2, 1024, "velmo_q0"}, {2, 1024, "velmo_q10"},
};

static void test_playback(void) {
    const size_t frames = 2 * CLIENT_RATE + 123;
    for (size_t k = 0; k < sizeof(play_cases) / sizeof(play_cases[0]); ++k) {
        const struct play_case *pc = &play_cases[k];
        char label[128], device[768];
        snprintf(label, sizeof(label), "playback %s, %u channels, period %lu", pc->converter,
                 pc->channels, (unsigned long)pc->period);
        const char *out = work_path("playback.raw");
        remove(out);
        snprintf(device, sizeof(device), "velmo_play:FILE=%s,CONVERTER=%s", out, pc->converter);
        snd_pcm_t *pcm;
        int err = snd_pcm_open(&pcm, device, SND_PCM_STREAM_PLAYBACK, 0);
        CHECK(err == 0, "%s: open: %s", label, snd_strerror(err));
        if (err < 0) continue;
        err = set_params(pcm, pc->channels, CLIENT_RATE, pc->period, 0);
        CHECK(err == 0, "%s: hw_params: %s", label, snd_strerror(err));
        snd_pcm_uframes_t period = 0;
        snd_pcm_hw_params_t *hw;
        snd_pcm_hw_params_alloca(&hw);
        snd_pcm_hw_params_current(pcm, hw);
        snd_pcm_hw_params_get_period_size(hw, &period, NULL);
        if (pc->period == 0 && period < 2) {
            /* 32-bit alsa-lib picks one-frame periods for this device: the
             * rate PCM then turns each frame into one, whatever the
             * converter (its linear one too), and the rates' ratio is lost. */
            fprintf(stderr, "%s: alsa-lib chose %lu-frame periods; not checked\n", label,
                    (unsigned long)period);
            snd_pcm_close(pcm);
            continue;
        }
        if (err == 0) err = write_tone(pcm, pc->channels, 0, frames, 1000);
        CHECK(err == 0, "%s: write: %s", label, snd_strerror(err));
        snd_pcm_drain(pcm);
        snd_pcm_close(pcm);

        size_t got;
        int16_t *x = read_file(out, pc->channels, &got);
        /* Within one slave period of the exact ratio. */
        const double exact = (double)frames * SLAVE_RATE / CLIENT_RATE;
        const double slave_period = (double)period * SLAVE_RATE / CLIENT_RATE + 1;
        CHECK(fabs(got - exact) <= slave_period, "%s: %zu frames, %.1f exactly", label, got, exact);
        /* Only what was read: a short output fails the fit, not the test. */
        const size_t end = got < (size_t)exact ? got : (size_t)exact;
        const double hz = check_tone(label, x, pc->channels, EDGE, end > EDGE ? end - EDGE : EDGE,
                                     SLAVE_RATE, residual_limit(pc->converter));
        if (hz > 0.0)
            check_period_ratio(label, TONE_HZ * (double)SLAVE_RATE / CLIENT_RATE * period / hz,
                               period);
        free(x);
    }
}

/* The period size of the rate PCM's slave, from its dump ("Slave:" and the
 * slave's own hardware setup after it); 0 if not found. */
static snd_pcm_uframes_t slave_period_size(snd_pcm_t *pcm) {
    snd_output_t *log;
    if (snd_output_buffer_open(&log) < 0) return 0;
    snd_pcm_dump(pcm, log);
    char *text;
    snd_output_buffer_string(log, &text);
    unsigned long period = 0;
    const char *slave = strstr(text, "Slave:");
    const char *field = slave != NULL ? strstr(slave, "period_size") : NULL;
    if (field == NULL || sscanf(field, "period_size : %lu", &period) != 1) period = 0;
    snd_output_close(log);
    return period;
}

/* A capture of `frames` frames through a rate PCM at `period` client and
 * `slave_period` source frames a period must be, word for word from its
 * first frame, the library's output for the source's signal converted in one
 * call at the period ratio. */
static void check_capture(const char *label, const int16_t *x, size_t frames, unsigned int ch,
                          snd_pcm_uframes_t period, snd_pcm_uframes_t slave_period, int quality) {
    CHECK(period > 0 && slave_period > 0, "%s: periods %lu and %lu", label, (unsigned long)period,
          (unsigned long)slave_period);
    if (period == 0 || slave_period == 0) return;
    const size_t in_frames = (frames / period + 2) * slave_period;
    int16_t *in = malloc(in_frames * ch * sizeof(int16_t));
    int16_t *want = calloc(frames * ch, sizeof(int16_t));
    source_fill(in, ch, 0, in_frames, ch);
    const struct one_call_setup setup = {ch,           SLAVE_RATE, CLIENT_RATE,
                                         slave_period, period,     quality};
    size_t used;
    const long made = one_call(&setup, in, in_frames, want, frames, &used);
    CHECK(made == (long)frames, "%s: one call gives %ld frames", label, made);
    const size_t words = frames * ch, at = first_difference(x, want, words);
    CHECK(at == words, "%s: frame %zu channel %zu: %d, one call gives %d", label, at / ch, at % ch,
          at < words ? x[at] : 0, at < words ? want[at] : 0);
    free(want);
    free(in);
}

struct capture_case {
    unsigned int channels;
    snd_pcm_uframes_t period; /* client period asked for */
    const char *converter;
    int quality;
};

/* Periods in proportion to the rates (882 -> 960) and not, small and large,
 * read in blocks that are not periods. */
static const struct capture_case capture_cases[] = {
    {2, 882, "velmo", 4},  {1, 1024, "velmo", 4},     {6, 333, "velmo", 4},
    {2, 4096, "velmo", 4}, {2, 940, "velmo_q10", 10},
};

/* Capture the other way: the source at 48 kHz read at 44.1 kHz. */
static void test_capture(void) {
    for (size_t k = 0; k < sizeof(capture_cases) / sizeof(capture_cases[0]); ++k) {
        const struct capture_case *cc = &capture_cases[k];
        const unsigned int ch = cc->channels;
        char label[128], device[256];
        snprintf(label, sizeof(label), "capture %s, %u channels, period %lu", cc->converter, ch,
                 (unsigned long)cc->period);
        snprintf(device, sizeof(device), "velmo_capture:CONVERTER=%s", cc->converter);
        snd_pcm_t *pcm;
        int err = snd_pcm_open(&pcm, device, SND_PCM_STREAM_CAPTURE, 0);
        CHECK(err == 0, "%s: open: %s", label, snd_strerror(err));
        if (err < 0) continue;
        err = set_params(pcm, ch, CLIENT_RATE, cc->period, 0);
        CHECK(err == 0, "%s: hw_params: %s", label, snd_strerror(err));
        snd_pcm_uframes_t period = 0;
        snd_pcm_hw_params_t *hw;
        snd_pcm_hw_params_alloca(&hw);
        snd_pcm_hw_params_current(pcm, hw);
        snd_pcm_hw_params_get_period_size(hw, &period, NULL);
        const snd_pcm_uframes_t slave_period = slave_period_size(pcm);

        const size_t frames = 2 * CLIENT_RATE;
        int16_t *x = calloc(frames * ch, sizeof(int16_t));
        size_t done = 0;
        while (err == 0 && done < frames) {
            snd_pcm_sframes_t r =
                snd_pcm_readi(pcm, x + done * ch, frames - done < 777 ? frames - done : 777);
            if (r < 0)
                err = (int)r;
            else
                done += (size_t)r;
        }
        CHECK(err == 0, "%s: read: %s", label, snd_strerror(err));
        snd_pcm_close(pcm);

        if (err == 0) check_capture(label, x, frames, ch, period, slave_period, cc->quality);
        free(x);
    }
}

/* Plays `frames` of the tone from its start, after `before` frames of it
 * that are dropped (snd_pcm_drop, or an xrun when `xrun`) and prepared again
 * (0: a fresh stream), and returns the output file. */
static int16_t *play_after_restart(const char *name, size_t before, int xrun, size_t frames,
                                   size_t *got) {
    char device[768];
    const char *out = work_path(name);
    remove(out);
    snprintf(device, sizeof(device), "velmo_play:FILE=%s", out);
    snd_pcm_t *pcm;
    int err = snd_pcm_open(&pcm, device, SND_PCM_STREAM_PLAYBACK, 0);
    if (err == 0) err = set_params(pcm, 2, CLIENT_RATE, 940, 0);
    if (err == 0 && before > 0) {
        /* Some periods of another part of the tone, so the filter is full of
         * something else than what follows. */
        err = write_tone(pcm, 2, 10007, before, 1000);
        if (err == 0 && xrun) {
            /* Stopping the stream from underneath the application is what an
             * xrun is; the application recovers with snd_pcm_recover(). */
            err = snd_pcm_recover(pcm, -EPIPE, 1);
        } else if (err == 0) {
            err = snd_pcm_drop(pcm);
            if (err == 0) err = snd_pcm_prepare(pcm);
        }
    }
    if (err == 0) err = write_tone(pcm, 2, 0, frames, 1000);
    CHECK(err == 0, "%s: %s", name, snd_strerror(err));
    if (err == 0) snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
    return read_file(out, 2, got);
}

/* After a drop or an xrun and prepare, the converter starts clean: the
 * output of the new stream is, word for word, that of a fresh one. */
static void test_restart(void) {
    const size_t frames = CLIENT_RATE;
    size_t fresh_frames;
    int16_t *fresh = play_after_restart("fresh.raw", 0, 0, frames, &fresh_frames);
    static const struct {
        const char *name;
        size_t before;
        int xrun;
    } cases[] = {{"drop-mid-period.raw", 2345, 0},
                 {"drop-whole-periods.raw", 4 * 940, 0},
                 {"xrun.raw", 5000, 1}};
    for (size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); ++k) {
        size_t got;
        int16_t *x =
            play_after_restart(cases[k].name, cases[k].before, cases[k].xrun, frames, &got);
        CHECK(got >= fresh_frames, "%s: %zu frames, the fresh stream %zu", cases[k].name, got,
              fresh_frames);
        if (x != NULL && got >= fresh_frames)
            CHECK(memcmp(x + (got - fresh_frames) * 2, fresh, fresh_frames * 2 * sizeof(int16_t)) ==
                      0,
                  "%s: the stream after the restart differs from a fresh one", cases[k].name);
        free(x);
    }
    check_tone("fresh stream", fresh, 2, EDGE, fresh_frames - 2 * EDGE, SLAVE_RATE,
               residual_limit("velmo"));
    free(fresh);
}

/* Bad configurations give alsa-lib's error, and nothing crashes. */
static void test_errors(void) {
    static const char *const unknown[] = {"velmo_q11", "velmo_qx", "velmo_", "velmo_q-1"};
    for (size_t k = 0; k < sizeof(unknown) / sizeof(unknown[0]); ++k) {
        char device[768];
        snprintf(device, sizeof(device), "velmo_play:FILE=%s,CONVERTER=%s", work_path("error.raw"),
                 unknown[k]);
        snd_pcm_t *pcm = NULL;
        const int err = snd_pcm_open(&pcm, device, SND_PCM_STREAM_PLAYBACK, 0);
        CHECK(err < 0, "converter %s opened", unknown[k]);
        if (err == 0) snd_pcm_close(pcm);
    }
    /* Rates beyond the converter's range, and a slave rate of 0. */
    static const struct {
        unsigned int client_rate, slave_rate;
    } rates[] = {{500, 48000}, {1000000, 48000}, {44100, 0}};
    for (size_t k = 0; k < sizeof(rates) / sizeof(rates[0]); ++k) {
        char device[768];
        snprintf(device, sizeof(device), "velmo_play:FILE=%s,RATE=%u", work_path("error.raw"),
                 rates[k].slave_rate);
        snd_pcm_t *pcm = NULL;
        int err = snd_pcm_open(&pcm, device, SND_PCM_STREAM_PLAYBACK, 0);
        if (err == 0) {
            err = set_params(pcm, 2, rates[k].client_rate, 0, 0);
            snd_pcm_close(pcm);
        }
        CHECK(err < 0, "%u Hz into %u Hz accepted", rates[k].client_rate, rates[k].slave_rate);
    }
}

static int fit_file(char **argv) {
    const unsigned int rate = (unsigned int)atoi(argv[1]), ch = (unsigned int)atoi(argv[2]);
    const size_t in_frames = (size_t)atol(argv[3]);
    const unsigned int in_rate = (unsigned int)atoi(argv[4]);
    size_t got;
    int16_t *x = read_file(argv[0], ch, &got);
    const double exact = (double)in_frames * rate / in_rate;
    CHECK(x != NULL && got >= exact - 1 && got <= exact + 0.25 * rate,
          "%s: %zu frames, %.1f exactly", argv[0], got, exact);
    const size_t skip = (size_t)atol(argv[6]);
    if (x != NULL && got > skip + 2 * EDGE)
        check_tone(argv[0], x, ch, skip + EDGE, (got < exact ? got : (size_t)exact) - EDGE, rate,
                   atof(argv[5]));
    free(x);
    return failures == 0 ? 0 : 1;
}

/* FILE CHANNELS PERIOD SLAVE_PERIOD QUALITY: a capture another program
 * wrote. */
static int capture_file(char **argv) {
    const unsigned int ch = (unsigned int)atoi(argv[1]);
    size_t frames;
    int16_t *x = read_file(argv[0], ch, &frames);
    CHECK(x != NULL && frames > 0, "%s: no frames", argv[0]);
    if (x != NULL && frames > 0)
        check_capture(argv[0], x, frames, ch, (snd_pcm_uframes_t)atol(argv[2]),
                      (snd_pcm_uframes_t)atol(argv[3]), atoi(argv[4]));
    free(x);
    return failures == 0 ? 0 : 1;
}

static int tone_file(char **argv) {
    const unsigned int rate = (unsigned int)atoi(argv[1]), ch = (unsigned int)atoi(argv[2]);
    const size_t frames = (size_t)atol(argv[3]);
    int16_t *x = malloc(frames * ch * sizeof(int16_t));
    tone_fill(x, frames, ch, rate, 0);
    const int err = write_file(argv[0], x, frames * ch);
    free(x);
    return err == 0 ? 0 : 1;
}

int main(int argc, char **argv) {
    if (argc >= 9 && strcmp(argv[1], "fit") == 0) return fit_file(argv + 2);
    if (argc >= 6 && strcmp(argv[1], "tone") == 0) return tone_file(argv + 2);
    if (argc >= 7 && strcmp(argv[1], "capture") == 0) return capture_file(argv + 2);
    if (argc != 3) {
        fprintf(stderr, "usage: alsa_stream_test WORK_DIR playback|capture|restart|errors\n");
        return 2;
    }
    work_dir = argv[1];
    static const struct {
        const char *name;
        void (*run)(void);
    } groups[] = {{"playback", test_playback},
                  {"capture", test_capture},
                  {"restart", test_restart},
                  {"errors", test_errors}};
    for (size_t k = 0; k < sizeof(groups) / sizeof(groups[0]); ++k)
        if (strcmp(argv[2], groups[k].name) == 0) {
            groups[k].run();
            if (failures == 0) printf("alsa_stream_test %s: all passed\n", argv[2]);
            return failures == 0 ? 0 : 1;
        }
    fprintf(stderr, "alsa_stream_test: unknown group %s\n", argv[2]);
    return 2;
}
