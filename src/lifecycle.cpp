// Creation, destruction and the two settings that decide the filter: the
// conversion ratio and the quality level.
#include "velmo_resampler.h"

#include "filter_cache.h"
#include "filter_design.h"
#include "kernels/kernels.h"
#include "os_support.h"
#include "ratio.h"
#include "resampler_state.h"

using namespace velmo;

namespace {

constexpr vlm_uint32_t kMaxQuality = 10;
constexpr vlm_uint32_t kDefaultBufferSize = 160;

// Quality levels are compared as unsigned numbers, so negatives fail too.
bool quality_is_valid(int quality) {
    return static_cast<vlm_uint32_t>(quality) <= kMaxQuality;
}

void store_error(int *err, int code) {
    if (err != nullptr) *err = code;
}

// A per-channel array of 32-bit values, all zero.  Channel counts whose array
// size does not fit the allocator's int fail like an exhausted heap.
template <typename T>
T *alloc_channel_array(vlm_uint32_t nb_channels) {
    static_assert(sizeof(T) == 4, "per-channel arrays hold 32-bit values");
    if (nb_channels > 0x7FFFFFFFu / sizeof(T)) return nullptr;
    return static_cast<T *>(velmo_alloc(static_cast<int>(nb_channels * sizeof(T))));
}

void init_fields(VelmoResamplerState *st, vlm_uint32_t nb_channels) {
    st->initialised = 0;
    st->started = 0;
    st->in_rate = 0;
    st->out_rate = 0;
    st->num_rate = 0;
    st->den_rate = 0;
    st->quality = -1;
    st->sinc_table_length = 0;
    st->mem_alloc_size = 0;
    st->filt_len = 0;
    st->mem = nullptr;
    st->resampler_ptr = nullptr;
    st->cutoff = 1.0f;
    st->nb_channels = nb_channels;
    st->in_stride = 1;
    st->out_stride = 1;
    st->buffer_size = kDefaultBufferSize;
    st->filter_reuse = 1;
}

// Rescales every channel's fraction from old_den to the new den_rate and
// keeps it below den_rate.  Stops at the first channel whose fraction does
// not fit 32 bits rescaled, and returns it (nb_channels when all fit).
vlm_uint32_t rescale_positions(VelmoResamplerState *st, vlm_uint32_t old_den) {
    for (vlm_uint32_t i = 0; i < st->nb_channels; ++i) {
        if (multiply_frac(&st->samp_frac_num[i], st->samp_frac_num[i], st->den_rate, old_den) !=
            RESAMPLER_ERR_SUCCESS)
            return i;
        if (st->samp_frac_num[i] >= st->den_rate) st->samp_frac_num[i] = st->den_rate - 1;
    }
    return st->nb_channels;
}

// After a ratio change whose rescaling overflowed 32 bits, from channel
// `first` on: the change is reported as failed, but the object must go on in
// step with its input.  The fractions left in the old units are carried
// over all the same, exactly (the product needs 64 bits; the report is the
// 32-bit test's), the advances become the new ratio's, and the zero kernel
// is installed: silence at the new ratio, with the timing a real kernel
// would have, until a later change builds the filter.
void go_silent_at_new_ratio(VelmoResamplerState *st, vlm_uint32_t old_den, vlm_uint32_t first) {
    for (vlm_uint32_t i = first; i < st->nb_channels; ++i) {
        const uint64_t scaled = uint64_t{st->samp_frac_num[i]} * st->den_rate / old_den;
        st->samp_frac_num[i] =
            scaled < st->den_rate ? static_cast<vlm_uint32_t>(scaled) : st->den_rate - 1;
    }
    st->int_advance = static_cast<int>(st->num_rate / st->den_rate);
    st->frac_advance = static_cast<int>(st->num_rate % st->den_rate);
    check_installed_filter(st);
    st->resampler_ptr = resampler_basic_zero;
}

} // namespace

