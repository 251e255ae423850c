/**
 * @file velmo_resampler.h
 * @brief libvelmodsp: exact fixed-point audio sample-rate conversion.
 *
 * A resampler object converts one or more channels from one sampling rate to
 * another with a Q15 polyphase windowed-sinc filter.  Every output sample is
 * fixed bit for bit by the ratio, the quality level and the input, on every
 * platform.
 *
 * @par Conventions shared by every function below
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

/** @brief The resampler object; callers only ever hold pointers to it. */
typedef struct VelmoResamplerState_ VelmoResamplerState;

/**
 * @brief Result codes.  Operations that can fail return one of them as an
 * int; velmo_resampler_strerror() gives each its fixed text.
 */
enum {
    /** The call did what was asked.  Text: "Success." */
    RESAMPLER_ERR_SUCCESS = 0,
    /**
     * Out of memory, a filter that cannot be built, or (from the processing
     * calls) an object that is silent after a failed setting change.  Text:
     * "Memory allocation failed."
     */
    RESAMPLER_ERR_ALLOC_FAILED = 1,
    /**
     * Not returned by the library; the C++ layer (velmodsp.hpp) returns it
     * for calls on an empty object.  Text: "Bad resampler state."
     */
    RESAMPLER_ERR_BAD_STATE = 2,
    /** A rejected argument.  Text: "Invalid argument." */
    RESAMPLER_ERR_INVALID_ARG = 3,
    /**
     * Not returned by the library; the C++ layer returns it for input and
     * output containers that share memory.  Text: "Input and output buffers
     * overlap."
     */
    RESAMPLER_ERR_PTR_OVERLAP = 4,
    /**
     * A channel position could not be rescaled in 32 bits by a rate change:
     * its fraction of the old denominator times the new denominator does
     * not fit (see velmo_resampler_set_rate_frac(); denominators of at most
     * 65536 never do this).  It has no text of its own: "Unknown error. Bad
     * error code or strange version mismatch."
     */
    RESAMPLER_ERR_OVERFLOW = 5,

    /** The count of the codes above; not a result. */
    RESAMPLER_ERR_MAX_ERROR
};

/**
 * @brief Creates a resampler converting from one rate to another.
 *
 * @param nb_channels channel count, 1 or more.
 * @param in_rate input rate in Hz, 1 or more.
 * @param out_rate output rate in Hz, 1 or more.
 * @param quality 0 (fastest) to 10 (best).
 * @param err null, or receives RESAMPLER_ERR_SUCCESS,
 *   RESAMPLER_ERR_INVALID_ARG (zero channels or rate, quality outside 0..10)
 *   or RESAMPLER_ERR_ALLOC_FAILED (out of memory, or a ratio whose filter
 *   cannot be built, or a channel count whose buffers do not fit 32-bit
 *   sizes).
 * @return the object, or null on failure.
 *
 * @par Checked
 * Every value of every argument.
 *
 * @par The caller guarantees
 * `err` is null or points to a writable int.  The object returned is
 * released with velmo_resampler_destroy() and by nothing else.
 */
VELMODSP_EXPORT VelmoResamplerState *velmo_resampler_init(vlm_uint32_t nb_channels,
                                                          vlm_uint32_t in_rate,
                                                          vlm_uint32_t out_rate, int quality,
                                                          int *err);

/**
 * @brief As velmo_resampler_init(), with an exact conversion ratio.
 *
 * @param nb_channels channel count, 1 or more.
 * @param ratio_num input samples of the ratio `ratio_num`/`ratio_den`
 *   (input samples per output sample, reduced to lowest terms), 1 or more.
 * @param ratio_den output samples of the ratio, 1 or more.
 * @param in_rate only recorded (velmo_resampler_get_rate()); may be 0.
 * @param out_rate only recorded; may be 0.
 * @param quality 0 (fastest) to 10 (best).
 * @param err null, or receives the code, as for velmo_resampler_init().
 * @return the object, or null on failure.
 */
VELMODSP_EXPORT VelmoResamplerState *
velmo_resampler_init_frac(vlm_uint32_t nb_channels, vlm_uint32_t ratio_num, vlm_uint32_t ratio_den,
                          vlm_uint32_t in_rate, vlm_uint32_t out_rate, int quality, int *err);

