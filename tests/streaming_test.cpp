// The 16-bit entry end to end: output of whole streams, independence from
// the block sizes, null input, the passes over the input room, zero counts,
// the silent state after a failed update, huge output counts, strides and
// argument checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "kernels/kernels.h"
#include "resampler_state.h"
#include "test_support.h"

namespace {

using velmo_test::make_resampler_frac;
using velmo_test::Resampler;
using velmo_test::Rng;
using velmo_test::StreamOutput;
using Block = std::pair<uint32_t, uint32_t>;

// Folds the words into 32 bits by xor and multiply in the manner of FNV-1a, but one 16-bit word
// per step. The result depends on the order of the words as well as on their values, and the
// arithmetic wraps modulo 2^32. The cast to uint16_t stops sign extension: -1 enters as 0xFFFF,
// not 0xFFFFFFFF. Changing either detail would invalidate the stored golden values. An empty
// vector gives the start value.
uint32_t fingerprint(const std::vector<int16_t> &words) {
    uint32_t h = 2166136261u;
    for (int16_t w : words) h = (h ^ static_cast<uint16_t>(w)) * 16777619u;
    return h;
}

// Offers the whole input with 4 * n + 64 words of output room, for example 1264 words for 300
// samples. The strongest upsampling in these tests is 1:2, which needs about 2 * n, so input and
// not room ends the stream.
StreamOutput one_block(VelmoResamplerState *st, const std::vector<int16_t> &input) {
    const auto n = static_cast<uint32_t>(input.size());
    return velmo_test::stream_int(st, 0, input, [n](int) { return Block{n, 4 * n + 64}; });
}

// Kernel calls as the pump makes them: the counts offered on each.
struct PassLog {
    // The kernel that was installed before the recorder; the recorder forwards to it.
    resampler_basic_func kernel = nullptr;
    std::vector<Block> offered;
};
// A kernel is a plain function pointer with no user argument, so the recorder finds its log
// through this global. It is non-null just while a RecordPasses lives, and there is one slot, so
// two recorders must not overlap.
PassLog *g_pass_log = nullptr;

// The counts are logged before the call because the kernel gets pointers to them and can overwrite
// what was offered with what was used. The forwarded call's result is returned unchanged, so
// recording does not alter the stream or the status.
int recording_kernel(VelmoResamplerState *st, vlm_uint32_t channel_index, const vlm_word16_t *in,
                     vlm_uint32_t *in_len, vlm_word16_t *out, vlm_uint32_t *out_len) {
    g_pass_log->offered.push_back({*in_len, *out_len});
    return g_pass_log->kernel(st, channel_index, in, in_len, out, out_len);
}

// Installs the recorder in front of the object's kernel for its lifetime.
class RecordPasses {
  public:
    // The real kernel must be saved before the pointer is replaced; in the other order the
    // recorder would save and then call itself without end.
    explicit RecordPasses(VelmoResamplerState *st) : st_(st) {
        log_.kernel = st->resampler_ptr;
        g_pass_log = &log_;
        st->resampler_ptr = recording_kernel;
    }
    // Puts back the saved pointer, so the object must outlive the recorder. A setting that
    // installs another kernel in between would be undone here, which is why the tests make their
    // rate changes outside a recorder's lifetime.
    ~RecordPasses() {
        st_->resampler_ptr = log_.kernel;
        g_pass_log = nullptr;
    }
    const std::vector<Block> &offered() const { return log_.offered; }

