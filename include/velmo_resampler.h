/*
 * libvelmodsp: exact fixed-point audio sample-rate conversion.
 *
 * A resampler object converts one or more channels from one sampling rate to
 * another with a Q15 polyphase windowed-sinc filter.  Every output sample is
 * fixed bit for bit by the ratio, the quality level and the input, on every
 * platform.
 *
 * Conventions shared by every function below:
 *  - `st` is an object returned by a successful velmo_resampler_init() or
 *    velmo_resampler_init_frac() and not yet destroyed.  A null `st` is
 *    tolerated (functions that return a code return RESAMPLER_ERR_INVALID_ARG,
 *    the others do nothing); a destroyed or foreign pointer is not detected.
 *  - An object is used by one thread at a time, for all of its channels
 *    together: no call on it, not even a getter, may overlap another call on
 *    it.  Different objects may be used from different threads at once.
 *  - What the library checks is said with each function.  Everything else
 *    listed under "The caller guarantees" is not checked: breaking it is
 *    undefined behaviour (reads or writes outside the caller's buffers, or of
 *    freed memory).
 *  - Processing calls take their counts by pointer: on entry the input samples
 *    available and the output room, on return the input consumed and the
 *    output written.  A null input pointer feeds zeros.
 *  - Strides count samples, not bytes.  Interleaved calls count frames (one
 *    sample of every channel).
 *  - Room for a count n at stride s means that the elements 0, s, 2s, ...,
 *    (n - 1) * s of the array may be read (input) or written (output); a
 *    stride of 0 addresses element 0 only.  Strides are used as signed
 *    numbers: a value of 2^31 or more steps backwards from the pointer given,
 *    and the caller's array must extend that way.
 *  - Float samples are on the 16-bit scale: full scale is about +-32768, not
 *    +-1.0.
 */
#ifndef VELMO_RESAMPLER_H
#define VELMO_RESAMPLER_H

#include "velmodsp_config_types.h"

#if defined(VELMODSP_BUILDING_LIBRARY) && defined(__GNUC__)
#define VELMODSP_EXPORT __attribute__((visibility("default")))
#else
#define VELMODSP_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The resampler object; callers only ever hold pointers to it. */
struct VelmoResamplerState_;
typedef struct VelmoResamplerState_ VelmoResamplerState;

/* Result codes.  Operations that can fail return one of them as an int. */
enum {
    RESAMPLER_ERR_SUCCESS = 0,
    RESAMPLER_ERR_ALLOC_FAILED = 1,
    RESAMPLER_ERR_BAD_STATE = 2,
    RESAMPLER_ERR_INVALID_ARG = 3,
    RESAMPLER_ERR_PTR_OVERLAP = 4,
    RESAMPLER_ERR_OVERFLOW = 5,

    RESAMPLER_ERR_MAX_ERROR
};

/*
 * Creates a resampler for `nb_channels` channels converting from `in_rate` to
 * `out_rate` Hz at `quality` 0 (fastest) to 10 (best).  Returns null on
 * failure.  If `err` is not null it receives RESAMPLER_ERR_SUCCESS,
 * RESAMPLER_ERR_INVALID_ARG (zero channels or rate, quality outside 0..10) or
 * RESAMPLER_ERR_ALLOC_FAILED (out of memory, or a ratio whose filter cannot
 * be built, or a channel count whose buffers do not fit 32-bit sizes).  Every
 * value of every argument is checked.
 *
 * The caller guarantees: `err` is null or points to a writable int.  The
 * object returned is released with velmo_resampler_destroy() and by nothing
 * else.
 */
VELMODSP_EXPORT VelmoResamplerState *velmo_resampler_init(vlm_uint32_t nb_channels,
                                                          vlm_uint32_t in_rate,
                                                          vlm_uint32_t out_rate, int quality,
                                                          int *err);

/*
 * As velmo_resampler_init(), with the exact conversion ratio
 * `ratio_num`/`ratio_den` (input samples per output sample, reduced to lowest
 * terms).  `in_rate` and `out_rate` are only recorded and may be 0.
 */
VELMODSP_EXPORT VelmoResamplerState *
velmo_resampler_init_frac(vlm_uint32_t nb_channels, vlm_uint32_t ratio_num, vlm_uint32_t ratio_den,
                          vlm_uint32_t in_rate, vlm_uint32_t out_rate, int quality, int *err);

