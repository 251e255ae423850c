// Allocation failures.  This executable is linked with calloc, realloc and
// free wrapped: the wrappers below count the library's allocations, can make
// the Nth one fail, and keep a ledger of the blocks still live.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernels/kernels.h"
#include "resampler_state.h"
#include "test_support.h"

extern "C" void *__real_calloc(size_t count, size_t size);
extern "C" void *__real_realloc(void *ptr, size_t size);
extern "C" void __real_free(void *ptr);

namespace {

struct AllocCall {
    char kind; // 'c' for calloc, 'r' for realloc
    bool had_block;
    size_t bytes;
};

// Only the allocations made while a ledger is open are counted and tracked;
// the ledger uses fixed arrays so that the wrappers never allocate.
struct Ledger {
    bool open = false;
    int calls = 0;
    int fail_at = 0;         // 1-based call number to fail, 0 for none
    bool fail_later = false; // and every call after it
    static constexpr int kMaxBlocks = 64;
    void *live[kMaxBlocks] = {};
    int live_count = 0;
    AllocCall log[kMaxBlocks] = {};
    int log_count = 0;

    bool fail_this_call() {
        ++calls;
        return fail_at != 0 && (calls == fail_at || (fail_later && calls > fail_at));
    }
    void note(char kind, bool had_block, size_t bytes) {
        if (log_count < kMaxBlocks) log[log_count++] = {kind, had_block, bytes};
    }
    void add(void *p) {
        if (p != nullptr && live_count < kMaxBlocks) live[live_count++] = p;
    }
    bool remove(void *p) {
        for (int i = 0; i < live_count; ++i) {
            if (live[i] == p) {
                live[i] = live[--live_count];
                return true;
            }
        }
        return false;
    }
};

Ledger g_ledger;

// Opens the ledger for the scope of a test step.
class AllocScope {
  public:
    explicit AllocScope(int fail_at = 0) {
        g_ledger = Ledger();
        g_ledger.open = true;
        g_ledger.fail_at = fail_at;
    }
    ~AllocScope() { g_ledger.open = false; }
    // Fails the Nth allocation from now on (1 = the next one).
    void fail_in(int n) {
        g_ledger.fail_at = g_ledger.calls + n;
        g_ledger.fail_later = false;
    }
    // Fails the Nth allocation from now on and every one after it.
    void fail_from(int n) {
        fail_in(n);
        g_ledger.fail_later = true;
    }
    void fail_none() { g_ledger.fail_at = 0; }
    int calls() const { return g_ledger.calls; }
    int live() const { return g_ledger.live_count; }
    std::vector<AllocCall> log() const {
        return std::vector<AllocCall>(g_ledger.log, g_ledger.log + g_ledger.log_count);
    }
};

} // namespace

extern "C" void *__wrap_calloc(size_t count, size_t size) {
    if (!g_ledger.open) return __real_calloc(count, size);
    g_ledger.note('c', false, count * size);
    if (g_ledger.fail_this_call()) return nullptr;
    void *p = __real_calloc(count, size);
    g_ledger.add(p);
    return p;
}

extern "C" void *__wrap_realloc(void *ptr, size_t size) {
    if (!g_ledger.open) return __real_realloc(ptr, size);
    g_ledger.note('r', ptr != nullptr, size);
    if (g_ledger.fail_this_call()) return nullptr; // ptr stays allocated
    void *p = __real_realloc(ptr, size);
    if (p != nullptr) {
        g_ledger.remove(ptr);
        g_ledger.add(p);
    }
    return p;
}

extern "C" void __wrap_free(void *ptr) {
    g_ledger.remove(ptr);
    __real_free(ptr);
}

namespace {

// The blocks an object owns: the record, the three per-channel arrays, the
// coefficient table and the sample buffer, the row layout of an interpolated
// table when a vector kernel reads it, and the tables and row layouts of the
// filters it keeps for reuse.
int owned_blocks(const VelmoResamplerState *st) {
    int kept = 0;
    for (const CachedFilter &c : st->cached_filters)
        kept += (c.table != nullptr) + (c.rows != nullptr);
    return 6 + (st->interp_rows != nullptr) + kept;
}

// Creation takes its blocks in this order: the record, the three per-channel
// arrays, the coefficient table, the sample buffer, then the row layout.
TEST(CreationAllocation, SixBlocksInOrder) {
    AllocScope scope;
    int err = -1;
    VelmoResamplerState *st = velmo_resampler_init(3, 44100, 48000, 5, &err);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(err, RESAMPLER_ERR_SUCCESS);
    EXPECT_EQ(scope.live(), owned_blocks(st));
    const std::vector<AllocCall> log = scope.log();
    ASSERT_EQ(log.size(), static_cast<size_t>(owned_blocks(st)));
    EXPECT_EQ(log[0].kind, 'c');
    EXPECT_EQ(log[0].bytes, sizeof(VelmoResamplerState));
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(log[i].kind, 'c') << i;
        EXPECT_EQ(log[i].bytes, 3u * 4) << i;
    }
    EXPECT_EQ(log[4].kind, 'r');
    EXPECT_FALSE(log[4].had_block);
    EXPECT_EQ(log[4].bytes, (80u * 16 + 8) * 2); // interpolated table, quality 5
    EXPECT_EQ(log[5].kind, 'r');
    EXPECT_FALSE(log[5].had_block);
    EXPECT_EQ(log[5].bytes, 3u * (79 + 160) * 2); // three regions
    if (st->interp_rows != nullptr) {
        EXPECT_EQ(log[6].kind, 'r');
        EXPECT_FALSE(log[6].had_block);
    }
    velmo_resampler_destroy(st);
    EXPECT_EQ(scope.live(), 0);
}