  private:
    VelmoResamplerState *st_;
    PassLog log_;
};

// The counts and end position follow from the ratio alone. Output n starts at input position n *
// num / den and exists while that is below in_len. For 147:160 and 300 samples, n * 147 < 48000
// gives n = 0 .. 326, so 327 outputs. The next position is 327 * 147 = 48069 = 300 * 160 + 69,
// which leaves last_sample 0 and a fraction of 69. For 6:1 and 1000 samples, 167 outputs end at
// 1002, two samples past the input. The fingerprint covers the sample values.
struct GoldenCase {
    uint32_t num;
    uint32_t den;
    int quality;
    uint32_t in_len;
    size_t out_len;
    uint32_t fingerprint;
    int32_t end_last_sample;
    uint32_t end_samp_frac_num;
};

// Whole streams of noise from a fresh object, in one block, word for word.
TEST(ProcessInt, OneBlockGivesTheExactStream) {
    const GoldenCase cases[] = {
        {147, 160, 4, 300, 327, 218547223u, 0, 69},  // interpolated, up
        {6, 1, 4, 1000, 167, 1187650837u, 2, 0},     // direct, down
        {1, 1, 0, 50, 50, 4119194176u, 0, 0},        // direct, equal rates
        {160, 147, 5, 300, 276, 1229692148u, 0, 60}, // interpolated, down
        {2, 3, 10, 200, 300, 3169980145u, 0, 0},     // direct, up
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.num << ":" << c.den << " q" << c.quality);
        Resampler st = make_resampler_frac(1, c.num, c.den, c.quality);
        ASSERT_TRUE(st);
        const StreamOutput got = one_block(st.get(), velmo_test::noise(c.in_len, 7));
        EXPECT_EQ(got.consumed, c.in_len);
        EXPECT_EQ(got.samples.size(), c.out_len);
        EXPECT_EQ(fingerprint(got.samples), c.fingerprint);
        EXPECT_EQ(st->last_sample[0], c.end_last_sample);
        EXPECT_EQ(st->samp_frac_num[0], c.end_samp_frac_num);
    }
}

struct RatioCase {
    uint32_t num;
    uint32_t den;
    int quality;
};

const RatioCase kStreamRatios[] = {
    {147, 160, 4},                 // interpolated, up
    {160, 147, 5},                 // interpolated, down
    {441, 80, 8},                  // interpolated, strongly down, long filter
    {6, 1, 4},                     // direct, down
    {1, 2, 4},                     // direct, up
    {2, 3, 10},                    // direct, up, longest row
    {1, 1, 0},                     // direct, equal rates
    {4000000001u, 4000000003u, 0}, // position carries past 32 bits
};

// A named rule for choosing block sizes. make is a plain function pointer, so the lambdas below
// cannot capture and take their randomness from the Rng passed in.
struct Schedule {
    const char *name;
    Block (*make)(Rng &);
};

// Block sizes: in the input offered, out the output room of a call.
const Schedule kSchedules[] = {
    {"single samples",
     [](Rng &) {
         return Block{1, 1};
     }},
    {"random, with 0 and 1",
     [](Rng &rng) {
         // Input and room are drawn separately, so calls with input but no room, with room but no
         // input, and with neither all come up. Two of the ten picks force 0 or 1, values that a
         // draw from the wide range would rarely hit.
         const uint32_t pick = rng.uniform(0, 9);
         const uint32_t in = pick == 0 ? 0 : pick == 1 ? 1 : rng.uniform(0, 700);
         const uint32_t choice = rng.uniform(0, 9);
         const uint32_t out = choice == 0 ? 0 : choice == 1 ? 1 : rng.uniform(0, 900);
         return Block{in, out};
     }},
    {"large input, tiny output room",
     [](Rng &rng) {
         // Room runs out long before the input, so most of the block has to be offered again and
         // the position must survive a stop in the middle of it.
         return Block{rng.uniform(400, 2000), rng.uniform(1, 3)};
     }},
    {"tiny input, large output room",
     [](Rng &rng) {
         return Block{rng.uniform(0, 3), rng.uniform(500, 5000)};
     }},
};

