// The largest ratios each quality level builds, as the library's filter plan
// (velmo::filter_plan) finds them for one channel, one line per level:
//
//   LEVEL TAPS TERM FACTOR
//
// TERM is the largest input term n of a down-sampling ratio n/(n - 1) just
// above 1, FACTOR the largest whole down-sampling factor n/1.  The pages
// that show these limits are written from this output
// (tools/docs/pages.py), so no figure of theirs is typed by hand.
#include <velmodsp.hpp>

#include <cstdint>
#include <cstdio>

namespace {

bool buildable(std::uint64_t num, std::uint64_t den, int level) {
    const velmo::Settings settings =
        velmo::Settings::from_ratio(
            velmo::Ratio(static_cast<vlm_uint32_t>(num), static_cast<vlm_uint32_t>(den)))
            .channels(1)
            .quality(level);
    return velmo::filter_plan(settings).buildable();
}

// The largest n in [low, high] for which fits(n) holds, fits being true up
// to some n and false after it.
template <typename Fits>
std::uint64_t largest(std::uint64_t low, std::uint64_t high, Fits fits) {
    while (low < high) {
        const std::uint64_t mid = low + (high - low + 1) / 2;
        if (fits(mid))
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

} // namespace

int main() {
    for (int level = 0; level <= 10; ++level) {
        const velmo::FilterPlan base = velmo::filter_plan(
            velmo::Settings::from_ratio(velmo::Ratio(1, 1)).channels(1).quality(level));
        const std::uint64_t taps = base.taps;
        const std::uint64_t term = largest(
            taps + 2, UINT32_MAX, [level](std::uint64_t n) { return buildable(n, n - 1, level); });
        const std::uint64_t factor =
            largest(1, UINT32_MAX, [level](std::uint64_t n) { return buildable(n, 1, level); });
        std::printf("%d %llu %llu %llu\n", level, static_cast<unsigned long long>(taps),
                    static_cast<unsigned long long>(term), static_cast<unsigned long long>(factor));
    }
    return 0;
}