/**
 * @brief Releases the object and everything it owns.
 *
 * @param st the object; a null `st` is ignored.
 *
 * @par The caller guarantees
 * `st` is null or a live object that no other call is using; it is not used
 * again afterwards.
 */
VELMODSP_EXPORT void velmo_resampler_destroy(VelmoResamplerState *st);

/**
 * @brief Converts one channel of 16-bit samples.
 *
 * Input sample k is read from in[k * input stride], output sample k is
 * written to out[k * output stride].
 *
 * @param st the object.
 * @param channel_index the channel, below the channel count.
 * @param in the input samples, or null to feed zeros.
 * @param in_len on entry the input samples available; on return those
 *   consumed.
 * @param out the output array.
 * @param out_len on entry the output room in samples; on return the samples
 *   written.
 * @return RESAMPLER_ERR_ALLOC_FAILED while the object is silent after a
 *   failed setting change (the call still consumes input and writes zeros at
 *   the output rate), RESAMPLER_ERR_INVALID_ARG for a rejected call,
 *   RESAMPLER_ERR_SUCCESS otherwise.
 *
 * @par Checked
 * A null `st`, a null `in_len` or `out_len`, a null `out` with *out_len > 0,
 * and `channel_index` >= the channel count are rejected with
 * RESAMPLER_ERR_INVALID_ARG; the counts that can be written are set to 0 and
 * nothing else is touched.  Any count is accepted, 2^31 and more included.
 *
 * @par The caller guarantees
 * Room in `in` for *in_len samples at the input stride (unless `in` is
 * null), room in `out` for *out_len samples at the output stride, and that
 * `in`, `out`, the counts and the object do not overlap.  Input not consumed
 * must be offered again, first, in the next call for the channel.
 */
VELMODSP_EXPORT int velmo_resampler_process_int(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                                const vlm_int16_t *in, vlm_uint32_t *in_len,
                                                vlm_int16_t *out, vlm_uint32_t *out_len);

/**
 * @brief As velmo_resampler_process_int(), for float samples on the 16-bit
 * scale.
 *
 * Input is truncated toward zero to 16 bits (values below -32767 give
 * -32768, above 32766 give 32767, NaN gives 0); output values are whole
 * numbers between -32768.0 and 32767.0.  Checks and caller's guarantees as
 * for velmo_resampler_process_int(); any float value is accepted, infinities
 * and NaN included.
 *
 * @param st the object.
 * @param channel_index the channel, below the channel count.
 * @param in the input samples, or null to feed zeros.
 * @param in_len on entry the input samples available; on return those
 *   consumed.
 * @param out the output array.
 * @param out_len on entry the output room in samples; on return the samples
 *   written.
 * @return as velmo_resampler_process_int().
 */
VELMODSP_EXPORT int velmo_resampler_process_float(VelmoResamplerState *st,
                                                  vlm_uint32_t channel_index, const float *in,
                                                  vlm_uint32_t *in_len, float *out,
                                                  vlm_uint32_t *out_len);

/**
 * @brief Converts all channels of an interleaved block.
 *
 * Sample k of channel i is element i + k * channels of `in` and of `out`.
 * The counts are frames; the strides set on the object do not apply and are
 * left as they were.  Each channel starts from the caller's counts, and the
 * counts returned are those of the last channel (the same for every channel
 * as long as the channels are only ever converted together).
 *
 * @param st the object.
 * @param in the interleaved input frames, or null to feed zeros.
 * @param in_len on entry the input frames available; on return those
 *   consumed.
 * @param out the interleaved output array.
 * @param out_len on entry the output room in frames; on return the frames
 *   written.
 * @return as velmo_resampler_process_int().
 *
 * @par Checked
 * A null `st`, `in_len` or `out_len`, and a null `out` with *out_len > 0, as
 * for velmo_resampler_process_int().
 *
 * @par The caller guarantees
 * Room in `in` for *in_len frames (*in_len * channels samples) unless `in`
 * is null, room in `out` for *out_len frames, and no overlap between the
 * arrays, the counts and the object.
 */
VELMODSP_EXPORT int velmo_resampler_process_interleaved_int(VelmoResamplerState *st,
                                                            const vlm_int16_t *in,
                                                            vlm_uint32_t *in_len, vlm_int16_t *out,
                                                            vlm_uint32_t *out_len);

