/*
 * The converter module driven directly through its rate-plugin table, the
 * way alsa-lib's rate layer drives it: whole periods in, whole periods out.
 * Period after period, its output must be the library's output for the whole
 * stream converted in one call at the period ratio, word for word; anything
 * else is a click, a gap, a repeat or a drift at a period boundary.
 *
 * Usage: rate_ops_test PLUGIN_DIR
 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_rate.h>

#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "check.h"
#include "one_call.h"

static const char *plugin_dir;

/* Allocation counting: this program's malloc family is the one every library
 * in the process calls.  Under AddressSanitizer the runtime owns them. */
#if defined(__SANITIZE_ADDRESS__)
#define COUNTS_ALLOCATIONS 0
#else
#define COUNTS_ALLOCATIONS 1
extern void *__libc_malloc(size_t);
extern void *__libc_calloc(size_t, size_t);
extern void *__libc_realloc(void *, size_t);
extern void __libc_free(void *);
static int allocations;
void *malloc(size_t n) {
    ++allocations;
    return __libc_malloc(n);
}
void *calloc(size_t n, size_t m) {
    ++allocations;
    return __libc_calloc(n, m);
}
void *realloc(void *p, size_t n) {
    ++allocations;
    return __libc_realloc(p, n);
}
void free(void *p) {
    __libc_free(p);
}
#endif

struct converter {
    void *obj;
    snd_pcm_rate_ops_t ops;
};

/* The entry `_snd_pcm_rate_<name><suffix>` of converter `name`'s own file,
 * as alsa-lib finds it. */
static void *converter_entry(const char *name, const char *suffix) {
    char path[512], entry[128];
    snprintf(path, sizeof(path), "%s/libasound_module_rate_%s.so", plugin_dir, name);
    snprintf(entry, sizeof(entry), "_snd_pcm_rate_%s%s", name, suffix);
    void *handle = dlopen(path, RTLD_NOW);
    return handle != NULL ? dlsym(handle, entry) : NULL;
}

/* Opens converter `name` as alsa-lib does: its own file, its own entry. */
static int open_converter(const char *name, unsigned int version, struct converter *cv) {
    memset(cv, 0, sizeof(*cv));
    snd_pcm_rate_open_func_t open_fn = (snd_pcm_rate_open_func_t)converter_entry(name, "_open");
    return open_fn != NULL ? open_fn(version, &cv->obj, &cv->ops) : -ENOENT;
}

/* Opens converter `name` given as a block `{ name ... FIELDS }`, as alsa-lib
 * does for a converter configured with one; with FIELDS NULL, through the
 * same entry with no block, as alsa-lib does for a converter named alone. */
static int open_converter_block(const char *name, const char *fields, struct converter *cv) {
    memset(cv, 0, sizeof(*cv));
    snd_pcm_rate_open_conf_func_t open_fn =
        (snd_pcm_rate_open_conf_func_t)converter_entry(name, "_open_conf");
    if (open_fn == NULL) return -ENOENT;
    if (fields == NULL) return open_fn(SND_PCM_RATE_PLUGIN_VERSION, &cv->obj, &cv->ops, NULL);
    char text[256];
    snprintf(text, sizeof(text), "name \"%s\" %s", name, fields);
    snd_input_t *in;
    snd_config_t *block;
    int err = snd_input_buffer_open(&in, text, -1);
    if (err < 0) return err;
    err = snd_config_top(&block);
    if (err == 0) err = snd_config_load(block, in);
    snd_input_close(in);
    if (err == 0) err = open_fn(SND_PCM_RATE_PLUGIN_VERSION, &cv->obj, &cv->ops, block);
    snd_config_delete(block);
    return err;
}