extern "C" {

VelmoResamplerState *velmo_resampler_init_frac(vlm_uint32_t nb_channels, vlm_uint32_t ratio_num,
                                               vlm_uint32_t ratio_den, vlm_uint32_t in_rate,
                                               vlm_uint32_t out_rate, int quality, int *err) {
    if (nb_channels == 0 || ratio_num == 0 || ratio_den == 0 || !quality_is_valid(quality)) {
        store_error(err, RESAMPLER_ERR_INVALID_ARG);
        return nullptr;
    }
    auto *st = static_cast<VelmoResamplerState *>(velmo_alloc(sizeof(VelmoResamplerState)));
    if (st == nullptr) {
        store_error(err, RESAMPLER_ERR_ALLOC_FAILED);
        return nullptr;
    }
    init_fields(st, nb_channels);
    read_processor_features(st);

    st->last_sample = alloc_channel_array<vlm_int32_t>(nb_channels);
    if (st->last_sample != nullptr)
        st->magic_samples = alloc_channel_array<vlm_uint32_t>(nb_channels);
    if (st->magic_samples != nullptr)
        st->samp_frac_num = alloc_channel_array<vlm_uint32_t>(nb_channels);
    if (st->samp_frac_num == nullptr) {
        store_error(err, RESAMPLER_ERR_ALLOC_FAILED);
        velmo_resampler_destroy(st);
        return nullptr;
    }

    // Neither can fail here: the quality was checked above, the old
    // denominator is 0 and the object is not initialised yet.
    velmo_resampler_set_quality(st, quality);
    velmo_resampler_set_rate_frac(st, ratio_num, ratio_den, in_rate, out_rate);

    const int filter_err = update_filter(st);
    VelmoResamplerState *result = st;
    if (filter_err != RESAMPLER_ERR_SUCCESS) {
        velmo_resampler_destroy(st);
        result = nullptr;
    } else {
        st->initialised = 1;
    }
    store_error(err, filter_err);
    return result;
}

VelmoResamplerState *velmo_resampler_init(vlm_uint32_t nb_channels, vlm_uint32_t in_rate,
                                          vlm_uint32_t out_rate, int quality, int *err) {
    return velmo_resampler_init_frac(nb_channels, in_rate, out_rate, in_rate, out_rate, quality,
                                     err);
}

void velmo_resampler_destroy(VelmoResamplerState *st) {
    if (st == nullptr) return;
    velmo_free(st->mem);
    velmo_free(st->sinc_table);
    velmo_free(st->interp_rows);
    release_cached_filters(st);
    velmo_free(st->last_sample);
    velmo_free(st->magic_samples);
    velmo_free(st->samp_frac_num);
    velmo_free(st);
}

int velmo_resampler_set_rate_frac(VelmoResamplerState *st, vlm_uint32_t ratio_num,
                                  vlm_uint32_t ratio_den, vlm_uint32_t in_rate,
                                  vlm_uint32_t out_rate) {
    if (st == nullptr || ratio_num == 0 || ratio_den == 0) return RESAMPLER_ERR_INVALID_ARG;
    // A whole advance of 2^31 or more input samples per output does not fit
    // the signed advance the kernels step by; such a ratio can never get a
    // filter either, so a live object refuses it and stays as it is.
    if (st->initialised && ratio_num / ratio_den > static_cast<vlm_uint32_t>(kInt32Max))
        return RESAMPLER_ERR_INVALID_ARG;
    if (in_rate == st->in_rate && out_rate == st->out_rate && ratio_num == st->num_rate &&
        ratio_den == st->den_rate)
        return RESAMPLER_ERR_SUCCESS;

    const vlm_uint32_t old_den = st->den_rate;
    st->in_rate = in_rate;
    st->out_rate = out_rate;
    const vlm_uint32_t fact = compute_gcd(ratio_num, ratio_den);
    st->num_rate = ratio_num / fact;
    st->den_rate = ratio_den / fact;

    if (old_den > 0) {
        const vlm_uint32_t failed = rescale_positions(st, old_den);
        if (failed < st->nb_channels) {
            go_silent_at_new_ratio(st, old_den, failed);
            return RESAMPLER_ERR_OVERFLOW;
        }
    }
    if (st->initialised) return update_filter(st);
    return RESAMPLER_ERR_SUCCESS;
}

int velmo_resampler_set_rate(VelmoResamplerState *st, vlm_uint32_t in_rate, vlm_uint32_t out_rate) {
    return velmo_resampler_set_rate_frac(st, in_rate, out_rate, in_rate, out_rate);
}

int velmo_resampler_set_quality(VelmoResamplerState *st, int quality) {
    if (st == nullptr || !quality_is_valid(quality)) return RESAMPLER_ERR_INVALID_ARG;
    if (st->quality == quality) return RESAMPLER_ERR_SUCCESS;
    st->quality = quality;
    if (st->initialised) return update_filter(st);
    return RESAMPLER_ERR_SUCCESS;
}

} // extern "C"
