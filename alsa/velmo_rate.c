/*
 * A rate converter for alsa-lib's `rate` PCM: every ALSA program resamples
 * through libvelmodsp with `defaults.pcm.rate_converter "velmo"`.
 *
 * The rate layer calls the converter with whole periods: `src_frames` input
 * frames must become exactly `dst_frames` output frames, period after period.
 * The converter therefore runs at the ratio of the two period sizes (which is
 * the rate ratio whenever the periods are in proportion to the rates), so that
 * every period ends where a whole input period ends and the filter phase is
 * the same at every period boundary: the stream is the one a single call over
 * the whole input would give.  Input a call could not use (only when the
 * layer passes counts other than its periods) waits in a buffer made at
 * hw_params, so the convert path allocates nothing.
 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_rate.h>

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <velmo_resampler.h>
#include <velmodsp_version.h>

#define VELMO_EXPORT __attribute__((visibility("default")))

/* The level behind the plain name: the quality report's pick for music
 * playback (44.1 <-> 48 kHz in real time). */
enum { VELMO_PLAYBACK_QUALITY = 4 };
/* The levels a configuration may choose. */
enum { VELMO_QUALITY_MIN = 0, VELMO_QUALITY_MAX = 10 };

/* The rates the converter accepts on the client side. */
enum { VELMO_RATE_MIN = 1000, VELMO_RATE_MAX = 768000 };

/* How far, in thousandths, the period ratio may be off the rate ratio before
 * the user is told: about 9 cents, the pitch shift an ear begins to hear.
 * Periods in proportion to the rates are exact; other periods are off by
 * their rounding to whole frames, which outputs periods of 100 frames or
 * more keep within it. */
enum { VELMO_PITCH_TOLERANCE_PER_MILLE = 5 };

struct velmo_rate {
    int quality;
    VelmoResamplerState *st;
    unsigned int channels;
    /* Exact ratio: `ratio_in` input frames become `ratio_out` output frames;
     * the periods it comes from. */
    snd_pcm_uframes_t ratio_in, ratio_out;
    snd_pcm_uframes_t in_period, out_period;
    unsigned int in_rate, out_rate;
    /* Input frames received but not consumed yet, in front of the next call's. */
    int16_t *pending;
    snd_pcm_uframes_t pending_frames, pending_capacity;
};

