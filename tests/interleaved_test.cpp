// The interleaved entries: every channel in turn through its per-channel
// entry, from the caller's counts, with both strides pointed at the
// interleaved layout for the call only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kernels/kernels.h"
#include "resampler_state.h"
#include "test_support.h"

namespace {

using velmo_test::make_resampler_frac;
using velmo_test::Resampler;
using velmo_test::Rng;

// The two sample types, their entries and a value no call writes: outputs are
// whole numbers, and no kernel writes -32768.
template <typename Sample>
struct Entries;

template <>
struct Entries<int16_t> {
    // Held in the sample type itself, so the fills and comparisons below are exact for both
    // specialisations and one templated test body serves both.
    static constexpr int16_t kUntouched = -32768;
    static int interleaved(VelmoResamplerState *st, const int16_t *in, uint32_t *in_len,
                           int16_t *out, uint32_t *out_len) {
        return velmo_resampler_process_interleaved_int(st, in, in_len, out, out_len);
    }
    // Both lengths go in as the frames offered and the room, and come back as the frames consumed
    // and written. A caller that needs the original values again has to keep its own copy.
    static int channel(VelmoResamplerState *st, uint32_t c, const int16_t *in, uint32_t *in_len,
                       int16_t *out, uint32_t *out_len) {
        return velmo_resampler_process_int(st, c, in, in_len, out, out_len);
    }
};

template <>
struct Entries<float> {
    // 0.25 is exactly representable in binary, so comparing with == is reliable here. It serves as
    // a marker only as long as float output is rounded to whole numbers.
    static constexpr float kUntouched = 0.25f;
    static int interleaved(VelmoResamplerState *st, const float *in, uint32_t *in_len, float *out,
                           uint32_t *out_len) {
        return velmo_resampler_process_interleaved_float(st, in, in_len, out, out_len);
    }
    static int channel(VelmoResamplerState *st, uint32_t c, const float *in, uint32_t *in_len,
                       float *out, uint32_t *out_len) {
        return velmo_resampler_process_float(st, c, in, in_len, out, out_len);
    }
};

// Interleaved noise, a different signal on every channel.  Floats carry a
// fraction, which the entry truncates away.
template <typename Sample>
std::vector<Sample> interleaved_noise(size_t frames, uint32_t channels, uint64_t seed) {
    std::vector<Sample> result(frames * channels);
    for (uint32_t c = 0; c < channels; ++c) {
        // Each channel gets its own seed: seed 53 with three channels uses 53, 54 and 55. A sample
        // taken from the wrong channel then changes the output instead of passing unnoticed.
        const std::vector<int16_t> words = velmo_test::noise(frames, seed + c, 0.6);
        // Frame k of channel c lands at element k * channels + c, so frame 3 of channel 1 in
        // stereo is element 7. The offset points away from zero: 5 becomes 5.375 and -5 becomes
        // -5.375. Truncation towards zero gives the original word back, both in the cast to
        // int16_t here and for the float input later.
        for (size_t k = 0; k < frames; ++k)
            result[k * channels + c] =
                static_cast<Sample>(words[k] + (words[k] < 0 ? -0.375 : 0.375));
    }
    return result;
}

// Return code and both lengths of one call, compared as a unit, so a single assertion covers
// everything the call reports apart from its samples.
struct Counts {
    int result;
    uint32_t in_len;
    uint32_t out_len;
    bool operator==(const Counts &o) const {
        return result == o.result && in_len == o.in_len && out_len == o.out_len;
    }
    bool operator!=(const Counts &o) const { return !(*this == o); }
};

// Picked up by GoogleTest when an assertion on Counts fails, so that the message shows the three
// values instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const Counts &c) {
    return os << "{result " << c.result << ", in " << c.in_len << ", out " << c.out_len << "}";
}

template <typename Sample>
Counts interleaved_call(VelmoResamplerState *st, const Sample *in, uint32_t in_len, Sample *out,
                        uint32_t out_len) {
    // The lengths are by-value parameters that the entry overwrites in place. The caller's
    // variables stay as they were, and can be handed to a second object for the same call.
    const int result = Entries<Sample>::interleaved(st, in, &in_len, out, &out_len);
    return {result, in_len, out_len};
}

