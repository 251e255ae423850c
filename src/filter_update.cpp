#include "filter_design.h"

#include <string.h>

#include "filter_cache.h"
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

// The phase of row i of the direct table, i / den_rate in single precision.
float direct_phase(vlm_uint32_t i, vlm_uint32_t den_rate) {
    return static_cast<float>(i) / static_cast<float>(den_rate);
}

// Row i, tap j: the filter at j + 1 - filt_len/2 - phase(i).
//
// Half the rows come free where the phases are symmetric: when
// phase(den - i) is 1 - phase(i) exactly, tap filt_len - 1 - j of row
// den - i stands at (filt_len/2 - j) - (1 - phase(i)), the exact negative of
// tap j of row i, and sinc is even.  Each single-precision subtraction rounds
// the exact difference once, and rounding is symmetric, so the row is row i
// reversed, bit for bit.  (The direct table has at most about 32 rows, so
// the phases are at least 1/32 and 1 - phase is exact in double.)
void fill_direct_table(VelmoResamplerState *st, const FuncDef *window) {
    const vlm_uint32_t N = st->filt_len;
    const vlm_uint32_t den = st->den_rate;
    const vlm_int32_t half = static_cast<vlm_int32_t>(N / 2);
    for (vlm_uint32_t i = 0; i < den; ++i) {
        vlm_word16_t *row = st->sinc_table + i * N;
        const vlm_uint32_t mirror = den - i;
        if (i > 0 && mirror < i &&
            static_cast<double>(direct_phase(i, den)) ==
                1.0 - static_cast<double>(direct_phase(mirror, den))) {
            const vlm_word16_t *from = st->sinc_table + mirror * N;
            for (vlm_uint32_t j = 0; j < N; ++j) row[j] = from[N - 1 - j];
            continue;
        }
        const float phase = direct_phase(i, den);
        for (vlm_uint32_t j = 0; j < N; ++j) {
            const float x = static_cast<float>(static_cast<vlm_int32_t>(j) + 1 - half) - phase;
            row[j] = sinc(st->cutoff, x, static_cast<int>(N), window);
        }
    }
}

// Entries 2^24 apart and more are no longer exact as single-precision
// positions; the interpolated table takes its symmetry only below.
constexpr vlm_uint32_t kExactPositions = 1u << 24;

// Entry i + 4: the filter at i/oversample - filt_len/2, for i from -4; the
// four entries at each end lie beyond the filter and come out as 0.
//
// oversample is a power of two, so while oversample x filt_len stays below
// 2^24 every position (i - oversample x filt_len/2) / oversample is exact in
// single precision: entry span - i stands at the exact negative of entry i
// (span = oversample x filt_len), and sinc is even.  Half the table is
// computed and the other half mirrored, bit for bit.
void fill_interpolated_table(VelmoResamplerState *st, const FuncDef *window) {
    const vlm_uint32_t N = st->filt_len;
    const vlm_int32_t span = static_cast<vlm_int32_t>(st->oversample * N);
    const vlm_int32_t end = span + 4;
    const float half = static_cast<float>(N / 2);
    const bool symmetric = st->oversample * N < kExactPositions;
    const vlm_int32_t last = symmetric ? span / 2 : end - 1;
    for (vlm_int32_t i = -4; i <= last; ++i) {
        const float x = static_cast<float>(i) / static_cast<float>(st->oversample) - half;
        const vlm_word16_t value = sinc(st->cutoff, x, static_cast<int>(N), window);
        st->sinc_table[i + 4] = value;
        if (symmetric && span - i < end) st->sinc_table[span - i + 4] = value;
    }
}

// Direct table when it is no larger than the interpolated one (with 8 words
// of slack in its favour) and its size fits.
bool use_direct_table(const VelmoResamplerState *st) {
    return st->filt_len * st->den_rate <= st->filt_len * st->oversample + 8 &&
           kMaxTableWords / st->den_rate >= st->filt_len;
}

// Builds the table of the layout chosen; its kernel is installed once the
// buffers are in place.
bool build_table(VelmoResamplerState *st, const FuncDef *window, bool direct) {
    if (direct) {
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

// A real kernel indexes its table with each channel's fraction, so the
// update makes sure that every one is below den_rate, as the ratio change
// leaves them (an overflowing one included) and the kernels keep them.
void clamp_fractions(VelmoResamplerState *st) {
    for (vlm_uint32_t i = 0; i < st->nb_channels; ++i)
        if (st->samp_frac_num[i] >= st->den_rate) st->samp_frac_num[i] = st->den_rate - 1;
}

// Builds the filter of `key` into the installed blocks and installs it.
bool build_filter(VelmoResamplerState *st, const FuncDef *window, bool direct,
                  const FilterKey &key) {
    if (!build_table(st, window, direct) || !reserve_sample_buffer(st) ||
        !install_kernel(st, direct))
        return false;
    record_installed_filter(st, key);
    return true;
}

// Installs the filter of the settings derived: the one installed or kept
// when it is known (filter_cache.h), else a new build, which takes the
// blocks of the filter it evicts, or new ones.  When memory runs short for
// those, the previous filter is given up and its blocks built into, as
// without reuse: a change that fits the blocks held never fails for want of
// memory.  False when memory or a size limit stops it.
bool install_filter(VelmoResamplerState *st, const FuncDef *window) {
    const bool direct = use_direct_table(st);
    const FilterKey key = filter_key(st, window, direct);
    if (install_known_filter(st, key)) return reserve_sample_buffer(st);
    if (installed_table_fits(st, key)) {
        // The table stays; the row layout is rebuilt in its blocks.
        forget_installed_filter(st);
        if (!reserve_sample_buffer(st) || !install_kernel(st, direct)) return false;
        record_installed_filter(st, key);
        return true;
    }
    const int place = make_room_for_filter(st);
    if (build_filter(st, window, direct, key)) return true;
    if (place < 0) return false;
    take_back_filter(st, place);
    forget_installed_filter(st);
    return build_filter(st, window, direct, key);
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

    if (!(ok && install_filter(st, row.window_func))) {
        forget_installed_filter(st);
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
