#include "filter_design.h"

#include <string.h>

#include "filter_tables.h"
#include "history.h"
#include "kernels/kernels.h"
#include "os_support.h"
#include "ratio.h"
#include "sinc.h"

namespace velmo {

namespace {

// Largest table, in words, whose size in bytes fits a signed 32-bit value.
constexpr vlm_uint32_t kMaxTableWords = 0x3FFFFFFFu;

// Down-sampling: the cutoff falls to the output's Nyquist, the filter grows
// by the ratio (rounded up to a multiple of 8 taps) and the interpolated
// table needs fewer phases.  False when the length does not fit in 32 bits.
bool scale_for_downsampling(VelmoResamplerState *st, const QualityMapping &row) {
    st->cutoff = (static_cast<float>(st->den_rate) * row.downsample_bandwidth) /
                 static_cast<float>(st->num_rate);
    vlm_uint32_t scaled = 0;
    if (multiply_frac(&scaled, static_cast<vlm_uint32_t>(row.base_length), st->num_rate,
                      st->den_rate) != RESAMPLER_ERR_SUCCESS)
        return false;
    st->filt_len = ((scaled - 1) & ~7u) + 8;
    // A length within 7 of 2^32 wraps to 0 here; no buffer layout works with it.
    if (st->filt_len == 0) return false;
    // The multiples of den_rate are 32-bit shifts and may wrap, as specified.
    for (unsigned shift = 1; shift <= 4; ++shift)
        if (st->num_rate > (st->den_rate << shift)) st->oversample >>= 1;
    if (st->oversample < 1) st->oversample = 1;
    return true;
}

// Grows the coefficient table to at least `words` entries.
bool reserve_table(VelmoResamplerState *st, vlm_uint32_t words) {
    if (st->sinc_table_length >= words) return true;
    void *grown = velmo_realloc(st->sinc_table, static_cast<int>(words * sizeof(vlm_word16_t)));
    if (grown == nullptr) return false;
    st->sinc_table = static_cast<vlm_word16_t *>(grown);
    st->sinc_table_length = words;
    return true;
}

// Row i, tap j: the filter at j + 1 - filt_len/2 - i/den_rate.
void fill_direct_table(VelmoResamplerState *st, const FuncDef *window) {
    const vlm_uint32_t N = st->filt_len;
    const vlm_int32_t half = static_cast<vlm_int32_t>(N / 2);
    for (vlm_uint32_t i = 0; i < st->den_rate; ++i) {
        const float phase = static_cast<float>(i) / static_cast<float>(st->den_rate);
        for (vlm_uint32_t j = 0; j < N; ++j) {
            const float x = static_cast<float>(static_cast<vlm_int32_t>(j) + 1 - half) - phase;
            st->sinc_table[i * N + j] = sinc(st->cutoff, x, static_cast<int>(N), window);
        }
    }
}

// Entry i + 4: the filter at i/oversample - filt_len/2, for i from -4; the
// four entries at each end lie beyond the filter and come out as 0.
void fill_interpolated_table(VelmoResamplerState *st, const FuncDef *window) {
    const vlm_uint32_t N = st->filt_len;
    const vlm_int32_t end = static_cast<vlm_int32_t>(st->oversample * N + 4);
    const float half = static_cast<float>(N / 2);
    for (vlm_int32_t i = -4; i < end; ++i) {
        const float x = static_cast<float>(i) / static_cast<float>(st->oversample) - half;
        st->sinc_table[i + 4] = sinc(st->cutoff, x, static_cast<int>(N), window);
    }
}

// Direct table when it is no larger than the interpolated one (with 8 words
// of slack in its favour) and its size fits.
bool use_direct_table(const VelmoResamplerState *st) {
    return st->filt_len * st->den_rate <= st->filt_len * st->oversample + 8 &&
           kMaxTableWords / st->den_rate >= st->filt_len;
}

// Builds the table of the layout it chooses; its kernel is installed once the
// buffers are in place.
bool build_table(VelmoResamplerState *st, const FuncDef *window, bool *direct) {
    *direct = use_direct_table(st);
    if (*direct) {
        if (!reserve_table(st, st->filt_len * st->den_rate)) return false;
        fill_direct_table(st, window);
        return true;
    }
    if (0x3FFFFFF7u / st->oversample < st->filt_len) return false;
    if (!reserve_table(st, st->filt_len * st->oversample + 8)) return false;
    fill_interpolated_table(st, window);
    return true;
}

// Each channel region holds the history and buffer_size words of input room.
// The regions keep their old spacing until the history is re-aligned.
bool reserve_sample_buffer(VelmoResamplerState *st) {
    const vlm_uint32_t min_alloc_size = st->filt_len - 1 + st->buffer_size;
    if (min_alloc_size <= st->mem_alloc_size) return true;
    if (min_alloc_size > kMaxTableWords / st->nb_channels) return false;
    const vlm_uint32_t words = st->nb_channels * min_alloc_size;
    void *grown = velmo_realloc(st->mem, static_cast<int>(words * sizeof(vlm_word16_t)));
    if (grown == nullptr) return false;
    st->mem = static_cast<vlm_word16_t *>(grown);
    st->mem_alloc_size = min_alloc_size;
    return true;
}

// A ratio change that stopped on an overflow may have left fractions in the
// units of the previous denominator; a real kernel indexes its table with
// them, so they are clamped below den_rate as the ratio change would have.
void clamp_fractions(VelmoResamplerState *st) {
    for (vlm_uint32_t i = 0; i < st->nb_channels; ++i)
        if (st->samp_frac_num[i] >= st->den_rate) st->samp_frac_num[i] = st->den_rate - 1;
}

} // namespace

int update_filter(VelmoResamplerState *st) {
    const vlm_uint32_t old_length = st->filt_len;
    const vlm_uint32_t old_alloc_size = st->mem_alloc_size;

    st->int_advance = static_cast<int>(st->num_rate / st->den_rate);
    st->frac_advance = static_cast<int>(st->num_rate % st->den_rate);

    const QualityMapping &row = quality_map[st->quality];
    st->filt_len = static_cast<vlm_uint32_t>(row.base_length);
    st->oversample = static_cast<vlm_uint32_t>(row.oversample);

    bool ok = true;
    if (st->num_rate > st->den_rate)
        ok = scale_for_downsampling(st, row);
    else
        st->cutoff = row.upsample_bandwidth;

    bool direct = false;
    ok = ok && build_table(st, row.window_func, &direct) && reserve_sample_buffer(st) &&
         install_kernel(st, direct);
    if (!ok) {
        st->filt_len = old_length;
        st->resampler_ptr = resampler_basic_zero;
        return RESAMPLER_ERR_ALLOC_FAILED;
    }

    clamp_fractions(st);
    if (!st->started) {
        memset(st->mem, 0, st->nb_channels * st->mem_alloc_size * sizeof(vlm_word16_t));
        return RESAMPLER_ERR_SUCCESS;
    }
    realign_history(st, old_length, old_alloc_size);
    return RESAMPLER_ERR_SUCCESS;
}

} // namespace velmo
