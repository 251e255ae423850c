// The three kernels, run directly on a hand-made object and region: stop
// tests, counts and positions, output stride, the 32-bit sum wrap-around, the
// interpolation weights at fraction 0, the zero kernel's timing, the guard
// entries of the interpolated table and the position carry for very large
// denominators.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "kernels/kernels.h"
#include "resampler_state.h"
#include "test_support.h"

namespace {

using velmo::resampler_basic_direct_single;
using velmo::resampler_basic_interpolate_single;
using velmo::resampler_basic_zero;

constexpr int16_t kPoison = 0x7A7A;

// A one-channel object with just the fields the kernels read, a coefficient
// table and a region (history followed by input) owned by the bench.
class KernelBench {
  public:
    KernelBench() {
        st_.nb_channels = 1;
        st_.out_stride = 1;
        st_.in_stride = 1;
    }

    void set_ratio(uint32_t num, uint32_t den) {
        st_.num_rate = num;
        st_.den_rate = den;
        st_.int_advance = static_cast<int>(num / den);
        st_.frac_advance = static_cast<int>(num % den);
    }

    // A direct table of den_rate rows of `taps` words.
    void direct_table(uint32_t taps, const std::vector<int16_t> &table) {
        st_.filt_len = taps;
        table_ = table;
        table_.resize(size_t{taps} * st_.den_rate);
        st_.sinc_table = table_.data();
        st_.sinc_table_length = static_cast<uint32_t>(table_.size());
        st_.resampler_ptr = resampler_basic_direct_single;
    }

    // An interpolated table of taps * oversample + 8 words.
    void interpolated_table(uint32_t taps, uint32_t oversample, const std::vector<int16_t> &table) {
        st_.filt_len = taps;
        st_.oversample = oversample;
        table_ = table;
        table_.resize(size_t{taps} * oversample + 8);
        st_.sinc_table = table_.data();
        st_.sinc_table_length = static_cast<uint32_t>(table_.size());
        st_.resampler_ptr = resampler_basic_interpolate_single;
    }

    // History and input: filt_len - 1 + input.size() words.
    void region(const std::vector<int16_t> &words) { region_ = words; }

    void position(int32_t last_sample, uint32_t samp_frac_num) {
        last_sample_ = last_sample;
        samp_frac_num_ = samp_frac_num;
    }

    int run(resampler_basic_func kernel, uint32_t in_len, uint32_t out_len,
            std::vector<int16_t> &out) {
        // The bench may have been moved: point the object at its own arrays.
        st_.last_sample = &last_sample_;
        st_.samp_frac_num = &samp_frac_num_;
        st_.magic_samples = &magic_samples_;
        st_.sinc_table = table_.empty() ? nullptr : table_.data();
        const uint32_t in_copy = in_len;
        const uint32_t out_copy = out_len;
        const int written = kernel(&st_, 0, region_.data(), &in_len, out.data(), &out_len);
        // The counts are the caller's to set.
        EXPECT_EQ(in_len, in_copy);
        EXPECT_EQ(out_len, out_copy);
        return written;
    }

    VelmoResamplerState &state() { return st_; }
    std::vector<int16_t> &table() { return table_; }
    int32_t last_sample() const { return last_sample_; }
    uint32_t samp_frac_num() const { return samp_frac_num_; }

