// velmo::Stream against the library it drives.  Every stream runs in
// lockstep with a plain object of the library fed the same input and given
// unbounded room: each call's room must be exactly what the plain object
// writes, the words the same, and the stream's position the one the library
// keeps in its own fields.  The end is checked against the end rule stepped
// from the library's own position, and against signals that show it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "resampler_state.h"
#include "test_support.h"
#include "velmodsp.hpp"

namespace {

using velmo::Code;
using velmo::Ratio;
using velmo::Settings;
using velmo::Stream;
using velmo_test::Rng;

struct Change {
    uint64_t at;  // applied before this input frame is fed
    bool rate;    // a ratio, else a quality
    uint32_t num; // input frames
    uint32_t den; // output frames
    int quality;
};

struct StreamCase {
    std::string name;
    uint32_t channels;
    int quality;
    uint32_t num;
    uint32_t den;
    uint64_t frames;
    std::vector<uint32_t> chunks; // offered in turn, cycling
    std::vector<Change> changes;
};

std::ostream &operator<<(std::ostream &os, const StreamCase &c) {
    return os << c.name;
}

std::pair<uint32_t, uint32_t> ratio_of(const std::string &text) {
    const size_t colon = text.find(':');
    return {static_cast<uint32_t>(std::stoul(text.substr(0, colon))),
            static_cast<uint32_t>(std::stoul(text.substr(colon + 1)))};
}

// tests/stream_cases.txt: the table shared with the Python package's tests.
std::vector<StreamCase> read_cases() {
    std::ifstream file(VELMODSP_STREAM_CASES);
    EXPECT_TRUE(file) << VELMODSP_STREAM_CASES;
    std::vector<StreamCase> cases;
    for (std::string line; std::getline(file, line);) {
        std::istringstream in(line);
        StreamCase c;
        std::string ratio, chunks;
        if (line.empty() || line[0] == '#' ||
            !(in >> c.name >> c.channels >> c.quality >> ratio >> c.frames >> chunks))
            continue;
        std::tie(c.num, c.den) = ratio_of(ratio);
        std::istringstream sizes(chunks);
        for (std::string size; std::getline(sizes, size, ',');)
            c.chunks.push_back(static_cast<uint32_t>(std::stoul(size)));
        for (std::string change; in >> change;) {
            const size_t colon = change.find(':'), equals = change.find('=');
            Change ch{std::stoull(change.substr(0, colon)),
                      change.compare(colon + 1, 4, "rate") == 0, 0, 0, 0};
            if (ch.rate)
                std::tie(ch.num, ch.den) = ratio_of(change.substr(equals + 1));
            else
                ch.quality = std::stoi(change.substr(equals + 1));
            c.changes.push_back(ch);
        }
        cases.push_back(c);
    }
    return cases;
}

// The library's position of its next output on the input's time axis, from
// its own fields: consumed input - leftover + window start - half the filter,
// plus the fraction.
velmo::Position library_position(const VelmoResamplerState *st, uint64_t consumed) {
    return velmo::Position{static_cast<int64_t>(consumed) - st->magic_samples[0] +
                               st->last_sample[0] - static_cast<int64_t>(st->filt_len / 2),
                           st->samp_frac_num[0], st->den_rate};
}

// Output frames from the library's position on while t + num / (2 den) <= end,
// stepped one by one as the kernels step (the end rule, written plainly).
uint64_t frames_by_rule(const VelmoResamplerState *st, uint64_t consumed, uint64_t end) {
    velmo::Position p = library_position(st, consumed);
    uint64_t frames = 0;
    for (;;) {
        const int64_t ahead = static_cast<int64_t>(end) - p.whole; // small near the end
        if (ahead < 0 || 2 * static_cast<uint64_t>(ahead) * p.den < 2ull * p.frac + st->num_rate)
            return frames;
        ++frames;
        p.frac += st->num_rate % p.den;
        p.whole += st->num_rate / p.den;
        if (p.frac >= p.den) {
            p.frac -= p.den;
            ++p.whole;
        }
    }
}

// A plain object of the library, given the same input and changes as a
// stream, with room to spare on every call; the leading delay is skipped at
// its first call, as the stream does, unless it is kept.
class Reference {
  public:
    Reference(uint32_t channels, uint32_t num, uint32_t den, int quality,
              velmo::Delay delay = velmo::Delay::skip)
        : st_(velmo_test::make_resampler_frac(channels, num, den, quality)), channels_(channels),
          skip_(delay == velmo::Delay::skip) {}

    VelmoResamplerState *get() const { return st_.get(); }
    uint64_t consumed() const { return consumed_; }
    bool started() const { return started_; }

    int apply(const Change &c) {
        return c.rate ? velmo_resampler_set_rate_frac(st_.get(), c.num, c.den, 0, 0)
                      : velmo_resampler_set_quality(st_.get(), c.quality);
    }
    // The result of the last call.
    int code() const { return code_; }

    // All of `frames` (zeros when null), and everything they give.
    std::vector<int16_t> call(const int16_t *in, uint32_t frames) {
        const uint64_t spare = (uint64_t{frames} + st_->magic_samples[0] + st_->filt_len + 2) *
                                   st_->den_rate / st_->num_rate +
                               64;
        return run(in, frames, static_cast<uint32_t>(std::min<uint64_t>(spare, 1u << 24)), true);
    }