// For every ratio, one object fed in a single block sets the expected stream, and a fresh object
// per schedule must reproduce it. The end position is compared too, because a timing error smaller
// than one output step could leave the samples equal and show up only in later input.
TEST(ProcessInt, BlockSizesDoNotChangeTheStream) {
    const std::vector<int16_t> input = velmo_test::noise(3000, 99, 0.7);
    for (const auto &r : kStreamRatios) {
        Resampler whole = make_resampler_frac(1, r.num, r.den, r.quality);
        ASSERT_TRUE(whole);
        const StreamOutput expected = one_block(whole.get(), input);
        // Without this check a reference that stopped early could agree with an equally short
        // stream and the comparison would prove little.
        ASSERT_EQ(expected.consumed, input.size());
        for (const auto &s : kSchedules) {
            SCOPED_TRACE(testing::Message()
                         << r.num << ":" << r.den << " q" << r.quality << ", " << s.name);
            Resampler st = make_resampler_frac(1, r.num, r.den, r.quality);
            ASSERT_TRUE(st);
            // The seed comes from the ratio, so a failing run can be repeated exactly. For the
            // huge ratio the product wraps modulo 2^32, which does no harm to a seed.
            Rng rng(r.num * 31 + r.den);
            const StreamOutput got =
                velmo_test::stream_int(st.get(), 0, input, [&](int) { return s.make(rng); });
            EXPECT_EQ(got.consumed, expected.consumed);
            EXPECT_EQ(got.samples, expected.samples);
            for (int result : got.results) ASSERT_EQ(result, RESAMPLER_ERR_SUCCESS);
            EXPECT_EQ(st->last_sample[0], whole->last_sample[0]);
            EXPECT_EQ(st->samp_frac_num[0], whole->samp_frac_num[0]);
        }
    }
}

// At 4000000001:4000000003 each output advances the input by a hair less
// than one sample: n inputs give n + 1 outputs.
TEST(ProcessInt, HugeDenominatorKeepsTime) {
    Resampler st = make_resampler_frac(1, 4000000001u, 4000000003u, 0);
    ASSERT_TRUE(st);
    const std::vector<int16_t> input = velmo_test::noise(1000, 5);
    for (int round = 1; round <= 2; ++round) {
        std::vector<int16_t> out(2000);
        uint32_t in_len = 1000;
        uint32_t out_len = 2000;
        ASSERT_EQ(
            velmo_resampler_process_int(st.get(), 0, input.data(), &in_len, out.data(), &out_len),
            RESAMPLER_ERR_SUCCESS);
        EXPECT_EQ(in_len, 1000u);
        EXPECT_EQ(out_len, round == 1 ? 1001u : 1000u);
    }
}

// Channels of one object keep their own histories and positions, whatever
// order their calls come in.
TEST(ProcessInt, ChannelsAreIndependent) {
    const std::vector<int16_t> inputs[] = {velmo_test::noise(2000, 1),
                                           velmo_test::sine(2000, 0.01, 20000),
                                           velmo_test::noise(2000, 3, 0.1)};
    for (const auto &r : {kStreamRatios[0], kStreamRatios[3]}) {
        SCOPED_TRACE(testing::Message() << r.num << ":" << r.den);
        std::vector<std::vector<int16_t>> expected;
        for (const auto &in : inputs) {
            Resampler mono = make_resampler_frac(1, r.num, r.den, r.quality);
            expected.push_back(one_block(mono.get(), in).samples);
        }
        Resampler st = make_resampler_frac(3, r.num, r.den, r.quality);
        ASSERT_TRUE(st);
        std::vector<std::vector<int16_t>> got(3);
        size_t pos[3] = {0, 0, 0};
        Rng rng(17);
        // The cap ends the test if a channel stops taking input; its output then stays short and
        // the comparison below fails.
        for (int call = 0; call < 100000; ++call) {
            const uint32_t c = rng.uniform(0, 2);
            // Clamped to what the channel has left. A finished channel can still be picked and is
            // then called with 0 input samples, which must succeed and add no words.
            uint32_t in_len = static_cast<uint32_t>(
                std::min<size_t>(rng.uniform(0, 300), inputs[c].size() - pos[c]));
            uint32_t out_len = rng.uniform(0, 400);
            std::vector<int16_t> out(out_len);
            ASSERT_EQ(velmo_resampler_process_int(st.get(), c, inputs[c].data() + pos[c], &in_len,
                                                  out.data(), &out_len),
                      RESAMPLER_ERR_SUCCESS);
            got[c].insert(got[c].end(), out.begin(), out.begin() + out_len);
            pos[c] += in_len;
            if (pos[0] == 2000 && pos[1] == 2000 && pos[2] == 2000) break;
        }
        for (int c = 0; c < 3; ++c) EXPECT_EQ(got[c], expected[c]) << "channel " << c;
    }
}