  private:
    VelmoResamplerState st_{};
    int32_t last_sample_ = 0;
    uint32_t samp_frac_num_ = 0;
    uint32_t magic_samples_ = 0;
    std::vector<int16_t> table_;
    std::vector<int16_t> region_;
};

struct KernelKind {
    const char *name;
    resampler_basic_func kernel;
};

const KernelKind kKernels[] = {
    {"direct", resampler_basic_direct_single},
    {"interpolate", resampler_basic_interpolate_single},
    {"zero", resampler_basic_zero},
};

// A bench at ratio 3:2 with an 8-tap filter in the layout `kernel` needs and
// a region of `input_words` random words behind the history.
KernelBench bench_3_2(resampler_basic_func kernel, uint32_t input_words, uint64_t seed = 1) {
    KernelBench bench;
    bench.set_ratio(3, 2);
    const auto coefficients = velmo_test::noise(64, seed, 0.25);
    if (kernel == resampler_basic_interpolate_single)
        bench.interpolated_table(8, 4, coefficients);
    else
        bench.direct_table(8, coefficients);
    bench.state().resampler_ptr = kernel;
    bench.region(velmo_test::noise(7 + input_words, seed + 1));
    return bench;
}

struct StopCase {
    const char *why;
    int32_t last_sample;
    uint32_t in_len;
    uint32_t out_len;
};

TEST(Kernels, StopBeforeTheFirstWord) {
    const StopCase cases[] = {
        {"position at the end", 5, 5, 10},
        {"position past the end", 9, 5, 10},
        {"no input", 0, 0, 10},
        {"no output space", 0, 5, 0},
        {"output space 2^31 reads as negative", 0, 5, 0x80000000u},
        {"output space 2^32 - 1 reads as negative", 0, 5, 0xFFFFFFFFu},
        {"input count 2^31 reads as negative", 0, 0x80000000u, 10},
    };
    for (const auto &k : kKernels) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << k.name << ": " << c.why);
            KernelBench bench = bench_3_2(k.kernel, 16);
            bench.position(c.last_sample, 1);
            std::vector<int16_t> out(16, kPoison);
            EXPECT_EQ(bench.run(k.kernel, c.in_len, c.out_len, out), 0);
            EXPECT_EQ(out, std::vector<int16_t>(16, kPoison));
            EXPECT_EQ(bench.last_sample(), c.last_sample);
            EXPECT_EQ(bench.samp_frac_num(), 1u);
        }
    }
}

struct CountCase {
    int32_t start_last;
    uint32_t start_frac;
    uint32_t in_len;
    uint32_t out_len;
    int written;
    int32_t end_last;
    uint32_t end_frac;
};

// At 3:2 the positions run 0, 1.5, 3, 4.5, ...: the kernel writes while the
// position is inside the input and there is space, and leaves the position of
// the first word it did not write.
TEST(Kernels, WriteWhileInputAndSpaceLast) {
    const CountCase cases[] = {
        {0, 0, 40, 5, 5, 7, 1},    // output space runs out first
        {0, 0, 10, 100, 7, 10, 1}, // input runs out first: 0 .. 9
        {0, 0, 10, 7, 7, 10, 1},   // both at once
        {0, 0, 11, 100, 8, 12, 0}, // 10.5 is still inside
        {2, 1, 6, 100, 3, 7, 0},   // from 2.5: 2.5, 4, 5.5
        {0, 1, 1, 100, 1, 2, 0},   // one word of input
        {0, 0, 1000, 1, 1, 1, 1},  // one word of space
    };
    for (const auto &k : kKernels) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message()
                         << k.name << ": from " << c.start_last << "+" << c.start_frac << "/2, in "
                         << c.in_len << ", out " << c.out_len);
            KernelBench bench = bench_3_2(k.kernel, 1000);
            bench.position(c.start_last, c.start_frac);
            std::vector<int16_t> out(200, kPoison);
            EXPECT_EQ(bench.run(k.kernel, c.in_len, c.out_len, out), c.written);
            EXPECT_EQ(bench.last_sample(), c.end_last);
            EXPECT_EQ(bench.samp_frac_num(), c.end_frac);
            for (size_t i = static_cast<size_t>(c.written); i < out.size(); ++i)
                ASSERT_EQ(out[i], kPoison) << "word " << i;
        }
    }
}

TEST(Kernels, OutputStrideLeavesTheGapsAlone) {
    for (const auto &k : kKernels) {
        SCOPED_TRACE(k.name);
        KernelBench bench = bench_3_2(k.kernel, 100);
        std::vector<int16_t> dense(40, kPoison);
        ASSERT_EQ(bench.run(k.kernel, 30, 20, dense), 20);

        bench.position(0, 0);
        bench.state().out_stride = 3;
        std::vector<int16_t> strided(61, kPoison);
        ASSERT_EQ(bench.run(k.kernel, 30, 20, strided), 20);
        for (size_t i = 0; i < strided.size(); ++i) {
            if (i % 3 == 0 && i / 3 < 20)
                EXPECT_EQ(strided[i], dense[i / 3]) << "word " << i;
            else
                EXPECT_EQ(strided[i], kPoison) << "gap " << i;
        }
    }
}