// Whichever allocation fails, creation returns null with the allocation
// code and leaves nothing behind.
TEST(CreationAllocation, EveryFailureReleasesEverything) {
    for (int fail_at = 1; fail_at <= 6; ++fail_at) {
        SCOPED_TRACE(testing::Message() << "allocation " << fail_at << " fails");
        AllocScope scope(fail_at);
        int err = -1;
        EXPECT_EQ(velmo_resampler_init(3, 44100, 48000, 5, &err), nullptr);
        EXPECT_EQ(err, RESAMPLER_ERR_ALLOC_FAILED);
        EXPECT_EQ(scope.live(), 0);
        EXPECT_GE(scope.calls(), fail_at);
    }
    // Also without an error pointer.
    for (int fail_at = 1; fail_at <= 6; ++fail_at) {
        AllocScope scope(fail_at);
        EXPECT_EQ(velmo_resampler_init_frac(1, 1, 1, 0, 0, 0, nullptr), nullptr) << fail_at;
        EXPECT_EQ(scope.live(), 0) << fail_at;
    }
}

// The row layout a vector kernel reads is memory like the table's: when it
// cannot be allocated, creation fails like any other allocation.
TEST(CreationAllocation, MissingRowLayoutFailsTheCreation) {
    AllocScope probe;
    VelmoResamplerState *st = velmo_resampler_init(3, 44100, 48000, 5, nullptr);
    ASSERT_NE(st, nullptr);
    const bool has_rows = st->interp_rows != nullptr;
    velmo_resampler_destroy(st);
    if (!has_rows) GTEST_SKIP() << "no vector kernel reads a row layout here";

    AllocScope scope(7);
    int err = -1;
    EXPECT_EQ(velmo_resampler_init(3, 44100, 48000, 5, &err), nullptr);
    EXPECT_EQ(err, RESAMPLER_ERR_ALLOC_FAILED);
    EXPECT_EQ(scope.live(), 0);
}

// A filter update that fails at creation for want of a valid length
// releases the record and the arrays too.
TEST(CreationAllocation, UnbuildableRatioReleasesEverything) {
    AllocScope scope;
    int err = -1;
    EXPECT_EQ(velmo_resampler_init_frac(2, 0x80000000u, 1, 1, 1, 4, &err), nullptr);
    EXPECT_EQ(err, RESAMPLER_ERR_ALLOC_FAILED);
    EXPECT_GE(scope.calls(), 4);
    EXPECT_EQ(scope.live(), 0);
}

// Changes grow the buffers and keep the filters they replace for reuse:
// destruction still releases exactly what the object owns.
TEST(CreationAllocation, DestroyAfterChangesReleasesEveryBlock) {
    AllocScope scope;
    VelmoResamplerState *st = velmo_resampler_init(2, 44100, 48000, 0, nullptr);
    ASSERT_NE(st, nullptr);
    ASSERT_EQ(velmo_resampler_set_quality(st, 10), RESAMPLER_ERR_SUCCESS);
    ASSERT_EQ(velmo_resampler_set_rate(st, 48000, 8000), RESAMPLER_ERR_SUCCESS);
    EXPECT_EQ(scope.live(), owned_blocks(st));
    velmo_resampler_destroy(st);
    EXPECT_EQ(scope.live(), 0);
}

// Words written by a stream of `input` in blocks of 100 in and 1000 out.
velmo_test::StreamOutput stream(VelmoResamplerState *st, const std::vector<int16_t> &input) {
    return velmo_test::stream_int(st, 0, input, [](int) {
        return std::pair<uint32_t, uint32_t>{100, 1000};
    });
}

size_t count_nonzero(const std::vector<int16_t> &words) {
    size_t n = 0;
    for (int16_t w : words) n += w != 0;
    return n;
}

struct GrowthFailure {
    const char *what;
    uint32_t num; // the object before the change
    uint32_t den;
    int quality;
    int (*change)(VelmoResamplerState *); // to 147:160 at quality 10
    int failing_call;                     // the update's first allocation to fail
};

int to_quality_10(VelmoResamplerState *st) {
    return velmo_resampler_set_quality(st, 10);
}

