// The C++ interface (velmodsp.hpp) over the shared object.  Built twice, with
// and without exceptions: everything but the throwing constructors is the
// same in both builds.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"
#include "velmodsp.hpp"

namespace {

using velmo::Code;
using velmo::Processed;
using velmo::Ratio;
using velmo::Resampler;

// Creates through the form that returns a result instead of throwing, so it serves both builds. A
// failure is recorded with its message but does not stop the test. value() still yields an object
// then, an empty one, so later calls answer bad_state.
Resampler make(uint32_t channels, uint32_t in_rate, uint32_t out_rate, int quality) {
    auto made = Resampler::create(
        velmo::Settings::from_rates(in_rate, out_rate).channels(channels).quality(quality));
    EXPECT_TRUE(made.ok()) << made.message();
    return std::move(made).value();
}

// A view of part of an array, as a user's span type would be.
template <class T>
struct View {
    // Non-owning: the array has to outlive the view. data() is const yet returns a plain T *, so a
    // view can stand for an output as well as an input. The container forms accept it, so data()
    // and size() are all they ask of a container type.
    T *p;
    size_t n;
    T *data() const { return p; }
    size_t size() const { return n; }
};

// The contract of an object without a state, whether default-constructed, moved from or taken out
// of a failed result: calls that do work report bad_state, and queries give zeros or a null
// handle. The arguments are otherwise acceptable sizes, so the code can come from the missing
// state alone.
void expect_empty(Resampler &r) {
    std::vector<int16_t> in(64, 100), out(64, 7);
    std::vector<float> fin(64, 100.0f), fout(64, 7.0f);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.channels(), 0u);
    EXPECT_EQ(r.native_handle(), nullptr);
    // All the calls run while the list is being built, before the first check in the body. The 7s
    // in out and fout are therefore compared once, after the loop, and stand for all the calls
    // together.
    for (const Processed &p :
         {r.process(0, in.data(), 64, out.data(), 64), r.process(0, in, out), r.process(in, out),
          r.process(0, velmo::Zeros{8}, out), r.process_interleaved(in, out),
          r.process_interleaved(velmo::Zeros{8}, out), r.process(0, fin, fout),
          r.process_interleaved(fin.data(), 64, fout.data(), 64)}) {
        EXPECT_EQ(p.code, Code::bad_state);
        EXPECT_EQ(p.consumed, 0u);
        EXPECT_EQ(p.written, 0u);
    }
    EXPECT_EQ(out, std::vector<int16_t>(64, 7));
    EXPECT_EQ(fout, std::vector<float>(64, 7.0f));
    for (Code c : {r.set_rate(8000, 16000), r.set_ratio(Ratio(1, 2)), r.set_quality(3),
                   r.set_input_stride(2), r.set_output_stride(2), r.skip_zeros(), r.reset()})
        EXPECT_EQ(c, Code::bad_state);
    // The default Ratio is what an object without a state reports. It differs from 0/1, which
    // CxxSettings checks.
    EXPECT_EQ(r.ratio(), Ratio());
    EXPECT_EQ(r.rates().in, 0u);
    EXPECT_EQ(r.quality(), 0);
    EXPECT_EQ(r.input_latency(), 0);
    EXPECT_EQ(r.output_latency(), 0);
    EXPECT_STREQ(velmo::message(Code::bad_state), "Bad resampler state.");
    // The library has no text for the overflow of a ratio change; the C++
    // layer says what happened and what to do.
    const std::string overflow = velmo::message(Code::overflow);
    // The text must be the C++ layer's own, and the two searches hold it to naming the 65536 limit
    // and the adjust_ppm way out. Rewording the message is fine as long as both stay in it.
    EXPECT_NE(overflow, velmo_resampler_strerror(RESAMPLER_ERR_OVERFLOW));
    EXPECT_NE(overflow.find("65536"), std::string::npos);
    EXPECT_NE(overflow.find("adjust_ppm"), std::string::npos);
}