// The row is picked by the phase and the window by the whole position: at
// 1:4 with rows {0, (i + 1) * 2048} against words 16 * k, output n is
// (phase + 1) * (position + 1), exactly.
TEST(DirectKernel, RowByPhaseWindowByPosition) {
    KernelBench bench;
    bench.set_ratio(1, 4);
    bench.direct_table(2, {0, 2048, 0, 4096, 0, 6144, 0, 8192});
    std::vector<int16_t> region(6);
    for (size_t k = 0; k < region.size(); ++k) region[k] = static_cast<int16_t>(16 * k);
    bench.region(region);
    std::vector<int16_t> out(32, kPoison);
    ASSERT_EQ(bench.run(resampler_basic_direct_single, 5, 32, out), 20);
    for (int n = 0; n < 20; ++n) EXPECT_EQ(out[n], (n % 4 + 1) * (n / 4 + 1)) << "output " << n;
    EXPECT_EQ(bench.last_sample(), 5);
    EXPECT_EQ(bench.samp_frac_num(), 0u);
}

struct WrapCase {
    uint32_t taps;
    int16_t word;
};

// Products of -32768 by -32768 are 2^30 each; their sum wraps modulo 2^32
// before the output rule sees it.
TEST(DirectKernel, SumsWrapAroundIn32Bits) {
    const WrapCase cases[] = {
        {1, 32767},  // 2^30
        {2, -32767}, // 2^31 wraps to -2^31
        {3, -32767}, // 3 * 2^30 wraps to -2^30
        {4, 0},      // 2^32 wraps to 0
    };
    for (const auto &c : cases) {
        KernelBench bench;
        bench.set_ratio(1, 1);
        bench.direct_table(c.taps, std::vector<int16_t>(c.taps, -32768));
        bench.region(std::vector<int16_t>(c.taps, -32768));
        std::vector<int16_t> out(2, kPoison);
        ASSERT_EQ(bench.run(resampler_basic_direct_single, 1, 2, out), 1);
        EXPECT_EQ(out[0], c.word) << c.taps << " taps";
    }
}

struct FracZeroCase {
    int16_t input;
    int16_t coefficient;
    int16_t word;
};

// At fraction 0 the weights are 0, 0, 32767, 0: the word is the output rule
// of floor(32767 * accum[2] / 32768), a shade below accum[2] itself.  With one
// tap and oversample 1 the four sums use entries 3, 4, 5 and 6.
TEST(InterpolateKernel, FractionZeroWeighsTheCentreSumBy32767) {
    const FracZeroCase cases[] = {
        // accum[2] = 201 * 16384 = 32768 * 100.5: plain rounding gives 101.
        {201, 16384, 100},
        // accum[2] = 32767^2: plain rounding gives 32766.
        {32767, 32767, 32765},
        {-201, 16384, -100},
        {0, 32767, 0},
    };
    for (const auto &c : cases) {
        KernelBench bench;
        bench.set_ratio(1, 1);
        std::vector<int16_t> table(9, 0);
        table[3] = 12345; // the other sums carry weight 0
        table[4] = -23456;
        table[5] = c.coefficient;
        table[6] = 30000;
        bench.interpolated_table(1, 1, table);
        bench.region({c.input});
        std::vector<int16_t> out(2, kPoison);
        ASSERT_EQ(bench.run(resampler_basic_interpolate_single, 1, 2, out), 1);
        EXPECT_EQ(out[0], c.word) << c.input << " * " << c.coefficient;
    }
}

struct TimingCase {
    uint32_t num;
    uint32_t den;
    int32_t start_last;
    uint32_t start_frac;
    uint32_t in_len;
    uint32_t out_len;
};

// The zero kernel keeps the direct kernel's timing exactly.
TEST(ZeroKernel, SameCountsAndPositionsAsTheDirectKernel) {
    const TimingCase cases[] = {
        {3, 2, 0, 0, 40, 5},          {3, 2, 0, 1, 40, 100}, {1, 7, 3, 6, 10, 1000},
        {7, 1, 0, 0, 100, 1000},      {7, 1, 9, 0, 5, 10},   {160, 147, 2, 146, 300, 1000},
        {147, 160, 0, 159, 300, 123}, {1, 1, 0, 0, 64, 64},  {5, 3, 1, 2, 0, 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.num << ":" << c.den << " from " << c.start_last << "+" << c.start_frac);
        KernelBench direct;
        direct.set_ratio(c.num, c.den);
        direct.direct_table(8, velmo_test::noise(size_t{8} * c.den, 3, 0.25));
        direct.region(velmo_test::noise(7 + c.in_len, 4));
        direct.position(c.start_last, c.start_frac);
        std::vector<int16_t> direct_out(c.out_len + 1, kPoison);
        const int direct_written =
            direct.run(resampler_basic_direct_single, c.in_len, c.out_len, direct_out);

        KernelBench zero;
        zero.set_ratio(c.num, c.den);
        zero.position(c.start_last, c.start_frac);
        std::vector<int16_t> zero_out(c.out_len + 1, kPoison);
        const int zero_written = zero.run(resampler_basic_zero, c.in_len, c.out_len, zero_out);

        EXPECT_EQ(zero_written, direct_written);
        EXPECT_EQ(zero.last_sample(), direct.last_sample());
        EXPECT_EQ(zero.samp_frac_num(), direct.samp_frac_num());
        for (int i = 0; i < zero_written; ++i) ASSERT_EQ(zero_out[i], 0) << "word " << i;
        for (size_t i = static_cast<size_t>(zero_written); i < zero_out.size(); ++i)
            ASSERT_EQ(zero_out[i], kPoison) << "word " << i;
    }
}