/*
 * Releases the object and everything it owns.  A null `st` is ignored.
 *
 * The caller guarantees: `st` is null or a live object that no other call is
 * using; it is not used again afterwards.
 */
VELMODSP_EXPORT void velmo_resampler_destroy(VelmoResamplerState *st);

/*
 * Converts one channel of 16-bit samples.  Input sample k is read from
 * in[k * input stride], output sample k is written to out[k * output stride].
 * Returns RESAMPLER_ERR_ALLOC_FAILED while the object is silent after a failed
 * setting change (the call still consumes input and writes zeros at the
 * output rate), RESAMPLER_ERR_SUCCESS otherwise.
 *
 * Checked: a null `st`, a null `in_len` or `out_len`, a null `out` with
 * *out_len > 0, and `channel_index` >= the channel count are rejected with
 * RESAMPLER_ERR_INVALID_ARG; the counts that can be written are set to 0 and
 * nothing else is touched.  Any count is accepted, 2^31 and more included.
 *
 * The caller guarantees: room in `in` for *in_len samples at the input stride
 * (unless `in` is null), room in `out` for *out_len samples at the output
 * stride, and that `in`, `out`, the counts and the object do not overlap.
 * Input not consumed must be offered again, first, in the next call for the
 * channel.
 */
VELMODSP_EXPORT int velmo_resampler_process_int(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                                const vlm_int16_t *in, vlm_uint32_t *in_len,
                                                vlm_int16_t *out, vlm_uint32_t *out_len);

/*
 * As velmo_resampler_process_int(), for float samples on the 16-bit scale.
 * Input is truncated toward zero to 16 bits (values below -32767 give -32768,
 * above 32766 give 32767, NaN gives 0); output values are whole numbers
 * between -32768.0 and 32767.0.  Checks and caller's guarantees as for
 * velmo_resampler_process_int(); any float value is accepted, infinities and
 * NaN included.
 */
VELMODSP_EXPORT int velmo_resampler_process_float(VelmoResamplerState *st,
                                                  vlm_uint32_t channel_index, const float *in,
                                                  vlm_uint32_t *in_len, float *out,
                                                  vlm_uint32_t *out_len);

/*
 * Converts all channels of an interleaved block: sample k of channel i is
 * element i + k * channels of `in` and of `out`.  The counts are frames; the
 * strides set on the object do not apply and are left as they were.  Each
 * channel starts from the caller's counts, and the counts returned are those
 * of the last channel (the same for every channel as long as the channels are
 * only ever converted together).
 *
 * Checked: a null `st`, `in_len` or `out_len`, and a null `out` with
 * *out_len > 0, as for velmo_resampler_process_int().
 *
 * The caller guarantees: room in `in` for *in_len frames (*in_len * channels
 * samples) unless `in` is null, room in `out` for *out_len frames, and no
 * overlap between the arrays, the counts and the object.
 */
VELMODSP_EXPORT int velmo_resampler_process_interleaved_int(VelmoResamplerState *st,
                                                            const vlm_int16_t *in,
                                                            vlm_uint32_t *in_len, vlm_int16_t *out,
                                                            vlm_uint32_t *out_len);

/*
 * As velmo_resampler_process_interleaved_int(), for floats on the 16-bit
 * scale, converted as by velmo_resampler_process_float().
 */
VELMODSP_EXPORT int velmo_resampler_process_interleaved_float(VelmoResamplerState *st,
                                                              const float *in, vlm_uint32_t *in_len,
                                                              float *out, vlm_uint32_t *out_len);

/*
 * Changes the conversion rates of a live stream; the ratio is
 * in_rate/out_rate.  Returns RESAMPLER_ERR_INVALID_ARG for a zero rate or a
 * ratio of 2^31 or more input samples per output sample (nothing changes),
 * RESAMPLER_ERR_OVERFLOW when a channel position cannot be rescaled in 32 bits
 * (the new rates are recorded and the object is silent until a later
 * successful change), RESAMPLER_ERR_ALLOC_FAILED when the new filter cannot be
 * built (the object is silent until a later successful change).  A setting
 * equal to the present one changes nothing and returns RESAMPLER_ERR_SUCCESS,
 * also on a silent object.  Every value is checked; the caller guarantees
 * only a live object.
 */