static snd_pcm_uframes_t gcd(snd_pcm_uframes_t a, snd_pcm_uframes_t b) {
    while (b != 0) {
        snd_pcm_uframes_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

/* frames * num / den rounded to the nearest frame; num and den are below 2^31,
 * so the remainder's product fits 64 bits on every target. */
static snd_pcm_uframes_t scale_frames(snd_pcm_uframes_t frames, snd_pcm_uframes_t num,
                                      snd_pcm_uframes_t den) {
    if (den == 0) return frames;
    const uint64_t whole = frames / den, rem = frames % den;
    return (snd_pcm_uframes_t)(whole * num + (rem * num + den / 2) / den);
}

/* The conversion runs at the ratio of the periods: periods too short to be
 * near proportion to the rates run it off pitch and off time (1-frame
 * periods at 44.1 -> 48 kHz run it at 1:1, 8.8% off), which the layer does
 * not say. */
static void warn_if_off_pitch(const struct velmo_rate *r) {
    if (r->in_period == 0 || r->out_period == 0) return;
    const double runs = (double)r->in_period * r->out_rate;
    const double should = (double)r->out_period * r->in_rate;
    const double off = runs > should ? runs / should - 1.0 : 1.0 - runs / should;
    if (off * 1000.0 <= VELMO_PITCH_TOLERANCE_PER_MILLE) return;
    /* Output periods of 500 / tolerance frames round to within it. */
    const uint64_t out_frames = 500 / VELMO_PITCH_TOLERANCE_PER_MILLE;
    const uint64_t in_frames = (out_frames * r->in_rate + r->out_rate - 1) / r->out_rate;
    SNDERR("velmo: periods of %lu and %lu frames run the conversion at %lu:%lu, %.1f%% off "
           "%u -> %u Hz; periods of %lu input frames or more keep it within %.1f%%",
           (unsigned long)r->in_period, (unsigned long)r->out_period, (unsigned long)r->ratio_in,
           (unsigned long)r->ratio_out, off * 100.0, r->in_rate, r->out_rate,
           (unsigned long)in_frames, VELMO_PITCH_TOLERANCE_PER_MILLE / 10.0);
}

static void release(struct velmo_rate *r) {
    velmo_resampler_destroy(r->st);
    r->st = NULL;
    free(r->pending);
    r->pending = NULL;
    r->pending_frames = r->pending_capacity = 0;
}

static int velmo_init(void *obj, snd_pcm_rate_info_t *info) {
    struct velmo_rate *r = obj;
    release(r);
    r->channels = info->channels;
    snd_pcm_uframes_t in = info->in.period_size, out = info->out.period_size;
    if (in == 0 || out == 0) {
        in = info->in.rate;
        out = info->out.rate;
    }
    if (info->channels == 0 || in == 0 || out == 0) return -EINVAL;
    const snd_pcm_uframes_t g = gcd(in, out);
    in /= g;
    out /= g;
    if (in > INT32_MAX || out > INT32_MAX) return -EINVAL;

    /* One input period of carry-over is more than a stream at the period
     * ratio ever leaves behind.  It is taken first: a period too large for
     * memory fails here at once, before the filter of its ratio is designed
     * (with 32-bit periods such a ratio passes the bound above). */
    r->pending_capacity = info->in.period_size != 0 ? info->in.period_size : in;
    r->pending = calloc(r->pending_capacity, (size_t)r->channels * sizeof(int16_t));
    if (r->pending == NULL) {
        release(r);
        return -ENOMEM;
    }

    int err = RESAMPLER_ERR_SUCCESS;
    r->st = velmo_resampler_init_frac(info->channels, (vlm_uint32_t)in, (vlm_uint32_t)out,
                                      info->in.rate, info->out.rate, r->quality, &err);
    if (r->st == NULL) {
        release(r);
        return err == RESAMPLER_ERR_ALLOC_FAILED ? -ENOMEM : -EINVAL;
    }
    r->ratio_in = in;
    r->ratio_out = out;
    r->in_period = info->in.period_size;
    r->out_period = info->out.period_size;
    r->in_rate = info->in.rate;
    r->out_rate = info->out.rate;
    warn_if_off_pitch(r);
    return 0;
}

static void velmo_free(void *obj) {
    release(obj);
}

static void velmo_close(void *obj) {
    release(obj);
    free(obj);
}

static void velmo_reset(void *obj) {
    struct velmo_rate *r = obj;
    if (r->st != NULL) velmo_resampler_reset_mem(r->st);
    r->pending_frames = 0;
}

/* Converts from `*src` (`*src_frames` frames) into `*dst` (`*dst_frames` frames
 * of room) and moves all four past what was used. */
static void pump(struct velmo_rate *r, const int16_t **src, snd_pcm_uframes_t *src_frames,
                 int16_t **dst, snd_pcm_uframes_t *dst_frames) {
    while (*src_frames > 0 && *dst_frames > 0) {
        vlm_uint32_t in_len = *src_frames > UINT32_MAX ? UINT32_MAX : (vlm_uint32_t)*src_frames;
        vlm_uint32_t out_len = *dst_frames > UINT32_MAX ? UINT32_MAX : (vlm_uint32_t)*dst_frames;
        velmo_resampler_process_interleaved_int(r->st, *src, &in_len, *dst, &out_len);
        if (in_len == 0 && out_len == 0) return;
        *src += (size_t)in_len * r->channels;
        *src_frames -= in_len;
        *dst += (size_t)out_len * r->channels;
        *dst_frames -= out_len;
    }
}

static void velmo_convert_s16(void *obj, int16_t *dst, unsigned int dst_frames, const int16_t *src,
                              unsigned int src_frames) {
    struct velmo_rate *r = obj;
    snd_pcm_uframes_t room = dst_frames, left = src_frames;
    if (r->st == NULL) {
        memset(dst, 0, (size_t)dst_frames * r->channels * sizeof(int16_t));
        return;
    }
    if (r->pending_frames > 0) {
        const int16_t *p = r->pending;
        snd_pcm_uframes_t n = r->pending_frames;
        pump(r, &p, &n, &dst, &room);
        memmove(r->pending, p, (size_t)n * r->channels * sizeof(int16_t));
        r->pending_frames = n;
    }
    if (r->pending_frames == 0) pump(r, &src, &left, &dst, &room);
    /* What is left goes first in the next call, as much of it as the buffer
     * holds. */
    if (left > 0) {
        snd_pcm_uframes_t keep = r->pending_capacity - r->pending_frames;
        if (keep > left) keep = left;
        memcpy(r->pending + (size_t)r->pending_frames * r->channels, src,
               (size_t)keep * r->channels * sizeof(int16_t));
        r->pending_frames += keep;
    }
    /* The layer takes `dst_frames` whatever happens: a shortfall is silence. */
    if (room > 0) memset(dst, 0, (size_t)room * r->channels * sizeof(int16_t));
}

/* Input frames for `frames` output frames. */
static snd_pcm_uframes_t velmo_input_frames(void *obj, snd_pcm_uframes_t frames) {
    struct velmo_rate *r = obj;
    return scale_frames(frames, r->ratio_in, r->ratio_out);
}

/* Output frames for `frames` input frames. */
static snd_pcm_uframes_t velmo_output_frames(void *obj, snd_pcm_uframes_t frames) {
    struct velmo_rate *r = obj;
    return scale_frames(frames, r->ratio_out, r->ratio_in);
}

static int velmo_get_supported_rates(void *obj, unsigned int *rate_min, unsigned int *rate_max) {
    (void)obj;
    *rate_min = VELMO_RATE_MIN;
    *rate_max = VELMO_RATE_MAX;
    return 0;
}

static void velmo_dump(void *obj, snd_output_t *out) {
    struct velmo_rate *r = obj;
    snd_output_printf(out, "Converter: velmo quality %d (libvelmodsp %s)\n", r->quality,
                      VELMODSP_VERSION_STRING);
    if (r->st != NULL) {
        snd_output_printf(out,
                          "  %u -> %u Hz, periods of %lu -> %lu frames (%lu:%lu), "
                          "filter delay %d input frames\n",
                          r->in_rate, r->out_rate, (unsigned long)r->in_period,
                          (unsigned long)r->out_period, (unsigned long)r->ratio_in,
                          (unsigned long)r->ratio_out, velmo_resampler_get_input_latency(r->st));
    }
}

/* alsa-lib gives the protocol version it speaks and the table of its own
 * version to fill: only the fields that version has are written. */
static int velmo_open(unsigned int version, void **objp, snd_pcm_rate_ops_t *opsp, int quality) {
    size_t ops_size;
    if (version >= SND_PCM_RATE_PLUGIN_VERSION)
        ops_size = sizeof(snd_pcm_rate_ops_t);
    else if (version >= 0x010002)
        ops_size = sizeof(snd_pcm_rate_v2_ops_t);
    else if (version == 0x010001)
        ops_size = sizeof(snd_pcm_rate_old_ops_t);
    else
        return -EINVAL;

    struct velmo_rate *r = calloc(1, sizeof(*r));
    if (r == NULL) return -ENOMEM;
    r->quality = quality;

    snd_pcm_rate_ops_t ops;
    memset(&ops, 0, sizeof(ops));
    ops.close = velmo_close;
    ops.init = velmo_init;
    ops.free = velmo_free;
    ops.reset = velmo_reset;
    ops.convert_s16 = velmo_convert_s16;
    ops.input_frames = velmo_input_frames;
    ops.output_frames = velmo_output_frames;
    ops.version = version < SND_PCM_RATE_PLUGIN_VERSION ? version : SND_PCM_RATE_PLUGIN_VERSION;
    ops.get_supported_rates = velmo_get_supported_rates;
    ops.dump = velmo_dump;
    memcpy(opsp, &ops, ops_size);
    *objp = r;
    return 0;
}

/* A whole number, written as one (`quality 7`) or as a string of digits
 * (`quality "7"`, as @args of type string give it). */
static int conf_integer(snd_config_t *field, long *value) {
    if (snd_config_get_integer(field, value) == 0) return 1;
    const char *text;
    if (snd_config_get_string(field, &text) < 0 || *text == '\0') return 0;
    char *end;
    errno = 0;
    *value = strtol(text, &end, 10);
    return errno == 0 && *end == '\0';
}

/* The level a converter block chooses, `{ name "velmo" quality 7 }`, into
 * `*quality`; a name that carries its level (`fixed`) takes no other.
 * alsa-lib passes no block (NULL) for a converter given by its name alone. */
static int velmo_conf_quality(const snd_config_t *conf, const char *name, int fixed, int *quality) {
    if (conf == NULL) return 0;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, (snd_config_t *)conf) {
        snd_config_t *field = snd_config_iterator_entry(i);
        const char *id;
        if (snd_config_get_id(field, &id) < 0) continue;
        if (strcmp(id, "name") == 0 || strcmp(id, "comment") == 0) continue;
        if (strcmp(id, "quality") != 0) {
            SNDERR("%s: unknown field %s in the converter block (it takes quality)", name, id);
            return -EINVAL;
        }
        if (fixed) {
            SNDERR("%s: the level is in the name; write name \"velmo\" quality N", name);
            return -EINVAL;
        }
        long q;
        if (!conf_integer(field, &q) || q < VELMO_QUALITY_MIN || q > VELMO_QUALITY_MAX) {
            char *text = NULL;
            snd_config_get_ascii(field, &text);
            SNDERR("%s: quality %s: the level is a whole number from %d to %d", name,
                   text != NULL ? text : "?", VELMO_QUALITY_MIN, VELMO_QUALITY_MAX);
            free(text);
            return -EINVAL;
        }
        *quality = (int)q;
    }
    return 0;
}

static int velmo_open_conf(unsigned int version, void **objp, snd_pcm_rate_ops_t *opsp,
                           const snd_config_t *conf, const char *name, int fixed, int quality) {
    const int err = velmo_conf_quality(conf, name, fixed, &quality);
    return err < 0 ? err : velmo_open(version, objp, opsp, quality);
}

/* Two entries per name: alsa-lib looks up `_snd_pcm_rate_<name>_open` in
 * libasound_module_rate_<name>.so, or `_snd_pcm_rate_<name>_open_conf` for a
 * converter given as a block; the installed names are links to this one
 * object. */
#define VELMO_ENTRY(name, quality, fixed)                                                          \
    VELMO_EXPORT int SND_PCM_RATE_PLUGIN_ENTRY(name)(unsigned int version, void **objp,            \
                                                     snd_pcm_rate_ops_t *opsp);                    \
    int SND_PCM_RATE_PLUGIN_ENTRY(name)(unsigned int version, void **objp,                         \
                                        snd_pcm_rate_ops_t *opsp) {                                \
        return velmo_open(version, objp, opsp, quality);                                           \
    }                                                                                              \
    VELMO_EXPORT int SND_PCM_RATE_PLUGIN_CONF_ENTRY(name)(                                         \
        unsigned int version, void **objp, snd_pcm_rate_ops_t *opsp, const snd_config_t *conf);    \
    int SND_PCM_RATE_PLUGIN_CONF_ENTRY(name)(unsigned int version, void **objp,                    \
                                             snd_pcm_rate_ops_t *opsp, const snd_config_t *conf) { \
        return velmo_open_conf(version, objp, opsp, conf, #name, fixed, quality);                  \
    }

VELMO_ENTRY(velmo, VELMO_PLAYBACK_QUALITY, 0)
VELMO_ENTRY(velmo_q0, 0, 1)
VELMO_ENTRY(velmo_q1, 1, 1)
VELMO_ENTRY(velmo_q2, 2, 1)
VELMO_ENTRY(velmo_q3, 3, 1)
VELMO_ENTRY(velmo_q4, 4, 1)
VELMO_ENTRY(velmo_q5, 5, 1)
VELMO_ENTRY(velmo_q6, 6, 1)
VELMO_ENTRY(velmo_q7, 7, 1)
VELMO_ENTRY(velmo_q8, 8, 1)
VELMO_ENTRY(velmo_q9, 9, 1)
VELMO_ENTRY(velmo_q10, 10, 1)
