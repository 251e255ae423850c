// Allocation failures over whole scenarios: creation, then a running
// multi-channel stream with quality and ratio changes that grow the
// coefficient table and regrow the sample buffer.  Every allocation the
// library makes is failed in turn (the Nth alone, and the Nth and all after
// it).  A failed creation must release everything; a failed change must leave
// the silent state, from which the next successful change returns to real
// output with the channel histories intact, as an unfailed twin fed the same
// stream shows; nothing may leak.
//
// The library's calloc, realloc and free are wrapped at link time
// (-Wl,--wrap=...) in this executable only; the wrappers count and fail
// allocations while a scenario runs and keep the set of blocks it owns.
#include <gtest/gtest.h>

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "resampler_state.h"
#include "kernels/kernels.h"
#include "test_support.h"

extern "C" {
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *ptr, size_t size);
void __real_free(void *ptr);
void *__wrap_calloc(size_t count, size_t size);
void *__wrap_realloc(void *ptr, size_t size);
void __wrap_free(void *ptr);
}

namespace {

// The injected faults and the blocks handed out while armed.
struct FaultHeap {
    bool armed = false;
    uint64_t requests = 0;   // allocations asked for while armed
    uint64_t fail_at = 0;    // 1-based request to fail; 0 for none
    bool fail_later = false; // fail every request after fail_at too
    uint64_t failures = 0;
    static constexpr size_t kMaxLive = 64;
    void *live[kMaxLive] = {};
    size_t live_count = 0;

    bool should_fail() {
        ++requests;
        const bool fail =
            fail_at != 0 && (requests == fail_at || (fail_later && requests > fail_at));
        if (fail) ++failures;
        return fail;
    }
    void add(void *p) {
        if (p == nullptr) return;
        if (live_count < kMaxLive) live[live_count++] = p;
    }
    bool remove(void *p) {
        for (size_t i = 0; i < live_count; ++i)
            if (live[i] == p) {
                live[i] = live[--live_count];
                return true;
            }
        return false;
    }
};

FaultHeap heap;

} // namespace

extern "C" void *__wrap_calloc(size_t count, size_t size) {
    if (!heap.armed) return __real_calloc(count, size);
    if (heap.should_fail()) return nullptr;
    void *p = __real_calloc(count, size);
    heap.add(p);
    return p;
}

extern "C" void *__wrap_realloc(void *ptr, size_t size) {
    if (!heap.armed) return __real_realloc(ptr, size);
    if (heap.should_fail()) return nullptr;
    void *p = __real_realloc(ptr, size);
    if (p != nullptr) {
        heap.remove(ptr);
        heap.add(p);
    }
    return p;
}

extern "C" void __wrap_free(void *ptr) {
    heap.remove(ptr);
    __real_free(ptr);
}

