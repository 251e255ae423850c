// Every kernel variant this machine runs against the scalar kernels: the same
// words, counts and positions for every quality, both table layouts, large
// denominators, odd strides, unaligned buffers, random blocks, and all four
// processing entries.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "kernels/joint.h"
#include "kernels/loop.h"
#include "kernels/phase_math.h"
#include "kernels/kernels.h"
#include "resampler_state.h"
#include "kernel_variants.h"
#include "test_support.h"

namespace {

using velmo::KernelVariant;
using velmo_test::Resampler;
using velmo_test::Rng;

using velmo_test::variant_name;
using velmo_test::vector_variants;

Resampler make_frac(uint32_t channels, uint32_t num, uint32_t den, int quality,
                    KernelVariant variant) {
    Resampler st = velmo_test::make_resampler_frac(channels, num, den, quality);
    if (st && !velmo::force_kernel_variant(st.get(), variant)) st.reset();
    return st;
}

// --- the phase split followed along the stream -----------------------------

TEST(PhaseStep, FollowsTheDividedSplitForEveryDenominator) {
    struct Case {
        uint32_t num, den;
    };
    const Case cases[] = {
        {147, 160},
        {160, 147},
        {1, 3},
        {32767, 32768},
        {39999, 40000},
        {65534, 65535},
        {65535, 65536},
        {96000, 96001},
        {100003, 100001},
        {7, 2000000011u},
        {4000000001u, 4000000003u},
        {3, 4294967291u},
    };
    Rng rng(7);
    for (const Case &c : cases) {
        for (uint32_t oversample : {1u, 2u, 4u, 8u, 16u, 32u}) {
            VelmoResamplerState st{};
            st.num_rate = c.num;
            st.den_rate = c.den;
            st.int_advance = static_cast<int>(c.num / c.den);
            st.frac_advance = static_cast<int>(c.num % c.den);
            st.oversample = oversample;
            const bool narrow = velmo::phase_split_is_narrow(oversample, c.den);
            const velmo::PhaseStep step(&st);
            auto cursor = step.begin({0, rng.uniform(0, c.den - 1)});
            for (int i = 0; i < 3000; ++i) {
                const velmo::Phase want =
                    velmo::split_phase(cursor.pos.samp_frac_num, oversample, c.den, narrow);
                ASSERT_EQ(cursor.offset, want.offset)
                    << c.num << "/" << c.den << " oversample " << oversample << " step " << i;
                ASSERT_EQ(cursor.frac(), want.frac)
                    << c.num << "/" << c.den << " oversample " << oversample << " step " << i;
                step.advance(cursor);
            }
        }
    }
}

// --- whole streams through the entries --------------------------------------

enum class Entry { int16, float32, interleaved_int, interleaved_float };

struct StreamCase {
    uint32_t num, den;
    uint32_t channels;
};

// Full-scale noise with runs of extreme values, so that sums wrap and
// saturate as they do with the worst real input.
std::vector<int16_t> harsh_input(size_t n, uint64_t seed) {
    std::vector<int16_t> v = velmo_test::noise(n, seed);
    Rng rng(seed + 1);
    for (size_t i = 0; i + 64 < n; i += 997) {
        const int16_t level = rng.next() & 1 ? 32767 : -32768;
        for (size_t k = 0; k < 64; ++k)
            v[i + k] = (k & 1) ? level : static_cast<int16_t>(-level - 1);
    }
    return v;
}

// Floats on the 16-bit scale, with the conversion's edge values mixed in.
std::vector<float> harsh_floats(size_t n, uint64_t seed) {
    const std::vector<int16_t> base = harsh_input(n, seed);
    const float edges[] = {32766.0f,
                           32766.25f,
                           -32767.0f,
                           -32767.25f,
                           -0.5f,
                           1e9f,
                           -1e9f,
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN(),
                           2.9f,
                           -1.9f};
    std::vector<float> v(n);
    Rng rng(seed + 2);
    for (size_t i = 0; i < n; ++i)
        v[i] =
            (rng.next() % 7 == 0) ? edges[rng.uniform(0, 11)] : static_cast<float>(base[i]) + 0.75f;
    return v;
}

struct StreamRun {
    std::vector<float> out; // every output element, as float (int16 entries too)
    std::vector<uint64_t> counts;
    std::vector<int32_t> last_sample;
    std::vector<uint32_t> samp_frac_num;
};

// Streams `frames` frames through `entry` in random blocks (the same blocks
// for every variant), with the input one element off its natural alignment;
// halfway through the quality changes, so that the variant must survive a
// filter update and the leftover drain.
StreamRun run_stream(const StreamCase &c, int quality, KernelVariant variant, Entry entry,
                     uint32_t frames, uint64_t seed) {
    StreamRun run;
    Resampler st = make_frac(c.channels, c.num, c.den, quality, variant);
    if (!st) {
        ADD_FAILURE() << "creation failed";
        return run;
    }
    const uint32_t ch = c.channels;
    const bool interleaved = entry == Entry::interleaved_int || entry == Entry::interleaved_float;
    // Per-channel entries read channel 0 at stride ch + 1 and write at
    // stride 2, to exercise strides beyond the interleaved ones.
    const uint32_t in_stride = interleaved ? ch : ch + 1;
    const uint32_t out_stride = interleaved ? ch : 2;
    if (!interleaved) {
        velmo_resampler_set_input_stride(st.get(), in_stride);
        velmo_resampler_set_output_stride(st.get(), out_stride);
    }
    const std::vector<int16_t> in16 = harsh_input(size_t(frames) * in_stride + 1, seed);
    const std::vector<float> inf = harsh_floats(size_t(frames) * in_stride + 1, seed);
    Rng blocks(seed ^ 0x5bd1e995);
    uint32_t pos = 0;
    for (int call = 0; pos < frames && call < 100000; ++call) {
        if (call == 40) velmo_resampler_set_quality(st.get(), quality == 10 ? 3 : quality + 1);
        uint32_t in_len = std::min(blocks.uniform(0, 700), frames - pos);
        uint32_t out_len = blocks.uniform(0, 1500);
        const size_t out_elems = size_t(out_len) * out_stride + 1;
        std::vector<int16_t> o16(out_elems + 1, 0x5555);
        std::vector<float> of(out_elems + 1, -7.0f);
        const size_t at = 1 + size_t(pos) * in_stride; // one element off alignment
        switch (entry) {
        case Entry::int16:
            velmo_resampler_process_int(st.get(), 0, in16.data() + at, &in_len, o16.data() + 1,
                                        &out_len);
            break;
        case Entry::float32:
            velmo_resampler_process_float(st.get(), 0, inf.data() + at, &in_len, of.data() + 1,
                                          &out_len);
            break;
        case Entry::interleaved_int:
            velmo_resampler_process_interleaved_int(st.get(), in16.data() + at, &in_len,
                                                    o16.data() + 1, &out_len);
            break;
        case Entry::interleaved_float:
            velmo_resampler_process_interleaved_float(st.get(), inf.data() + at, &in_len,
                                                      of.data() + 1, &out_len);
            break;
        }
        const bool is_int = entry == Entry::int16 || entry == Entry::interleaved_int;
        // The whole output buffer, untouched elements and guards included.
        for (size_t k = 0; k < out_elems + 1; ++k) run.out.push_back(is_int ? o16[k] : of[k]);
        run.counts.push_back(in_len);
        run.counts.push_back(out_len);
        pos += in_len;
    }
    for (uint32_t i = 0; i < ch; ++i) {
        run.last_sample.push_back(st->last_sample[i]);
        run.samp_frac_num.push_back(st->samp_frac_num[i]);
    }
    return run;
}

const StreamCase kStreams[] = {
    {44100, 48000, 1}, // interpolated table, up-sampling
    {48000, 44100, 2}, // interpolated table, down-sampling
    {48000, 16000, 1}, // direct, one row
    {16000, 48000, 2}, // direct, three rows: a ratio of 1/3, its outputs in threes
    {1, 2, 1},         // a ratio of 1/2
    {1, 6, 2},         // 1/6: a group of four rows and one of two
    {1, 8, 1},         // 1/8: two groups of four (direct tables from quality 5)
    {1, 4, 1},         // 1/4: two positions at a time in one group of four rows
    {4099, 4096, 1},   // den_rate 4096: the largest phase table
    {4096, 4097, 1},   // den_rate 4097: the phase split stepped instead
    {48000, 8000, 1},  // direct, long filter
    {1, 1, 1},         // equal rates
    {32767, 40000, 1}, // den_rate above 32768: fraction bias no longer rounds
    {96001, 96000, 1},
    {17, 1, 1},                    // oversampling halved to one
    {4000000001u, 4000000003u, 1}, // den_rate above 2^31
    {441000, 8000, 3},             // interpolated table with a long filter
    // Filters whose length leaves every part step after 32-word steps (8,
    // 16 and 24 words): a direct table of two phases (72, 120 and 144 taps
    // at qualities 3, 5 and 6) and a one-row table (88 taps at quality 0).
    {48000, 32000, 2},
    {11, 1, 1},
};

class SimdStreamTest : public ::testing::TestWithParam<KernelVariant> {};

TEST_P(SimdStreamTest, MatchesScalarEverywhere) {
    const KernelVariant variant = GetParam();
    uint64_t seed = 1;
    for (const StreamCase &c : kStreams) {
        for (int quality = 0; quality <= 10; ++quality) {
            for (Entry entry :
                 {Entry::int16, Entry::float32, Entry::interleaved_int, Entry::interleaved_float}) {
                // The long cases need fewer frames to cover many passes.
                const uint32_t frames = c.num / c.den > 8 ? 4000 : 2500;
                ++seed;
                const StreamRun want =
                    run_stream(c, quality, KernelVariant::scalar, entry, frames, seed);
                const StreamRun got = run_stream(c, quality, variant, entry, frames, seed);
                const std::string where = std::to_string(c.num) + "/" + std::to_string(c.den) +
                                          " x" + std::to_string(c.channels) + " quality " +
                                          std::to_string(quality) + " entry " +
                                          std::to_string(static_cast<int>(entry));
                ASSERT_EQ(want.counts, got.counts) << where;
                ASSERT_EQ(want.out.size(), got.out.size()) << where;
                ASSERT_EQ(0, std::memcmp(want.out.data(), got.out.data(),
                                         want.out.size() * sizeof(float)))
                    << where;
                ASSERT_EQ(want.last_sample, got.last_sample) << where;
                ASSERT_EQ(want.samp_frac_num, got.samp_frac_num) << where;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, SimdStreamTest, ::testing::ValuesIn(vector_variants()),
                         [](const ::testing::TestParamInfo<KernelVariant> &info) {
                             return std::string(variant_name(info.param));
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SimdStreamTest);

// Every vector variant this library knows: where this build and processor
// run it, it is installed when forced (and compared above); where not, the
// run says so instead of passing in silence.
class VariantAvailability : public ::testing::TestWithParam<KernelVariant> {};

TEST_P(VariantAvailability, IsInstalledWhereThisProcessorRunsIt) {
    const KernelVariant variant = GetParam();
    if (!velmo::kernel_variant_supported(variant))
        GTEST_SKIP() << variant_name(variant)
                     << " is not built for or not run by this processor: its kernels are not "
                        "compared with the scalar ones here";
    for (const auto &[num, den, quality] : {std::tuple{44100u, 48000u, 4}, {16000u, 48000u, 4}}) {
        Resampler st = make_frac(1, num, den, quality, variant);
        ASSERT_TRUE(st);
        EXPECT_EQ(velmo::installed_kernel_variant(st.get()), variant) << num << "/" << den;
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, VariantAvailability,
                         ::testing::ValuesIn(velmo_test::every_vector_variant()),
                         [](const ::testing::TestParamInfo<KernelVariant> &info) {
                             return std::string(variant_name(info.param));
                         });

// --- choice and forcing -----------------------------------------------------

TEST(KernelChoice, AutomaticIsTheFastestSupportedAndForcingSticks) {
    Resampler st = velmo_test::make_resampler(1, 44100, 48000, 4);
    ASSERT_TRUE(st);
    const KernelVariant best = velmo::installed_kernel_variant(st.get());
    KernelVariant expect = KernelVariant::scalar;
    for (KernelVariant v : vector_variants()) expect = v; // listed slowest first
    EXPECT_EQ(best, expect);
    ASSERT_TRUE(velmo::force_kernel_variant(st.get(), KernelVariant::scalar));
    EXPECT_EQ(st->resampler_ptr, velmo::resampler_basic_interpolate_single);
    // A ratio change to a direct table keeps the forced variant.
    ASSERT_EQ(velmo_resampler_set_rate(st.get(), 16000, 48000), RESAMPLER_ERR_SUCCESS);
    EXPECT_EQ(st->resampler_ptr, velmo::resampler_basic_direct_single);
    EXPECT_EQ(velmo::installed_kernel_variant(st.get()), KernelVariant::scalar);
    // Back to automatic.
    ASSERT_TRUE(velmo::force_kernel_variant(st.get(), KernelVariant::automatic));
    EXPECT_EQ(velmo::installed_kernel_variant(st.get()), expect);
}

TEST(KernelChoice, UnsupportedVariantIsRefused) {
    Resampler st = velmo_test::make_resampler(1, 44100, 48000, 4);
    ASSERT_TRUE(st);
    const resampler_basic_func before = st->resampler_ptr;
    for (KernelVariant v : velmo_test::every_vector_variant()) {
        if (velmo::kernel_variant_supported(v)) continue;
        EXPECT_FALSE(velmo::force_kernel_variant(st.get(), v)) << variant_name(v);
        EXPECT_EQ(st->resampler_ptr, before);
    }
}

TEST(KernelChoice, SilentObjectTakesTheForcedVariantAtItsNextUpdate) {
    Resampler st = velmo_test::make_resampler(1, 44100, 48000, 4);
    ASSERT_TRUE(st);
    // A ratio whose length scaling overflows leaves the zero kernel.
    ASSERT_EQ(velmo_resampler_set_rate_frac(st.get(), 0x7FFFFFFFu, 1, 44100, 48000),
              RESAMPLER_ERR_ALLOC_FAILED);
    ASSERT_EQ(st->resampler_ptr, velmo::resampler_basic_zero);
    ASSERT_TRUE(velmo::force_kernel_variant(st.get(), KernelVariant::scalar));
    EXPECT_EQ(st->resampler_ptr, velmo::resampler_basic_zero);
    ASSERT_EQ(velmo_resampler_set_rate(st.get(), 44100, 48000), RESAMPLER_ERR_SUCCESS);
    EXPECT_EQ(st->resampler_ptr, velmo::resampler_basic_interpolate_single);
}

// --- reads stay inside the table and the window -----------------------------

// A block of `bytes` bytes that ends right before an inaccessible page, so
// that a read one byte past its end faults.
class GuardedBlock {
  public:
    explicit GuardedBlock(size_t bytes) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        span_ = (bytes + page - 1) / page * page + page;
        void *base =
            mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) return;
        base_ = static_cast<char *>(base);
        mprotect(base_ + span_ - page, page, PROT_NONE);
        data_ = base_ + span_ - page - bytes;
    }
    ~GuardedBlock() {
        if (base_ != nullptr) munmap(base_, span_);
    }
    GuardedBlock(const GuardedBlock &) = delete;
    GuardedBlock &operator=(const GuardedBlock &) = delete;
    template <typename T>
    T *as() {
        return reinterpret_cast<T *>(data_);
    }

  private:
    size_t span_ = 0;
    char *base_ = nullptr;
    char *data_ = nullptr;
};

// Points an object at borrowed tables and regions, and back at its own
// blocks when it goes, however the test leaves: a failed assertion returns
// at once, and the object, destroyed pointing at a guarded block, would free
// mapped memory and end the whole run before the failure is reported.
class BorrowedBlocks {
  public:
    explicit BorrowedBlocks(VelmoResamplerState *st)
        : st_(st), sinc_table_(st->sinc_table), interp_rows_(st->interp_rows), mem_(st->mem),
          mem_alloc_size_(st->mem_alloc_size), nb_channels_(st->nb_channels) {}
    ~BorrowedBlocks() { restore(); }
    BorrowedBlocks(const BorrowedBlocks &) = delete;
    BorrowedBlocks &operator=(const BorrowedBlocks &) = delete;

    void restore_tables() {
        st_->sinc_table = sinc_table_;
        st_->interp_rows = interp_rows_;
    }
    void restore() {
        restore_tables();
        st_->mem = mem_;
        st_->mem_alloc_size = mem_alloc_size_;
        st_->nb_channels = nb_channels_;
    }

  private:
    VelmoResamplerState *st_;
    int16_t *sinc_table_;
    int16_t *interp_rows_;
    int16_t *mem_;
    uint32_t mem_alloc_size_;
    uint32_t nb_channels_;
};

// Direct table, by the layout rule of the filter update.
bool has_direct_table(const VelmoResamplerState *st) {
    return st->filt_len * st->den_rate <= st->filt_len * st->oversample + 8 &&
           0x3FFFFFFFu / st->den_rate >= st->filt_len;
}

// Runs the installed kernel, and its joint kernel, on regions and a table
// that all end at a guard page: the last output's window ends on the last
// region's last word, and every row of the table is used.
TEST(SimdReads, KernelsStayInsideTableAndWindow) {
    struct Case {
        uint32_t num, den;
        int quality;
    };
    const Case cases[] = {{44100, 48000, 10},
                          {48000, 44100, 0},
                          {16000, 48000, 4},
                          {48000, 16000, 8},
                          {1, 1, 0},
                          {48000, 8000, 3},
                          {4097, 4099, 5}, // no phase table
                          {8000, 48000, 5},
                          {24000, 48000, 10}, // ratios of 1/6 and 1/2
                          // a part step of 8 or 24 words after 32-word steps
                          {48000, 44100, 4},
                          {48000, 32000, 5},
                          {11, 1, 0}};
    for (KernelVariant variant : vector_variants()) {
        for (const Case &c : cases) {
            // Six channels for the joint kernel; the per-channel one runs on
            // channel 0.
            Resampler st = make_frac(6, c.num, c.den, c.quality, variant);
            ASSERT_TRUE(st);
            BorrowedBlocks own(st.get());
            const uint32_t N = st->filt_len;
            const bool interpolated = !has_direct_table(st.get());
            // Copy the part of the table in use (and the row layout) behind
            // a guard page and point the object at the copies.
            const size_t table_words = interpolated ? st->oversample * N + 8 : st->den_rate * N;
            GuardedBlock table(table_words * sizeof(int16_t));
            ASSERT_NE(table.as<int16_t>(), nullptr);
            std::memcpy(table.as<int16_t>(), st->sinc_table, table_words * sizeof(int16_t));
            // The rows, and the phase table behind them for small den_rate,
            // right behind the word that says where they start.
            const size_t row_words = interpolated ? velmo::interp_layout_words(st.get()) : 0;
            GuardedBlock rows((1 + row_words) * sizeof(int16_t));
            ASSERT_NE(rows.as<int16_t>(), nullptr);
            if (interpolated) {
                ASSERT_NE(st->interp_rows, nullptr);
                ASSERT_GT(row_words, 0u);
                rows.as<int16_t>()[0] = 1;
                std::memcpy(rows.as<int16_t>() + 1, velmo::interp_layout(st.get()),
                            row_words * sizeof(int16_t));
            }
            const resampler_basic_func scalar = interpolated
                                                    ? velmo::resampler_basic_interpolate_single
                                                    : velmo::resampler_basic_direct_single;

            Rng rng(c.num + c.quality);
            for (uint32_t in_count : {1u, 7u, 64u, 333u}) {
                // The last possible window ends on the region's last word.
                GuardedBlock region((N - 1 + in_count) * sizeof(int16_t));
                for (uint32_t k = 0; k < N - 1 + in_count; ++k)
                    region.as<int16_t>()[k] = rng.sample();
                const uint32_t frac0 = rng.uniform(0, st->den_rate - 1);
                uint32_t in_len = in_count, out_len = 100000;
                std::vector<int16_t> got(out_len), want(out_len);

                st->sinc_table = table.as<int16_t>();
                if (interpolated) st->interp_rows = rows.as<int16_t>();
                st->last_sample[0] = 0;
                st->samp_frac_num[0] = frac0;
                const int written = st->resampler_ptr(st.get(), 0, region.as<int16_t>(), &in_len,
                                                      got.data(), &out_len);
                own.restore_tables();
                st->last_sample[0] = 0;
                st->samp_frac_num[0] = frac0;
                const int want_written =
                    scalar(st.get(), 0, region.as<int16_t>(), &in_len, want.data(), &out_len);
                ASSERT_EQ(written, want_written);
                ASSERT_EQ(0, std::memcmp(got.data(), want.data(), sizeof(int16_t) * written))
                    << variant_name(variant) << " " << c.num << "/" << c.den;

                // The joint kernel on channels whose regions lie back to
                // back, the last one ending at a guard page.
                const velmo::joint_kernel_func joint = velmo::joint_kernel(st.get());
                ASSERT_NE(joint, nullptr);
                for (uint32_t C : {2u, 3u, 6u}) {
                    const uint32_t M = N - 1 + in_count;
                    GuardedBlock regions(size_t(C) * M * sizeof(int16_t));
                    ASSERT_NE(regions.as<int16_t>(), nullptr);
                    for (size_t k = 0; k < size_t(C) * M; ++k)
                        regions.as<int16_t>()[k] = rng.sample();
                    std::vector<int16_t> frames(size_t(out_len) * C);
                    st->nb_channels = C;
                    st->mem = regions.as<int16_t>();
                    st->mem_alloc_size = M;
                    st->sinc_table = table.as<int16_t>();
                    if (interpolated) st->interp_rows = rows.as<int16_t>();
                    for (uint32_t ch = 0; ch < C; ++ch) {
                        st->last_sample[ch] = 0;
                        st->samp_frac_num[ch] = frac0;
                    }
                    const int frames_written = joint(st.get(), &in_len, frames.data(), &out_len);
                    own.restore_tables();
                    for (uint32_t ch = 0; ch < C; ++ch) {
                        const int32_t joint_last = st->last_sample[ch];
                        const uint32_t joint_frac = st->samp_frac_num[ch];
                        st->last_sample[0] = 0;
                        st->samp_frac_num[0] = frac0;
                        const int n = scalar(st.get(), 0, regions.as<int16_t>() + size_t(ch) * M,
                                             &in_len, want.data(), &out_len);
                        ASSERT_EQ(frames_written, n) << C << " channels";
                        ASSERT_EQ(joint_last, st->last_sample[0]);
                        ASSERT_EQ(joint_frac, st->samp_frac_num[0]);
                        for (int k = 0; k < n; ++k)
                            ASSERT_EQ(frames[size_t(k) * C + ch], want[k])
                                << variant_name(variant) << " " << c.num << "/" << c.den << ", "
                                << C << " channels, channel " << ch << ", frame " << k;
                    }
                    own.restore();
                }
            }
        }
    }
}

// --- the per-sample copies --------------------------------------------------

TEST(SampleCopies, VectorCopiesMatchScalarAndStayInBounds) {
    const velmo::SampleCopies &ref = velmo::sample_copies_scalar;
    const std::vector<float> floats = harsh_floats(4096, 99);
    const std::vector<int16_t> words = harsh_input(4096, 98);
    for (KernelVariant variant : vector_variants()) {
        Resampler st = make_frac(1, 1, 1, 0, variant);
        ASSERT_TRUE(st);
        const velmo::SampleCopies &impl = velmo::sample_copies(st.get());
        const char *name = variant_name(variant);
        for (ptrdiff_t stride : {1, 2, 3}) {
            for (uint32_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 100u, 257u}) {
                const size_t span = n == 0 ? 0 : size_t(n - 1) * stride + 1;
                // Inputs end at a guard page: a read past the last sample
                // faults.
                GuardedBlock win(span * sizeof(int16_t));
                std::memcpy(win.as<int16_t>(), words.data(), span * sizeof(int16_t));
                std::vector<int16_t> a(n + 1, 0x1234), b(n + 1, 0x1234);
                ref.words_from_words(a.data(), win.as<int16_t>(), stride, n);
                impl.words_from_words(b.data(), win.as<int16_t>(), stride, n);
                ASSERT_EQ(a, b) << name << " words stride " << stride << " n " << n;

                GuardedBlock fin(span * sizeof(float));
                std::memcpy(fin.as<float>(), floats.data(), span * sizeof(float));
                ref.words_from_floats(a.data(), fin.as<float>(), stride, n);
                impl.words_from_floats(b.data(), fin.as<float>(), stride, n);
                ASSERT_EQ(a, b) << name << " floats in, stride " << stride << " n " << n;

                // Float output at the stride leaves the elements between alone.
                std::vector<float> fa(span + 2, -5.0f), fb(span + 2, -5.0f);
                ref.floats_from_words(fa.data() + 1, stride, words.data() + 3, n);
                impl.floats_from_words(fb.data() + 1, stride, words.data() + 3, n);
                ASSERT_EQ(0, std::memcmp(fa.data(), fb.data(), fa.size() * sizeof(float)))
                    << name << " floats out, stride " << stride << " n " << n;
            }
        }
        // Frames dealt out to regions: every channel count from 3 to 17
        // (groups of eight channels and the rest), frame counts around the
        // groups of eight, the source readable for 7 words past its frames
        // only, and nothing written outside each region's frames.
        for (uint32_t C = 3; C <= 17; ++C) {
            for (uint32_t frames : {0u, 1u, 7u, 8u, 9u, 16u, 23u}) {
                const size_t words_in = size_t(frames) * C;
                GuardedBlock src((words_in + 7) * sizeof(int16_t));
                std::memcpy(src.as<int16_t>(), words.data(), (words_in + 7) * sizeof(int16_t));
                const ptrdiff_t region = frames + 5;
                std::vector<int16_t> a(size_t(region) * C, 0x1234), b = a;
                ref.deal_frames(a.data() + 1, region, src.as<int16_t>(), C, frames);
                impl.deal_frames(b.data() + 1, region, src.as<int16_t>(), C, frames);
                ASSERT_EQ(a, b) << name << " dealing " << C << " channels, " << frames << " frames";
            }
        }
    }
}

} // namespace
