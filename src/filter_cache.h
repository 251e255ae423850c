// The filters an object has built lately, kept for reuse.  A drift
// controller moves the ratio among a few neighbouring values, and a table
// costs far more to build than to keep: the filter update first looks for
// the filter it is about to build, installed or kept, and only builds on a
// miss.  A filter is known by its key (FilterKey, resampler_state.h): what
// its table, its row layout and its kernel are functions of, so that a
// filter found is word for word the one a rebuild would make.  Up-sampling
// tables do not depend on the ratio at all, so every up-sampling ratio of a
// level shares one.
//
// The object holds the installed filter and up to kCachedFilters others, the
// most recently used; the blocks of a filter evicted are rebuilt into by the
// next one, so memory grows only up to that many filters, and only as far as
// they are ever needed.  Everything here runs inside the filter update and
// never allocates by itself.
#ifndef VELMODSP_FILTER_CACHE_H
#define VELMODSP_FILTER_CACHE_H

#include "filter_tables.h"
#include "resampler_state.h"

namespace velmo {

// The key of the filter the update has just derived (filt_len, oversample,
// cutoff and the advances set, the layout chosen).
FilterKey filter_key(const VelmoResamplerState *st, const FuncDef *window, bool direct);

// Installs the filter of `key` when it is installed already or kept: its
// blocks and its kernel.  False on a miss (nothing changes).
bool install_known_filter(VelmoResamplerState *st, const FilterKey &key);

// Whether the installed filter has the coefficient table of `key`, when
// only its row layout differs: the phase table of an up-sampling ratio of a
// small denominator, whose coefficients do not depend on the ratio.
bool installed_table_fits(VelmoResamplerState *st, const FilterKey &key);

// Before a filter is built into the object's blocks: keeps the installed
// filter, when it is valid, in place of the least recently used one kept,
// and hands that one's blocks (or none) to the build.  Returns the place
// used, for take_back_filter(), or -1 when the installed blocks are built
// into as they are.
int make_room_for_filter(VelmoResamplerState *st);

// Undoes make_room_for_filter() after a failed build: the previous filter is
// installed again, blocks and all, and the place it had given up keeps its
// blocks but no filter (the build may have written into them).
void take_back_filter(VelmoResamplerState *st, int place);

// The filter just built and installed is that of `key`.
void record_installed_filter(VelmoResamplerState *st, const FilterKey &key);

// The installed blocks no longer hold a known filter (a failed update).
void forget_installed_filter(VelmoResamplerState *st);

// The installed blocks stop being known when a kernel variant was forced
// since they were built (the variant's row layout is rebuilt in place).
void check_installed_filter(VelmoResamplerState *st);

// Frees the blocks of the filters kept (destruction).
void release_cached_filters(VelmoResamplerState *st);

// For tests only (not exported): with reuse off, every update builds its
// filter into the installed blocks, as a plain rebuild; on by default.
void set_filter_reuse(VelmoResamplerState *st, bool reuse);

} // namespace velmo

#endif // VELMODSP_FILTER_CACHE_H