namespace {

using velmo_test::Resampler;

// A scenario: 'C' creation (rates a, b), 'P' processing of a frames in
// blocks, 'Q' quality change, 'R' rate change (a, b).  A ratio change is
// always followed by a quality change before the next ratio change, and the
// last change needs no allocation, so that every single failure has a later
// successful change that can restore real output.
struct Step {
    char kind;
    uint32_t a = 0, b = 0;
    int quality = 0;
};

struct Scenario {
    const char *name;
    uint32_t channels;
    bool use_float;
    std::vector<Step> steps;
};

Step create(uint32_t in_rate, uint32_t out_rate, int quality) {
    return {'C', in_rate, out_rate, quality};
}
Step process(uint32_t frames) {
    return {'P', frames, 0, 0};
}
Step quality(int q) {
    return {'Q', 0, 0, q};
}
Step rate(uint32_t in_rate, uint32_t out_rate) {
    return {'R', in_rate, out_rate, 0};
}

const Scenario kScenarios[] = {
    {"stereo, 16-bit",
     2,
     false,
     {create(44100, 48000, 3), process(700), quality(8), process(700), rate(48000, 44100),
      process(700), quality(10), process(700), quality(2), process(700), rate(16000, 8000),
      process(700), quality(5), process(700), quality(0), process(700), process(700)}},
    {"three channels, float",
     3,
     true,
     {create(8000, 48000, 5), process(600), rate(48000, 8000), process(900), quality(7),
      process(900), quality(1), process(600), quality(9), process(900), quality(0), process(900),
      process(900)}},
    {"mono, direct table",
     1,
     false,
     {create(16000, 16000, 4), process(500), quality(10), process(500), rate(3, 2), process(600),
      quality(6), process(600), quality(0), process(600), process(600)}},
};

constexpr uint32_t kBlocks[] = {250, 1, 300, 149, 77};

// The input of channel c: a fixed noise stream, offered from the first sample
// not yet consumed.
int16_t stream_sample(uint32_t c, uint64_t i) {
    velmo_test::Rng rng((uint64_t(c) << 40) + i * 0x9E3779B97F4A7C15ull);
    return static_cast<int16_t>(rng.sample() / 2);
}

struct StepRecord {
    int result = -1;
    uint64_t failures = 0; // allocations failed during the step
    uint64_t requests = 0;
    std::vector<size_t> frames_out; // per channel
    bool silent = false;
    // Changes: the filter length before and after, and the settings read back.
    uint32_t filt_len_before = 0, filt_len_after = 0;
    int quality = -1;
    uint32_t num = 0, den = 0;
};

struct RunRecord {
    bool created = false;
    std::vector<StepRecord> steps;
    std::vector<std::vector<int16_t>> out; // per channel, all steps
    size_t live_after_destroy = 0;
};

// The history of every channel must be its last filt_len - 1 consumed
// samples, once enough have been consumed since the length last changed and
// no leftover samples wait.
void check_histories(const VelmoResamplerState *st, const std::vector<uint64_t> &consumed,
                     const std::vector<uint64_t> &since) {
    const uint32_t n = st->filt_len - 1;
    for (uint32_t c = 0; c < st->nb_channels; ++c) {
        if (st->magic_samples[c] != 0 || consumed[c] - since[c] < n) continue;
        const int16_t *history = st->mem + size_t(c) * st->mem_alloc_size;
        for (uint32_t k = 0; k < n; ++k)
            ASSERT_EQ(history[k], stream_sample(c, consumed[c] - n + k))
                << "channel " << c << ", history word " << k;
    }
}

// Runs the steps of `sc` in `order` with the heap set up by the caller.
RunRecord run(const Scenario &sc, const std::vector<size_t> &order) {
    RunRecord rec;
    rec.steps.resize(sc.steps.size());
    rec.out.resize(sc.channels);
    std::vector<uint64_t> consumed(sc.channels, 0), since(sc.channels, 0);
    VelmoResamplerState *st = nullptr;
    uint32_t max_ratio = 1;
    heap.armed = true;
    for (size_t index : order) {
        const Step &step = sc.steps[index];
        StepRecord &sr = rec.steps[index];
        const uint64_t failures_before = heap.failures, requests_before = heap.requests;
        const uint32_t old_len = st != nullptr ? st->filt_len : 0;
        switch (step.kind) {
        case 'C': {
            int err = -1;
            st = velmo_resampler_init(sc.channels, step.a, step.b, step.quality, &err);
            sr.result = err;
            rec.created = st != nullptr;
            max_ratio = std::max(max_ratio, step.b / step.a + 1);
            break;
        }
        case 'Q':
            sr.result = velmo_resampler_set_quality(st, step.quality);
            break;
        case 'R':
            sr.result = velmo_resampler_set_rate(st, step.a, step.b);
            max_ratio = std::max(max_ratio, step.b / step.a + 1);
            break;
        case 'P': {
            sr.frames_out.assign(sc.channels, 0);
            sr.result = RESAMPLER_ERR_SUCCESS;
            uint32_t done = 0;
            for (int call = 0; done < step.a; ++call) {
                const uint32_t block = std::min(kBlocks[call % 5], step.a - done);
                std::vector<int16_t> in(size_t(block) * sc.channels);
                for (uint32_t k = 0; k < block; ++k)
                    for (uint32_t c = 0; c < sc.channels; ++c)
                        in[size_t(k) * sc.channels + c] = stream_sample(c, consumed[c] + k);
                const uint32_t room = block * max_ratio + 2000;
                std::vector<int16_t> out(size_t(room) * sc.channels);
                uint32_t in_len = block, out_len = room;
                int result;
                if (sc.use_float) {
                    std::vector<float> fin(in.begin(), in.end()), fout(out.size());
                    result = velmo_resampler_process_interleaved_float(st, fin.data(), &in_len,
                                                                       fout.data(), &out_len);
                    std::copy(fout.begin(), fout.end(), out.begin());
                } else {
                    result = velmo_resampler_process_interleaved_int(st, in.data(), &in_len,
                                                                     out.data(), &out_len);
                }
                if (result != RESAMPLER_ERR_SUCCESS) sr.result = result;
                EXPECT_LT(out_len, room) << "output room ran out";
                for (uint32_t c = 0; c < sc.channels; ++c) {
                    for (uint32_t k = 0; k < out_len; ++k)
                        rec.out[c].push_back(out[size_t(k) * sc.channels + c]);
                    sr.frames_out[c] += out_len;
                    consumed[c] += in_len;
                }
                done += in_len;
            }
            sr.silent = st->resampler_ptr == velmo::resampler_basic_zero;
            check_histories(st, consumed, since);
            break;
        }
        }
        sr.failures = heap.failures - failures_before;
        sr.requests = heap.requests - requests_before;
        if (st == nullptr) break;
        sr.filt_len_before = old_len;
        sr.filt_len_after = st->filt_len;
        velmo_resampler_get_quality(st, &sr.quality);
        velmo_resampler_get_ratio(st, &sr.num, &sr.den);
        if (st->filt_len != old_len) since = consumed;
    }
    velmo_resampler_destroy(st);
    heap.armed = false;
    rec.live_after_destroy = heap.live_count;
    return rec;
}

std::vector<size_t> in_order(const Scenario &sc) {
    std::vector<size_t> order(sc.steps.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    return order;
}

RunRecord run_with_faults(const Scenario &sc, const std::vector<size_t> &order, uint64_t fail_at,
                          bool fail_later) {
    heap.requests = 0;
    heap.failures = 0;
    heap.fail_at = fail_at;
    heap.fail_later = fail_later;
    return run(sc, order);
}

bool is_change(const Step &step) {
    return step.kind == 'Q' || step.kind == 'R';
}

// Checks that hold for every run: a step reports an allocation failure exactly
// when one was injected into it; a failed creation leaves nothing; processing
// is silent, with zeros and the failure result, exactly while the last change
// failed; nothing is left allocated.
void check_run(const Scenario &sc, const RunRecord &rec) {
    EXPECT_EQ(rec.live_after_destroy, 0u) << "blocks leaked";
    const StepRecord &creation = rec.steps[0];
    if (!rec.created) {
        EXPECT_EQ(creation.result, RESAMPLER_ERR_ALLOC_FAILED);
        EXPECT_GT(creation.failures, 0u);
        return;
    }
    EXPECT_EQ(creation.result, RESAMPLER_ERR_SUCCESS);
    bool silent = false;
    size_t pos = 0;
    for (size_t i = 1; i < sc.steps.size(); ++i) {
        const StepRecord &sr = rec.steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i << " '" << sc.steps[i].kind << "'");
        if (is_change(sc.steps[i])) {
            const Step &step = sc.steps[i];
            // A change fails only where an allocation failed in it; it can
            // also survive one, when it gives up the filter it keeps and its
            // new filter fits the blocks the object holds.
            if (sr.failures == 0) {
                EXPECT_EQ(sr.result, RESAMPLER_ERR_SUCCESS);
            } else {
                EXPECT_TRUE(sr.result == RESAMPLER_ERR_ALLOC_FAILED ||
                            sr.result == RESAMPLER_ERR_SUCCESS)
                    << sr.result;
            }
            silent = sr.result != RESAMPLER_ERR_SUCCESS;
            // Failed or not, the new setting is recorded; a failure keeps the
            // filter length in force.
            if (step.kind == 'Q') {
                EXPECT_EQ(sr.quality, step.quality);
            } else {
                const uint32_t g = std::gcd(step.a, step.b);
                EXPECT_EQ(sr.num, step.a / g);
                EXPECT_EQ(sr.den, step.b / g);
            }
            if (silent) {
                EXPECT_EQ(sr.filt_len_after, sr.filt_len_before);
            }
            continue;
        }
        EXPECT_EQ(sr.silent, silent);
        EXPECT_EQ(sr.result, silent ? RESAMPLER_ERR_ALLOC_FAILED : RESAMPLER_ERR_SUCCESS);
        for (uint32_t c = 0; c < sc.channels; ++c) {
            const auto begin = rec.out[c].begin() + pos;
            const auto end = begin + sr.frames_out[c];
            if (silent)
                EXPECT_TRUE(std::all_of(begin, end, [](int16_t v) { return v == 0; }));
            else
                EXPECT_FALSE(std::all_of(begin, end, [](int16_t v) { return v == 0; }));
        }
        EXPECT_EQ(sr.frames_out.front(), sr.frames_out.back());
        pos += sr.frames_out.front();
    }
}

// The total number of allocations of a scenario without faults; the last
// change needs none.
uint64_t count_allocations(const Scenario &sc) {
    const RunRecord rec = run_with_faults(sc, in_order(sc), 0, false);
    EXPECT_TRUE(rec.created);
    check_run(sc, rec);
    size_t last_change = 0;
    for (size_t i = 0; i < sc.steps.size(); ++i)
        if (is_change(sc.steps[i])) last_change = i;
    EXPECT_EQ(rec.steps[last_change].requests, 0u);
    return heap.requests;
}

class AllocationFaults : public testing::TestWithParam<size_t> {};

// Fails the Nth allocation alone, for every N.  Against the unfailed twin:
// after a failed quality change the twin makes that change together with the
// change that recovers; after a failed ratio change it makes it at once (the
// positions are rescaled at the same moment) and the recovering change is a
// quality change.  Either way both have the same filter and positions once the
// object recovers, and from the second processing step after that every output
// word is the twin's.
TEST_P(AllocationFaults, EachSingleFailureRecoversWithHistoriesIntact) {
    const Scenario &sc = kScenarios[GetParam()];
    const uint64_t total = count_allocations(sc);
    ASSERT_GT(total, 6u);
    const RunRecord unfailed = run_with_faults(sc, in_order(sc), 0, false);
    for (uint64_t n = 1; n <= total; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << total);
        const RunRecord rec = run_with_faults(sc, in_order(sc), n, false);
        check_run(sc, rec);
        if (!rec.created) continue;
        size_t failed = 0;
        for (size_t i = 1; i < sc.steps.size(); ++i)
            if (rec.steps[i].failures > 0) failed = i;
        ASSERT_NE(failed, 0u);
        if (rec.steps[failed].result == RESAMPLER_ERR_SUCCESS) {
            // Survived: the same stream as without the failure.
            for (uint32_t c = 0; c < sc.channels; ++c) EXPECT_EQ(rec.out[c], unfailed.out[c]);
            continue;
        }
        size_t recovery = failed + 1;
        while (recovery < sc.steps.size() && !is_change(sc.steps[recovery])) ++recovery;
        ASSERT_LT(recovery, sc.steps.size());
        ASSERT_EQ(rec.steps[recovery].result, RESAMPLER_ERR_SUCCESS);

        std::vector<size_t> order = in_order(sc);
        if (sc.steps[failed].kind == 'Q') {
            order.erase(order.begin() + failed);
            order.insert(order.begin() + (recovery - 1), failed);
        }
        const RunRecord twin =
            sc.steps[failed].kind == 'Q' ? run_with_faults(sc, order, 0, false) : unfailed;
        ASSERT_TRUE(twin.created);

        // Outputs up to the end of the first processing step after the
        // recovery may differ (silence, and zero padding in the histories).
        size_t settled = 0, steps_after = 0;
        for (size_t i = 0; i < sc.steps.size() && steps_after < 1; ++i) {
            if (sc.steps[i].kind != 'P') continue;
            settled += std::max(rec.steps[i].frames_out[0], twin.steps[i].frames_out[0]);
            if (i > recovery) ++steps_after;
        }
        ASSERT_LT(settled, rec.out[0].size());
        for (uint32_t c = 0; c < sc.channels; ++c) {
            SCOPED_TRACE(testing::Message() << "channel " << c);
            ASSERT_EQ(rec.out[c].size(), twin.out[c].size());
            EXPECT_TRUE(std::equal(rec.out[c].begin() + settled, rec.out[c].end(),
                                   twin.out[c].begin() + settled));
        }
        // A failed quality change keeps the old filter, so until the recovery
        // the object keeps the twin's timing exactly.
        if (sc.steps[failed].kind == 'Q') {
            for (size_t i = 0; i < sc.steps.size(); ++i) {
                if (sc.steps[i].kind == 'P') {
                    EXPECT_EQ(rec.steps[i].frames_out, twin.steps[i].frames_out) << "step " << i;
                }
            }
        }
    }
}

// Fails the Nth allocation and every one after it: changes that need memory
// keep failing, the object stays silent through them, and the last change,
// which needs none, still recovers it.
TEST_P(AllocationFaults, EveryFailureFromTheNthOnIsSurvived) {
    const Scenario &sc = kScenarios[GetParam()];
    const uint64_t total = count_allocations(sc);
    for (uint64_t n = 1; n <= total; ++n) {
        SCOPED_TRACE(testing::Message() << "allocations " << n << " to " << total);
        const RunRecord rec = run_with_faults(sc, in_order(sc), n, true);
        check_run(sc, rec);
        if (rec.created) {
            EXPECT_FALSE(rec.steps.back().silent);
        }
    }
}

std::string scenario_name(const testing::TestParamInfo<size_t> &info) {
    static const char *const kNames[] = {"Stereo16Bit", "ThreeChannelsFloat", "MonoDirectTable"};
    return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Scenarios, AllocationFaults, testing::Range<size_t>(0, 3), scenario_name);

} // namespace