// A null input feeds zeros: the same counts and words as real zeros, here
// behind a real signal so that the history is not silent.
TEST(ProcessInt, NullInputIsZeroInput) {
    const std::vector<int16_t> lead = velmo_test::noise(500, 8);
    const std::vector<int16_t> zeros(700, 0);
    for (const auto &r : {kStreamRatios[0], kStreamRatios[1], kStreamRatios[3]}) {
        SCOPED_TRACE(testing::Message() << r.num << ":" << r.den);
        Resampler with_zeros = make_resampler_frac(1, r.num, r.den, r.quality);
        Resampler with_null = make_resampler_frac(1, r.num, r.den, r.quality);
        ASSERT_TRUE(with_zeros && with_null);
        one_block(with_zeros.get(), lead);
        one_block(with_null.get(), lead);
        Rng rng(4);
        uint32_t left = 700;
        while (left > 0) {
            const uint32_t room = rng.uniform(0, 300);
            uint32_t in_a = std::min(left, rng.uniform(0, 400));
            uint32_t in_b = in_a;
            uint32_t out_a = room;
            uint32_t out_b = room;
            // The buffers are filled with different values, 1 and 2, so a word that is counted as
            // output but never written makes the comparison fail. The extra word keeps both
            // pointers non-null when room is 0.
            std::vector<int16_t> a(room + 1, 1), b(room + 1, 2);
            ASSERT_EQ(velmo_resampler_process_int(with_zeros.get(), 0, zeros.data(), &in_a,
                                                  a.data(), &out_a),
                      RESAMPLER_ERR_SUCCESS);
            ASSERT_EQ(
                velmo_resampler_process_int(with_null.get(), 0, nullptr, &in_b, b.data(), &out_b),
                RESAMPLER_ERR_SUCCESS);
            ASSERT_EQ(in_b, in_a);
            ASSERT_EQ(out_b, out_a);
            a.resize(out_a);
            b.resize(out_b);
            ASSERT_EQ(b, a);
            left -= in_a;
        }
    }
}

// With 160 words of input room a block of 400 goes in three passes of 160,
// 160 and 80, each offered all the remaining output room.
TEST(ProcessInt, LongBlocksGoInPassesOfTheInputRoom) {
    Resampler st = make_resampler_frac(1, 1, 1, 0);
    ASSERT_TRUE(st);
    // The input room is what a channel's region holds beyond its filt_len - 1 words of history.
    // The pass sizes expected below depend on it being 160, so the test stops here if it differs.
    ASSERT_EQ(st->mem_alloc_size - (st->filt_len - 1), 160u);
    const std::vector<int16_t> input = velmo_test::noise(400, 2);
    std::vector<int16_t> out(1000);
    {
        // The recorder is confined to this block so that it is gone before the next one takes the
        // single global log.
        RecordPasses passes(st.get());
        uint32_t in_len = 400;
        uint32_t out_len = 1000;
        EXPECT_EQ(
            velmo_resampler_process_int(st.get(), 0, input.data(), &in_len, out.data(), &out_len),
            RESAMPLER_ERR_SUCCESS);
        EXPECT_EQ(in_len, 400u);
        EXPECT_EQ(out_len, 400u);
        // At 1:1 a pass makes as many words as it takes, so the room falls by 160 each time: 1000,
        // 840, 680. The last pass takes the remaining 400 - 320 = 80 samples.
        EXPECT_EQ(passes.offered(), (std::vector<Block>{{160, 1000}, {160, 840}, {80, 680}}));
    }
    {
        // Too little output room: one pass, and only what it consumed counts.
        RecordPasses passes(st.get());
        uint32_t in_len = 400;
        uint32_t out_len = 10;
        EXPECT_EQ(
            velmo_resampler_process_int(st.get(), 0, input.data(), &in_len, out.data(), &out_len),
            RESAMPLER_ERR_SUCCESS);
        EXPECT_EQ(in_len, 10u);
        EXPECT_EQ(out_len, 10u);
        // The pass is offered 160 samples but has room for 10, so at 1:1 it takes 10. With the
        // room used up no further pass follows, and the caller has to offer the other 390 samples
        // again.
        EXPECT_EQ(passes.offered(), (std::vector<Block>{{160, 10}}));
    }
}