static snd_pcm_rate_info_t rate_info(unsigned int channels, unsigned int in_rate,
                                     unsigned int out_rate, snd_pcm_uframes_t in_period,
                                     snd_pcm_uframes_t out_period) {
    snd_pcm_rate_info_t info;
    memset(&info, 0, sizeof(info));
    info.channels = channels;
    info.in.format = info.out.format = SND_PCM_FORMAT_S16;
    info.in.rate = in_rate;
    info.out.rate = out_rate;
    info.in.period_size = in_period;
    info.out.period_size = out_period;
    info.in.buffer_size = 4 * in_period;
    info.out.buffer_size = 4 * out_period;
    return info;
}

/* A signal with every frequency in it, different on every channel. */
static void noise_fill(int16_t *x, size_t samples, unsigned int seed) {
    unsigned int s = 0x9e3779b9u * (seed + 1);
    for (size_t i = 0; i < samples; ++i) {
        s = s * 1664525u + 1013904223u;
        x[i] = (int16_t)(s >> 17) - 8192;
    }
}

/* Gaps, repeats or clicks change words, a drift changes the count: compare the
 * whole output with one call at the period ratio. */
static void compare_with_one_call(const char *label, const int16_t *in, const int16_t *got,
                                  unsigned int channels, snd_pcm_uframes_t in_total,
                                  snd_pcm_uframes_t out_total, const snd_pcm_rate_info_t *info,
                                  int quality) {
    const struct one_call_setup setup = {
        channels, info->in.rate, info->out.rate, info->in.period_size, info->out.period_size,
        quality};
    int16_t *want = calloc((out_total + 64) * channels, sizeof(int16_t));
    size_t used = 0;
    const long made = one_call(&setup, in, in_total, want, out_total + 64, &used);
    CHECK(made >= 0, "%s: the library refuses the reference setup", label);
    CHECK(made < 0 || (used == in_total && (snd_pcm_uframes_t)made == out_total),
          "%s: one call takes %zu of %lu frames and gives %ld, the periods %lu", label, used,
          (unsigned long)in_total, made, (unsigned long)out_total);
    const size_t words = out_total * channels, at = first_difference(got, want, words);
    CHECK(made < 0 || at == words, "%s: frame %zu channel %zu: %d, one call gives %d", label,
          at / channels, at % channels, at < words ? got[at] : 0, at < words ? want[at] : 0);
    free(want);
}

enum { GUARD = 16 };
static const int16_t guard_word = 0x5a5a;

/* Runs `periods` periods (or the uneven calls `calls`, pairs of input and
 * output counts ending with 0) and returns the output. */
static int16_t *run_periods(struct converter *cv, const snd_pcm_rate_info_t *info,
                            const int16_t *in, unsigned int periods, const unsigned int *calls,
                            snd_pcm_uframes_t *in_total, snd_pcm_uframes_t *out_total) {
    const unsigned int ch = info->channels;
    size_t max_out = (size_t)periods * info->out.period_size;
    int16_t *out = malloc(max_out * ch * sizeof(int16_t));
    int16_t *dst = malloc((info->out.period_size * 2 + 2 * GUARD) * ch * sizeof(int16_t));
    *in_total = *out_total = 0;
    for (unsigned int p = 0; p < periods; ++p) {
        unsigned int src_frames = info->in.period_size, dst_frames = info->out.period_size;
        if (calls != NULL) {
            if (calls[2 * p] == 0) break;
            src_frames = calls[2 * p];
            dst_frames = calls[2 * p + 1];
        }
        for (size_t i = 0; i < (dst_frames + 2 * GUARD) * ch; ++i) dst[i] = guard_word;
        cv->ops.convert_s16(cv->obj, dst + GUARD * ch, dst_frames, in + *in_total * ch, src_frames);
        for (size_t i = 0; i < GUARD * ch; ++i) {
            CHECK(dst[i] == guard_word, "period %u: written before the output", p);
            CHECK(dst[(GUARD + dst_frames) * ch + i] == guard_word,
                  "period %u: written past dst_frames", p);
        }
        memcpy(out + *out_total * ch, dst + GUARD * ch, (size_t)dst_frames * ch * sizeof(int16_t));
        *in_total += src_frames;
        *out_total += dst_frames;
    }
    free(dst);
    return out;
}

