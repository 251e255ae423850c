// Helpers for the tests of the float and interleaved entries, mid-stream
// changes and the stream controls: white-box views of a channel's buffer and
// an independent model of a 1:1 stream.
#ifndef VELMODSP_STREAM_TEST_HELPERS_H
#define VELMODSP_STREAM_TEST_HELPERS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "arch.h"
#include "resampler_state.h"

namespace velmo_test {

// The first `count` words of channel c's region of `mem` (its history first).
inline std::vector<int16_t> region_words(const VelmoResamplerState *st, uint32_t c, size_t count) {
    const int16_t *region = st->mem + static_cast<size_t>(c) * st->mem_alloc_size;
    return std::vector<int16_t>(region, region + count);
}

// The channel's history: the first filt_len - 1 words of its region.
inline std::vector<int16_t> history_words(const VelmoResamplerState *st, uint32_t c) {
    return region_words(st, c, st->filt_len - 1);
}

// At 1:1 the direct table has a single row and every output moves the window
// by one word: output n is the Q15 rule of the dot product of that row with
// words n .. n + filt_len - 1 of `words` (the history followed by the input,
// as they stand in the region).  Returns `outputs` words.
inline std::vector<int16_t> filter_one_to_one(const VelmoResamplerState *st,
                                              const std::vector<int16_t> &words, size_t outputs) {
    std::vector<int16_t> result;
    for (size_t n = 0; n < outputs; ++n) {
        uint32_t sum = 0; // wraps modulo 2^32, as the kernels' sums do
        for (uint32_t j = 0; j < st->filt_len; ++j)
            sum += static_cast<uint32_t>(int32_t{st->sinc_table[j]} * words.at(n + j));
        result.push_back(velmo::q15_output_rule(static_cast<int32_t>(sum)));
    }
    return result;
}

// `count` zeros followed by `words`.
inline std::vector<int16_t> after_zeros(size_t count, const std::vector<int16_t> &words) {
    std::vector<int16_t> result(count, 0);
    result.insert(result.end(), words.begin(), words.end());
    return result;
}

} // namespace velmo_test

#endif // VELMODSP_STREAM_TEST_HELPERS_H