struct ZeroCountCase {
    uint32_t in_len;
    uint32_t out_len;
};

// Without leftover samples a call with nothing to take or no room runs no
// kernel: the object does not become started.  The result still says which
// kernel is installed.
TEST(ProcessInt, ZeroCountsRunNoKernel) {
    const ZeroCountCase cases[] = {{0, 100}, {100, 0}, {0, 0}};
    for (bool silent : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << (silent ? "silent" : "ready") << ", in " << c.in_len
                                            << ", out " << c.out_len);
            Resampler st = make_resampler_frac(1, 147, 160, 4);
            ASSERT_TRUE(st);
            if (silent) {
                // The failed change is the way to the silent state: the call reports the error,
                // but the object stays usable.
                ASSERT_EQ(velmo_resampler_set_rate_frac(st.get(), (1u << 30) + 1, 1, 1, 1),
                          RESAMPLER_ERR_ALLOC_FAILED);
            }
            const std::vector<int16_t> input(100, 1000);
            std::vector<int16_t> out(100, 0x4444);
            uint32_t in_len = c.in_len;
            uint32_t out_len = c.out_len;
            EXPECT_EQ(velmo_resampler_process_int(st.get(), 0, input.data(), &in_len, out.data(),
                                                  &out_len),
                      silent ? RESAMPLER_ERR_ALLOC_FAILED : RESAMPLER_ERR_SUCCESS);
            EXPECT_EQ(in_len, 0u);
            EXPECT_EQ(out_len, 0u);
            EXPECT_EQ(st->started, 0);
            EXPECT_EQ(st->last_sample[0], 0);
            // The filler shows that nothing was written, not even zeros from the silent kernel.
            EXPECT_EQ(out, std::vector<int16_t>(100, 0x4444));
        }
    }
}

// (2^30 + 1):1 cannot get a filter: the object goes silent and keeps the
// timing of that ratio: one word at position 0, then input is only consumed
// until the position is reached.
TEST(ProcessInt, FailedUpdateLeavesASilentObjectWithItsTiming) {
    Resampler st = make_resampler_frac(1, 1, 1, 4);
    ASSERT_TRUE(st);
    one_block(st.get(), velmo_test::noise(300, 1));
    ASSERT_EQ(st->last_sample[0], 0);
    const uint32_t advance = (1u << 30) + 1;
    ASSERT_EQ(velmo_resampler_set_rate_frac(st.get(), advance, 1, 1, 1),
              RESAMPLER_ERR_ALLOC_FAILED);
    EXPECT_EQ(st->filt_len, 64u);
    EXPECT_EQ(st->resampler_ptr, velmo::resampler_basic_zero);

    const std::vector<int16_t> input = velmo_test::noise(1000, 2);
    std::vector<int16_t> out(10, 0x3333);
    uint32_t in_len = 1000;
    uint32_t out_len = 10;
    EXPECT_EQ(velmo_resampler_process_int(st.get(), 0, input.data(), &in_len, out.data(), &out_len),
              RESAMPLER_ERR_ALLOC_FAILED);
    EXPECT_EQ(in_len, 1000u);
    EXPECT_EQ(out_len, 1u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0x3333);
    EXPECT_EQ(static_cast<uint32_t>(st->last_sample[0]), advance - 1000);

    in_len = 1000;
    out_len = 10;
    EXPECT_EQ(velmo_resampler_process_int(st.get(), 0, input.data(), &in_len, out.data(), &out_len),
              RESAMPLER_ERR_ALLOC_FAILED);
    EXPECT_EQ(in_len, 1000u);
    EXPECT_EQ(out_len, 0u);
    EXPECT_EQ(static_cast<uint32_t>(st->last_sample[0]), advance - 2000);
}