VELMODSP_EXPORT int velmo_resampler_set_rate(VelmoResamplerState *st, vlm_uint32_t in_rate,
                                             vlm_uint32_t out_rate);

/*
 * Reads back the rates as last given (0 when they were given as 0).  Null
 * output pointers are skipped; the others must be writable.
 */
VELMODSP_EXPORT void velmo_resampler_get_rate(VelmoResamplerState *st, vlm_uint32_t *in_rate,
                                              vlm_uint32_t *out_rate);

/*
 * As velmo_resampler_set_rate(), with an exact ratio and recorded rates (which
 * may be 0).
 */
VELMODSP_EXPORT int velmo_resampler_set_rate_frac(VelmoResamplerState *st, vlm_uint32_t ratio_num,
                                                  vlm_uint32_t ratio_den, vlm_uint32_t in_rate,
                                                  vlm_uint32_t out_rate);

/* Reads back the ratio in lowest terms.  Null output pointers are skipped. */
VELMODSP_EXPORT void velmo_resampler_get_ratio(VelmoResamplerState *st, vlm_uint32_t *ratio_num,
                                               vlm_uint32_t *ratio_den);

/*
 * Changes the quality level (0..10) of a live stream; the buffered history is
 * carried over.  Returns RESAMPLER_ERR_INVALID_ARG for a level outside 0..10
 * (nothing changes), RESAMPLER_ERR_ALLOC_FAILED when the new filter cannot be
 * built (the level is recorded and the object is silent until a later
 * successful change).  The caller guarantees only a live object.
 */
VELMODSP_EXPORT int velmo_resampler_set_quality(VelmoResamplerState *st, int quality);

/* Reads back the quality level.  A null `quality` is skipped. */
VELMODSP_EXPORT void velmo_resampler_get_quality(VelmoResamplerState *st, int *quality);

/*
 * Sets the input stride of the per-channel calls.  Every value is accepted;
 * the caller's input arrays must then provide the room it implies.
 */
VELMODSP_EXPORT void velmo_resampler_set_input_stride(VelmoResamplerState *st, vlm_uint32_t stride);

/* Reads back the input stride.  A null `stride` is skipped. */
VELMODSP_EXPORT void velmo_resampler_get_input_stride(VelmoResamplerState *st,
                                                      vlm_uint32_t *stride);

/*
 * Sets the output stride of the per-channel calls.  Every value is accepted;
 * the caller's output arrays must then provide the room it implies.
 */
VELMODSP_EXPORT void velmo_resampler_set_output_stride(VelmoResamplerState *st,
                                                       vlm_uint32_t stride);

/* Reads back the output stride.  A null `stride` is skipped. */
VELMODSP_EXPORT void velmo_resampler_get_output_stride(VelmoResamplerState *st,
                                                       vlm_uint32_t *stride);

/* The filter delay in input samples: half the filter length (0 for null). */
VELMODSP_EXPORT int velmo_resampler_get_input_latency(VelmoResamplerState *st);

/*
 * The filter delay in output samples, rounded to the nearest sample (0 for
 * null).
 */
VELMODSP_EXPORT int velmo_resampler_get_output_latency(VelmoResamplerState *st);

/*
 * Drops the filter's leading delay: the first outputs of every channel are
 * taken half a filter length into the stream.  Call it before the first
 * processing call.  Returns RESAMPLER_ERR_SUCCESS (RESAMPLER_ERR_INVALID_ARG
 * for a null `st`).
 */
VELMODSP_EXPORT int velmo_resampler_skip_zeros(VelmoResamplerState *st);

/*
 * Clears every channel's history and position, as for a new stream.  Returns
 * RESAMPLER_ERR_SUCCESS (RESAMPLER_ERR_INVALID_ARG for a null `st`).
 */
VELMODSP_EXPORT int velmo_resampler_reset_mem(VelmoResamplerState *st);

/* The fixed text of a result code, for any int; never null, never to be freed. */
VELMODSP_EXPORT const char *velmo_resampler_strerror(int err);

#ifdef __cplusplus
}
#endif

#endif /* VELMO_RESAMPLER_H */