/**
 * @brief As velmo_resampler_process_interleaved_int(), for floats on the
 * 16-bit scale, converted as by velmo_resampler_process_float().
 *
 * @param st the object.
 * @param in the interleaved input frames, or null to feed zeros.
 * @param in_len on entry the input frames available; on return those
 *   consumed.
 * @param out the interleaved output array.
 * @param out_len on entry the output room in frames; on return the frames
 *   written.
 * @return as velmo_resampler_process_int().
 */
VELMODSP_EXPORT int velmo_resampler_process_interleaved_float(VelmoResamplerState *st,
                                                              const float *in, vlm_uint32_t *in_len,
                                                              float *out, vlm_uint32_t *out_len);

/**
 * @brief Changes the conversion rates of a live stream; the ratio is
 * in_rate/out_rate.
 *
 * A setting equal to the present one changes nothing and returns
 * RESAMPLER_ERR_SUCCESS, also on a silent object.  A change whose filter the
 * object has built lately (it keeps the last four: the same ratio in other
 * terms, a quality change and back, ratios that alternate, every
 * up-sampling ratio of a level) installs it again without building it.
 *
 * @param st the object.
 * @param in_rate the new input rate in Hz.
 * @param out_rate the new output rate in Hz.
 * @return RESAMPLER_ERR_SUCCESS; RESAMPLER_ERR_INVALID_ARG for a zero rate or
 *   a ratio of 2^31 or more input samples per output sample (nothing
 *   changes); RESAMPLER_ERR_OVERFLOW when a channel position cannot be
 *   rescaled in 32 bits (see velmo_resampler_set_rate_frac()): the new rates
 *   are recorded, every position is carried over to the new ratio exactly
 *   all the same, and the object is silent, zeros in step with its input at
 *   the new ratio (processing calls report RESAMPLER_ERR_ALLOC_FAILED), until
 *   a later successful change; RESAMPLER_ERR_ALLOC_FAILED when the new
 *   filter cannot be built (the object is silent until a later successful
 *   change).
 *
 * @par Checked
 * Every value.  The caller guarantees only a live object.
 */
VELMODSP_EXPORT int velmo_resampler_set_rate(VelmoResamplerState *st, vlm_uint32_t in_rate,
                                             vlm_uint32_t out_rate);

/**
 * @brief Reads back the rates as last given (0 when they were given as 0).
 *
 * @param st the object.
 * @param in_rate receives the input rate; skipped when null.
 * @param out_rate receives the output rate; skipped when null.
 *
 * @par The caller guarantees
 * Output pointers that are not null are writable.
 */
VELMODSP_EXPORT void velmo_resampler_get_rate(VelmoResamplerState *st, vlm_uint32_t *in_rate,
                                              vlm_uint32_t *out_rate);

/**
 * @brief As velmo_resampler_set_rate(), with an exact ratio and recorded
 * rates.
 *
 * @par The denominator limit
 * A channel's position keeps its fraction in units of 1/den of an input
 * sample (den the ratio's denominator in lowest terms).  A change rescales
 * it to floor(fraction x new den / old den), in 32 bits: the change fails
 * with RESAMPLER_ERR_OVERFLOW when fraction x new den exceeds 2^32 - 1.
 * With both denominators at most 65536 that never happens; above, it
 * depends on the position (near 1:1 with a denominator of 10^6, most
 * changes fail).  The rescale rounds down: going to a smaller denominator
 * (back to 1/1, or to 147/160) drops the remainder, a step of up to one
 * input sample that is heard as a click.  For fine changes while running
 * (a few ppm against clock drift), velmo::Stream::adjust_ppm() of the C++
 * layer steps among ratios of one denominator within 65536 and never rounds
 * a position.
 *
 * @param st the object.
 * @param ratio_num input samples of the new ratio.
 * @param ratio_den output samples of the new ratio.
 * @param in_rate only recorded; may be 0.
 * @param out_rate only recorded; may be 0.
 * @return as velmo_resampler_set_rate(), RESAMPLER_ERR_INVALID_ARG also for a
 *   zero term of the ratio.
 */
VELMODSP_EXPORT int velmo_resampler_set_rate_frac(VelmoResamplerState *st, vlm_uint32_t ratio_num,
                                                  vlm_uint32_t ratio_den, vlm_uint32_t in_rate,
                                                  vlm_uint32_t out_rate);

