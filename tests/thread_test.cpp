// Objects are independent: many of them converting at once in separate
// threads each produce exactly what they produce alone.  Run under
// ThreadSanitizer in CI, which reports any shared state they touch.
#include <gtest/gtest.h>

#include <stdint.h>

#include <thread>
#include <vector>

#include "test_support.h"

namespace {

struct Job {
    uint32_t channels, in_rate, out_rate;
    int quality;
    bool use_float;
};

// Converts a per-job stream in blocks of varying size, with a quality change
// half-way, through the interleaved entries.
std::vector<int16_t> run(const Job &job, uint64_t seed) {
    velmo_test::Resampler st =
        velmo_test::make_resampler(job.channels, job.in_rate, job.out_rate, job.quality);
    if (!st) return {};
    const uint32_t frames = 3000;
    const auto input = velmo_test::noise(size_t(frames) * job.channels, seed, 0.7);
    velmo_test::Rng blocks(seed + 1);
    std::vector<int16_t> output;
    uint32_t pos = 0;
    for (int call = 0; pos < frames && call < 10000; ++call) {
        if (call == 6) velmo_resampler_set_quality(st.get(), (job.quality + 3) % 11);
        uint32_t in_len = std::min(blocks.uniform(1, 400), frames - pos);
        uint32_t out_len = blocks.uniform(1, 600);
        std::vector<int16_t> out(size_t(out_len) * job.channels);
        if (job.use_float) {
            std::vector<float> fin(input.begin() + size_t(pos) * job.channels,
                                   input.begin() + size_t(pos + in_len) * job.channels);
            std::vector<float> fout(out.size());
            velmo_resampler_process_interleaved_float(st.get(), fin.data(), &in_len, fout.data(),
                                                      &out_len);
            for (size_t k = 0; k < size_t(out_len) * job.channels; ++k)
                out[k] = static_cast<int16_t>(fout[k]);
        } else {
            velmo_resampler_process_interleaved_int(
                st.get(), input.data() + size_t(pos) * job.channels, &in_len, out.data(), &out_len);
        }
        output.insert(output.end(), out.begin(), out.begin() + size_t(out_len) * job.channels);
        pos += in_len;
    }
    return output;
}

TEST(Threads, ObjectsConvertingConcurrentlyMatchTheirSingleThreadedOutput) {
    const Job kinds[] = {
        {1, 44100, 48000, 5, false}, {2, 48000, 44100, 8, true},  {3, 8000, 16000, 3, false},
        {2, 96000, 8000, 6, false},  {1, 22050, 32000, 10, true}, {4, 16000, 11025, 2, true},
    };
    constexpr int kThreads = 12;
    std::vector<std::vector<int16_t>> expected(kThreads), got(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        expected[t] = run(kinds[t % 6], 100 + t);
        ASSERT_FALSE(expected[t].empty());
    }
    // Every thread starts at once and converts its own stream twice over.
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            got[t] = run(kinds[t % 6], 100 + t);
            if (got[t] == expected[t]) got[t] = run(kinds[t % 6], 100 + t);
        });
    for (auto &thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(got[t], expected[t]) << "thread " << t;
}

} // namespace