TEST(CxxCreate, SettingsAndFailures) {
    Resampler r = make(2, 44100, 48000, 5);
    EXPECT_TRUE(r);
    EXPECT_EQ(r.channels(), 2u);
    // 44100 and 48000 share the factor 300, which leaves 147/160. The rates themselves are kept
    // unreduced beside the ratio.
    EXPECT_EQ(r.ratio(), Ratio(147, 160));
    EXPECT_EQ(r.ratio().num, 147u);
    EXPECT_EQ(r.rates().in, 44100u);
    EXPECT_EQ(r.rates().out, 48000u);
    EXPECT_EQ(r.quality(), 5);
    // Compared with the C getter on the same state, so this tests the forwarding and not a
    // particular filter length.
    EXPECT_EQ(r.input_latency(), velmo_resampler_get_input_latency(r.native_handle()));
    EXPECT_GT(r.output_latency(), 0);

    auto frac = Resampler::create(velmo::Settings::from_ratio(Ratio(2, 6)).quality(3));
    ASSERT_TRUE(frac);
    EXPECT_EQ(frac->ratio(), Ratio(1, 3));
    // from_ratio without rates leaves them at 0. They are a label here, and 0 is no error, unlike
    // in from_rates below.
    EXPECT_EQ(frac->rates().in, 0u);

    struct Bad {
        uint32_t channels, in_rate, out_rate;
        int quality;
        Code code;
    };
    // One bad value per row: no channels, a zero rate, a quality just past either end of 0 to 10.
    // The last row has valid arguments but a channel count too large to allocate, so it has to get
    // past the argument checks and fail with a different code.
    for (const Bad &b :
         {Bad{0, 44100, 48000, 5, Code::invalid_arg}, Bad{1, 0, 48000, 5, Code::invalid_arg},
          Bad{1, 44100, 48000, 11, Code::invalid_arg}, Bad{1, 44100, 48000, -1, Code::invalid_arg},
          Bad{0xFFFFFFFFu, 8000, 8000, 0, Code::alloc_failed}}) {
        SCOPED_TRACE(b.channels);
        // The failed result is destroyed at the end of each iteration.
        auto made = Resampler::create(velmo::Settings::from_rates(b.in_rate, b.out_rate)
                                          .channels(b.channels)
                                          .quality(b.quality));
        EXPECT_FALSE(made);
        EXPECT_EQ(made.code(), b.code);
        // The cast relies on Code having the same numeric values as the C error codes. Renumbering
        // either side breaks this line.
        EXPECT_STREQ(made.message(), velmo_resampler_strerror(static_cast<int>(b.code)));
        expect_empty(made.value());
    }
    EXPECT_EQ(Resampler::create(velmo::Settings::from_ratio(Ratio(1, 0)).quality(3)).code(),
              Code::invalid_arg);

    // One channel unless said otherwise; the quality as named.
    const velmo::Settings plain = velmo::Settings::from_rates(8000, 16000).quality(2);
    EXPECT_EQ(plain.channels(), 1u);
    EXPECT_EQ(plain.quality(), 2);
    // Ratio equality treats 2/4 and 1/2 as equal, so this holds whether or not Settings stores the
    // ratio reduced.
    EXPECT_EQ(plain.ratio(), Ratio(8000, 16000));
    EXPECT_EQ(plain.rates().out, 16000u);
    // With an argument these names set, without one they read. plain is const, so the setters must
    // hand back a Settings instead of altering this one, and the 6 channels must survive the later
    // quality call.
    EXPECT_EQ(plain.channels(6).quality(9).channels(), 6u);

#if VELMODSP_HPP_EXCEPTIONS
    Resampler thrown_ok(velmo::Settings::from_rates(8000, 16000).quality(2));
    EXPECT_EQ(thrown_ok.ratio(), Ratio(1, 2));
    Resampler by_ratio(velmo::Settings::from_ratio(Ratio(3, 1), 48000, 16000).quality(2));
    EXPECT_EQ(by_ratio.rates().out, 16000u);
    try {
        // The constructor must throw before the next line is reached. The code and text caught are
        // the ones the result form reports for the same mistake.
        Resampler bad(velmo::Settings::from_rates(44100, 48000).quality(42));
        ADD_FAILURE() << "no exception";
    } catch (const velmo::Error &e) {
        EXPECT_EQ(e.code(), Code::invalid_arg);
        EXPECT_STREQ(e.what(), "Invalid argument.");
    }
    EXPECT_THROW(Resampler(velmo::Settings::from_ratio(Ratio(0, 1)).quality(0)), velmo::Error);
#endif
}