// The interpolating kernel reads entries 3 .. filt_len * oversample + 5 of
// its table: entries 0 .. 2 and the last two cannot change any word, while
// the first and last entries it does read can.
TEST(InterpolateKernel, GuardEntriesNeverReachTheOutput) {
    velmo_test::Resampler st = velmo_test::make_resampler(1, 44100, 48000, 4);
    ASSERT_TRUE(st);
    ASSERT_EQ(velmo::installed_kernel_kind(st.get()), velmo::KernelKind::interpolate);
    const uint32_t words = st->filt_len * st->oversample + 8;
    ASSERT_EQ(words, 520u);
    const std::vector<int16_t> region = velmo_test::noise(st->filt_len - 1 + 400, 11);

    auto run_from_start = [&] {
        st->last_sample[0] = 0;
        st->samp_frac_num[0] = 0;
        uint32_t in_len = 400;
        uint32_t out_len = 1000;
        std::vector<int16_t> out(out_len);
        const int n = resampler_basic_interpolate_single(st.get(), 0, region.data(), &in_len,
                                                         out.data(), &out_len);
        out.resize(static_cast<size_t>(n));
        return out;
    };
    const std::vector<int16_t> reference = run_from_start();
    ASSERT_EQ(reference.size(), 436u); // 400 * 160 / 147, rounded up

    auto with_entries = [&](std::initializer_list<uint32_t> entries, int16_t value) {
        const std::vector<int16_t> saved(st->sinc_table, st->sinc_table + words);
        for (uint32_t e : entries) st->sinc_table[e] = value;
        std::vector<int16_t> out = run_from_start();
        std::copy(saved.begin(), saved.end(), st->sinc_table);
        return out;
    };
    for (int16_t poison : {int16_t(32767), int16_t(-32768), int16_t(12345)}) {
        EXPECT_EQ(with_entries({0, 1, 2, words - 2, words - 1}, poison), reference) << poison;
        EXPECT_NE(with_entries({3}, poison), reference) << poison;
        EXPECT_NE(with_entries({words - 3}, poison), reference) << poison;
    }
}

// Ratio 4000000001:4000000003: samp_frac_num + frac_advance exceeds 2^32 on
// every second step.  The carry must still move the position on by one.
TEST(Kernels, PositionKeepsTheCarryForDenominatorsAbove2To31) {
    const uint64_t num = 4000000001u;
    const uint64_t den = 4000000003u;
    for (const auto &k : {kKernels[1], kKernels[2]}) {
        SCOPED_TRACE(k.name);
        KernelBench bench;
        bench.set_ratio(static_cast<uint32_t>(num), static_cast<uint32_t>(den));
        bench.interpolated_table(8, 1, velmo_test::noise(16, 5, 0.25));
        bench.state().resampler_ptr = k.kernel;
        bench.region(velmo_test::noise(7 + 100, 6));
        std::vector<int16_t> out(1);
        // One word at a time: after n words the position is n * num / den.
        for (uint64_t n = 1; n <= 60; ++n) {
            ASSERT_EQ(bench.run(k.kernel, 100, 1, out), 1);
            ASSERT_EQ(static_cast<uint64_t>(bench.last_sample()), n * num / den) << n;
            ASSERT_EQ(bench.samp_frac_num(), n * num % den) << n;
        }
        // And in one run: every position below 100 gives a word.
        bench.position(0, 0);
        std::vector<int16_t> many(200);
        EXPECT_EQ(bench.run(k.kernel, 100, 200, many), 101);
        EXPECT_EQ(static_cast<uint64_t>(bench.last_sample()), 101 * num / den);
        EXPECT_EQ(bench.samp_frac_num(), 101 * num % den);
    }
}

} // namespace