struct period_case {
    const char *label;
    unsigned int channels, in_rate, out_rate;
    snd_pcm_uframes_t in_period, out_period;
};

/* Periods in exact proportion to the rates, aplay's default periods (not in
 * proportion: the layer runs at 5512:6000), down and up by large factors,
 * periods sharing no factor, and many channels. */
static const struct period_case period_cases[] = {
    {"44100->48000 mono, 882/960", 1, 44100, 48000, 882, 960},
    {"44100->48000 stereo, 5512/6000", 2, 44100, 48000, 5512, 6000},
    {"48000->44100 5.1, 1024/941", 6, 48000, 44100, 1024, 941},
    {"48000->16000 stereo, 480/160", 2, 48000, 16000, 480, 160},
    {"8000->48000 stereo, 160/960", 2, 8000, 48000, 160, 960},
    {"44100->96000 three channels, 1021/2222", 3, 44100, 96000, 1021, 2222},
    {"48000->48000 stereo, 1024/1024", 2, 48000, 48000, 1024, 1024},
    {"96000->48000 16 channels, 512/256", 16, 96000, 48000, 512, 256},
};

static void test_periods_match_one_call(void) {
    for (size_t k = 0; k < sizeof(period_cases) / sizeof(period_cases[0]); ++k) {
        const struct period_case *pc = &period_cases[k];
        struct converter cv;
        CHECK(open_converter("velmo", SND_PCM_RATE_PLUGIN_VERSION, &cv) == 0, "%s", pc->label);
        snd_pcm_rate_info_t info =
            rate_info(pc->channels, pc->in_rate, pc->out_rate, pc->in_period, pc->out_period);
        CHECK(cv.ops.init(cv.obj, &info) == 0, "%s: init", pc->label);
        CHECK(cv.ops.input_frames(cv.obj, pc->out_period) == pc->in_period, "%s", pc->label);
        CHECK(cv.ops.output_frames(cv.obj, pc->in_period) == pc->out_period, "%s", pc->label);

        const unsigned int periods = 40;
        int16_t *in = malloc((size_t)periods * pc->in_period * pc->channels * sizeof(int16_t));
        noise_fill(in, (size_t)periods * pc->in_period * pc->channels, (unsigned int)k);
        snd_pcm_uframes_t in_total, out_total;
        int16_t *out = run_periods(&cv, &info, in, periods, NULL, &in_total, &out_total);
        compare_with_one_call(pc->label, in, out, pc->channels, in_total, out_total, &info, 4);

        /* reset starts a new stream: the same input gives the same output. */
        cv.ops.reset(cv.obj);
        snd_pcm_uframes_t again_in, again_out;
        int16_t *again = run_periods(&cv, &info, in, periods, NULL, &again_in, &again_out);
        CHECK(memcmp(out, again, out_total * pc->channels * sizeof(int16_t)) == 0,
              "%s: the stream after reset differs from the first", pc->label);
        free(again);
        free(out);
        free(in);
        cv.ops.free(cv.obj);
        cv.ops.close(cv.obj);
    }
}

/* Counts other than the periods (the layer does not make such calls, but a
 * converter must not lose its place): input left over waits for the next
 * call, and while the totals keep the ratio the stream is unchanged. */
static void test_uneven_calls_keep_the_stream(void) {
    static const unsigned int calls[] = {500, 480, 382, 480, 882, 960, 1, 0,
                                         881, 960, 441, 480, 441, 480, 0};
    struct converter cv;
    CHECK(open_converter("velmo", SND_PCM_RATE_PLUGIN_VERSION, &cv) == 0, "open");
    snd_pcm_rate_info_t info = rate_info(2, 44100, 48000, 882, 960);
    CHECK(cv.ops.init(cv.obj, &info) == 0, "init");
    int16_t in[4 * 882 * 2];
    noise_fill(in, sizeof(in) / sizeof(in[0]), 7);
    snd_pcm_uframes_t in_total, out_total;
    int16_t *out = run_periods(&cv, &info, in, 8, calls, &in_total, &out_total);
    CHECK(in_total == 4 * 882 && out_total == 4 * 960, "totals %lu, %lu", (unsigned long)in_total,
          (unsigned long)out_total);
    compare_with_one_call("uneven calls", in, out, 2, in_total, out_total, &info, 4);
    free(out);
    cv.ops.close(cv.obj);
}