// The positional forms of creation are deprecated, not gone: programs
// written for them build (with a warning) and make the same objects.
TEST(CxxCreate, PositionalFormsStillWork) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    auto by_rates = Resampler::create(2, 44100, 48000, 5);
    // In this form the quality comes before the rates, whereas the form above has it last. All are
    // plain integers, so a swapped order would still compile.
    auto by_ratio = Resampler::create(1, Ratio(2, 6), 3, 48000, 16000);
#if VELMODSP_HPP_EXCEPTIONS
    Resampler thrown(1, 8000, 16000, 2);
    EXPECT_EQ(thrown.ratio(), Ratio(1, 2));
    EXPECT_THROW(Resampler(1, Ratio(0, 1), 0), velmo::Error);
#endif
#pragma GCC diagnostic pop
    ASSERT_TRUE(by_rates);
    EXPECT_EQ(by_rates->channels(), 2u);
    EXPECT_EQ(by_rates->quality(), 5);
    EXPECT_EQ(by_rates->ratio(), Ratio(147, 160));
    ASSERT_TRUE(by_ratio);
    EXPECT_EQ(by_ratio->ratio(), Ratio(1, 3));
    EXPECT_EQ(by_ratio->rates().out, 16000u);
}

TEST(CxxOwnership, MovesAndEmptyObjects) {
    Resampler a = make(1, 8000, 16000, 0);
    // The raw handle is kept to follow ownership: each move has to pass on this very state, not a
    // copy of it.
    VelmoResamplerState *const st = a.native_handle();

    Resampler b(std::move(a));
    EXPECT_EQ(b.native_handle(), st);
    expect_empty(a);

    // Self-move through an alias (compilers warn about the direct form).
    Resampler &alias = b;
    // An assignment that destroyed its own state before taking the source's would free st here.
    // The process call below shows that the state is still usable, not just that the pointer is
    // unchanged.
    b = std::move(alias);
    EXPECT_EQ(b.native_handle(), st);
    std::vector<int16_t> in(100, 1000), out(300);
    EXPECT_TRUE(b.process(in, out).ok());

    // Assignment destroys the object held (LeakSanitizer and memcheck see a
    // leak otherwise) and leaves the source empty.
    Resampler c = make(3, 8000, 8000, 1);
    c = std::move(b);
    EXPECT_EQ(c.native_handle(), st);
    EXPECT_EQ(c.channels(), 1u);
    expect_empty(b);

    // A moved-from object may be assigned a new object and used again.
    b = make(2, 8000, 8000, 1);
    EXPECT_EQ(b.channels(), 2u);
    Resampler empty;
    expect_empty(empty);
    // Moving from an empty object must also release what c held and leave c empty.
    c = std::move(empty);
    expect_empty(c);
}