    // Zeros until `frames` more frames have come out.
    std::vector<int16_t> tail(uint64_t frames) {
        std::vector<int16_t> out;
        while (out.size() < frames * channels_) {
            const auto room = static_cast<uint32_t>(frames - out.size() / channels_);
            const std::vector<int16_t> part = run(nullptr, 4096, room, false);
            if (part.empty()) break;
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    }

  private:
    std::vector<int16_t> run(const int16_t *in, uint32_t frames, uint32_t room, bool all) {
        if (!started_ && frames > 0 && skip_) velmo_resampler_skip_zeros(st_.get());
        started_ = started_ || frames > 0;
        std::vector<int16_t> out(std::size_t{room} * channels_ + 1);
        uint32_t in_len = frames, out_len = room;
        code_ =
            velmo_resampler_process_interleaved_int(st_.get(), in, &in_len, out.data(), &out_len);
        if (all) {
            EXPECT_EQ(in_len, frames);
            EXPECT_LT(out_len, room) << "the reference's room was the limit";
        }
        if (in != nullptr || all) consumed_ += in_len;
        out.resize(std::size_t{out_len} * channels_);
        return out;
    }

    velmo_test::Resampler st_;
    uint32_t channels_;
    bool skip_;
    int code_ = RESAMPLER_ERR_SUCCESS;
    uint64_t consumed_ = 0;
    bool started_ = false;
};

Stream make_stream(uint32_t channels, uint32_t num, uint32_t den, int quality,
                   velmo::Delay delay = velmo::Delay::skip) {
    auto made = Stream::create(
        Settings::from_ratio(Ratio(num, den)).channels(channels).quality(quality), delay);
    EXPECT_TRUE(made) << made.message();
    return std::move(made).value();
}

Code apply(Stream &s, const Change &c) {
    return c.rate ? s.set_ratio(Ratio(c.num, c.den)) : s.set_quality(c.quality);
}

// Converts interleaved `input` as the case says, checking every call
// against the reference, and returns the stream's whole output.
std::vector<int16_t> run_case(const StreamCase &c, const std::vector<int16_t> &input) {
    Stream s = make_stream(c.channels, c.num, c.den, c.quality);
    Reference ref(c.channels, c.num, c.den, c.quality);
    std::vector<int16_t> result;
    size_t next_change = 0;
    uint64_t pos = 0;
    for (size_t k = 0;; ++k) {
        for (; next_change < c.changes.size() && c.changes[next_change].at == pos; ++next_change) {
            const int code = ref.apply(c.changes[next_change]);
            EXPECT_NE(code, RESAMPLER_ERR_OVERFLOW);
            EXPECT_EQ(apply(s, c.changes[next_change]), static_cast<Code>(code));
        }
        if (pos == c.frames) break;
        uint64_t n = std::min<uint64_t>(c.chunks[k % c.chunks.size()], c.frames - pos);
        if (next_change < c.changes.size()) n = std::min(n, c.changes[next_change].at - pos);
        const uint64_t room = s.output_room(n);
        // The bound a C caller can use: the call's input and the leftover a
        // shorter filter left, at the ratio, rounded up.
        const VelmoResamplerState *st = ref.get();
        EXPECT_LE(room,
                  ((n + st->magic_samples[0]) * st->den_rate + st->num_rate - 1) / st->num_rate);
        const std::vector<int16_t> expected =
            ref.call(input.data() + pos * c.channels, static_cast<uint32_t>(n));
        EXPECT_EQ(room, expected.size() / c.channels) << "call " << k << " at frame " << pos;
        std::vector<int16_t> out(room * c.channels);
        const velmo::Streamed r = s.process(input.data() + pos * c.channels, n, out.data(), room);
        EXPECT_EQ(r.code, n > 0 || room > 0 ? static_cast<Code>(ref.code()) : Code::success);
        EXPECT_EQ(r.consumed, n);
        EXPECT_EQ(r.written, room);
        EXPECT_EQ(out, expected) << "call " << k << " at frame " << pos;
        if (ref.started()) {
            const velmo::Position got = s.position(),
                                  want = library_position(ref.get(), ref.consumed());
            EXPECT_EQ(got.whole, want.whole) << "call " << k;
            EXPECT_EQ(got.frac, want.frac) << "call " << k;
            EXPECT_EQ(got.den, want.den);
            for (uint32_t ch = 1; ch < c.channels; ++ch)
                EXPECT_EQ(ref.get()->last_sample[ch], ref.get()->last_sample[0]);
        }
        result.insert(result.end(), out.begin(), out.end());
        pos += n;
        // One report of a stream that went astray, not one a call.
        if (room != expected.size() / c.channels || out != expected) return result;
    }
    const uint64_t tail = frames_by_rule(ref.get(), ref.consumed(), c.frames);
    EXPECT_EQ(s.finish_room(), tail);
    std::vector<int16_t> out(tail * c.channels);
    const velmo::Streamed r = s.finish(out);
    EXPECT_EQ(out, ref.tail(tail));
    EXPECT_EQ(r.code, tail > 0 ? static_cast<Code>(ref.code()) : Code::success);
    EXPECT_EQ(r.written, tail);
    EXPECT_TRUE(s.ended());
    EXPECT_EQ(s.frames_in(), c.frames);
    result.insert(result.end(), out.begin(), out.end());
    EXPECT_EQ(s.frames_out() * c.channels, result.size());
    return result;
}

// `frames` frames of `channels` channels, `value` everywhere, or `value` at
// frame `at` only.
std::vector<int16_t> constant(uint64_t frames, uint32_t channels, int16_t value) {
    return std::vector<int16_t>(frames * channels, value);
}
std::vector<int16_t> impulse(uint64_t frames, uint32_t channels, uint64_t at, int16_t value) {
    std::vector<int16_t> v(frames * channels, 0);
    std::fill_n(v.begin() + static_cast<std::ptrdiff_t>(at * channels), channels, value);
    return v;
}

int peak(const std::vector<int16_t> &words) {
    int p = 0;
    for (int16_t w : words) p = std::max(p, std::abs(int{w}));
    return p;
}

double energy(const std::vector<int16_t> &words) {
    double e = 0;
    for (int16_t w : words) e += static_cast<double>(w) * w;
    return e;
}

// The settings in force at the end of a case.
StreamCase final_settings(const StreamCase &c) {
    StreamCase f = c;
    for (const Change &ch : c.changes) {
        if (ch.rate) {
            f.num = ch.num;
            f.den = ch.den;
        } else {
            f.quality = ch.quality;
        }
    }
    f.changes.clear();
    return f;
}

class StreamCases : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamCases, CallsEndAndWordsFollowTheLibrary) {
    const StreamCase &c = GetParam();
    run_case(c, velmo_test::noise(c.frames * c.channels, c.channels + c.frames, 0.5));
}

// A constant keeps its level to the last frame and an impulse near the end
// comes out, as at the end of a new stream with the final settings.  Where
// the last change is too close to the end for the filter to have settled,
// only the library's own end (above) says what is right.
TEST_P(StreamCases, EndLooksLikeANewStreamsEnd) {
    const StreamCase &c = GetParam();
    const StreamCase fresh = final_settings(c);
    const Stream probe = make_stream(1, fresh.num, fresh.den, fresh.quality);
    const uint64_t filter = 2ull * probe.input_latency();
    const uint64_t last_change = c.changes.empty() ? 0 : c.changes.back().at;
    if (c.frames - last_change < 3 * filter + 64) GTEST_SKIP() << "the end is inside the change";
    const uint64_t near_end = fresh.num / fresh.den + 10;
    StreamCase fresh_case = fresh;
    fresh_case.chunks = {4096};
    fresh_case.frames = 4 * filter + 2 * near_end + 1000;

    // A constant: at its level until the end's own step, and on the last
    // frame no lower than the step gives a frame at most 3r/2 before the end
    // (the band-limited step is 1/2 half a frame before the end and falls
    // about 0.9 a frame).
    const double r = static_cast<double>(fresh.num) / fresh.den;
    const std::vector<int16_t> level = run_case(c, constant(c.frames, c.channels, 16384));
    ASSERT_GT(level.size(), 0u);
    const size_t settled = static_cast<size_t>(3 / r) + 2;
    EXPECT_GE(level[level.size() - 1 - settled * c.channels], 15500);
    EXPECT_GE(level.back(), 16384 * (0.45 - 0.5 * std::max(0.0, 1 - r)));

    // An impulse near the end: its height depends on where the output frames
    // fall around it, its energy does not (the output is band-limited below
    // its own Nyquist rate).
    const std::vector<int16_t> spike =
        run_case(c, impulse(c.frames, c.channels, c.frames - near_end, 30000));
    const std::vector<int16_t> spike_fresh = run_case(
        fresh_case, impulse(fresh_case.frames, c.channels, fresh_case.frames - near_end, 30000));
    const int height = peak(spike), fresh_height = peak(spike_fresh);
    EXPECT_GT(height, fresh_height * 6 / 10) << "a new stream's " << fresh_height;
    EXPECT_LT(height, fresh_height * 14 / 10) << "a new stream's " << fresh_height;
    const double e = energy(spike), e_fresh = energy(spike_fresh);
    EXPECT_NEAR(e / e_fresh, 1.0, 0.05) << "energy " << e << ", a new stream's " << e_fresh;
}

INSTANTIATE_TEST_SUITE_P(Table, StreamCases, ::testing::ValuesIn(read_cases()),
                         [](const ::testing::TestParamInfo<StreamCase> &info) {
                             return info.param.name;
                         });

// Streams of every kind at random: ratios up and down, one to three changes
// of rate and quality at random frames, chunks of 0 frames up, 1, 2 or 6
// channels; each call's room, words and position and the end as the library
// has them.
TEST(StreamRandom, ChangesAtRandomFollowTheLibrary) {
    const std::pair<uint32_t, uint32_t> ratios[] = {
        {147, 160}, {160, 147}, {1, 2}, {2, 1}, {1, 6},  {6, 1},  {441, 80},
        {80, 441},  {1, 1},     {3, 1}, {1, 3}, {12, 1}, {1, 24}, {441, 320}};
    const uint32_t chunk_sizes[] = {0, 1, 2, 7, 64, 333, 480, 1000, 4097};
    const uint32_t channel_counts[] = {1, 2, 6};
    Rng rng(2024);
    for (int n = 0; n < 300; ++n) {
        StreamCase c;
        c.name = "random " + std::to_string(n);
        c.channels = channel_counts[rng.uniform(0, 2)];
        c.quality = static_cast<int>(rng.uniform(0, 10));
        std::tie(c.num, c.den) = ratios[rng.uniform(0, 13)];
        c.frames = rng.uniform(1, 12000);
        for (uint32_t k = rng.uniform(1, 4); k > 0; --k)
            c.chunks.push_back(chunk_sizes[rng.uniform(1, 8) - (k > 1 ? rng.uniform(0, 1) : 0)]);
        for (uint32_t k = rng.uniform(1, 3); k > 0; --k) {
            Change ch{rng.uniform(0, static_cast<uint32_t>(c.frames)), rng.uniform(0, 1) == 1, 0, 0,
                      static_cast<int>(rng.uniform(0, 10))};
            std::tie(ch.num, ch.den) = ratios[rng.uniform(0, 13)];
            c.changes.push_back(ch);
        }
        std::sort(c.changes.begin(), c.changes.end(),
                  [](const Change &a, const Change &b) { return a.at < b.at; });
        SCOPED_TRACE(c.name);
        run_case(c, velmo_test::noise(c.frames * c.channels, 77 + static_cast<uint64_t>(n), 0.7));
        if (HasFailure()) return;
    }
}

// Settings changed before the first call: on an object that has not run, a
// length change leaves the position where it was for the old length, so the
// start is placed at the first call, and the stream is that of its final
// settings.  The same after a reset, on an object that has run.
TEST(StreamStart, SettingsBeforeTheFirstCallMakeTheirOwnStream) {
    const std::vector<int16_t> x = velmo_test::noise(6000, 61, 0.5);
    auto convert = [&](Stream &s) {
        std::vector<int16_t> out(s.finish_room(x.size()));
        EXPECT_TRUE(s.process(x.data(), x.size(), out.data(), out.size()).ok());
        const uint64_t done = s.frames_out();
        EXPECT_TRUE(s.finish(out.data() + done, out.size() - done).ok());
        return out;
    };
    Stream expected = make_stream(1, 48000, 44100, 10);
    const std::vector<int16_t> want = convert(expected);

    Stream changed = make_stream(1, 44100, 48000, 2);
    EXPECT_EQ(changed.set_quality(10), Code::success);
    EXPECT_EQ(changed.set_rate(48000, 44100), Code::success);
    EXPECT_EQ(convert(changed), want);

    Stream reused = make_stream(1, 44100, 48000, 2);
    (void)convert(reused);
    EXPECT_EQ(reused.reset(), Code::success);
    EXPECT_EQ(reused.set_quality(10), Code::success);
    EXPECT_EQ(reused.set_rate(48000, 44100), Code::success);
    EXPECT_EQ(convert(reused), want);

    // And the other way, a shorter filter after the reset.
    Stream shorter = make_stream(1, 48000, 44100, 2);
    const std::vector<int16_t> want_short = convert(shorter);
    EXPECT_EQ(reused.reset(), Code::success);
    EXPECT_EQ(reused.set_quality(2), Code::success);
    EXPECT_EQ(convert(reused), want_short);
}

// With the delay kept the stream starts with it and is longer by
// output_latency() frames at one ratio; the words are the library's own.
TEST(StreamStart, KeptDelay) {
    for (const auto &[num, den, quality] :
         {std::tuple<uint32_t, uint32_t, int>{1, 2, 8}, {147, 160, 8}, {160, 147, 3}, {6, 1, 5}}) {
        SCOPED_TRACE(testing::Message() << num << ":" << den);
        for (uint64_t frames : {0ull, 1ull, 999ull, 5000ull}) {
            Stream s = make_stream(2, num, den, quality, velmo::Delay::keep);
            const uint64_t delay = s.output_latency();
            EXPECT_EQ(delay, (uint64_t{s.input_latency()} * den + num / 2) / num);
            uint64_t length = 0;
            ASSERT_TRUE(velmo::stream_output_frames(frames, Ratio(num, den), length));
            EXPECT_EQ(s.finish_room(frames), length + delay);

            const std::vector<int16_t> x = velmo_test::noise(frames * 2, frames, 0.5);
            Reference ref(2, num, den, quality, velmo::Delay::keep);
            std::vector<int16_t> want = ref.call(x.data(), static_cast<uint32_t>(frames));
            std::vector<int16_t> out(s.output_room(frames) * 2);
            EXPECT_EQ(out.size(), want.size());
            EXPECT_TRUE(s.process(x, out).ok());
            EXPECT_EQ(out, want);
            const std::vector<int16_t> rest = ref.tail(s.finish_room());
            want.insert(want.end(), rest.begin(), rest.end());
            out.resize(s.finish_room() * 2);
            EXPECT_EQ(s.finish(out).written, length + delay - want.size() / 2 + rest.size() / 2);
            EXPECT_EQ(out, rest);
            EXPECT_EQ(s.frames_out(), length + delay);
        }
    }
}

// Streams whose exact length is 0: one frame at 48 to 16 kHz, 1 to 11
// frames at 192 to 8 kHz at every level.
TEST(StreamEnd, ZeroFramesAreAStream) {
    struct Short {
        uint32_t in_rate, out_rate, frames;
    };
    std::vector<Short> cases{{48000, 16000, 1}};
    for (uint32_t frames = 1; frames <= 11; ++frames) cases.push_back({192000, 8000, frames});
    for (const Short &c : cases) {
        for (int quality = 0; quality <= 10; ++quality) {
            SCOPED_TRACE(testing::Message() << c.frames << " frames, q" << quality);
            auto made = Stream::create(
                Settings::from_rates(c.in_rate, c.out_rate).channels(2).quality(quality));
            ASSERT_TRUE(made);
            Stream s = std::move(made).value();
            EXPECT_EQ(s.finish_room(c.frames), 0u);
            const std::vector<float> x(2 * c.frames, 0.25f);
            std::vector<float> none;
            const velmo::Streamed p = s.process(x, none);
            EXPECT_TRUE(p.ok());
            EXPECT_EQ(p.consumed, c.frames);
            EXPECT_EQ(p.written, 0u);
            const velmo::Streamed f = s.finish(none);
            EXPECT_TRUE(f.ok());
            EXPECT_EQ(f.written, 0u);
            EXPECT_EQ(s.frames_out(), 0u);
        }
    }
}

// Every sample type at full scale, any layout, through the one rounding;
// the clipped samples counted on the way in and out.
TEST(StreamSamples, TypesAndLayoutsGiveTheWordsStream) {
    const uint32_t ch = 3;
    const size_t frames = 3000;
    std::vector<float> x(frames * ch);
    Rng rng(5);
    for (float &v : x) v = static_cast<float>(rng.sample()) / 26000.0f; // some beyond 1.0
    std::vector<int16_t> words(x.size());
    const uint64_t clipped_in = velmo::samples_to_words(x.data(), x.size(), words.data());
    ASSERT_GT(clipped_in, 0u);

    auto run = [&](auto in_view, auto out_view, uint64_t *clipped) {
        Stream s = make_stream(ch, 160, 147, 6);
        using Out = std::remove_pointer_t<decltype(out_view.data)>;
        std::vector<Out> out(s.finish_room(frames) * ch);
        out_view.data = out.data();
        out_view.frames = out.size() / ch;
        const velmo::Streamed p = s.process(in_view, out_view);
        EXPECT_TRUE(p.ok());
        auto rest = out_view;
        rest.data += static_cast<std::ptrdiff_t>(p.written) * out_view.frame_stride;
        rest.frames -= p.written;
        EXPECT_TRUE(s.finish(rest).ok());
        *clipped = s.clipped();
        return out;
    };
    uint64_t clipped = 0;
    const std::vector<int16_t> want = run(velmo::interleaved(words.data(), frames, ch),
                                          velmo::interleaved<int16_t>(nullptr, 0, ch), &clipped);
    const uint64_t clipped_out = velmo::full_scale_words(want.data(), want.size());
    EXPECT_EQ(clipped, clipped_out);

    const std::vector<float> got_float = run(velmo::interleaved(x.data(), frames, ch),
                                             velmo::interleaved<float>(nullptr, 0, ch), &clipped);
    EXPECT_EQ(clipped, clipped_in + clipped_out);
    ASSERT_EQ(got_float.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got_float[i], velmo::word_to_sample<float>(want[i])) << i;

    // The same samples as doubles and as 32-bit integers, planar (channel
    // after channel) and with the frames in reverse order.
    std::vector<double> planar(x.size());
    std::vector<int32_t> reversed(x.size());
    for (size_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < ch; ++c) {
            planar[c * frames + f] = x[f * ch + c];
            reversed[(frames - 1 - f) * ch + c] = velmo::word_to_sample<int32_t>(words[f * ch + c]);
        }
    const velmo::Frames<const double> planar_view{planar.data(), frames, 1,
                                                  static_cast<std::ptrdiff_t>(frames)};
    const std::vector<double> got_double =
        run(planar_view, velmo::interleaved<double>(nullptr, 0, ch), &clipped);
    EXPECT_EQ(clipped, clipped_in + clipped_out);
    const velmo::Frames<const int32_t> reversed_view{reversed.data() + (frames - 1) * ch, frames,
                                                     -static_cast<std::ptrdiff_t>(ch), 1};
    // Output planar too: channel c of frame f at c * room + f.
    std::vector<int32_t> got_int;
    {
        Stream s = make_stream(ch, 160, 147, 6);
        const size_t room = s.finish_room(frames);
        got_int.resize(room * ch);
        const velmo::Streamed p =
            s.process(reversed_view, velmo::Frames<int32_t>{got_int.data(), room, 1,
                                                            static_cast<std::ptrdiff_t>(room)});
        EXPECT_TRUE(p.ok());
        const auto written = static_cast<size_t>(p.written);
        EXPECT_TRUE(s.finish(velmo::Frames<int32_t>{got_int.data() + written, room - written, 1,
                                                    static_cast<std::ptrdiff_t>(room)})
                        .ok());
        EXPECT_EQ(s.clipped(), clipped_out);
    }
    for (size_t i = 0; i < want.size(); ++i) {
        const size_t f = i / ch, c = i % ch, room = want.size() / ch;
        ASSERT_EQ(got_double[i], velmo::word_to_sample<double>(want[i])) << i;
        ASSERT_EQ(got_int[c * room + f], velmo::word_to_sample<int32_t>(want[i])) << i;
    }
}

// Samples at full scale and the word each becomes, with whether it counts
// as clipped.
TEST(StreamSamples, RoundingAndLimits) {
    struct Edge {
        float value;
        int16_t word;
        bool clipped;
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (const Edge &e :
         {Edge{0.0f, 0, false}, Edge{1.0f, 32767, true}, Edge{-1.0f, -32768, false},
          Edge{32767.0f / 32768, 32767, false}, Edge{32767.49f / 32768, 32767, false},
          Edge{32767.5f / 32768, 32767, true}, Edge{-32768.5f / 32768, -32768, false},
          Edge{-32768.51f / 32768, -32768, true}, Edge{-1.5f, -32768, true}, Edge{inf, 32767, true},
          Edge{-inf, -32768, true}, Edge{std::nanf(""), 0, false}, Edge{0.5f / 32768, 0, false},
          Edge{1.5f / 32768, 2, false}, Edge{-2.5f / 32768, -2, false},
          Edge{100.4f / 32768, 100, false}, Edge{-100.6f / 32768, -101, false}}) {
        SCOPED_TRACE(e.value);
        uint64_t clipped = 0;
        EXPECT_EQ(velmo::sample_to_word(e.value, clipped), e.word);
        EXPECT_EQ(clipped, e.clipped ? 1u : 0u);
        clipped = 0;
        EXPECT_EQ(velmo::sample_to_word(static_cast<double>(e.value), clipped), e.word);
        EXPECT_EQ(clipped, e.clipped ? 1u : 0u);
    }
    // 32-bit integers: x / 65536, after the float rounding of x.
    struct Whole {
        int32_t value;
        int16_t word;
        bool clipped;
    };
    for (const Whole &w :
         {Whole{0, 0, false}, Whole{32768, 0, false}, Whole{98304, 2, false},
          Whole{-98304, -2, false}, Whole{65535, 1, false}, Whole{INT32_MAX, 32767, true},
          Whole{INT32_MIN, -32768, false}, Whole{65536 * 1000 + 32767, 1000, false}}) {
        uint64_t clipped = 0;
        EXPECT_EQ(velmo::sample_to_word(w.value, clipped), w.word) << w.value;
        EXPECT_EQ(clipped, w.clipped ? 1u : 0u) << w.value;
    }
    EXPECT_EQ(velmo::word_to_sample<float>(-32768), -1.0f);
    EXPECT_EQ(velmo::word_to_sample<int32_t>(-32768), INT32_MIN);
    EXPECT_EQ(velmo::word_to_sample<double>(16384), 0.5);
}

// What a stream refuses, and that a refused call leaves it as it was.
TEST(StreamRefusals, NothingTakenNothingWritten) {
    Stream s = make_stream(2, 44100, 48000, 4);
    std::vector<int16_t> in(2000, 7), out(2 * 1100, 9);
    const uint64_t room = s.output_room(1000);
    // The outputs whose window starts within the input: (1000 - 32) * 160 / 147, up.
    ASSERT_EQ(room, 1054u);
    struct Refusal {
        const char *what;
        velmo::Streamed result;
        Code code;
    };
    std::vector<int16_t> odd(3);
    const std::vector<Refusal> refusals{
        {"too little room", s.process(in.data(), 1000, out.data(), room - 1), Code::invalid_arg},
        {"no input", s.process(static_cast<const int16_t *>(nullptr), 10, out.data(), room),
         Code::invalid_arg},
        {"input in the output",
         s.process(velmo::interleaved<const int16_t>(out.data() + 2, 10, 2),
                   velmo::interleaved(out.data(), room, 2)),
         Code::ptr_overlap},
        {"part of a frame", s.process(odd, out), Code::invalid_arg},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.result.code, r.code);
        EXPECT_EQ(r.result.consumed, 0u);
        EXPECT_EQ(r.result.written, 0u);
    }
    EXPECT_EQ(out, std::vector<int16_t>(2 * 1100, 9));
    EXPECT_EQ(s.frames_in(), 0u);
    EXPECT_EQ(s.output_room(1000), room);

    EXPECT_EQ(s.process(in.data(), 1000, out.data(), room).written, room);
    const velmo::Streamed cramped = s.finish(out.data(), s.finish_room() - 1);
    EXPECT_EQ(cramped.code, Code::invalid_arg);
    EXPECT_EQ(cramped.written, 0u);
    out.resize(2 * s.finish_room());
    EXPECT_TRUE(s.finish(out).ok());
    EXPECT_TRUE(s.ended());
    EXPECT_EQ(s.process(in, out).code, Code::ended);
    EXPECT_EQ(s.finish(out).code, Code::ended);
    EXPECT_EQ(s.output_room(1000), 0u);
    EXPECT_STREQ(velmo::message(Code::ended), "The stream has ended.");
    // Settings changed on an ended stream are the next one's.
    EXPECT_EQ(s.set_quality(2), Code::success);
    EXPECT_EQ(s.set_quality(4), Code::success);
    EXPECT_EQ(s.reset(), Code::success);
    EXPECT_FALSE(s.ended());
    EXPECT_EQ(s.output_room(1000), room);

    Stream empty = std::move(s);
    EXPECT_FALSE(s);
    EXPECT_EQ(s.process(in, out).code, Code::bad_state);
    EXPECT_EQ(s.finish(out).code, Code::bad_state);
    EXPECT_EQ(s.set_rate(8000, 16000), Code::bad_state);
    EXPECT_EQ(s.reset(), Code::bad_state);
    EXPECT_EQ(s.output_room(1000), 0u);
    EXPECT_EQ(Stream::create(Settings::from_rates(44100, 0).quality(4)).code(), Code::invalid_arg);
    EXPECT_EQ(Stream::create(Settings::from_rates(8000, 8000).quality(11)).code(),
              Code::invalid_arg);
    EXPECT_EQ(empty.output_room(1000), room);
}

// A ratio change whose rescaled fraction does not fit 32 bits leaves the
// library half changed; the stream refuses it before and goes on as if it
// had not been asked.  After a call the fraction is below the ratio's
// numerator, so it takes one of more than 2^31.
TEST(StreamSettings, ARescaleThatWouldOverflowIsRefused) {
    const Ratio huge(4000000001u, 4000000003u);
    const std::vector<int16_t> x = velmo_test::noise(200, 8, 0.5);
    Stream s = make_stream(1, huge.num, huge.den, 0);
    Stream untouched = make_stream(1, huge.num, huge.den, 0);
    Reference ref(1, huge.num, huge.den, 0);
    std::vector<int16_t> out(8), same(8);
    size_t fed = 0;
    while (s.position().frac <= 0x80000000u && fed < 100) {
        EXPECT_TRUE(s.process(x.data() + fed, 1, out.data(), out.size()).ok());
        EXPECT_TRUE(untouched.process(x.data() + fed, 1, same.data(), same.size()).ok());
        (void)ref.call(x.data() + fed, 1);
        ++fed;
    }
    ASSERT_GT(s.position().frac, 0x80000000u);
    EXPECT_EQ(velmo_resampler_set_rate_frac(ref.get(), 1, 2, 0, 0), RESAMPLER_ERR_OVERFLOW);

    EXPECT_EQ(s.set_ratio(Ratio(1, 2)), Code::overflow);
    EXPECT_EQ(s.ratio(), huge);
    for (; fed < 200; ++fed) {
        const velmo::Streamed a = s.process(x.data() + fed, 1, out.data(), out.size());
        const velmo::Streamed b = untouched.process(x.data() + fed, 1, same.data(), same.size());
        ASSERT_TRUE(a.ok());
        ASSERT_EQ(a.written, b.written);
        ASSERT_EQ(out, same);
    }
}

// A change whose filter cannot be built leaves the stream silent: zeros at
// the new ratio with Code::alloc_failed, and the library's timing, here one
// output per 2^29 input frames, until a change succeeds.
TEST(StreamSettings, AFailedChangeGoesOnInSilenceOnTime) {
    const StreamCase c{
        "silent", 2,    4,        147,
        160,      6000, {333, 1}, {{2000, true, 1u << 29, 1, 0}, {4000, true, 160, 147, 0}}};
    run_case(c, velmo_test::noise(c.frames * c.channels, 3, 0.5));
}

// A stream whose object was changed behind its back (through
// native_handle()) is off its position; it still writes no frame beyond the
// output it is given, and says the call went wrong rather than loop.
TEST(StreamRefusals, AnObjectChangedBehindTheStreamWritesNoFurther) {
    for (const auto &[num, den] : {std::pair<uint32_t, uint32_t>{1, 4}, {4, 1}}) {
        Stream s = make_stream(2, 1, 1, 4);
        const std::vector<int16_t> x = velmo_test::noise(2 * 4000, 9, 0.5);
        std::vector<int16_t> out(2 * s.output_room(2000));
        ASSERT_TRUE(s.process(x.data(), 2000, out.data(), out.size() / 2).ok());
        ASSERT_EQ(velmo_resampler_set_rate(s.native_handle(), num, den), RESAMPLER_ERR_SUCCESS);
        const size_t room = s.output_room(2000);
        std::vector<int16_t> guarded(2 * room + 64, 12345);
        const velmo::Streamed r = s.process(x.data() + 4000, 2000, guarded.data(), room);
        EXPECT_LE(r.written, room);
        EXPECT_EQ(std::count(guarded.begin() + 2 * static_cast<std::ptrdiff_t>(room), guarded.end(),
                             12345),
                  64);
        if (num < den) {
            EXPECT_EQ(r.code, Code::bad_state);
        }
    }
}

// filter_plan() follows the library's filter update: where it says a filter
// cannot be built, creation fails without taking memory; where it can, the
// library's filter has its length (checked up to sizes a test can afford).
TEST(FilterPlan, FollowsTheLibrarysFilterUpdate) {
    using velmo::FilterLimit;
    std::vector<std::pair<uint32_t, uint32_t>> ratios = {{1, 1},
                                                         {147, 160},
                                                         {160, 147},
                                                         {6, 1},
                                                         {17, 1},
                                                         {3, 2},
                                                         {48000, 8000},
                                                         {268435459u, 268435457u},
                                                         {2147483647u, 1},
                                                         {1u << 25, 1},
                                                         {16777216u, 1},
                                                         {178956971u, 40},
                                                         {4294967295u, 4294967294u},
                                                         {1, 4294967295u}};
    Rng rng(41);
    for (int i = 0; i < 300; ++i) {
        const uint32_t top = 1u << rng.uniform(1, 31);
        ratios.emplace_back(rng.uniform(1, top), rng.uniform(1, top));
    }
    for (int level = 0; level <= 10; ++level) {
        // Around the largest input term whose scaled length fits 32 bits.
        const uint32_t edge = 0xFFFFFFFFu / velmo::detail::level_taps[level];
        ratios.emplace_back(edge, edge - 1);
        ratios.emplace_back(edge + 1, edge);
        for (const auto &[num, den] : ratios) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", " << num << "/" << den);
            const velmo::FilterPlan plan =
                velmo::filter_plan(Settings::from_ratio(Ratio(num, den)).quality(level));
            if (plan.buildable() && (plan.table_words > (1u << 22) || plan.taps > (1u << 20)))
                continue; // would build, at a cost beyond a unit test
            int err = -1;
            VelmoResamplerState *st = velmo_resampler_init_frac(1, num, den, 0, 0, level, &err);
            if (!plan.buildable()) {
                EXPECT_EQ(st, nullptr);
                EXPECT_EQ(err, RESAMPLER_ERR_ALLOC_FAILED);
                EXPECT_GT(plan.bound, 0u);
                velmo_resampler_destroy(st);
                continue;
            }
            ASSERT_NE(st, nullptr) << err;
            EXPECT_EQ(st->filt_len, plan.taps);
            // A new object's table is exactly as large as its layout needs.
            EXPECT_EQ(st->sinc_table_length, plan.table_words);
            EXPECT_EQ(plan.buffer_words, st->filt_len - 1 + 160);
            velmo_resampler_destroy(st);
        }
    }
}