int to_147_160(VelmoResamplerState *st) {
    return velmo_resampler_set_rate_frac(st, 147, 160, 147, 160);
}

// A live object whose update cannot get the memory for its table or its
// buffer goes silent: the previous length and blocks stay installed (the
// update first tries new blocks, keeping the previous filter for reuse, then
// the blocks it holds), the zero kernel keeps the timing of the new setting,
// and processing reports the failure.  Repeating the same change is no
// change; another one recovers.
TEST(UpdateAllocation, FailedGrowthLeavesASilentObjectThatRecovers) {
    const GrowthFailure cases[] = {
        {"quality change, table", 147, 160, 0, to_quality_10, 1},
        {"quality change, sample buffer", 147, 160, 0, to_quality_10, 2},
        {"ratio change, table", 1, 1, 10, to_147_160, 1},
    };
    const std::vector<int16_t> input = velmo_test::noise(2000, 31);
    velmo_test::Resampler healthy = velmo_test::make_resampler_frac(1, 147, 160, 10);
    ASSERT_TRUE(healthy);
    const velmo_test::StreamOutput expected = stream(healthy.get(), input);

    for (bool started : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (started ? ", started" : ", ready"));
            AllocScope scope;
            velmo_test::Resampler st = velmo_test::make_resampler_frac(1, c.num, c.den, c.quality);
            ASSERT_TRUE(st);
            if (started) {
                stream(st.get(), velmo_test::noise(300, 30));
                // Start the silent stream from a whole position, like `healthy`.
                velmo_resampler_reset_mem(st.get());
            }
            const int16_t *table = st->sinc_table;
            const uint32_t table_length = st->sinc_table_length;
            const int16_t *mem = st->mem;
            const uint32_t alloc_size = st->mem_alloc_size;
            const uint32_t filt_len = st->filt_len;

            scope.fail_from(c.failing_call);
            EXPECT_EQ(c.change(st.get()), RESAMPLER_ERR_ALLOC_FAILED);
            scope.fail_none();
            EXPECT_EQ(st->resampler_ptr, velmo::resampler_basic_zero);
            EXPECT_EQ(st->filt_len, filt_len);
            EXPECT_EQ(st->num_rate, 147u);
            EXPECT_EQ(st->den_rate, 160u);
            EXPECT_EQ(st->quality, 10);
            EXPECT_EQ(st->mem, mem);
            EXPECT_EQ(st->mem_alloc_size, alloc_size);
            EXPECT_EQ(st->sinc_table, table);
            EXPECT_EQ(st->sinc_table_length, table_length);
            EXPECT_EQ(scope.live(), owned_blocks(st.get()));

            const velmo_test::StreamOutput silent = stream(st.get(), input);
            EXPECT_EQ(silent.consumed, expected.consumed);
            EXPECT_EQ(silent.samples.size(), expected.samples.size());
            EXPECT_EQ(count_nonzero(silent.samples), 0u);
            for (int r : silent.results) ASSERT_EQ(r, RESAMPLER_ERR_ALLOC_FAILED);

            EXPECT_EQ(c.change(st.get()), RESAMPLER_ERR_SUCCESS);
            EXPECT_EQ(st->resampler_ptr, velmo::resampler_basic_zero) << "no change, still silent";

            EXPECT_EQ(velmo_resampler_set_quality(st.get(), 9), RESAMPLER_ERR_SUCCESS);
            EXPECT_EQ(velmo::installed_kernel_kind(st.get()), velmo::KernelKind::interpolate);
            velmo_resampler_reset_mem(st.get());
            const velmo_test::StreamOutput real = stream(st.get(), input);
            for (int r : real.results) ASSERT_EQ(r, RESAMPLER_ERR_SUCCESS);
            EXPECT_EQ(real.samples.size(), expected.samples.size());
            EXPECT_GT(count_nonzero(real.samples), real.samples.size() / 2);
            EXPECT_EQ(scope.live(), owned_blocks(st.get()));
        }
    }
}

// Short of memory for new blocks, a change whose filter fits the blocks the
// object holds gives up the filter it would keep and still succeeds, as it
// would without reuse: the words are those of a fresh object.
TEST(UpdateAllocation, ChangeThatFitsTheBlocksHeldNeedsNoNewMemory) {
    AllocScope scope;
    velmo_test::Resampler st = velmo_test::make_resampler_frac(1, 147, 160, 10);
    ASSERT_TRUE(st);
    scope.fail_from(1);
    EXPECT_EQ(velmo_resampler_set_quality(st.get(), 4), RESAMPLER_ERR_SUCCESS);
    scope.fail_none();
    EXPECT_EQ(scope.live(), owned_blocks(st.get()));
    velmo_test::Resampler fresh = velmo_test::make_resampler_frac(1, 147, 160, 4);
    const std::vector<int16_t> input = velmo_test::noise(2000, 33);
    EXPECT_EQ(stream(st.get(), input).samples, stream(fresh.get(), input).samples);
}

} // namespace