/* Whether the dump of `cv`, set up for 44.1 -> 48 kHz stereo, names the
 * converter and `quality` ("quality 4"). */
static int dumps_quality(struct converter *cv, const char *quality) {
    snd_pcm_rate_info_t info = rate_info(2, 44100, 48000, 882, 960);
    if (cv->ops.init(cv->obj, &info) != 0) return 0;
    snd_output_t *log;
    snd_output_buffer_open(&log);
    cv->ops.dump(cv->obj, log);
    char *text;
    snd_output_buffer_string(log, &text);
    const int found = strstr(text, "Converter: velmo") != NULL && strstr(text, quality) != NULL;
    if (!found) fprintf(stderr, "dump: %s", text);
    snd_output_close(log);
    return found;
}

static void test_names_and_dump(void) {
    static const struct {
        const char *name;
        const char *quality;
    } names[] = {{"velmo", "quality 4"},
                 {"velmo_q0", "quality 0"},
                 {"velmo_q4", "quality 4"},
                 {"velmo_q7", "quality 7"},
                 {"velmo_q10", "quality 10"}};
    for (size_t k = 0; k < sizeof(names) / sizeof(names[0]); ++k) {
        struct converter cv;
        CHECK(open_converter(names[k].name, SND_PCM_RATE_PLUGIN_VERSION, &cv) == 0, "%s",
              names[k].name);
        if (cv.obj == NULL) continue;
        CHECK(dumps_quality(&cv, names[k].quality), "%s: not %s", names[k].name, names[k].quality);
        unsigned int lo = 0, hi = 0;
        CHECK(cv.ops.get_supported_rates(cv.obj, &lo, &hi) == 0 && lo <= 8000 && hi >= 192000,
              "%s: rates %u..%u", names[k].name, lo, hi);
        cv.ops.close(cv.obj);
    }
    struct converter cv;
    CHECK(open_converter("velmo_q11", SND_PCM_RATE_PLUGIN_VERSION, &cv) == -ENOENT,
          "there is no velmo_q11");
}

/* A converter block chooses the level of `velmo`; a name with its level in it
 * takes none, and a bad value or field is refused. */
static void test_converter_blocks(void) {
    static const struct {
        const char *name, *fields;
        const char *quality; /* NULL: refused */
    } cases[] = {
        {"velmo", "quality 7", "quality 7"},
        {"velmo", "quality 0", "quality 0"},
        {"velmo", "quality 10", "quality 10"},
        {"velmo", "quality \"9\"", "quality 9"},
        {"velmo", "comment \"music\"", "quality 4"},
        {"velmo", "", "quality 4"},
        {"velmo_q3", "", "quality 3"},
        {"velmo", NULL, "quality 4"},
        {"velmo_q3", NULL, "quality 3"},
        {"velmo", "quality 11", NULL},
        {"velmo", "quality -1", NULL},
        {"velmo", "quality 3.5", NULL},
        {"velmo", "quality \"high\"", NULL},
        {"velmo", "quality \"7x\"", NULL},
        {"velmo", "quality \"\"", NULL},
        {"velmo", "quality { level 7 }", NULL},
        {"velmo", "qualty 7", NULL},
        {"velmo_q3", "quality 7", NULL},
    };
    for (size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); ++k) {
        struct converter cv;
        const int err = open_converter_block(cases[k].name, cases[k].fields, &cv);
        const char *fields = cases[k].fields != NULL ? cases[k].fields : "(none)";
        if (cases[k].quality == NULL) {
            CHECK(err == -EINVAL, "%s { %s }: %d, not refused", cases[k].name, fields, err);
            CHECK(cv.obj == NULL, "%s { %s }: an object though refused", cases[k].name, fields);
        } else {
            CHECK(err == 0, "%s { %s }: %d", cases[k].name, fields, err);
            if (err == 0)
                CHECK(dumps_quality(&cv, cases[k].quality), "%s { %s }: not %s", cases[k].name,
                      fields, cases[k].quality);
        }
        if (cv.obj != NULL) cv.ops.close(cv.obj);
    }
}