// A later valid change brings the real filter back, and the stream goes on
// as if the failed change had never happened.
TEST(ProcessInt, ValidChangeAfterAFailedOneRestoresRealOutput) {
    const std::vector<int16_t> first = velmo_test::noise(700, 3);
    const std::vector<int16_t> second = velmo_test::noise(900, 4);
    Resampler reference = make_resampler_frac(1, 1, 1, 4);
    Resampler st = make_resampler_frac(1, 1, 1, 4);
    ASSERT_TRUE(reference && st);
    one_block(reference.get(), first);
    one_block(st.get(), first);

    ASSERT_EQ(velmo_resampler_set_rate_frac(st.get(), (1u << 30) + 1, 1, 1, 1),
              RESAMPLER_ERR_ALLOC_FAILED);
    // With both counts 0 this call just asks for the status. Feeding samples here would advance
    // the silent object by the failed ratio and put it out of step with the reference.
    uint32_t in_len = 0;
    uint32_t out_len = 0;
    EXPECT_EQ(velmo_resampler_process_int(st.get(), 0, second.data(), &in_len, nullptr, &out_len),
              RESAMPLER_ERR_ALLOC_FAILED);
    // Repeating the failed setting is no change: still silent.
    EXPECT_EQ(velmo_resampler_set_rate_frac(st.get(), (1u << 30) + 1, 1, 1, 1),
              RESAMPLER_ERR_SUCCESS);
    EXPECT_EQ(st->resampler_ptr, velmo::resampler_basic_zero);

    ASSERT_EQ(velmo_resampler_set_rate_frac(st.get(), 1, 1, 1, 1), RESAMPLER_ERR_SUCCESS);
    const StreamOutput expected = one_block(reference.get(), second);
    const StreamOutput got = one_block(st.get(), second);
    EXPECT_EQ(got.consumed, expected.consumed);
    EXPECT_EQ(got.samples, expected.samples);
    for (int result : got.results) EXPECT_EQ(result, RESAMPLER_ERR_SUCCESS);
}

// An output count of 2^31 or more is plenty of room, never a count the
// kernel would read as negative.
TEST(ProcessInt, HugeOutputCountMeansPlentyOfRoom) {
    const std::vector<int16_t> input = velmo_test::noise(1000, 6);
    Resampler reference = make_resampler_frac(1, 147, 160, 4);
    ASSERT_TRUE(reference);
    const StreamOutput expected = one_block(reference.get(), input);
    for (uint32_t huge : {0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(huge);
        Resampler st = make_resampler_frac(1, 147, 160, 4);
        ASSERT_TRUE(st);
        std::vector<int16_t> out(expected.samples.size() + 16, 0x2222);
        RecordPasses passes(st.get());
        uint32_t in_len = 1000;
        uint32_t out_len = huge;
        EXPECT_EQ(
            velmo_resampler_process_int(st.get(), 0, input.data(), &in_len, out.data(), &out_len),
            RESAMPLER_ERR_SUCCESS);
        EXPECT_EQ(in_len, 1000u);
        // This must stop the test on a mismatch, since the next lines use out_len to index the
        // buffer.
        ASSERT_EQ(out_len, expected.samples.size());
        EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + out_len), expected.samples);
        EXPECT_EQ(out[out_len], 0x2222);
        for (const Block &b : passes.offered()) EXPECT_LE(b.second, 0x7FFFFFFFu);
    }
}