/**
 * @brief Reads back the ratio in lowest terms.
 *
 * @param st the object.
 * @param ratio_num receives the input samples of the ratio; skipped when null.
 * @param ratio_den receives the output samples of the ratio; skipped when
 *   null.
 */
VELMODSP_EXPORT void velmo_resampler_get_ratio(VelmoResamplerState *st, vlm_uint32_t *ratio_num,
                                               vlm_uint32_t *ratio_den);

/**
 * @brief Changes the quality level of a live stream; the buffered history is
 * carried over.
 *
 * @param st the object.
 * @param quality the new level, 0..10.
 * @return RESAMPLER_ERR_SUCCESS; RESAMPLER_ERR_INVALID_ARG for a level
 *   outside 0..10 (nothing changes); RESAMPLER_ERR_ALLOC_FAILED when the new
 *   filter cannot be built (the level is recorded and the object is silent
 *   until a later successful change).
 *
 * @par Checked
 * Every value.  The caller guarantees only a live object.
 */
VELMODSP_EXPORT int velmo_resampler_set_quality(VelmoResamplerState *st, int quality);

/**
 * @brief Reads back the quality level.
 *
 * @param st the object.
 * @param quality receives the level; skipped when null.
 */
VELMODSP_EXPORT void velmo_resampler_get_quality(VelmoResamplerState *st, int *quality);

/**
 * @brief Sets the input stride of the per-channel calls, in samples.
 *
 * @param st the object.
 * @param stride the new stride.  Every value is accepted; the caller's input
 *   arrays must then provide the room it implies.
 */
VELMODSP_EXPORT void velmo_resampler_set_input_stride(VelmoResamplerState *st, vlm_uint32_t stride);

/**
 * @brief Reads back the input stride.
 *
 * @param st the object.
 * @param stride receives the stride; skipped when null.
 */
VELMODSP_EXPORT void velmo_resampler_get_input_stride(VelmoResamplerState *st,
                                                      vlm_uint32_t *stride);

/**
 * @brief Sets the output stride of the per-channel calls, in samples.
 *
 * @param st the object.
 * @param stride the new stride.  Every value is accepted; the caller's output
 *   arrays must then provide the room it implies.
 */
VELMODSP_EXPORT void velmo_resampler_set_output_stride(VelmoResamplerState *st,
                                                       vlm_uint32_t stride);

/**
 * @brief Reads back the output stride.
 *
 * @param st the object.
 * @param stride receives the stride; skipped when null.
 */
VELMODSP_EXPORT void velmo_resampler_get_output_stride(VelmoResamplerState *st,
                                                       vlm_uint32_t *stride);

/**
 * @brief The filter delay in input samples.
 *
 * @param st the object.
 * @return half the filter length (0 for a null `st`).
 */
VELMODSP_EXPORT int velmo_resampler_get_input_latency(VelmoResamplerState *st);

/**
 * @brief The filter delay in output samples.
 *
 * @param st the object.
 * @return the delay rounded to the nearest output sample (0 for a null `st`).
 */
VELMODSP_EXPORT int velmo_resampler_get_output_latency(VelmoResamplerState *st);

/**
 * @brief Drops the filter's leading delay: the first outputs of every channel
 * are taken half a filter length into the stream.
 *
 * Call it before the first processing call.
 *
 * @param st the object.
 * @return RESAMPLER_ERR_SUCCESS (RESAMPLER_ERR_INVALID_ARG for a null `st`).
 */
VELMODSP_EXPORT int velmo_resampler_skip_zeros(VelmoResamplerState *st);

/**
 * @brief Clears every channel's history and position, as for a new stream.
 *
 * @param st the object.
 * @return RESAMPLER_ERR_SUCCESS (RESAMPLER_ERR_INVALID_ARG for a null `st`).
 */
VELMODSP_EXPORT int velmo_resampler_reset_mem(VelmoResamplerState *st);

/**
 * @brief The fixed text of a result code.
 *
 * @param err any int.
 * @return the text of a RESAMPLER_ERR_* code, or "Unknown error. Bad error
 *   code or strange version mismatch." for other values (and for
 *   RESAMPLER_ERR_OVERFLOW); never null, never to be freed.
 */
VELMODSP_EXPORT const char *velmo_resampler_strerror(int err);

#ifdef __cplusplus
}
#endif

#endif /* VELMO_RESAMPLER_H */