/* An older alsa-lib passes a shorter table: nothing past it is written. */
static void test_older_protocols(void) {
    static const struct {
        unsigned int version;
        size_t table_size;
        int result;
    } cases[] = {
        {SND_PCM_RATE_PLUGIN_VERSION, sizeof(snd_pcm_rate_ops_t), 0},
        {0x010002, sizeof(snd_pcm_rate_v2_ops_t), 0},
        {0x010001, sizeof(snd_pcm_rate_old_ops_t), 0},
        {0x010000, 0, -EINVAL},
    };
    for (size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); ++k) {
        union {
            snd_pcm_rate_ops_t ops;
            unsigned char bytes[sizeof(snd_pcm_rate_ops_t)];
        } table;
        memset(&table, 0xa5, sizeof(table));
        char path[512], entry[] = "_snd_pcm_rate_velmo_open";
        snprintf(path, sizeof(path), "%s/libasound_module_rate_velmo.so", plugin_dir);
        snd_pcm_rate_open_func_t open_fn =
            (snd_pcm_rate_open_func_t)dlsym(dlopen(path, RTLD_NOW), entry);
        void *obj = NULL;
        const int r = open_fn(cases[k].version, &obj, &table.ops);
        CHECK(r == cases[k].result, "version %#x: %d", cases[k].version, r);
        for (size_t i = cases[k].table_size; i < sizeof(table); ++i)
            if (table.bytes[i] != 0xa5) {
                CHECK(table.bytes[i] == 0xa5, "version %#x: byte %zu of the table written",
                      cases[k].version, i);
                break;
            }
        if (r == 0) {
            if (cases[k].version >= 0x010002)
                CHECK(table.ops.version == cases[k].version, "version %#x: table says %#x",
                      cases[k].version, table.ops.version);
            table.ops.close(obj);
        }
    }
}

/* Settings the library cannot take are an error from init, and convert after
 * a failed init writes silence rather than touching freed state. */
static void test_init_errors(void) {
    static const struct {
        unsigned int channels, in_rate, out_rate;
        snd_pcm_uframes_t in_period, out_period;
    } bad[] = {
        {0, 44100, 48000, 882, 960},
        {2, 0, 48000, 0, 960},
        {2, 44100, 48000, (snd_pcm_uframes_t)-1, 960},
    };
    for (size_t k = 0; k < sizeof(bad) / sizeof(bad[0]); ++k) {
        struct converter cv;
        CHECK(open_converter("velmo", SND_PCM_RATE_PLUGIN_VERSION, &cv) == 0, "open");
        snd_pcm_rate_info_t good = rate_info(2, 44100, 48000, 882, 960);
        CHECK(cv.ops.init(cv.obj, &good) == 0, "init");
        snd_pcm_rate_info_t info = rate_info(bad[k].channels, bad[k].in_rate, bad[k].out_rate,
                                             bad[k].in_period, bad[k].out_period);
        CHECK(cv.ops.init(cv.obj, &info) < 0, "case %zu: accepted", k);
        int16_t in[882 * 2], out[960 * 2];
        noise_fill(in, sizeof(in) / sizeof(in[0]), 1);
        memset(out, 0x11, sizeof(out));
        cv.ops.convert_s16(cv.obj, out, 960, in, 882);
        int silent = 1;
        for (size_t i = 0; i < sizeof(out) / sizeof(out[0]); ++i) silent &= out[i] == 0;
        CHECK(silent || bad[k].channels == 0,
              "case %zu: convert after a failed init is not silence", k);
        cv.ops.reset(cv.obj);
        cv.ops.close(cv.obj);
    }
}