// Runs the same signal through strided arrays and compares with a run on contiguous ones. Noise
// between the input samples exposes reads at wrong places, and filler between the outputs exposes
// stray writes.
TEST(ProcessInt, InputAndOutputStrides) {
    const std::vector<int16_t> input = velmo_test::noise(600, 12);
    Resampler reference = make_resampler_frac(1, 160, 147, 5);
    ASSERT_TRUE(reference);
    const StreamOutput expected = one_block(reference.get(), input);
    const size_t n_out = expected.samples.size();

    struct StrideCase {
        int in_stride;
        int out_stride;
    };
    for (const StrideCase s : {StrideCase{2, 1}, StrideCase{1, 3}, StrideCase{3, 2},
                               StrideCase{-1, 1}, StrideCase{1, -2}}) {
        SCOPED_TRACE(testing::Message() << "in " << s.in_stride << ", out " << s.out_stride);
        Resampler st = make_resampler_frac(1, 160, 147, 5);
        ASSERT_TRUE(st);
        // The setters take unsigned values, so -1 is passed as 0xFFFFFFFF and has to act as a step
        // backwards.
        velmo_resampler_set_input_stride(st.get(), static_cast<uint32_t>(s.in_stride));
        velmo_resampler_set_output_stride(st.get(), static_cast<uint32_t>(s.out_stride));

        // Sample k at in[k * in_stride]; everything else in the array is
        // noise of its own that must not leak in.
        const size_t in_step = static_cast<size_t>(std::abs(s.in_stride));
        std::vector<int16_t> strided_in = velmo_test::noise(input.size() * in_step, 13);
        // With a negative stride sample 0 sits at the high end and the rest run downwards: for -1
        // and 600 samples, sample k is at 599 - k. This origin fits a step of 1; a longer negative
        // stride would need the step multiplied in, as for the output origin below.
        const ptrdiff_t in_origin = s.in_stride < 0 ? static_cast<ptrdiff_t>(input.size() - 1) : 0;
        for (size_t k = 0; k < input.size(); ++k)
            strided_in[in_origin + static_cast<ptrdiff_t>(k) * s.in_stride] = input[k];

        const size_t out_step = static_cast<size_t>(std::abs(s.out_stride));
        std::vector<int16_t> strided_out(n_out * out_step + 8, 0x6666);
        const ptrdiff_t out_origin =
            s.out_stride < 0 ? static_cast<ptrdiff_t>((n_out - 1) * out_step) : 0;

        // In uneven blocks, so that the pointers advance by the strides.
        Rng rng(9);
        size_t in_pos = 0;
        size_t out_pos = 0;
        while (in_pos < input.size()) {
            uint32_t in_len = std::min<uint32_t>(rng.uniform(1, 250),
                                                 static_cast<uint32_t>(input.size() - in_pos));
            // One word more than is still expected. It keeps the room above 0 once the last output
            // is written, so that the remaining input can be consumed; with no room a call takes
            // nothing and the loop would not end. It also gives a surplus output the chance to
            // appear and fail the check below.
            uint32_t out_len =
                std::min<uint32_t>(rng.uniform(1, 250), static_cast<uint32_t>(n_out - out_pos + 1));
            ASSERT_EQ(
                velmo_resampler_process_int(st.get(), 0,
                                            strided_in.data() + in_origin +
                                                static_cast<ptrdiff_t>(in_pos) * s.in_stride,
                                            &in_len,
                                            strided_out.data() + out_origin +
                                                static_cast<ptrdiff_t>(out_pos) * s.out_stride,
                                            &out_len),
                RESAMPLER_ERR_SUCCESS);
            in_pos += in_len;
            out_pos += out_len;
            ASSERT_LE(out_pos, n_out);
        }
        ASSERT_EQ(out_pos, n_out);
        for (size_t i = 0; i < strided_out.size(); ++i) {
            // Maps array index i back to sample k. For stride -2 and 552 outputs the origin is
            // 1102, so index 1100 gives rel = -2 and k = 1, index 1101 leaves a remainder and is a
            // gap, and index 1104 gives k = -1, also a gap. The remainder has to be tested because
            // the division truncates towards zero.
            const ptrdiff_t rel = static_cast<ptrdiff_t>(i) - out_origin;
            const ptrdiff_t k = rel / s.out_stride;
            if (rel % s.out_stride == 0 && k >= 0 && static_cast<size_t>(k) < n_out) {
                ASSERT_EQ(strided_out[i], expected.samples[static_cast<size_t>(k)]) << "word " << i;
            } else {
                ASSERT_EQ(strided_out[i], 0x6666) << "gap " << i;
            }
        }
    }
}

