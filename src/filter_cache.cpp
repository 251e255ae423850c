/*
 * Recognises filters built earlier and trades them between the object's installed slot and its
 * kept places, swapping pointers, lengths and records without copying coefficients. An update
 * tries install_known_filter, then installed_table_fits; on a miss make_room_for_filter sets the
 * installed filter aside, and the build ends in record_installed_filter or, if it failed,
 * take_back_filter. A record can be matched only while its valid flag is set; blocks stay with
 * their slot even when it is clear.
 */
#include "filter_cache.h"

#include "kernels/kernels.h"
#include "os_support.h"

namespace velmo {

namespace {

// The window is compared by address and the cutoff exactly, so a match means identical
// coefficients. The phase fields are left out because they shape only the row layout.
bool same_table(const FilterKey &a, const FilterKey &b) {
    return a.window == b.window && a.cutoff == b.cutoff && a.filt_len == b.filt_len &&
           a.oversample == b.oversample && a.direct_rows == b.direct_rows;
}

bool same_key(const FilterKey &a, const FilterKey &b) {
    return same_table(a, b) && a.phase_den == b.phase_den && a.phase_advance == b.phase_advance &&
           a.kernel_request == b.kernel_request;
}

template <class T>
void exchange(T &a, T &b) {
    T t = a;
    a = b;
    b = t;
}

// Swaps the installed filter, blocks and record, with a kept one.
void swap_installed(VelmoResamplerState *st, CachedFilter &kept) {
    exchange(st->installed_filter, kept.record);
    exchange(st->sinc_table, kept.table);
    exchange(st->sinc_table_length, kept.table_length);
    exchange(st->interp_rows, kept.rows);
    exchange(st->interp_rows_length, kept.rows_length);
}

void mark_used(VelmoResamplerState *st) {
    st->installed_filter.last_use = ++st->filter_uses;
}

// Where a new filter goes: a place that holds nothing yet, else one whose
// filter is not valid, else the least recently used.
int place_to_evict(const VelmoResamplerState *st) {
    int best = 0;
    for (int i = 0; i < kCachedFilters; ++i) {
        const CachedFilter &c = st->cached_filters[i];
        if (c.table == nullptr) return i;
        const CachedFilter &b = st->cached_filters[best];
        // An invalid best is never replaced. With valid places last used at 7, 3 and 5, the one at
        // 3 is chosen.
        if (b.record.valid && (!c.record.valid || c.record.last_use < b.record.last_use)) best = i;
    }
    return best;
}

} // namespace

FilterKey filter_key(const VelmoResamplerState *st, const FuncDef *window, bool direct) {
    // Fields of the layout not chosen stay 0, which keeps direct and interpolated keys apart.
    FilterKey key{};
    key.window = window;
    key.cutoff = st->cutoff;
    key.filt_len = st->filt_len;
    key.kernel_request = st->kernel_request;
    if (direct) {
        key.direct_rows = st->den_rate;
    } else {
        key.oversample = st->oversample;
        // The row layout tabulates the phases of small denominators, and with
        // them the ratio's advance (kernels.h); above, it is the ratio's own.
        if (st->den_rate <= kMaxTabulatedPhases) {
            key.phase_den = st->den_rate;
            key.phase_advance = static_cast<vlm_uint32_t>(st->frac_advance);
        }
    }
    return key;
}

bool install_known_filter(VelmoResamplerState *st, const FilterKey &key) {
    if (!st->filter_reuse) return false;
    check_installed_filter(st);
    if (!(st->installed_filter.valid && same_key(st->installed_filter.key, key))) {
        int found = -1;
        for (int i = 0; i < kCachedFilters && found < 0; ++i)
            if (st->cached_filters[i].record.valid &&
                same_key(st->cached_filters[i].record.key, key))
                found = i;
        if (found < 0) return false;
        // The outgoing filter takes the found one's place, so switching back and forth between two
        // ratios needs no rebuild.
        swap_installed(st, st->cached_filters[found]);
    }
    // The swap does not touch the active kernel, so it is set from the record.
    st->resampler_ptr = st->installed_filter.kernel;
    st->kernel_variant = st->installed_filter.kernel_variant;
    mark_used(st);
    return true;
}

bool installed_table_fits(VelmoResamplerState *st, const FilterKey &key) {
    if (!st->filter_reuse) return false;
    check_installed_filter(st);
    return st->installed_filter.valid && same_table(st->installed_filter.key, key);
}

int make_room_for_filter(VelmoResamplerState *st) {
    check_installed_filter(st);
    if (!st->filter_reuse || !st->installed_filter.valid) return -1;
    const int place = place_to_evict(st);
    swap_installed(st, st->cached_filters[place]);
    // The record swapped in describes blocks the build is about to overwrite.
    st->installed_filter.valid = 0;
    return place;
}

void take_back_filter(VelmoResamplerState *st, int place) {
    if (place < 0) return;
    // A second swap undoes the first, and carries along any block the failed build has regrown.
    swap_installed(st, st->cached_filters[place]);
    st->cached_filters[place].record.valid = 0;
}

void record_installed_filter(VelmoResamplerState *st, const FilterKey &key) {
    FilterRecord &r = st->installed_filter;
    r.key = key;
    r.valid = 1;
    // The kernel must already be installed, since it is read back from the object here.
    r.kernel = st->resampler_ptr;
    r.kernel_variant = st->kernel_variant;
    mark_used(st);
}

void forget_installed_filter(VelmoResamplerState *st) {
    st->installed_filter.valid = 0;
}

void check_installed_filter(VelmoResamplerState *st) {
    // Kept filters need no such check: same_key compares their kernel_request.
    if (st->installed_filter.key.kernel_request != st->kernel_request)
        st->installed_filter.valid = 0;
}

void release_cached_filters(VelmoResamplerState *st) {
    // The installed blocks are not freed here.
    for (CachedFilter &c : st->cached_filters) {
        velmo_free(c.table);
        velmo_free(c.rows);
        c.table = nullptr;
        c.rows = nullptr;
    }
}

void set_filter_reuse(VelmoResamplerState *st, bool reuse) {
    st->filter_reuse = reuse ? 1 : 0;
}

} // namespace velmo