// What the interleaved call is made of: one per-channel call per channel, at
// stride `nb_channels`, each from the same counts.  Returns every channel's
// counts.
template <typename Sample>
std::vector<Counts> per_channel_calls(VelmoResamplerState *st, const Sample *in, uint32_t in_len,
                                      Sample *out, uint32_t out_len) {
    // The strides set here stay on the object after the return. Tests that use this helper give it
    // an object of its own, apart from the one that takes the interleaved call.
    const uint32_t channels = st->nb_channels;
    velmo_resampler_set_input_stride(st, channels);
    velmo_resampler_set_output_stride(st, channels);
    std::vector<Counts> counts;
    for (uint32_t c = 0; c < channels; ++c) {
        // Fresh copies for each channel, because the entry overwrites them. Without them channel 1
        // would start from what channel 0 consumed and wrote, not from the caller's counts.
        uint32_t il = in_len, ol = out_len;
        // Channel c starts at element c and then steps by the channel count. A null input is
        // passed on as null, since adding an offset to it would hand channels after the first a
        // bogus non-null pointer.
        const int result =
            Entries<Sample>::channel(st, c, in == nullptr ? nullptr : in + c, &il, out + c, &ol);
        counts.push_back({result, il, ol});
    }
    return counts;
}

// ---------------------------------------------------------------------------

struct EquivalenceCase {
    const char *name;
    uint32_t channels;
    bool floats;
    // Input rate to output rate: 1, 3 gives three output frames for each input frame, and 3, 2
    // gives two for every three.
    uint32_t num, den;
    int quality;
    int changed_quality; // set half-way; -1 for none
};