// One call with its faults chosen by flags. out_room is the output count passed in, and code is
// the expected result.
struct BadArgCase {
    const char *why;
    bool null_state;
    uint32_t channel;
    bool null_in_len;
    bool null_out_len;
    bool null_out;
    uint32_t out_room;
    int code;
};

// Checked before anything is touched; the counts that can be written come
// back 0.  A null output with no room asked for is fine.
TEST(ProcessInt, ArgumentChecks) {
    const BadArgCase cases[] = {
        {"null object", true, 0, false, false, false, 50, RESAMPLER_ERR_INVALID_ARG},
        {"null input count", false, 0, true, false, false, 50, RESAMPLER_ERR_INVALID_ARG},
        {"null output count", false, 0, false, true, false, 50, RESAMPLER_ERR_INVALID_ARG},
        {"null output with room", false, 0, false, false, true, 50, RESAMPLER_ERR_INVALID_ARG},
        {"channel == nb_channels", false, 2, false, false, false, 50, RESAMPLER_ERR_INVALID_ARG},
        {"channel 2^32 - 1", false, 0xFFFFFFFFu, false, false, false, 50,
         RESAMPLER_ERR_INVALID_ARG},
        {"null output without room", false, 1, false, false, true, 0, RESAMPLER_ERR_SUCCESS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        Resampler st = make_resampler_frac(2, 147, 160, 4);
        ASSERT_TRUE(st);
        // A non-zero position serves as a marker: a rejected call that moved or reset either
        // channel would change the 3.
        st->last_sample[0] = 3;
        st->last_sample[1] = 3;
        const std::vector<int16_t> input = velmo_test::noise(100, 1);
        std::vector<int16_t> out(50, 0x1111);
        uint32_t in_len = 100;
        uint32_t out_len = c.out_room;
        EXPECT_EQ(velmo_resampler_process_int(c.null_state ? nullptr : st.get(), c.channel,
                                              input.data(), c.null_in_len ? nullptr : &in_len,
                                              c.null_out ? nullptr : out.data(),
                                              c.null_out_len ? nullptr : &out_len),
                  c.code);
        // A count whose pointer was withheld keeps its starting value, since the call had no way
        // to reach it. The other one must come back 0, even when the object itself is null. In the
        // case that succeeds the counts are 0 as well, because without room no input is taken.
        EXPECT_EQ(in_len, c.null_in_len ? 100u : 0u);
        EXPECT_EQ(out_len, c.null_out_len ? c.out_room : 0u);
        EXPECT_EQ(st->started, 0);
        EXPECT_EQ(st->last_sample[0], 3);
        EXPECT_EQ(st->last_sample[1], 3);
        EXPECT_EQ(out, std::vector<int16_t>(50, 0x1111));
    }
}

} // namespace