TEST(FilterPlan, NamesTheLimitAndTheLengthAskedFor) {
    using velmo::FilterLimit;
    auto plan = [](uint32_t num, uint32_t den, int level, uint32_t channels = 1) {
        return velmo::filter_plan(
            Settings::from_ratio(Ratio(num, den)).channels(channels).quality(level));
    };
    // 64 * 268435459 does not fit 32 bits, though the length would be 64.
    EXPECT_EQ(plan(268435459u, 268435457u, 4).limit, FilterLimit::length);
    EXPECT_EQ(plan(268435459u, 268435457u, 4).taps, 64u);
    EXPECT_EQ(plan(2147483647u, 1, 4).taps, 64ull * 2147483647u);
    EXPECT_EQ(plan(2147483647u, 1, 4).bound, 0xFFFFFFFFu);
    // 2^24 * 64 taps: more than a table of 2^30 - 1 words holds at one phase.
    EXPECT_EQ(plan(1u << 24, 1, 4).limit, FilterLimit::table);
    EXPECT_EQ(plan(1u << 24, 1, 4).taps, 1u << 30);
    EXPECT_EQ(plan(1u << 24, 1, 4).bound, 0x3FFFFFF7u);
    // Up-sampling: the base length, whatever the ratio.
    EXPECT_TRUE(plan(1, 4294967295u, 10).buildable());
    EXPECT_EQ(plan(1, 4294967295u, 10).taps, 256u);
    // Channels whose buffers pass 2^30 - 1 words, and one fewer that fits.
    const uint32_t fit = 0x3FFFFFFFu / (64 - 1 + 160);
    EXPECT_TRUE(plan(1, 1, 4, fit).buildable());
    EXPECT_EQ(plan(1, 1, 4, fit + 1).limit, FilterLimit::history);
    EXPECT_EQ(plan(1, 1, 4, fit + 1).bound, 0x3FFFFFFFu);
    int err = -1;
    EXPECT_EQ(velmo_resampler_init_frac(fit + 1, 1, 1, 0, 0, 4, &err), nullptr);
    EXPECT_EQ(err, RESAMPLER_ERR_ALLOC_FAILED);
    // Not a setting at all.
    EXPECT_EQ(plan(0, 1, 4).limit, FilterLimit::invalid);
    EXPECT_EQ(plan(1, 1, 11).limit, FilterLimit::invalid);
    EXPECT_EQ(plan(1, 1, 4, 0).limit, FilterLimit::invalid);
}

} // namespace