// Every container call the header can reject, on a stereo object, with the
// code it gives.  A rejected call touches nothing.
TEST(CxxBadInput, RejectedWithACode) {
    Resampler r = make(2, 44100, 48000, 4);
    // 64 samples are 32 stereo frames, so in the cases below 33 frames or 65 samples are the
    // smallest counts too large for this input.
    std::vector<int16_t> in(64, 500), out(64, 7);
    std::array<float, 64> fin{}, fout{};
    fout.fill(7.0f);
    std::vector<int16_t> shared(128, 3);
    struct Case {
        const char *what;
        std::function<Processed()> call;
        Code code;
    };
    const Case cases[] = {
        {"input of a partial frame",
         [&] { return r.process_interleaved(std::vector<int16_t>(63), out); }, Code::invalid_arg},
        {"output room of a partial frame",
         [&] {
             std::vector<float> odd(63);
             return r.process_interleaved(fin, odd);
         },
         Code::invalid_arg},
        {"more frames than given", [&] { return r.process_interleaved(in, 33, out); },
         Code::invalid_arg},
        {"more samples than given", [&] { return r.process(0, in, 65, out); }, Code::invalid_arg},
        {"mono call on two channels", [&] { return r.process(in, out); }, Code::invalid_arg},
        {"channel out of range", [&] { return r.process(2, in, out); }, Code::invalid_arg},
        {"same container", [&] { return r.process(0, shared, shared); }, Code::ptr_overlap},
        {"same container, interleaved", [&] { return r.process_interleaved(shared, 32, shared); },
         Code::ptr_overlap},
        {"overlapping by one sample",
         [&] {
             // The input covers elements 0 to 63 and the output 63 to 126, so element 63 is in
             // both. Two separate views are used, so the check has to compare address ranges and
             // not container identity.
             View<int16_t> o{shared.data() + 63, 64};
             return r.process(0, View<int16_t>{shared.data(), 64}, o);
         },
         Code::ptr_overlap},
        {"adjacent", // not an overlap
         [&] {
             // The output starts at element 64, right behind the input's last element 63. A range
             // check that counted the end as part of the range would refuse this call.
             View<int16_t> o{shared.data() + 64, 64};
             return r.process(0, View<int16_t>{shared.data(), 64}, o);
         },
         Code::success},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The lambdas capture by reference and run here, not when the table is built. Each starts
        // from a cleared stream and an output full of 7s, so a write by a refused call shows.
        EXPECT_EQ(r.reset(), Code::success);
        std::fill(out.begin(), out.end(), 7);
        const Processed p = c.call();
        EXPECT_EQ(p.code, c.code);
        if (c.code != Code::success) {
            EXPECT_EQ(p.consumed, 0u);
            EXPECT_EQ(p.written, 0u);
            EXPECT_EQ(out, std::vector<int16_t>(64, 7));
            EXPECT_EQ(fout[0], 7.0f);
        }
    }

    // Strides the container forms cannot address.
    for (uint32_t stride : {0u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(stride);
        ASSERT_EQ(r.set_input_stride(stride), Code::success);
        EXPECT_EQ(r.process(0, in, out).code, Code::invalid_arg);
        ASSERT_EQ(r.set_input_stride(1), Code::success);
        ASSERT_EQ(r.set_output_stride(stride), Code::success);
        // Zeros has no input container and the input stride is back at 1, so the output stride
        // alone can cause this refusal.
        EXPECT_EQ(r.process(0, velmo::Zeros{4}, out).code, Code::invalid_arg);
        ASSERT_EQ(r.set_output_stride(1), Code::success);
    }
    EXPECT_EQ(out, std::vector<int16_t>(64, 7));
}

// The C++ calls give the C calls' words and counts: the same stream through
// both, in blocks, with the filter delay dropped, a rate change halfway and
// the tail drained with zeros.
enum class Form { pointer, container, counted, interleaved, interleaved_counted };

// counts holds two entries per call, input taken and output written. Comparing them too catches
// calls that split the stream differently yet join up to the same samples.
struct Stream {
    std::vector<int16_t> samples;
    std::vector<uint32_t> counts;
};

constexpr uint32_t kBlock = 300;

// The reference run. via_cxx must keep the same block size, output room, point of the rate change
// and tail length, or the two differ for reasons that have nothing to do with the wrapper.
Stream via_c(uint32_t channels, const std::vector<int16_t> &input) {
    velmo_test::Resampler st = velmo_test::make_resampler(channels, 44100, 48000, 6);
    velmo_resampler_skip_zeros(st.get());
    Stream s;
    std::vector<int16_t> out(2 * kBlock * channels);
    const uint32_t frames = static_cast<uint32_t>(input.size() / channels);
    for (uint32_t pos = 0; pos <= frames;) {
        // The window is one block wide, so whole blocks hit it once. With 4000 frames it is 2000
        // to 2299, and of the positions 0, 300, 600 and so on it holds just 2100.
        if (pos >= frames / 2 && pos < frames / 2 + kBlock)
            velmo_resampler_set_rate(st.get(), 44100, 32000);
        uint32_t in_len = std::min(kBlock, frames - pos), out_len = 2 * kBlock;
        // At the end of the input a null pointer with a length of 40 stands for 40 zero frames,
        // the counterpart of Zeros{40} in via_cxx.
        const int16_t *in = pos == frames ? nullptr : input.data() + pos * channels;
        if (pos == frames) in_len = 40; // the tail
        if (channels == 1)
            velmo_resampler_process_int(st.get(), 0, in, &in_len, out.data(), &out_len);
        else
            velmo_resampler_process_interleaved_int(st.get(), in, &in_len, out.data(), &out_len);
        s.counts.insert(s.counts.end(), {in_len, out_len});
        s.samples.insert(s.samples.end(), out.begin(), out.begin() + out_len * channels);
        // The position moves by what was taken, not by what was offered. The tail round sets it to
        // frames + 1, which ends the loop; without that the tail would repeat forever.
        pos = pos == frames ? frames + 1 : pos + in_len;
    }
    return s;
}

Stream via_cxx(uint32_t channels, const std::vector<int16_t> &input, Form form) {
    Resampler r = make(channels, 44100, 48000, 6);
    EXPECT_EQ(r.skip_zeros(), Code::success);
    Stream s;
    std::vector<int16_t> out(2 * kBlock * channels), block;
    const uint32_t frames = static_cast<uint32_t>(input.size() / channels);
    for (uint32_t pos = 0; pos <= frames;) {
        if (pos >= frames / 2 && pos < frames / 2 + kBlock) {
            EXPECT_EQ(r.set_rate(44100, 32000), Code::success);
        }
        const uint32_t n = std::min(kBlock, frames - pos);
        const int16_t *in = input.data() + pos * channels;
        block.assign(in, in + n * channels);
        // The counted forms get a container larger than the count.
        std::vector<int16_t> padded(block);
        // Three extra frames of 9999: a call that used the container's size instead of the count
        // would take up to 303 frames instead of 300 and change both counts and samples.
        padded.resize(block.size() + 3 * channels, 9999);
        Processed p;
        if (pos == frames) {
            p = channels == 1 ? r.process(velmo::Zeros{40}, out)
                              : r.process_interleaved(velmo::Zeros{40}, out);
        } else {
            switch (form) {
            case Form::pointer:
                // The room is passed in frames here. The container forms derive it from out, whose
                // 600 * channels samples are the same 600 frames.
                p = r.process(0, in, n, out.data(), 2 * kBlock);
                break;
            case Form::container:
                p = r.process(block, out);
                break;
            case Form::counted:
                p = r.process(0, padded, n, out);
                break;
            case Form::interleaved:
                p = r.process_interleaved(block, out);
                break;
            case Form::interleaved_counted:
                p = r.process_interleaved(padded, n, out);
                break;
            }
        }
        EXPECT_EQ(p.code, Code::success);
        s.counts.insert(s.counts.end(), {p.consumed, p.written});
        s.samples.insert(s.samples.end(), out.begin(), out.begin() + p.written * channels);
        pos = pos == frames ? frames + 1 : pos + p.consumed;
    }
    return s;
}

TEST(CxxProcessing, SameWordsAsTheCCalls) {
    struct Case {
        uint32_t channels;
        Form form;
    };
    for (const Case &c : {Case{1, Form::pointer}, Case{1, Form::container}, Case{1, Form::counted},
                          Case{1, Form::interleaved}, Case{3, Form::interleaved},
                          Case{3, Form::interleaved_counted}}) {
        // The trace number packs both fields: interleaved_counted is 4, so with 3 channels it
        // reads 43.
        SCOPED_TRACE(static_cast<int>(c.form) * 10 + static_cast<int>(c.channels));
        const auto input = velmo_test::noise(4000 * c.channels, 17 + c.channels, 0.6);
        const Stream want = via_c(c.channels, input);
        const Stream got = via_cxx(c.channels, input, c.form);
        EXPECT_EQ(got.counts, want.counts);
        EXPECT_EQ(got.samples, want.samples);
    }
}

// Floats go through the float entries: the same words as 16-bit input on the
// 16-bit scale, for one channel with strides and for interleaved frames.
TEST(CxxProcessing, FloatEntries) {
    const auto input = velmo_test::noise(1200, 5, 0.5);
    std::vector<float> fin(input.begin(), input.end());

    // Separate objects, because each keeps its own stream history and a second call on one would
    // continue the first.
    Resampler ints = make(2, 48000, 44100, 3), floats = make(2, 48000, 44100, 3);
    std::vector<int16_t> out(1400);
    std::vector<float> fout(1400);
    const Processed pi = ints.process_interleaved(input, out);
    const Processed pf = floats.process_interleaved(fin, fout);
    EXPECT_EQ(pf.consumed, pi.consumed);
    ASSERT_EQ(pf.written, pi.written);
    // Exact equality is meant: the float entry must give whole 16-bit values, which a float holds
    // exactly. written counts frames, hence twice as many samples.
    for (uint32_t k = 0; k < 2 * pi.written; ++k) ASSERT_EQ(fout[k], out[k]) << k;

    // Channel 1 of the interleaved block, one channel at a time, at stride 2.
    Resampler strided = make(2, 48000, 44100, 3);
    EXPECT_EQ(strided.set_input_stride(2), Code::success);
    EXPECT_EQ(strided.set_output_stride(2), Code::success);
    std::vector<float> sout(1400, -1.0f);
    const float *second = fin.data() + 1;
    // With stride 2 from element 1 the input is read at 1, 3 and so on up to 1 + 2 * 599 = 1199,
    // the last of the 1200 samples. The 700 outputs of room end at 1399, the last of sout.
    const Processed ps = strided.process(1, second, 600, sout.data() + 1, 700);
    EXPECT_EQ(ps.consumed, pi.consumed);
    ASSERT_EQ(ps.written, pi.written);
    for (uint32_t k = 0; k < ps.written; ++k) ASSERT_EQ(sout[2 * k + 1], out[2 * k + 1]) << k;
    // Element 0 belongs to channel 0, so its marker has to survive a call on channel 1.
    EXPECT_EQ(sout[0], -1.0f);
}

TEST(CxxSettings, RunningStream) {
    Resampler r = make(1, 44100, 48000, 4);
    // A refused setting is followed by a valid one on the same object, so a refusal must not leave
    // the stream unusable.
    EXPECT_EQ(r.set_quality(11), Code::invalid_arg);
    EXPECT_EQ(r.set_quality(7), Code::success);
    EXPECT_EQ(r.quality(), 7);
    EXPECT_EQ(r.set_rate(0, 48000), Code::invalid_arg);
    EXPECT_EQ(r.set_ratio(Ratio(160, 147), 48000, 44100), Code::success);
    EXPECT_EQ(r.ratio(), Ratio(160, 147));
    EXPECT_EQ(r.rates().out, 44100u);
    EXPECT_EQ(r.set_input_stride(3), Code::success);
    EXPECT_EQ(r.input_stride(), 3u);
    EXPECT_EQ(r.set_output_stride(5), Code::success);
    EXPECT_EQ(r.output_stride(), 5u);
    EXPECT_EQ(r.reset(), Code::success);
    EXPECT_EQ(Ratio(2, 4), Ratio(1, 2));
    EXPECT_NE(Ratio(2, 4), Ratio(1, 3));
    EXPECT_NE(Ratio(0, 1), Ratio());
}

} // namespace