// Feeds one random-block stream to three setups in lockstep: the interleaved entry, the
// per-channel entries at a wide stride, and a separate mono object per channel. The second
// comparison catches interleaved-layout errors, and the third catches channels that influence each
// other through shared state.
class InterleavedMatchesPerChannel : public ::testing::TestWithParam<EquivalenceCase> {
  protected:
    template <typename Sample>
    void run() {
        const EquivalenceCase &c = GetParam();
        Resampler ist = make_resampler_frac(c.channels, c.num, c.den, c.quality);
        Resampler pst = make_resampler_frac(c.channels, c.num, c.den, c.quality);
        ASSERT_TRUE(ist && pst);
        // Each channel alone, in a mono object of its own at stride 1.
        std::vector<Resampler> mono;
        for (uint32_t ch = 0; ch < c.channels; ++ch) {
            mono.push_back(make_resampler_frac(1, c.num, c.den, c.quality));
            ASSERT_TRUE(mono.back());
        }
        const size_t frames = 4000;
        const std::vector<Sample> in = interleaved_noise<Sample>(frames, c.channels, 53);
        const Sample untouched = Entries<Sample>::kUntouched;

        Rng rng(59);
        size_t pos = 0;
        // A negative changed_quality counts as already changed, so the switch below is skipped for
        // the whole stream.
        bool changed = c.changed_quality < 0;
        for (int call = 0; pos < frames; ++call) {
            // A call may consume nothing, for example when the random input length or output room
            // is 0, so the number of calls is not fixed by the number of frames. The bound turns a
            // stalled stream into a failure instead of an endless loop.
            ASSERT_LT(call, 10000) << "the stream does not advance";
            // Happens once, at the first call that starts at frame 2000 or later. All objects must
            // switch before the same call, or their histories and filters would no longer
            // correspond.
            if (!changed && pos >= frames / 2) {
                ASSERT_EQ(velmo_resampler_set_quality(ist.get(), c.changed_quality),
                          RESAMPLER_ERR_SUCCESS);
                ASSERT_EQ(velmo_resampler_set_quality(pst.get(), c.changed_quality),
                          RESAMPLER_ERR_SUCCESS);
                for (auto &m : mono)
                    ASSERT_EQ(velmo_resampler_set_quality(m.get(), c.changed_quality),
                              RESAMPLER_ERR_SUCCESS);
                changed = true;
            }
            // Clamped to what is left of the stream: at frame 3900 at most 100 frames are offered,
            // which keeps the block inside the input vector.
            const auto in_room =
                static_cast<uint32_t>(std::min<size_t>(rng.uniform(0, 400), frames - pos));
            const uint32_t out_room = rng.uniform(0, 1500);
            // pos counts frames and the pointer counts elements, so frame 100 of a three-channel
            // stream starts at element 300.
            const Sample *block = in.data() + pos * c.channels;
            // The extra element lies behind the room, so a write there by only one of the two
            // paths shows up when the vectors are compared. It also keeps data() non-null when the
            // room is 0.
            std::vector<Sample> iout(static_cast<size_t>(out_room) * c.channels + 1, untouched);
            std::vector<Sample> pout(iout);

            const Counts counts =
                interleaved_call(ist.get(), block, in_room, iout.data(), out_room);
            const std::vector<Counts> channel_counts =
                per_channel_calls(pst.get(), block, in_room, pout.data(), out_room);
            // Every channel has seen the same lengths since creation, so all of them must report
            // the same counts, and these must equal the interleaved call's single pair.
            for (const Counts &cc : channel_counts) ASSERT_EQ(counts, cc) << "call " << call;
            // Compares whole buffers, including the part behind the written frames, where both
            // must still hold the marker.
            ASSERT_EQ(iout, pout) << "call " << call;

            for (uint32_t ch = 0; ch < c.channels; ++ch) {
                std::vector<Sample> mono_in(in_room), mono_out(out_room + 1, untouched);
                // Pulls one channel out of the interleaved block, so that the mono object can read
                // it as consecutive samples.
                for (size_t k = 0; k < in_room; ++k) mono_in[k] = block[k * c.channels + ch];
                uint32_t il = in_room, ol = out_room;
                Entries<Sample>::channel(mono[ch].get(), 0, mono_in.data(), &il, mono_out.data(),
                                         &ol);
                // The mono call's return code is not kept. The interleaved result is filled in for
                // it, which makes this a comparison of the two lengths.
                ASSERT_EQ((Counts{counts.result, il, ol}), counts) << "channel " << ch;
                for (size_t k = 0; k < ol; ++k)
                    ASSERT_EQ(iout[k * c.channels + ch], mono_out[k])
                        << "call " << call << " channel " << ch << " frame " << k;
            }
            // Advances by what was consumed, not by what was offered. Frames left over because the
            // output room ran out are offered again at the start of the next block.
            pos += counts.in_len;
        }
    }
};

// The sample type is a template argument and the case is known only at run time, so this branch
// instantiates both versions and runs one of them.
TEST_P(InterleavedMatchesPerChannel, OverRandomBlocks) {
    if (GetParam().floats)
        run<float>();
    else
        run<int16_t>();
}

// Each sample type runs with one, two and three channels. The ratios cover conversion up, down and
// at 1:1, and the quality changes go both ways, such as 4 to 8 and 6 to 0, so the filter both
// grows and shrinks in mid-stream.
const EquivalenceCase kEquivalenceCases[] = {
    {"MonoInt", 1, false, 147, 160, 5, -1},     {"StereoInt", 2, false, 3, 2, 4, 8},
    {"ThreeChannelsInt", 3, false, 1, 1, 6, 0}, {"MonoFloat", 1, true, 1, 3, 3, -1},
    {"StereoFloat", 2, true, 147, 160, 8, 2},   {"ThreeChannelsFloat", 3, true, 5, 3, 3, 9},
};

