// Filter reuse: a change that finds its filter installed or kept must give
// the words a plain rebuild gives.  Each scenario runs on two objects in
// step, one reusing filters and one rebuilding every filter into its own
// blocks (reuse off, as before reuse existed), and compares every output
// word; the steps marked as reuse must also find their table without
// building it (its block is the one that setting had last time, and a word
// of it marked beforehand is still marked).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "filter_cache.h"
#include "kernels/kernels.h"
#include "resampler_state.h"
#include "test_support.h"

namespace {

using velmo_test::Resampler;

// A step: "R147/160" a ratio, "S44100/48000" two rates (set_rate), "Q8" a
// quality, "P500" 500 frames through the interleaved entry, "F300" 300
// frames of floats, "C" the channels one by one through the 16-bit entry
// (300 frames each), "V1" a forced kernel variant (velmo::KernelVariant),
// "Z" a reset of the stream.  A change followed by "*" must reuse.
struct Step {
    char kind;
    uint32_t a = 0, b = 0;
    bool reuse = false;
};

std::vector<Step> parse(const std::string &script) {
    std::vector<Step> steps;
    std::istringstream in(script);
    std::string word;
    while (in >> word) {
        Step s;
        s.kind = word[0];
        s.reuse = word.back() == '*';
        if (s.reuse) word.pop_back();
        const size_t slash = word.find('/');
        if (word.size() > 1) s.a = static_cast<uint32_t>(std::stoul(word.substr(1, slash)));
        if (slash != std::string::npos)
            s.b = static_cast<uint32_t>(std::stoul(word.substr(slash + 1)));
        steps.push_back(s);
    }
    return steps;
}

struct Scenario {
    const char *name;
    uint32_t channels;
    uint32_t num, den;
    int quality;
    const char *script;
};

// The settings each scenario walks; the comments say what is reused.
const Scenario kScenarios[] = {
    // Up-sampling: the table is the level's, whatever the ratio; above a
    // denominator of 4096 the row layout too.
    {"UpsamplingRatiosShareATable", 2, 65510, 65521, 8,
     "P700 R65511/65521* P300 R65509/65521* P500 R65520/65521* P256 R3/5 P300"},
    // Small denominators tabulate their phases: the table stays, the row
    // layout is rebuilt.
    {"UpsamplingSmallDenominators", 1, 147, 160, 4, "C R147/161* C R1/2 C R147/160 C"},
    // A setting equal in lowest terms, through the rates.
    {"EqualInLowestTerms", 2, 147, 160, 6, "P400 S44100/48000* P400 S88200/96000* P400"},
    // A quality change and back, twice, on a running and a reset stream.
    {"QualityAndBack", 2, 160, 147, 4,
     "P500 Q8 P500 Q4* P500 Q8* P300 Z Q4* P300 Q10 P200 Q8* P100"},
    // A drift controller's neighbouring ratios on both sides of 1:1, each
    // revisited after the first round.
    {"NeighbouringRatios", 2, 1, 1, 10,
     "P256 R65522/65521 P256 R65523/65521 P256 R65520/65521 P256 R65522/65521* P256 "
     "R65523/65521* P256 R65520/65521* P256 R65523/65521* P256 R65522/65521* P256"},
    // Five filters among four places: the oldest goes, the others stay.
    {"Eviction", 1, 6, 1, 2,
     "C R7/1 C R8/1 C R9/1 C R10/1 C R7/1* C R9/1* C R8/1* C R10/1* C R6/1 C R7/1 C"},
    // Direct tables, and a direct table replaced by an interpolated one of
    // the same level and back.
    {"DirectTables", 1, 2, 1, 5, "C R3/2 C R2/1* C R3/2* C R147/160 C R2/1* C"},
    // Floats and the one-channel entry between changes.
    {"Entries", 3, 48000, 44100, 3, "F300 Q5 C Q3* F300 R48000/44101 C R48000/44100* F300 P300"},
    // Not started yet: every update clears the buffer, reused or not.
    {"BeforeTheFirstCall", 2, 1, 1, 4, "Q6 Q4* R2/3 R1/1* P500"},
    // A forced kernel variant: what is kept for another variant is not
    // reused, what was kept for this one is.
    {"ForcedVariant", 2, 147, 160, 8, "P300 Q4 P300 V1 P300 Q8 P300 Q4 P300 V0 Q8* P300 Q4 P300"},
};

class FilterReuse : public testing::TestWithParam<Scenario> {};

// A word no coefficient is: the word conversion gives -32768 only below
// -32767, far beyond the filters' negative lobes.
constexpr int16_t kMark = -32768;

// Whether a block is one of the tables the object keeps.
bool held(const VelmoResamplerState *st, const int16_t *block) {
    for (const CachedFilter &c : st->cached_filters)
        if (c.table == block) return true;
    return false;
}

// Words of one processing step, every channel, in order.
std::vector<int16_t> process(VelmoResamplerState *st, uint32_t channels, const Step &step,
                             uint64_t &fed) {
    const uint32_t frames = step.kind == 'C' ? 300 : step.a;
    std::vector<int16_t> in = velmo_test::noise(size_t(frames) * channels, 1000 + fed, 0.5);
    fed += frames;
    const uint32_t room = frames * 8 + 64;
    std::vector<int16_t> out(size_t(room) * channels);
    uint32_t in_len = frames, out_len = room;
    if (step.kind == 'P') {
        EXPECT_EQ(
            velmo_resampler_process_interleaved_int(st, in.data(), &in_len, out.data(), &out_len),
            RESAMPLER_ERR_SUCCESS);
        out.resize(size_t(out_len) * channels);
    } else if (step.kind == 'F') {
        std::vector<float> fin(in.begin(), in.end()), fout(out.size());
        EXPECT_EQ(velmo_resampler_process_interleaved_float(st, fin.data(), &in_len, fout.data(),
                                                            &out_len),
                  RESAMPLER_ERR_SUCCESS);
        out.assign(fout.begin(), fout.begin() + out_len * channels);
    } else {
        std::vector<int16_t> all;
        for (uint32_t c = 0; c < channels; ++c) {
            velmo_resampler_set_input_stride(st, channels);
            in_len = frames;
            out_len = room;
            EXPECT_EQ(
                velmo_resampler_process_int(st, c, in.data() + c, &in_len, out.data(), &out_len),
                RESAMPLER_ERR_SUCCESS);
            all.insert(all.end(), out.begin(), out.begin() + out_len);
        }
        velmo_resampler_set_input_stride(st, 1);
        out = all;
    }
    EXPECT_EQ(in_len, frames);
    return out;
}

int change(VelmoResamplerState *st, const Step &step) {
    switch (step.kind) {
    case 'R':
        return velmo_resampler_set_rate_frac(st, step.a, step.b, 0, 0);
    case 'S':
        return velmo_resampler_set_rate(st, step.a, step.b);
    case 'Q':
        return velmo_resampler_set_quality(st, static_cast<int>(step.a));
    case 'Z':
        return velmo_resampler_reset_mem(st);
    default:
        return velmo::force_kernel_variant(st, static_cast<velmo::KernelVariant>(step.a))
                   ? RESAMPLER_ERR_SUCCESS
                   : RESAMPLER_ERR_INVALID_ARG;
    }
}

// The setting a table block belongs to.
using Setting = std::tuple<uint32_t, uint32_t, int, int>;
Setting setting_of(const VelmoResamplerState *st) {
    return {st->num_rate, st->den_rate, st->quality, st->kernel_request};
}

TEST_P(FilterReuse, GivesTheWordsOfAPlainRebuild) {
    const Scenario &sc = GetParam();
    Resampler reused = velmo_test::make_resampler_frac(sc.channels, sc.num, sc.den, sc.quality);
    Resampler plain = velmo_test::make_resampler_frac(sc.channels, sc.num, sc.den, sc.quality);
    ASSERT_TRUE(reused && plain);
    velmo::set_filter_reuse(plain.get(), false);
    std::map<Setting, const int16_t *> blocks{{setting_of(reused.get()), reused->sinc_table}};
    uint64_t fed_reused = 0, fed_plain = 0;
    int step_index = 0;
    for (const Step &step : parse(sc.script)) {
        SCOPED_TRACE(testing::Message() << "step " << step_index++ << " '" << step.kind << "'");
        if (step.kind == 'P' || step.kind == 'F' || step.kind == 'C') {
            ASSERT_EQ(process(reused.get(), sc.channels, step, fed_reused),
                      process(plain.get(), sc.channels, step, fed_plain));
            continue;
        }
        // A word of every table held is marked (with a value no coefficient
        // takes): a table reused keeps its mark, one rebuilt does not.  The
        // marks go before the next processing step.
        std::map<int16_t *, int16_t> saved{{reused->sinc_table, reused->sinc_table[1]}};
        for (CachedFilter &c : reused->cached_filters)
            if (c.table != nullptr) saved[c.table] = c.table[1];
        for (auto &block : saved) block.first[1] = kMark;
        const int16_t *before = reused->sinc_table;
        ASSERT_EQ(change(reused.get(), step), change(plain.get(), step));
        const bool marked = reused->sinc_table[1] == kMark;
        for (auto &block : saved)
            if (block.first == reused->sinc_table || held(reused.get(), block.first))
                if (block.first[1] == kMark) block.first[1] = block.second;
        if (step.reuse) {
            const auto known = blocks.find(setting_of(reused.get()));
            EXPECT_EQ(reused->sinc_table, known != blocks.end() ? known->second : before);
            EXPECT_TRUE(marked) << "rebuilt";
        }
        blocks[setting_of(reused.get())] = reused->sinc_table;
        EXPECT_EQ(reused->filt_len, plain->filt_len);
        EXPECT_EQ(velmo::installed_kernel_kind(reused.get()),
                  velmo::installed_kernel_kind(plain.get()));
        EXPECT_EQ(reused->resampler_ptr, plain->resampler_ptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FilterReuse, testing::ValuesIn(kScenarios),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