TEST(CxxStreamLength, RoundsHalvesUpWithoutOverflow) {
    struct Case {
        std::uint64_t frames_in;
        velmo::Ratio ratio;
        bool fits;
        std::uint64_t frames_out;
    };
    // The expected length is frames_in * den / num, rounded half up; a zero num or a result beyond
    // 64 bits is refused. In the row with UINT64_MAX - 1, the exact value is 2^64 - 2 less (2^64 -
    // 2) / (2^32 - 1), which is just under 2^32 + 1. That leaves a hair above 2^64 - 2^32 - 3,
    // which rounds down to 18446744069414584317.
    const Case cases[] = {
        {44100, {147, 160}, true, 48000},
        {1, {2, 1}, true, 1}, // 0.5 rounds up
        {1, {3, 1}, true, 0}, // 0.33 rounds down
        {5, {2, 1}, true, 3}, // 2.5 rounds up
        {0, {147, 160}, true, 0},
        {UINT64_MAX, {1, 1}, true, UINT64_MAX},
        {UINT64_MAX, {3, 2}, true, 12297829382473034410u}, // q * den near 2^64
        {UINT64_MAX, {1, 2}, false, 0},
        {UINT64_MAX - 1, {0xFFFFFFFFu, 0xFFFFFFFEu}, true, 18446744069414584317u},
        {10, {0, 1}, false, 0},
    };
    for (const Case &c : cases) {
        std::uint64_t out = 0;
        EXPECT_EQ(velmo::stream_output_frames(c.frames_in, c.ratio, out), c.fits)
            << c.frames_in << " at " << c.ratio.num << "/" << c.ratio.den;
        if (c.fits) {
            EXPECT_EQ(out, c.frames_out) << c.frames_in;
        }
    }
}