// The case name becomes part of the test name, so GoogleTest needs it to be unique within the
// suite and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, InterleavedMatchesPerChannel,
                         ::testing::ValuesIn(kEquivalenceCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Cases run for both sample types.

struct LayoutCase {
    const char *name;
    bool floats;
    uint32_t channels;
};

// Objects that have already converted some audio, so that their histories
// are not silent.
template <typename Sample>
void warm_up(VelmoResamplerState *st, uint64_t seed) {
    // Fatal assertions in here leave only this helper. Callers wrap it in ASSERT_NO_FATAL_FAILURE,
    // so that a test does not go on with an object that was not warmed up.
    const uint32_t channels = st->nb_channels;
    const std::vector<Sample> in = interleaved_noise<Sample>(300, channels, seed);
    std::vector<Sample> out(4000 * channels);
    // The room is far larger than needed: at 147:160, 300 input frames make about 327 output
    // frames. The input is what ends the call, and objects given the same seed end up in the same
    // state.
    uint32_t in_len = 300, out_len = 4000;
    ASSERT_EQ(Entries<Sample>::interleaved(st, in.data(), &in_len, out.data(), &out_len),
              RESAMPLER_ERR_SUCCESS);
    ASSERT_EQ(in_len, 300u);
}

// Compares a null input with a buffer of explicit zeros, on two objects that went through the same
// audio first. The old signal still rings out into the new output, so a call that merely wrote
// silence for a null input would not match.
class NullInterleavedInput : public ::testing::TestWithParam<LayoutCase> {
  protected:
    template <typename Sample>
    void run() {
        const uint32_t channels = GetParam().channels;
        Resampler nst = make_resampler_frac(channels, 147, 160, 6);
        Resampler zst = make_resampler_frac(channels, 147, 160, 6);
        ASSERT_TRUE(nst && zst);
        ASSERT_NO_FATAL_FAILURE(warm_up<Sample>(nst.get(), 61));
        ASSERT_NO_FATAL_FAILURE(warm_up<Sample>(zst.get(), 61));
        const std::vector<Sample> zeros(400 * channels, Sample(0));
        std::vector<Sample> nout(1200 * channels, Entries<Sample>::kUntouched), zout(nout);
        // Sample is spelled out because it cannot be deduced from a nullptr argument. The call
        // below, with a real buffer, needs no such help.
        const Counts nc = interleaved_call<Sample>(nst.get(), nullptr, 400, nout.data(), 1200);
        const Counts zc = interleaved_call(zst.get(), zeros.data(), 400, zout.data(), 1200);
        EXPECT_EQ(nc, zc);
        // Null input still counts as consumed. The 400 frames make about 435 at this ratio, well
        // below the room of 1200, so the output room cannot be what stops the call.
        EXPECT_EQ(nc.in_len, 400u);
        // Covers the tail as well: behind the written frames both buffers must still hold the
        // marker.
        EXPECT_EQ(nout, zout);
    }
};

TEST_P(NullInterleavedInput, FeedsZerosToEveryChannel) {
    if (GetParam().floats)
        run<float>();
    else
        run<int16_t>();
}

INSTANTIATE_TEST_SUITE_P(Layouts, NullInterleavedInput,
                         ::testing::Values(LayoutCase{"StereoInt", false, 2},
                                           LayoutCase{"ThreeChannelsInt", false, 3},
                                           LayoutCase{"StereoFloat", true, 2},
                                           LayoutCase{"ThreeChannelsFloat", true, 3}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Strides set before the call: they do not change what the call does, and
// they read back unchanged afterwards.

struct StrideCase {
    const char *name;
    bool floats;
    uint32_t in_stride, out_stride;
};

// Runs the same two calls on an object with unusual strides and on one whose strides were never
// set. Equal output shows that the interleaved call uses its own layout, and the getters show that
// it puts the caller's values back.
class CallersStrides : public ::testing::TestWithParam<StrideCase> {
  protected:
    template <typename Sample>
    void run() {
        const StrideCase &c = GetParam();
        Resampler sst = make_resampler_frac(3, 147, 160, 4);
        Resampler dst = make_resampler_frac(3, 147, 160, 4);
        ASSERT_TRUE(sst && dst);
        velmo_resampler_set_input_stride(sst.get(), c.in_stride);
        velmo_resampler_set_output_stride(sst.get(), c.out_stride);
        const std::vector<Sample> in = interleaved_noise<Sample>(900, 3, 67);
        // Two calls, the second with a quality change before it, so that it
        // drains leftover samples too.
        for (int call = 0; call < 2; ++call) {
            if (call == 1) {
                // Both objects change quality at the same point, which leaves the strides as the
                // only difference between them.
                ASSERT_EQ(velmo_resampler_set_quality(sst.get(), 2), RESAMPLER_ERR_SUCCESS);
                ASSERT_EQ(velmo_resampler_set_quality(dst.get(), 2), RESAMPLER_ERR_SUCCESS);
            }
            // Call 0 starts at element 0 and call 1 at element 1350, which is frame 450 of three
            // channels. The offset does not depend on how much the first call consumed.
            const Sample *block = in.data() + call * 450 * 3;
            std::vector<Sample> sout(1500 * 3, Entries<Sample>::kUntouched), dout(sout);
            EXPECT_EQ(interleaved_call(sst.get(), block, 450, sout.data(), 1500),
                      interleaved_call(dst.get(), block, 450, dout.data(), 1500));
            EXPECT_EQ(sout, dout);
            // Read after each call, not just at the end, so a stride lost in the first call is not
            // hidden by the second.
            uint32_t in_stride = 0, out_stride = 0;
            velmo_resampler_get_input_stride(sst.get(), &in_stride);
            velmo_resampler_get_output_stride(sst.get(), &out_stride);
            EXPECT_EQ(in_stride, c.in_stride);
            EXPECT_EQ(out_stride, c.out_stride);
        }
    }
};

TEST_P(CallersStrides, AreRestoredAndDoNotAffectTheCall) {
    if (GetParam().floats)
        run<float>();
    else
        run<int16_t>();
}

// Strides of 5 and 7 do not match three channels, and a stride of 0 would put a channel's samples
// all on one element, so using any of them by mistake would spoil the output. The values above
// INT_MAX must come back with the same 32 bits.
INSTANTIATE_TEST_SUITE_P(Strides, CallersStrides,
                         ::testing::Values(StrideCase{"OddInt", false, 5, 7},
                                           StrideCase{"OddFloat", true, 5, 7},
                                           StrideCase{"ZeroInt", false, 0, 0},
                                           StrideCase{"ZeroFloat", true, 0, 0},
                                           StrideCase{"AboveIntMaxInt", false, 0x80000001u, 3},
                                           StrideCase{"AllOnesFloat", true, 1, 0xFFFFFFFFu}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Counts are frames: at 1:2, 50 frames of input give 100 frames of output, the
// same as one channel alone, and the elements behind them stay untouched.

class FrameCounts : public ::testing::TestWithParam<LayoutCase> {
  protected:
    template <typename Sample>
    void run() {
        const uint32_t channels = GetParam().channels;
        // One input frame gives two output frames here, so the expected counts are exact whole
        // numbers with no dependence on a starting phase.
        Resampler st = make_resampler_frac(channels, 1, 2, 4);
        Resampler mono = make_resampler_frac(1, 1, 2, 4);
        ASSERT_TRUE(st && mono);
        const std::vector<Sample> in = interleaved_noise<Sample>(50, channels, 71);
        // Room for 1000 frames where 100 are due. The input ends the call, and most of the buffer
        // is left to show writes past the end.
        std::vector<Sample> out(1000 * channels, Entries<Sample>::kUntouched);
        const Counts counts = interleaved_call(st.get(), in.data(), 50, out.data(), 1000);
        EXPECT_EQ(counts, (Counts{RESAMPLER_ERR_SUCCESS, 50, 100}));

        std::vector<Sample> mono_in(50), mono_out(1000);
        // Takes channel 0 out of the interleaved input: elements 0, 3, 6 and so on for three
        // channels.
        for (size_t k = 0; k < 50; ++k) mono_in[k] = in[k * channels];
        uint32_t il = 50, ol = 1000;
        Entries<Sample>::channel(mono.get(), 0, mono_in.data(), &il, mono_out.data(), &ol);
        EXPECT_EQ(il, counts.in_len);
        EXPECT_EQ(ol, counts.out_len);
        // The written part ends at 100 * channels elements, which is 300 for three channels. An
        // entry that counted elements instead of frames would put this border in the wrong place.
        EXPECT_TRUE(std::all_of(out.begin() + 100 * channels, out.end(),
                                [](Sample s) { return s == Entries<Sample>::kUntouched; }));
        // The other half of the check: no element in front of the border was skipped. It works
        // because the marker is a value that real output cannot take.
        EXPECT_TRUE(std::none_of(out.begin(), out.begin() + 100 * channels,
                                 [](Sample s) { return s == Entries<Sample>::kUntouched; }));
    }
};

TEST_P(FrameCounts, EqualASingleChannelsCounts) {
    if (GetParam().floats)
        run<float>();
    else
        run<int16_t>();
}

INSTANTIATE_TEST_SUITE_P(Layouts, FrameCounts,
                         ::testing::Values(LayoutCase{"ThreeChannelsInt", false, 3},
                                           LayoutCase{"ThreeChannelsFloat", true, 3},
                                           LayoutCase{"StereoFloat", true, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Channels out of step: per-channel calls with different counts leave the
// three channels at different positions.  The interleaved call still runs
// every channel from the caller's counts, and reports the last channel's.

class ChannelsOutOfStep : public ::testing::TestWithParam<LayoutCase> {
  protected:
    template <typename Sample>
    void run() {
        Resampler ist = make_resampler_frac(3, 5, 3, 3);
        Resampler pst = make_resampler_frac(3, 5, 3, 3);
        ASSERT_TRUE(ist && pst);
        const std::vector<Sample> in = interleaved_noise<Sample>(600, 3, 73);
        // Channel 0 takes 100 samples, channel 1 takes 37, channel 2 is
        // stopped by its output room.
        const uint32_t pre[3][2] = {{100, 200}, {37, 200}, {64, 11}};
        // Both objects go through the same uneven calls, so they start the comparison in the same
        // out-of-step state.
        for (VelmoResamplerState *st : {ist.get(), pst.get()}) {
            for (uint32_t c = 0; c < 3; ++c) {
                std::vector<Sample> out(200);
                uint32_t il = pre[c][0], ol = pre[c][1];
                ASSERT_EQ(Entries<Sample>::channel(st, c, in.data() + c, &il, out.data(), &ol),
                          RESAMPLER_ERR_SUCCESS);
            }
        }
        // Guards the setup: if channels 0 and 2 stood at the same phase, the test could lose the
        // case it is meant for.
        ASSERT_NE(ist->samp_frac_num[0], ist->samp_frac_num[2]);

        const Sample *block = in.data() + 100 * 3;
        std::vector<Sample> iout(40 * 3, Entries<Sample>::kUntouched), pout(iout);
        // 120 input frames would make about 72 outputs, so the room of 40 ends the call. How much
        // input that takes depends on each channel's position, which is what makes the reported
        // counts differ.
        const Counts counts = interleaved_call(ist.get(), block, 120, iout.data(), 40);
        const std::vector<Counts> channel_counts =
            per_channel_calls(pst.get(), block, 120, pout.data(), 40);
        // The test means something only if the channels report differently.
        ASSERT_NE(channel_counts[0], channel_counts[2]);
        EXPECT_EQ(counts, channel_counts[2]);
        EXPECT_EQ(iout, pout);
        // Equal output is not enough: a wrong position left behind here would show only in a later
        // call, so the stored positions are compared directly.
        for (uint32_t c = 0; c < 3; ++c) {
            EXPECT_EQ(ist->last_sample[c], pst->last_sample[c]);
            EXPECT_EQ(ist->samp_frac_num[c], pst->samp_frac_num[c]);
        }
    }
};

TEST_P(ChannelsOutOfStep, RunFromTheCallersCountsAndReportTheLastChannel) {
    if (GetParam().floats)
        run<float>();
    else
        run<int16_t>();
}

INSTANTIATE_TEST_SUITE_P(Layouts, ChannelsOutOfStep,
                         ::testing::Values(LayoutCase{"Int", false, 3},
                                           LayoutCase{"Float", true, 3}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// With the zero kernel installed every channel gets silence and the call
// reports RESAMPLER_ERR_ALLOC_FAILED.  Installed directly, the silence keeps
// the timing of the real kernel; installed by a ratio change whose filter
// cannot be built (its length overflows 32 bits), it runs at that ratio.

struct SilentCase {
    const char *name;
    bool floats;
    // Chooses how the zero kernel gets installed, and with it which counts the test expects.
    bool by_failed_ratio_change;
};

// By name: printing the raw bytes would read the padding.
void PrintTo(const SilentCase &c, std::ostream *os) { *os << c.name; }

// Runs a silenced object next to a working one with the same history. The working one supplies the
// expected timing when only the kernel was swapped.
class SilentObject : public ::testing::TestWithParam<SilentCase> {
  protected:
    template <typename Sample>
    void run() {
        const SilentCase &c = GetParam();
        Resampler zst = make_resampler_frac(2, 147, 160, 4);
        Resampler rst = make_resampler_frac(2, 147, 160, 4);
        ASSERT_TRUE(zst && rst);
        ASSERT_NO_FATAL_FAILURE(warm_up<Sample>(zst.get(), 79));
        ASSERT_NO_FATAL_FAILURE(warm_up<Sample>(rst.get(), 79));
        // The failed call still leaves an object that can be used, and the test goes on to process
        // with it. The other branch swaps only the kernel pointer and leaves ratio, filter and
        // positions alone, which is why its counts can be held against the untouched object.
        if (c.by_failed_ratio_change)
            ASSERT_EQ(velmo_resampler_set_rate_frac(zst.get(), (1u << 29) + 1, 1, 0, 0),
                      RESAMPLER_ERR_ALLOC_FAILED);
        else
            zst->resampler_ptr = velmo::resampler_basic_zero;

        const std::vector<Sample> in = interleaved_noise<Sample>(300, 2, 83);
        std::vector<Sample> zout(400 * 2, Entries<Sample>::kUntouched), rout(zout);
        const Counts zc = interleaved_call(zst.get(), in.data(), 300, zout.data(), 400);
        const Counts rc = interleaved_call(rst.get(), in.data(), 300, rout.data(), 400);
        // The error code does not mean that nothing happened: the lengths are still valid and the
        // silence has been written. This is unlike an argument error, which reports zero for both.
        EXPECT_EQ(zc.result, RESAMPLER_ERR_ALLOC_FAILED);
        EXPECT_EQ(rc.result, RESAMPLER_ERR_SUCCESS);
        if (c.by_failed_ratio_change) {
            // One output per 2^29 + 1 input samples: all input consumed, at
            // most one frame written.
            EXPECT_EQ(zc.in_len, 300u);
            EXPECT_LE(zc.out_len, 1u);
        } else {
            // Silence must take the same time as real audio, or a stream would shift against its
            // clock once the kernel was replaced.
            EXPECT_EQ(zc.in_len, rc.in_len);
            EXPECT_EQ(zc.out_len, rc.out_len);
        }
        // The border is zc.out_len * 2 elements, for two channels. With one frame written,
        // elements 0 and 1 must be zero and elements 2 to 799 must still hold the marker.
        for (size_t k = 0; k < zout.size(); ++k)
            EXPECT_EQ(zout[k], k < zc.out_len * 2 ? Sample(0) : Entries<Sample>::kUntouched)
                << "element " << k;
    }
};

TEST_P(SilentObject, WritesSilenceOnEveryChannel) {
    if (GetParam().floats)
        run<float>();
    else
        run<int16_t>();
}

INSTANTIATE_TEST_SUITE_P(Kernels, SilentObject,
                         ::testing::Values(SilentCase{"ZeroKernelInt", false, false},
                                           SilentCase{"ZeroKernelFloat", true, false},
                                           SilentCase{"FailedRatioChangeInt", false, true},
                                           SilentCase{"FailedRatioChangeFloat", true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// What the entries check before they touch anything.

struct ArgumentCase {
    const char *name;
    bool floats;
    // Each flag replaces one argument of the call with null. The test keeps the real object and
    // buffers, so it can inspect them afterwards.
    bool null_st, null_in_len, null_out_len, null_out;
    uint32_t out_len;
    int expected;
};

// Makes one call with a chosen argument missing, then checks what is left behind: lengths, output
// buffer, strides and, for rejected calls, the channel positions.
class InterleavedArguments : public ::testing::TestWithParam<ArgumentCase> {
  protected:
    template <typename Sample>
    void run() {
        const ArgumentCase &c = GetParam();
        Resampler st = make_resampler_frac(2, 147, 160, 4);
        ASSERT_TRUE(st);
        ASSERT_NO_FATAL_FAILURE(warm_up<Sample>(st.get(), 89));
        // Set after the warm-up, and different from each other and from the channel count of 2, so
        // a call that leaves its own strides behind or swaps the two is noticed.
        velmo_resampler_set_input_stride(st.get(), 5);
        velmo_resampler_set_output_stride(st.get(), 7);
        // Taken after the warm-up and just before the call under test, so any movement seen later
        // comes from that call.
        const int32_t positions[2] = {st->last_sample[0], st->last_sample[1]};
        const std::vector<Sample> in = interleaved_noise<Sample>(50, 2, 97);
        // 200 elements are 100 stereo frames, twice the largest room used by the cases, so a stray
        // write still lands inside the vector where the check can see it.
        std::vector<Sample> out(200, Entries<Sample>::kUntouched);
        uint32_t in_len = 50, out_len = c.out_len;
        EXPECT_EQ(Entries<Sample>::interleaved(
                      c.null_st ? nullptr : st.get(), in.data(), c.null_in_len ? nullptr : &in_len,
                      c.null_out ? nullptr : out.data(), c.null_out_len ? nullptr : &out_len),
                  c.expected);
        // On success nothing could be written, so no input was taken either.
        if (!c.null_in_len) {
            // A rejected call must also clear each length it can reach. A caller that ignores the
            // return code then sees no progress, not its own 50 frames reported as consumed.
            EXPECT_EQ(in_len, 0u);
        }
        if (!c.null_out_len) {
            EXPECT_EQ(out_len, 0u);
        }
        EXPECT_EQ(out, std::vector<Sample>(200, Entries<Sample>::kUntouched));
        EXPECT_EQ(st->in_stride, 5);
        EXPECT_EQ(st->out_stride, 7);
        // Rejected calls must not move any channel. The call without room is a valid one, so this
        // test makes no demand on its positions.
        if (c.expected == RESAMPLER_ERR_INVALID_ARG) {
            EXPECT_EQ(st->last_sample[0], positions[0]);
            EXPECT_EQ(st->last_sample[1], positions[1]);
        }
    }
};

TEST_P(InterleavedArguments, AreCheckedBeforeAnythingIsTouched) {
    if (GetParam().floats)
        run<float>();
    else
        run<int16_t>();
}

// The rejected cases each have one null argument and a room of 50, so a failure points at a single
// check. A null output is an error only when there is room to write: the last case has the same
// null with a room of 0 and must succeed.
INSTANTIATE_TEST_SUITE_P(
    Calls, InterleavedArguments,
    ::testing::Values(ArgumentCase{"NullObjectInt", false, true, false, false, false, 50,
                                   RESAMPLER_ERR_INVALID_ARG},
                      ArgumentCase{"NullInLenFloat", true, false, true, false, false, 50,
                                   RESAMPLER_ERR_INVALID_ARG},
                      ArgumentCase{"NullOutLenInt", false, false, false, true, false, 50,
                                   RESAMPLER_ERR_INVALID_ARG},
                      ArgumentCase{"NullOutputWithRoomFloat", true, false, false, false, true, 50,
                                   RESAMPLER_ERR_INVALID_ARG},
                      ArgumentCase{"NullOutputWithRoomInt", false, false, false, false, true, 50,
                                   RESAMPLER_ERR_INVALID_ARG},
                      // Valid: no room, so nothing is written and every channel reports 0.
                      ArgumentCase{"NullOutputWithoutRoomInt", false, false, false, false, true, 0,
                                   RESAMPLER_ERR_SUCCESS}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