/* alsa-lib's error lines, as the converter reports them. */
static char reported[512];
static int reports;

static void capture_report(const char *file, int line, const char *function, int err,
                           const char *fmt, ...) {
    (void)file, (void)line, (void)function, (void)err;
    va_list args;
    va_start(args, fmt);
    vsnprintf(reported, sizeof(reported), fmt, args);
    va_end(args);
    ++reports;
}

/* Periods too short for the ratio run the conversion off pitch: init says
 * so, once, with the ratio it runs at; periods near proportion say nothing. */
static void test_short_periods_are_reported(void) {
    static const struct {
        snd_pcm_uframes_t in_period, out_period;
        const char *report; /* NULL for none */
    } cases[] = {
        {1, 1,
         "velmo: periods of 1 and 1 frames run the conversion at 1:1, 8.8% off "
         "44100 -> 48000 Hz; periods of 92 input frames or more keep it within 0.5%"},
        {2, 2, "velmo: periods of 2 and 2 frames run the conversion at 1:1, 8.8% off"},
        {30, 33, "velmo: periods of 30 and 33 frames run the conversion at 10:11, 1.1% off"},
        {92, 100, NULL},
        {882, 960, NULL},
        {5512, 6000, NULL},
    };
    snd_lib_error_set_handler(capture_report);
    for (size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); ++k) {
        struct converter cv;
        CHECK(open_converter("velmo", SND_PCM_RATE_PLUGIN_VERSION, &cv) == 0, "open");
        snd_pcm_rate_info_t info =
            rate_info(2, 44100, 48000, cases[k].in_period, cases[k].out_period);
        reports = 0;
        reported[0] = '\0';
        CHECK(cv.ops.init(cv.obj, &info) == 0, "init");
        if (cases[k].report == NULL) {
            CHECK(reports == 0, "periods %lu/%lu: reported \"%s\"",
                  (unsigned long)cases[k].in_period, (unsigned long)cases[k].out_period, reported);
        } else {
            CHECK(reports == 1 && strncmp(reported, cases[k].report, strlen(cases[k].report)) == 0,
                  "periods %lu/%lu: %d reports, \"%s\"", (unsigned long)cases[k].in_period,
                  (unsigned long)cases[k].out_period, reports, reported);
        }
        cv.ops.close(cv.obj);
    }
    snd_lib_error_set_handler(NULL);
}

static void test_convert_allocates_nothing(void) {
#if COUNTS_ALLOCATIONS
    struct converter cv;
    CHECK(open_converter("velmo_q10", SND_PCM_RATE_PLUGIN_VERSION, &cv) == 0, "open");
    snd_pcm_rate_info_t info = rate_info(6, 44100, 48000, 940, 1024);
    CHECK(cv.ops.init(cv.obj, &info) == 0, "init");
    static int16_t in[940 * 6], out[1024 * 6];
    noise_fill(in, sizeof(in) / sizeof(in[0]), 3);
    const int before = allocations;
    for (int p = 0; p < 50; ++p) {
        cv.ops.convert_s16(cv.obj, out, 1024, in, 940);
        if (p == 20) cv.ops.reset(cv.obj);
        (void)cv.ops.input_frames(cv.obj, 100);
        (void)cv.ops.output_frames(cv.obj, 100);
    }
    CHECK(allocations == before, "%d allocations while converting", allocations - before);
    cv.ops.close(cv.obj);
#else
    fprintf(stderr, "allocation count skipped: AddressSanitizer owns malloc\n");
#endif
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: rate_ops_test PLUGIN_DIR\n");
        return 2;
    }
    plugin_dir = argv[1];
    test_periods_match_one_call();
    test_uneven_calls_keep_the_stream();
    test_names_and_dump();
    test_converter_blocks();
    test_older_protocols();
    test_init_errors();
    test_short_periods_are_reported();
    test_convert_allocates_nothing();
    if (failures == 0) printf("rate_ops_test: all passed\n");
    return failures == 0 ? 0 : 1;
}
