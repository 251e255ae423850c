// The resampler object.  Callers see it only as an incomplete type; every
// part of the library reads and writes these fields directly.
#ifndef VELMODSP_RESAMPLER_STATE_H
#define VELMODSP_RESAMPLER_STATE_H

#include "velmo_resampler.h"
#include "arch.h"

// A kernel: computes output words for one channel from its region of `mem`
// (`in`, history first) until the input or the output space runs out, and
// returns the number of words written.  It advances the channel's position and
// never changes the counts.
typedef int (*resampler_basic_func)(VelmoResamplerState *st, vlm_uint32_t channel_index,
                                    const vlm_word16_t *in, vlm_uint32_t *in_len, vlm_word16_t *out,
                                    vlm_uint32_t *out_len);

// What a filter's tables are a function of: two filters of the same key have
// the same coefficient table, row layout and kernel, word for word
// (filter_cache.h).  The first five fields decide the coefficient table, the
// last three the row layout and the kernel.
struct FilterKey {
    const void *window; // the level's window (velmo::FuncDef)
    float cutoff;
    vlm_uint32_t filt_len;
    vlm_uint32_t oversample;    // interpolated table; 0 for a direct one
    vlm_uint32_t direct_rows;   // direct table: den_rate rows; 0 for an interpolated one
    vlm_uint32_t phase_den;     // the row layout's phase table: den_rate and
    vlm_uint32_t phase_advance; // frac_advance where it has one, else 0
    int kernel_request;
};

// What is known of a filter whose blocks the object holds.
struct FilterRecord {
    FilterKey key;
    int valid; // the blocks hold the tables of `key`
    resampler_basic_func kernel;
    int kernel_variant;
    vlm_uint32_t last_use;
};

// A filter kept for later, with its blocks.
struct CachedFilter {
    FilterRecord record;
    vlm_word16_t *table;
    vlm_uint32_t table_length;
    vlm_word16_t *rows;
    vlm_uint32_t rows_length;
};

// Filters kept besides the one installed.
constexpr int kCachedFilters = 3;

struct VelmoResamplerState_ {
    // Rates: nominal rates as given, and the conversion ratio in lowest terms
    // (input samples per output sample is num_rate / den_rate).
    vlm_uint32_t in_rate;
    vlm_uint32_t out_rate;
    vlm_uint32_t num_rate;
    vlm_uint32_t den_rate;

    // Settings, filter parameters and flags.
    int quality;
    vlm_uint32_t nb_channels;
    vlm_uint32_t filt_len;
    vlm_uint32_t mem_alloc_size;
    vlm_uint32_t buffer_size;
    int int_advance;
    int frac_advance;
    float cutoff;
    vlm_uint32_t oversample;
    int initialised;
    int started;

    // Per-channel stream state: the whole-sample position of the next output
    // (from the start of the channel's region), its fraction in units of
    // 1/den_rate, and the leftover samples of a filter length change.
    vlm_int32_t *last_sample;
    vlm_uint32_t *samp_frac_num;
    vlm_uint32_t *magic_samples;

    // Buffers and kernel.
    vlm_word16_t *mem;
    vlm_word16_t *sinc_table;
    vlm_uint32_t sinc_table_length;
    resampler_basic_func resampler_ptr;

    // Caller's strides, in samples.
    int in_stride;
    int out_stride;

    // Kernel variant asked for and installed (velmo::KernelVariant), and the
    // interpolated table laid out as rows for the vector kernels.
    int kernel_request;
    int kernel_variant;
    // Bit v set: this processor runs velmo::KernelVariant v (read at creation).
    unsigned kernel_variants;
    vlm_word16_t *interp_rows;
    vlm_uint32_t interp_rows_length;

    // The installed filter (whose blocks are sinc_table and interp_rows) and
    // the last few others built, for reuse (filter_cache.h); reuse is off
    // only in tests, which compare it with plain rebuilds.
    FilterRecord installed_filter;
    CachedFilter cached_filters[kCachedFilters];
    vlm_uint32_t filter_uses;
    int filter_reuse;
};

#endif // VELMODSP_RESAMPLER_STATE_H
