// Golden regression test: a table of streams whose outputs, counts and result
// codes are reduced to 64-bit digests kept in golden_digests.inc.  The same
// digests must come out on every platform and with every kernel variant, so
// the inputs are made with integer arithmetic only and the digest is taken
// over little-endian bytes, whatever the host's byte order.
//
// After an intended change of behaviour, regenerate the digests with
//     cmake --build --preset ci --target update_golden_digests
// or by hand with
//     build/ci/tests/golden_tests --print-digests > tests/golden_digests.inc
// and review the diff: only the cases meant to change may change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "test_support.h"

#ifdef VELMO_GOLDEN_EVERY_VARIANT
#include "kernel_variants.h"
#endif

namespace {

using velmo_test::Resampler;
using velmo_test::Rng;

// FNV-1a, 64 bits, fed byte by byte.
class Digest {
  public:
    void byte(uint8_t b) {
        hash_ ^= b;
        hash_ *= 0x100000001B3ull;
    }
    void u16(uint16_t v) {
        byte(static_cast<uint8_t>(v));
        byte(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }
    void word(int16_t v) { u16(static_cast<uint16_t>(v)); }
    void real(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u32(bits);
    }
    void code(int v) { u32(static_cast<uint32_t>(v)); }
    uint64_t value() const { return hash_; }

  private:
    uint64_t hash_ = 0xCBF29CE484222325ull;
};

uint64_t digest_of(const std::string &text) {
    Digest d;
    for (char c : text) d.byte(static_cast<uint8_t>(c));
    return d.value();
}

enum class Entry {
    Int,              // velmo_resampler_process_int, one channel
    Float,            // velmo_resampler_process_float, one channel
    StridedInt,       // velmo_resampler_process_int per channel of interleaved buffers
    InterleavedInt,   // velmo_resampler_process_interleaved_int
    InterleavedFloat, // velmo_resampler_process_interleaved_float
};

const char *entry_name(Entry e) {
    switch (e) {
    case Entry::Int:
        return "int";
    case Entry::Float:
        return "float";
    case Entry::StridedInt:
        return "strided";
    case Entry::InterleavedInt:
        return "ilvint";
    case Entry::InterleavedFloat:
        return "ilvfloat";
    }
    return "?";
}

bool is_float(Entry e) {
    return e == Entry::Float || e == Entry::InterleavedFloat;
}

// A conversion: two rates (reduced by the library) or an exact ratio.
struct Ratio {
    const char *name;
    uint32_t in_rate, out_rate; // velmo_resampler_init when both are set
    uint32_t num, den;          // velmo_resampler_init_frac otherwise
};

const Ratio kRatios[] = {
    {"44100_48000", 44100, 48000, 0, 0},
    {"48000_44100", 48000, 44100, 0, 0},
    {"48000_16000", 48000, 16000, 0, 0},
    {"16000_48000", 16000, 48000, 0, 0},
    {"48000_48000", 48000, 48000, 0, 0},
    {"11025_44100", 11025, 44100, 0, 0},
    {"44100_44101", 44100, 44101, 0, 0}, // den_rate 44101
    {"4099_4096", 0, 0, 4099, 4096},     // den_rate 4096: the largest phase table
    {"4096_4097", 0, 0, 4096, 4097},     // den_rate 4097: no phase table
    {"17_1", 0, 0, 17, 1},               // every oversampling halving
    {"65537_65536", 0, 0, 65537, 65536}, // slight down-sampling, den_rate 2^16
    {"4000000001_4000000003", 0, 0, 4000000001u, 4000000003u}, // den_rate above 2^31
};

struct GoldenCase {
    std::string name;
    Ratio ratio;
    int quality;
    Entry entry;
    uint32_t channels;
    uint32_t frames;          // input frames, times the whole part of a down-sampling ratio
    bool skip_zeros = false;  // called before the first block
    int new_quality = -1;     // set once half the input is consumed
    uint32_t new_in_rate = 0; // with new_out_rate: rates set once half is consumed
    uint32_t new_out_rate = 0;
    bool reset_mid_stream = false; // velmo_resampler_reset_mem once half is consumed
};

std::vector<GoldenCase> golden_cases() {
    std::vector<GoldenCase> cases;
    // Every quality with every ratio, through the 16-bit entry.
    for (const Ratio &r : kRatios)
        for (int q = 0; q <= 10; ++q)
            cases.push_back(
                {"q" + std::to_string(q) + "_" + r.name + "_int", r, q, Entry::Int, 1, 2000});

    const Ratio &up = kRatios[0], &down = kRatios[1], &third = kRatios[2], &triple = kRatios[3],
                &same = kRatios[4], &quad = kRatios[5], &near = kRatios[6];
    auto add = [&](const char *what, const Ratio &r, int q, Entry e, uint32_t channels) {
        cases.push_back(
            {std::string(what) + "_q" + std::to_string(q) + "_" + r.name + "_" + entry_name(e), r,
             q, e, channels, 2400});
        return &cases.back();
    };
    // The other entries.
    add("mono", up, 4, Entry::Float, 1);
    add("mono", third, 8, Entry::Float, 1);
    add("mono", near, 10, Entry::Float, 1);
    add("stereo", up, 7, Entry::StridedInt, 2);
    add("stereo", down, 5, Entry::InterleavedInt, 2);
    add("three", triple, 3, Entry::InterleavedInt, 3);
    add("stereo", quad, 6, Entry::InterleavedFloat, 2);
    add("five", same, 2, Entry::InterleavedFloat, 5);
    // The filter delay skipped.
    add("skip", up, 5, Entry::Int, 1)->skip_zeros = true;
    add("skip", third, 9, Entry::InterleavedFloat, 2)->skip_zeros = true;
    // Changes on a running stream: the history grows, shrinks, is rescaled
    // to a new ratio, or is cleared.
    add("grow3to9", up, 3, Entry::Int, 1)->new_quality = 9;
    add("shrink10to1", third, 10, Entry::InterleavedInt, 2)->new_quality = 1;
    add("shrink8to0", down, 8, Entry::Float, 1)->new_quality = 0;
    GoldenCase *rate = add("rate", up, 6, Entry::InterleavedInt, 2);
    rate->new_in_rate = 48000;
    rate->new_out_rate = 16000;
    add("reset", triple, 4, Entry::Int, 1)->reset_mid_stream = true;
    return cases;
}

// Input with a bit of everything: full-scale and quiet noise, runs of the
// extreme words (which drive the output into saturation) and silence.
std::vector<int16_t> make_words(size_t n, Rng &rng) {
    std::vector<int16_t> v(n);
    for (size_t start = 0; start < n; start += 64) {
        const uint32_t kind = rng.uniform(0, 3);
        for (size_t i = start; i < n && i < start + 64; ++i) {
            switch (kind) {
            case 0:
                v[i] = rng.sample();
                break;
            case 1:
                v[i] = static_cast<int16_t>(rng.sample() / 64);
                break;
            case 2:
                v[i] = (i / 3) % 2 ? 32767 : -32768;
                break;
            default:
                v[i] = 0;
                break;
            }
        }
    }
    return v;
}

// Float input on the 16-bit scale: the words above with quarter fractions,
// and now and then a value beyond the 16-bit range, an infinity or a NaN.
std::vector<float> make_floats(size_t n, Rng &rng) {
    const std::vector<int16_t> words = make_words(n, rng);
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t pick = rng.uniform(0, 511);
        if (pick == 0)
            v[i] = std::numeric_limits<float>::quiet_NaN();
        else if (pick == 1)
            v[i] = (i % 2 ? 1 : -1) * std::numeric_limits<float>::infinity();
        else if (pick < 10)
            v[i] = static_cast<float>(static_cast<int32_t>(rng.uniform(0, 80000)) - 40000);
        else
            v[i] = static_cast<float>(words[i]) +
                   0.25f * static_cast<float>(rng.uniform(0, 3)) * (words[i] < 0 ? -1.0f : 1.0f);
    }
    return v;
}

#ifdef VELMO_GOLDEN_EVERY_VARIANT
// The kernel variant the streams of this run are forced to.
velmo::KernelVariant g_variant = velmo::KernelVariant::automatic;
#endif

Resampler create(const GoldenCase &c) {
    int err = -1;
    VelmoResamplerState *st =
        c.ratio.in_rate != 0
            ? velmo_resampler_init(c.channels, c.ratio.in_rate, c.ratio.out_rate, c.quality, &err)
            : velmo_resampler_init_frac(c.channels, c.ratio.num, c.ratio.den, 0, 0, c.quality,
                                        &err);
    if (err != RESAMPLER_ERR_SUCCESS) return Resampler();
#ifdef VELMO_GOLDEN_EVERY_VARIANT
    if (!velmo::force_kernel_variant(st, g_variant)) {
        velmo_resampler_destroy(st);
        return Resampler();
    }
#endif
    return Resampler(st);
}

struct Outcome {
    uint64_t digest = 0;
    std::string problems; // what makes the stream unfit as a reference
};

// Streams the case's input in random blocks, then a zero tail through null
// input pointers, then calls without input until nothing more comes out.
// Every result code, count and output word goes into the digest.
Outcome run_case(const GoldenCase &c) {
    Rng rng(digest_of(c.name));
    Digest d;
    Outcome result;
    auto problem = [&](const std::string &what) {
        if (result.problems.size() < 400) result.problems += what + "; ";
    };
    Resampler owner = create(c);
    VelmoResamplerState *st = owner.get();
    if (st == nullptr) {
        problem("creation failed");
        return result;
    }
    const uint32_t ch = c.channels;
    // Down-sampling filters grow with the ratio; the input grows with them so
    // that most outputs come from a full filter.
    uint32_t num = 1, den = 1;
    velmo_resampler_get_ratio(st, &num, &den);
    const uint32_t frames = c.frames * std::max<uint32_t>(1, num / den);
    if (c.skip_zeros) d.code(velmo_resampler_skip_zeros(st));
    if (c.entry == Entry::StridedInt) {
        velmo_resampler_set_input_stride(st, ch);
        velmo_resampler_set_output_stride(st, ch);
    }

    std::vector<int16_t> words;
    std::vector<float> floats;
    if (is_float(c.entry))
        floats = make_floats(size_t{frames} * ch, rng);
    else
        words = make_words(size_t{frames} * ch, rng);

    std::vector<int16_t> out_words(256 * ch);
    std::vector<float> out_floats(256 * ch);
    uint64_t pos = 0; // frames consumed, the zero tail included
    uint64_t end = 0; // end of the zero tail, fixed when the input is used up
    bool changed = false;
    int idle = 0;
    uint64_t written = 0, nonzero = 0; // output samples, and those that are not 0
    for (int call = 0; call < 100000; ++call) {
        if (!changed && pos >= frames / 2) {
            changed = true;
            auto change = [&](const char *what, int rc) {
                if (rc != RESAMPLER_ERR_SUCCESS) problem(std::string(what) + " failed");
                d.code(rc);
            };
            if (c.new_quality >= 0)
                change("set_quality", velmo_resampler_set_quality(st, c.new_quality));
            if (c.new_in_rate != 0)
                change("set_rate", velmo_resampler_set_rate(st, c.new_in_rate, c.new_out_rate));
            if (c.reset_mid_stream) change("reset_mem", velmo_resampler_reset_mem(st));
        }
        if (end == 0 && pos >= frames)
            end = pos + 2 * static_cast<uint64_t>(velmo_resampler_get_input_latency(st)) + 16;
        const bool tail = pos >= frames;
        const uint64_t left = (tail ? end : frames) - pos;
        const uint32_t in_room = rng.uniform(0, 200), out_room = rng.uniform(0, 256);
        const uint32_t offered = static_cast<uint32_t>(std::min<uint64_t>(in_room, left));
        uint32_t in_len = offered, out_len = out_room;
        const size_t at = static_cast<size_t>(pos) * ch;
        int rc = 0;
        switch (c.entry) {
        case Entry::Int:
            rc = velmo_resampler_process_int(st, 0, tail ? nullptr : words.data() + at, &in_len,
                                             out_words.data(), &out_len);
            break;
        case Entry::Float:
            rc = velmo_resampler_process_float(st, 0, tail ? nullptr : floats.data() + at, &in_len,
                                               out_floats.data(), &out_len);
            break;
        case Entry::InterleavedInt:
            rc = velmo_resampler_process_interleaved_int(st, tail ? nullptr : words.data() + at,
                                                         &in_len, out_words.data(), &out_len);
            break;
        case Entry::InterleavedFloat:
            rc = velmo_resampler_process_interleaved_float(st, tail ? nullptr : floats.data() + at,
                                                           &in_len, out_floats.data(), &out_len);
            break;
        case Entry::StridedInt:
            // Each channel on its own; every channel sees the same counts.
            for (uint32_t i = 0; i < ch; ++i) {
                uint32_t chan_in = offered, chan_out = out_room;
                rc |= velmo_resampler_process_int(st, i, tail ? nullptr : words.data() + at + i,
                                                  &chan_in, out_words.data() + i, &chan_out);
                if (i == 0) {
                    in_len = chan_in;
                    out_len = chan_out;
                } else if (chan_in != in_len || chan_out != out_len) {
                    problem("channel " + std::to_string(i) + " counts differ");
                }
            }
            break;
        }
        // Every case runs a real filter: a failure code means the case does
        // not test what it claims.
        if (rc != RESAMPLER_ERR_SUCCESS)
            problem("call " + std::to_string(call) + " returned " + std::to_string(rc));
        d.code(rc);
        d.u32(in_len);
        d.u32(out_len);
        const size_t samples =
            size_t{out_len} * (c.entry == Entry::Int || c.entry == Entry::Float ? 1 : ch);
        written += samples;
        for (size_t i = 0; i < samples; ++i) {
            if (is_float(c.entry))
                d.real(out_floats[i]);
            else
                d.word(out_words[i]);
            nonzero += is_float(c.entry) ? out_floats[i] != 0.0f : out_words[i] != 0;
        }
        pos += in_len;
        if (end != 0 && pos >= end) {
            // Input used up: a few calls with room and no input flush what is left.
            if (out_len == 0 && out_room > 0 && ++idle >= 3) {
                d.code(velmo_resampler_get_input_latency(st));
                d.code(velmo_resampler_get_output_latency(st));
                if (nonzero * 2 < written) problem("mostly silent output");
                result.digest = d.value();
                return result;
            }
        }
    }
    problem("the stream did not end");
    return result;
}

const std::map<std::string, uint64_t> &stored_digests() {
    static const std::map<std::string, uint64_t> digests = {
#include "golden_digests.inc"
    };
    return digests;
}

std::string hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(v));
    return text;
}

void expect_stored_digest(const GoldenCase &c) {
    const auto &stored = stored_digests();
    const auto it = stored.find(c.name);
    ASSERT_NE(it, stored.end()) << c.name << " has no stored digest; regenerate golden_digests.inc";
    const Outcome outcome = run_case(c);
    EXPECT_EQ(outcome.problems, "");
    EXPECT_EQ(hex(outcome.digest), hex(it->second));
}

#ifndef VELMO_GOLDEN_EVERY_VARIANT
class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, MatchesStoredDigest) {
    expect_stored_digest(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Streams, Golden, ::testing::ValuesIn(golden_cases()),
                         [](const ::testing::TestParamInfo<GoldenCase> &info) {
                             return info.param.name;
                         });
#else
// Every kernel variant this build and processor can run gives the same
// streams: each case once per variant.
using velmo_test::all_variants;
using velmo_test::variant_name;

using VariantCase = std::tuple<velmo::KernelVariant, GoldenCase>;
class GoldenVariant : public ::testing::TestWithParam<VariantCase> {};

TEST_P(GoldenVariant, MatchesStoredDigest) {
    g_variant = std::get<0>(GetParam());
    expect_stored_digest(std::get<1>(GetParam()));
    g_variant = velmo::KernelVariant::automatic;
}

INSTANTIATE_TEST_SUITE_P(Streams, GoldenVariant,
                         ::testing::Combine(::testing::ValuesIn(all_variants()),
                                            ::testing::ValuesIn(golden_cases())),
                         [](const ::testing::TestParamInfo<VariantCase> &info) {
                             return std::string(variant_name(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name;
                         });
#endif

// A digest left behind by a removed or renamed case is a sign of a stale file.
TEST(GoldenDigests, BelongToCases) {
    std::map<std::string, int> names;
    for (const GoldenCase &c : golden_cases()) ++names[c.name];
    for (const auto &[name, count] : names) EXPECT_EQ(count, 1) << "case name reused: " << name;
    for (const auto &entry : stored_digests())
        EXPECT_EQ(names.count(entry.first), 1u) << "stale digest: " << entry.first;
}

// Refuses to write a digest of a stream that is unfit as a reference.
int print_digests(FILE *out) {
    int status = 0;
    std::fprintf(out, "// Digests of the golden streams, one per case of golden_test.cpp.\n"
                      "// Generated by `golden_tests --print-digests`; do not edit by hand.\n");
    for (const GoldenCase &c : golden_cases()) {
        const Outcome outcome = run_case(c);
        if (!outcome.problems.empty()) {
            std::fprintf(stderr, "%s: %s\n", c.name.c_str(), outcome.problems.c_str());
            status = 1;
        }
        std::fprintf(out, "{\"%s\", %sull},\n", c.name.c_str(), hex(outcome.digest).c_str());
    }
    return std::ferror(out) ? 1 : status;
}

} // namespace

// `--print-digests` writes the digest file to standard output and
// `--write-digests=PATH` to PATH, instead of running the tests.
int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--print-digests") == 0) return print_digests(stdout);
        if (std::strncmp(argv[i], "--write-digests=", 16) == 0) {
            FILE *out = std::fopen(argv[i] + 16, "w");
            if (out == nullptr) {
                std::perror(argv[i] + 16);
                return 1;
            }
            const int rc = print_digests(out);
            return std::fclose(out) == 0 ? rc : 1;
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
