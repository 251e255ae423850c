// Fuzz target for the public API.  The input is decoded into the creation of
// one resampler object and a sequence of calls on it: the four processing
// entries with any counts (0, huge ones included, always within the buffers
// given here), strides 0..4, null input, rate, ratio and quality changes
// (those that fail or overflow included), skip_zeros, reset_mem, the getters
// and calls with invalid arguments.  After every call the object's state is
// checked against what the call may do; a stream fed without changes must
// equal the output of the same stream converted in one block.
//
// The work of a call is bounded here, not in the library: some legal ratios
// build enormous filters (2^21:1 at quality 10 is a table of 2^29 taps), and
// some counts ask for billions of samples.  Creations and changes whose filter
// is predicted to exceed kFilterBudget are not made, and processing calls
// whose predicted work exceeds kCallBudget have their counts cut down.
//
// The same file is linked into a GoogleTest program that replays the
// committed inputs (tests/fuzz_regression_test.cpp).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "velmo_resampler.h"

#include "arch.h"
#include "filter_tables.h"
#include "kernels/kernels.h"
#include "ratio.h"
#include "resampler_state.h"

namespace {

using u128 = unsigned __int128;

// Budgets, in basic operations (table entries, multiply-adds, words moved).
constexpr uint64_t kFilterBudget = uint64_t(1) << 17;
constexpr uint64_t kCallBudget = uint64_t(1) << 20;
constexpr uint64_t kInputBudget = uint64_t(1) << 22;
// The largest buffer handed to one call, in elements.
constexpr uint64_t kMaxBuffer = uint64_t(1) << 16;
// Samples recorded per channel for the one-block comparison.
constexpr size_t kMaxRecorded = size_t(1) << 18;
constexpr int kMaxCalls = 160;
constexpr vlm_int16_t kSentinel = -32768; // never written by the library
constexpr float kFloatSentinel = 0.5f;    // neither: outputs are whole numbers

[[noreturn]] void violated(const char *what, int line) {
    fprintf(stderr, "api_fuzzer:%d: check failed: %s\n", line, what);
    abort();
}

// VELMO_FUZZ_TRACE=1 in the environment prints every call, for replaying a
// failing input.
bool tracing() {
    static const bool on = getenv("VELMO_FUZZ_TRACE") != nullptr;
    return on;
}

#define TRACE(...)                                                                                 \
    do {                                                                                           \
        if (tracing()) fprintf(stderr, __VA_ARGS__);                                               \
    } while (0)

#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) violated(#cond, __LINE__);                                                    \
    } while (0)

// Reads the input; past its end every read gives 0.
class Reader {
  public:
    Reader(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
    bool empty() const { return p_ == end_; }
    uint8_t u8() { return p_ == end_ ? 0 : *p_++; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
    uint32_t u32() { return u16() | (static_cast<uint32_t>(u16()) << 16); }

    // A 32-bit setting, biased towards values that matter: small numbers,
    // common rates, powers of two and their neighbours, the extremes.
    uint32_t value() {
        static const uint32_t kRates[] = {8000,  11025,  16000,  22050,       32000,      44100,
                                          48000, 88200,  96000,  176400,      192000,     384000,
                                          1,     2,      3,      147,         160,        65536,
                                          65537, 100000, 100001, 4000000001u, 4000000003u};
        const uint8_t sel = u8();
        switch (sel % 8) {
        case 0:
            return u8() + 1u;
        case 1:
            return kRates[u8() % (sizeof(kRates) / sizeof(kRates[0]))];
        case 2:
            return u16();
        case 3:
            return u32();
        case 4: {
            const uint8_t b = u8();
            return (uint32_t(1) << (b % 32)) + static_cast<uint32_t>(static_cast<int>(b / 32) - 3);
        }
        case 5:
            return 0xFFFFFFFFu - u8();
        case 6:
            return sel < 128 ? 0 : 1;
        default:
            return static_cast<uint32_t>(u16()) * u8();
        }
    }

    // A count: mostly small, sometimes 0 or 2^31 and beyond.
    uint32_t count() {
        static const uint32_t kHuge[] = {0x7FFFFFFFu, 0x80000000u, 0x80000001u,
                                         0xFFFFFFFFu, 0xFFFFFFFEu, 0xC0000000u};
        switch (u8() % 8) {
        case 0:
        case 1:
            return u8();
        case 2:
            return u16() % 4096;
        case 3:
            return 0;
        case 4:
            return kHuge[u8() % (sizeof(kHuge) / sizeof(kHuge[0]))];
        case 5:
            return 0x80000000u + u16();
        case 6:
            return 1;
        default:
            return u16();
        }
    }

    // A quality level, mostly valid.
    int quality() {
        static const int kInvalid[] = {-1, 11, 12, -2, 255, -2147483647 - 1, 2147483647, 100};
        const uint8_t b = u8();
        if (b < 224) return b % 11;
        return kInvalid[b % 8];
    }

  private:
    const uint8_t *p_;
    const uint8_t *end_;
};

// The input of one channel: sample i of the stream is a fixed function of i,
// so that every call offers the samples after the ones consumed so far, as a
// caller must.  Values are floats on the 16-bit scale; the 16-bit entries get
// their word conversion.
struct Source {
    uint8_t kind = 0;
    uint32_t seed = 0;

    static uint64_t mix(uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    float value(uint64_t i) const {
        static const float kSpecial[] = {32766.0f,
                                         32766.25f,
                                         32766.5f,
                                         -32767.0f,
                                         -32767.25f,
                                         -32767.5f,
                                         -0.5f,
                                         1e30f,
                                         -1e30f,
                                         1e-40f,
                                         __builtin_inff(),
                                         -__builtin_inff(),
                                         __builtin_nanf("")};
        const uint64_t h = mix(seed * 0x9E3779B97F4A7C15ull + i);
        switch (kind % 8) {
        case 0: // white noise at full scale
            return static_cast<float>(static_cast<vlm_int16_t>(h >> 48));
        case 1: { // a triangle of period 64
            const int64_t step = static_cast<int64_t>(i % 32);
            return static_cast<float>(((i % 64) < 32 ? step : 31 - step) * 2000 - 31000);
        }
        case 2: // full-scale extremes in a slow square
            return (i / 3) % 2 ? -32768.0f : 32767.0f;
        case 3: // conversion edges, infinities and NaN among noise
            return h % 4 ? static_cast<float>(static_cast<vlm_int16_t>(h >> 48))
                         : kSpecial[(h >> 8) % (sizeof(kSpecial) / sizeof(kSpecial[0]))];
        case 4: // noise with fractions, truncated on the way in
            return static_cast<float>(static_cast<vlm_int16_t>(h >> 48)) + 0.75f;
        case 5: // far beyond the 16-bit scale
            return static_cast<float>(static_cast<int32_t>(h >> 32)) / 3000.0f;
        case 6: // a constant
            return static_cast<float>(static_cast<vlm_int16_t>(seed >> 16));
        default:
            return 0.0f;
        }
    }
    bool constant() const { return kind % 8 >= 6; }
    bool silent() const { return kind % 8 == 7 || (kind % 8 == 6 && (seed >> 16) == 0); }
};

template <typename Sample>
Sample as_sample(float v);
template <>
vlm_int16_t as_sample<vlm_int16_t>(float v) {
    return velmo::word_from_real(v);
}
template <>
float as_sample<float>(float v) {
    return v;
}

// What one channel has been given and has produced since recording began.
struct Stream {
    Source source;
    bool recording = true; // the outputs so far are known and the offers consistent
    uint64_t consumed = 0; // stream index of the first sample not consumed
    uint64_t offered = 0;  // one past the furthest sample ever offered
    std::vector<vlm_int16_t> produced;

    void restart() {
        recording = true;
        consumed = offered = 0;
        produced.clear();
    }
};

// What a filter update for a ratio and quality would cost, and whether it is
// bound to fail on one of its size limits.  Mirrors the design rules so that
// the harness can refuse updates too large to run many times a second.
struct FilterPlan {
    bool fails = false;
    uint64_t cost = 0;
};

FilterPlan plan_filter(uint32_t num, uint32_t den, int quality, uint32_t nb_channels,
                       uint32_t mem_alloc_size) {
    const velmo::QualityMapping &row = velmo::quality_map[quality];
    uint32_t len = static_cast<uint32_t>(row.base_length);
    uint32_t oversample = static_cast<uint32_t>(row.oversample);
    FilterPlan plan;
    if (num > den) {
        uint32_t scaled = 0;
        if (velmo::multiply_frac(&scaled, len, num, den) != RESAMPLER_ERR_SUCCESS) {
            plan.fails = true;
            return plan;
        }
        len = ((scaled - 1) & ~7u) + 8;
        if (len == 0) {
            plan.fails = true;
            return plan;
        }
        for (unsigned shift = 1; shift <= 4; ++shift)
            if (num > (den << shift)) oversample >>= 1;
        if (oversample < 1) oversample = 1;
    }
    if (len * den <= len * oversample + 8 && 0x3FFFFFFFu / den >= len) {
        plan.cost = uint64_t(len) * den;
    } else {
        if (0x3FFFFFF7u / oversample < len) {
            plan.fails = true;
            return plan;
        }
        plan.cost = uint64_t(len) * oversample + 8;
    }
    const uint32_t min_alloc_size = len - 1 + 160;
    if (min_alloc_size > mem_alloc_size && min_alloc_size > 0x3FFFFFFFu / nb_channels) {
        plan.fails = true;
        return plan;
    }
    plan.cost += uint64_t(nb_channels) * (min_alloc_size + len);
    return plan;
}

// What the harness knows the object should be.
struct Model {
    uint32_t nb_channels = 0;
    uint32_t in_rate = 0, out_rate = 0, num = 0, den = 0;
    int quality = 0;
    uint32_t in_stride = 1, out_stride = 1;
    bool silent = false; // the zero kernel is installed
    uint32_t max_filt_len = 0;

    // The one-block comparison: what each channel consumed and produced.
    bool pure = true; // no setting change since recording (re)started
    bool processed = false;
    bool skip_first = false;
    bool in_step = true; // every channel has been given the same counts
    std::vector<Stream> streams;
    uint64_t work = 0;
};

// A kernel of the library, of any variant, matching the variant installed.
bool is_kernel(const VelmoResamplerState *st) {
    using velmo::KernelVariant;
    const KernelVariant v = velmo::installed_kernel_variant(st);
    return st->resampler_ptr != nullptr && v != KernelVariant::automatic &&
           velmo::kernel_variant_supported(v);
}

void check_state(const VelmoResamplerState *st, Model &m) {
    CHECK(st->initialised == 1);
    CHECK(st->nb_channels == m.nb_channels);
    CHECK(st->in_rate == m.in_rate && st->out_rate == m.out_rate);
    CHECK(st->num_rate == m.num && st->den_rate == m.den);
    CHECK(velmo::compute_gcd(st->num_rate, st->den_rate) == 1);
    CHECK(st->quality == m.quality);
    CHECK(st->in_stride == static_cast<int>(m.in_stride));
    CHECK(st->out_stride == static_cast<int>(m.out_stride));
    CHECK(st->filt_len >= 8 && st->filt_len % 8 == 0);
    CHECK(st->buffer_size == 160);
    CHECK(st->mem_alloc_size >= st->filt_len - 1 + st->buffer_size);
    CHECK(st->mem != nullptr && st->sinc_table != nullptr);
    CHECK(is_kernel(st));
    CHECK((st->resampler_ptr == velmo::resampler_basic_zero) == m.silent);
    m.max_filt_len = std::max(m.max_filt_len, st->filt_len);
    // Silent or not, the object steps by the ratio in force.
    CHECK(static_cast<uint32_t>(st->int_advance) == st->num_rate / st->den_rate);
    CHECK(static_cast<uint32_t>(st->frac_advance) == st->num_rate % st->den_rate);
    if (!m.silent) {
        CHECK(st->oversample >= 1);
        if (velmo::installed_kernel_kind(st) == velmo::KernelKind::direct)
            CHECK(uint64_t(st->filt_len) * st->den_rate <= st->sinc_table_length);
        else
            CHECK(uint64_t(st->filt_len) * st->oversample + 8 <= st->sinc_table_length);
    }
    for (uint32_t c = 0; c < st->nb_channels; ++c) {
        CHECK(st->last_sample[c] >= 0);
        CHECK(st->samp_frac_num[c] < st->den_rate);
        CHECK(uint64_t(st->filt_len) - 1 + st->magic_samples[c] <= st->mem_alloc_size);
        CHECK(uint64_t(st->filt_len) + 2 * uint64_t(st->magic_samples[c]) <= m.max_filt_len);
    }
}

// Limits of one channel's part of a processing call.
struct ChannelPlan {
    uint64_t max_out = 0; // outputs the call can write at most
    uint64_t work = 0;
};

// Every output advances the position by num/den and needs its position inside
// the offered words (leftover plus new input); the fraction only decreases
// while it is at or above den.  So the outputs are bounded by the position
// arithmetic, and the input consumed by the position the last output reaches.
ChannelPlan plan_channel(const VelmoResamplerState *st, uint32_t c, uint64_t in_len,
                         uint64_t out_room) {
    const uint64_t N = st->filt_len;
    const uint64_t magic = st->magic_samples[c];
    const uint64_t xlen = st->mem_alloc_size - (N - 1);
    ChannelPlan plan;
    const u128 den = st->den_rate, num = st->num_rate;
    const u128 last = static_cast<uint32_t>(st->last_sample[c]);
    const u128 frac = st->samp_frac_num[c];
    const u128 top = u128(magic + in_len) * den + std::max<u128>(frac, den - 1);
    const u128 bound = top > last * den ? (top - last * den) / num + 3 : 0;
    plan.max_out = static_cast<uint64_t>(std::min<u128>(out_room, bound));
    const u128 reach = last + (frac + u128(plan.max_out) * num) / den + 1;
    const uint64_t max_in = static_cast<uint64_t>(std::min<u128>(in_len, reach));
    const u128 work = u128(plan.max_out) * N * 4 + u128(max_in / xlen + 2) * (N + xlen) + magic;
    plan.work = static_cast<uint64_t>(std::min<u128>(work, ~uint64_t(0)));
    return plan;
}

uint64_t elements(uint64_t count, uint64_t stride) {
    if (count == 0) return 0;
    return stride == 0 ? 1 : (count - 1) * stride + 1;
}

uint64_t max_count_in(uint64_t room, uint64_t stride) {
    return stride == 0 ? ~uint64_t(0) : (room - 1) / stride + 1;
}

template <typename Sample>
bool valid_output(Sample v, bool silent) {
    if (silent) return v == Sample(0);
    const double d = static_cast<double>(v);
    return d >= -32767.0 && d <= 32767.0 && d == static_cast<double>(static_cast<int>(d));
}

template <typename Sample>
Sample sentinel();
template <>
vlm_int16_t sentinel<vlm_int16_t>() {
    return kSentinel;
}
template <>
float sentinel<float>() {
    return kFloatSentinel;
}

vlm_int16_t as_word(vlm_int16_t v) {
    return v;
}
vlm_int16_t as_word(float v) {
    return velmo::word_from_real(v);
}

int call_channel(VelmoResamplerState *st, uint32_t c, const vlm_int16_t *in, vlm_uint32_t *in_len,
                 vlm_int16_t *out, vlm_uint32_t *out_len) {
    return velmo_resampler_process_int(st, c, in, in_len, out, out_len);
}
int call_channel(VelmoResamplerState *st, uint32_t c, const float *in, vlm_uint32_t *in_len,
                 float *out, vlm_uint32_t *out_len) {
    return velmo_resampler_process_float(st, c, in, in_len, out, out_len);
}
int call_interleaved(VelmoResamplerState *st, const vlm_int16_t *in, vlm_uint32_t *in_len,
                     vlm_int16_t *out, vlm_uint32_t *out_len) {
    return velmo_resampler_process_interleaved_int(st, in, in_len, out, out_len);
}
int call_interleaved(VelmoResamplerState *st, const float *in, vlm_uint32_t *in_len, float *out,
                     vlm_uint32_t *out_len) {
    return velmo_resampler_process_interleaved_float(st, in, in_len, out, out_len);
}

int expected_result(const Model &m) {
    return m.silent ? RESAMPLER_ERR_ALLOC_FAILED : RESAMPLER_ERR_SUCCESS;
}

// Appends a call's outputs to the channel's record.
template <typename Sample>
void record_output(Stream &s, const Sample *out, uint64_t count, uint64_t stride) {
    if (!s.recording) return;
    if ((count > 1 && stride == 0) || s.produced.size() + count > kMaxRecorded) {
        s.recording = false;
        return;
    }
    for (uint64_t k = 0; k < count; ++k) s.produced.push_back(as_word(out[k * stride]));
}

// One per-channel processing call.
template <typename Sample>
void process_channel(VelmoResamplerState *st, Model &m, Reader &r) {
    const uint32_t c = r.u8() % m.nb_channels;
    const bool null_input = r.u8() % 4 == 0;
    uint64_t in_len = r.count();
    uint64_t out_len = r.count();
    const uint64_t in_stride = m.in_stride, out_stride = m.out_stride;
    const bool had_leftover = st->magic_samples[c] != 0;
    Stream &s = m.streams[c];

    if (!null_input) in_len = std::min(in_len, max_count_in(kMaxBuffer, in_stride));
    ChannelPlan plan = plan_channel(st, c, in_len, out_len);
    if (elements(plan.max_out, out_stride) > kMaxBuffer) {
        out_len = max_count_in(kMaxBuffer, out_stride);
        plan = plan_channel(st, c, in_len, out_len);
    }
    // Too much work: halve the counts until the call fits the budget.
    while (plan.work > kCallBudget && (in_len > 1 || out_len > 1)) {
        in_len = std::min<uint64_t>(in_len / 2, 4096);
        out_len = std::min<uint64_t>(out_len / 2, 4096);
        plan = plan_channel(st, c, in_len, out_len);
    }
    if (plan.work > kCallBudget) return;
    m.work += plan.work;

    // Exactly the elements the call may touch; the ones between the strided
    // samples hold values that must not reach the stream.
    const uint64_t in_elements = null_input ? 0 : elements(in_len, in_stride);
    const uint64_t out_elements = elements(plan.max_out, out_stride);
    std::unique_ptr<Sample[]> in(null_input ? nullptr : new Sample[in_elements]);
    std::unique_ptr<Sample[]> out(new Sample[out_elements]);
    for (uint64_t k = 0; k < in_elements; ++k) in[k] = as_sample<Sample>(-12345.0f);
    if (in_stride == 0 && in_elements > 0) in[0] = as_sample<Sample>(s.source.value(s.consumed));
    if (in_stride > 0)
        for (uint64_t k = 0; k * in_stride < in_elements; ++k)
            in[k * in_stride] = as_sample<Sample>(s.source.value(s.consumed + k));
    for (uint64_t k = 0; k < out_elements; ++k) out[k] = sentinel<Sample>();
    // Zeros, or one value repeated, are the channel's stream only if its
    // source gives them.
    if (null_input ? in_len > 0 && !s.source.silent()
                   : in_len > 1 && in_stride == 0 && !s.source.constant())
        s.recording = false;

    vlm_uint32_t in_count = static_cast<vlm_uint32_t>(in_len);
    vlm_uint32_t out_count = static_cast<vlm_uint32_t>(out_len);
    const int result = call_channel(st, c, in.get(), &in_count, out.get(), &out_count);
    TRACE("process_%s(ch %u, in %s%llu stride %llu, out %llu stride %llu) = %d: %u in, %u out\n",
          sizeof(Sample) == 2 ? "int" : "float", c, null_input ? "null " : "",
          (unsigned long long)in_len, (unsigned long long)in_stride, (unsigned long long)out_len,
          (unsigned long long)out_stride, result, in_count, out_count);
    CHECK(result == expected_result(m));
    CHECK(in_count <= in_len && out_count <= out_len);
    CHECK(out_count <= plan.max_out);
    for (uint64_t k = 0; k < out_elements; ++k) {
        const bool written =
            out_stride == 0 ? out_count > 0 : k % out_stride == 0 && k / out_stride < out_count;
        if (written)
            CHECK(valid_output(out[k], m.silent));
        else
            CHECK(out[k] == sentinel<Sample>());
    }
    check_state(st, m);

    m.processed = m.processed || in_count > 0 || out_count > 0;
    // The channels' positions now differ, unless this call changed nothing.
    if (m.nb_channels > 1 && (in_count > 0 || out_count > 0 || had_leftover)) m.in_step = false;
    s.offered = std::max(s.offered, s.consumed + in_len);
    s.consumed += in_count;
    record_output(s, out.get(), out_count, out_stride);
}

// One interleaved processing call.
template <typename Sample>
void process_interleaved(VelmoResamplerState *st, Model &m, Reader &r) {
    const uint32_t nb = m.nb_channels;
    const bool null_input = r.u8() % 4 == 0;
    uint64_t in_len = r.count();
    uint64_t out_len = r.count();

    auto plan_all = [&](uint64_t &max_out, uint64_t &work) {
        max_out = 0;
        work = 0;
        for (uint32_t c = 0; c < nb; ++c) {
            const ChannelPlan p = plan_channel(st, c, in_len, out_len);
            max_out = std::max(max_out, p.max_out);
            work += p.work;
        }
    };
    if (!null_input) in_len = std::min(in_len, kMaxBuffer / nb);
    uint64_t max_out = 0, work = 0;
    plan_all(max_out, work);
    if (max_out * nb > kMaxBuffer) {
        out_len = kMaxBuffer / nb;
        plan_all(max_out, work);
    }
    while (work > kCallBudget && (in_len > 1 || out_len > 1)) {
        in_len = std::min<uint64_t>(in_len / 2, 4096);
        out_len = std::min<uint64_t>(out_len / 2, 4096);
        plan_all(max_out, work);
    }
    if (work > kCallBudget) return;
    m.work += work;

    const uint64_t in_elements = null_input ? 0 : in_len * nb;
    const uint64_t out_elements = max_out * nb;
    std::unique_ptr<Sample[]> in(null_input ? nullptr : new Sample[in_elements]);
    std::unique_ptr<Sample[]> out(new Sample[out_elements]);
    for (uint64_t k = 0; k < in_elements; ++k) {
        const Stream &s = m.streams[k % nb];
        in[k] = as_sample<Sample>(s.source.value(s.consumed + k / nb));
    }
    for (uint64_t k = 0; k < out_elements; ++k) out[k] = sentinel<Sample>();
    for (Stream &s : m.streams) {
        // Channels out of step consume unknown amounts: their records end.
        if (!m.in_step || (null_input && in_len > 0 && !s.source.silent())) s.recording = false;
    }

    vlm_uint32_t in_count = static_cast<vlm_uint32_t>(in_len);
    vlm_uint32_t out_count = static_cast<vlm_uint32_t>(out_len);
    const int result = call_interleaved(st, in.get(), &in_count, out.get(), &out_count);
    TRACE("process_interleaved_%s(in %s%llu, out %llu) = %d: %u in, %u out\n",
          sizeof(Sample) == 2 ? "int" : "float", null_input ? "null " : "",
          (unsigned long long)in_len, (unsigned long long)out_len, result, in_count, out_count);
    CHECK(result == expected_result(m));
    CHECK(in_count <= in_len && out_count <= out_len);
    CHECK(out_count <= max_out);
    // Each channel writes its frames from the first one on; the counts of
    // channels that were kept in step are the reported ones.
    for (uint32_t c = 0; c < nb; ++c) {
        uint64_t written = 0;
        while (written < max_out && !(out[written * nb + c] == sentinel<Sample>())) ++written;
        for (uint64_t k = 0; k < max_out; ++k) {
            if (k < written)
                CHECK(valid_output(out[k * nb + c], m.silent));
            else
                CHECK(out[k * nb + c] == sentinel<Sample>());
        }
        if (m.in_step) CHECK(written == out_count);
    }
    check_state(st, m);

    m.processed = m.processed || in_count > 0 || out_count > 0;
    for (uint32_t c = 0; c < nb; ++c) {
        Stream &s = m.streams[c];
        s.offered = std::max(s.offered, s.consumed + in_len);
        s.consumed += in_count;
        record_output(s, out.get() + c, out_count, nb);
    }
}

// The result a filter update is expected to give, or -1 when the harness does
// not make the call because the filter would be too large.
int planned_update(const VelmoResamplerState *st, Model &m, uint32_t num, uint32_t den,
                   int quality) {
    const FilterPlan plan = plan_filter(num, den, quality, st->nb_channels, st->mem_alloc_size);
    if (plan.cost > kFilterBudget) return -1;
    m.work += plan.cost;
    return plan.fails ? RESAMPLER_ERR_ALLOC_FAILED : RESAMPLER_ERR_SUCCESS;
}

void after_change(const VelmoResamplerState *st, Model &m, int result, uint32_t old_filt_len,
                  bool no_change) {
    if (result == RESAMPLER_ERR_INVALID_ARG || no_change) {
        CHECK(st->filt_len == old_filt_len);
        return;
    }
    m.pure = false;
    if (result == RESAMPLER_ERR_SUCCESS) {
        m.silent = false;
    } else {
        m.silent = true;
        CHECK(st->filt_len == old_filt_len);
    }
}

void change_rate(VelmoResamplerState *st, Model &m, Reader &r, bool frac) {
    const uint32_t num = r.value(), den = r.value();
    const uint32_t in_rate = frac ? r.value() : num, out_rate = frac ? r.value() : den;
    int expected;
    bool no_change = false;
    uint32_t new_num = 0, new_den = 0;
    if (num == 0 || den == 0 || num / den > 0x7FFFFFFFu) {
        expected = RESAMPLER_ERR_INVALID_ARG;
    } else if (in_rate == m.in_rate && out_rate == m.out_rate && num == m.num && den == m.den) {
        expected = RESAMPLER_ERR_SUCCESS;
        no_change = true;
    } else {
        const uint32_t g = velmo::compute_gcd(num, den);
        new_num = num / g;
        new_den = den / g;
        expected = -1;
        for (uint32_t c = 0; c < m.nb_channels && expected < 0; ++c) {
            uint32_t scaled = 0;
            if (velmo::multiply_frac(&scaled, st->samp_frac_num[c], new_den, m.den) !=
                RESAMPLER_ERR_SUCCESS)
                expected = RESAMPLER_ERR_OVERFLOW;
        }
        if (expected < 0) expected = planned_update(st, m, new_num, new_den, m.quality);
        if (expected < 0) return; // too large a filter to build here
    }
    const uint32_t old_filt_len = st->filt_len;
    const int result = frac ? velmo_resampler_set_rate_frac(st, num, den, in_rate, out_rate)
                            : velmo_resampler_set_rate(st, num, den);
    TRACE("set_rate%s(%u, %u, %u, %u) = %d\n", frac ? "_frac" : "", num, den, in_rate, out_rate,
          result);
    CHECK(result == expected);
    if (result != RESAMPLER_ERR_INVALID_ARG && !no_change) {
        m.in_rate = in_rate;
        m.out_rate = out_rate;
        m.num = new_num;
        m.den = new_den;
    }
    after_change(st, m, result, old_filt_len, no_change);
    check_state(st, m);
}

void change_quality(VelmoResamplerState *st, Model &m, Reader &r) {
    const int quality = r.quality();
    int expected;
    bool no_change = false;
    if (static_cast<uint32_t>(quality) > 10) {
        expected = RESAMPLER_ERR_INVALID_ARG;
    } else if (quality == m.quality) {
        expected = RESAMPLER_ERR_SUCCESS;
        no_change = true;
    } else {
        expected = planned_update(st, m, m.num, m.den, quality);
        if (expected < 0) return;
    }
    const uint32_t old_filt_len = st->filt_len;
    const int result = velmo_resampler_set_quality(st, quality);
    TRACE("set_quality(%d) = %d\n", quality, result);
    CHECK(result == expected);
    if (result != RESAMPLER_ERR_INVALID_ARG) m.quality = quality;
    after_change(st, m, result, old_filt_len, no_change);
    check_state(st, m);
}

void check_getters(VelmoResamplerState *st, const Model &m) {
    vlm_uint32_t a = 1, b = 1;
    velmo_resampler_get_rate(st, &a, &b);
    CHECK(a == m.in_rate && b == m.out_rate);
    velmo_resampler_get_ratio(st, &a, &b);
    CHECK(a == m.num && b == m.den);
    int q = -5;
    velmo_resampler_get_quality(st, &q);
    CHECK(q == m.quality);
    velmo_resampler_get_input_stride(st, &a);
    velmo_resampler_get_output_stride(st, &b);
    CHECK(a == m.in_stride && b == m.out_stride);
    const uint32_t half = st->filt_len / 2;
    CHECK(velmo_resampler_get_input_latency(st) == static_cast<int>(half));
    CHECK(velmo_resampler_get_output_latency(st) ==
          static_cast<int>((half * m.den + (m.num >> 1)) / m.num));
    // Null output pointers are ignored.
    velmo_resampler_get_rate(st, nullptr, nullptr);
    velmo_resampler_get_ratio(st, nullptr, nullptr);
    velmo_resampler_get_quality(st, nullptr);
    velmo_resampler_get_input_stride(st, nullptr);
    velmo_resampler_get_output_stride(st, nullptr);
}

// A digest of everything a rejected call must leave alone.
uint64_t digest(const VelmoResamplerState *st) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(st->filt_len);
    mix(st->mem_alloc_size);
    mix(st->started);
    mix(static_cast<uint32_t>(st->in_stride));
    mix(static_cast<uint32_t>(st->out_stride));
    mix(reinterpret_cast<uintptr_t>(st->resampler_ptr));
    for (uint32_t c = 0; c < st->nb_channels; ++c) {
        mix(static_cast<uint32_t>(st->last_sample[c]));
        mix(st->samp_frac_num[c]);
        mix(st->magic_samples[c]);
    }
    const uint64_t words = uint64_t(st->nb_channels) * st->mem_alloc_size;
    for (uint64_t k = 0; k < words; ++k) mix(static_cast<uint16_t>(st->mem[k]));
    return h;
}

// Calls that the entries must reject without touching anything.
void invalid_calls(VelmoResamplerState *st, Model &m, Reader &r) {
    m.work += uint64_t(st->nb_channels) * st->mem_alloc_size * 2;
    const uint64_t before = digest(st);
    const uint8_t sel = r.u8();
    vlm_int16_t words[4] = {1, 2, 3, 4};
    float floats[4] = {1, 2, 3, 4};
    vlm_uint32_t in_len = 4, out_len = 4;
    const uint32_t bad_channel = sel & 0x80 ? 0xFFFFFFFFu : m.nb_channels + (sel >> 4 & 7);
    int result = -1;
    switch (sel % 12) {
    case 0:
        result = velmo_resampler_process_int(nullptr, 0, words, &in_len, words, &out_len);
        break;
    case 1:
        result = velmo_resampler_process_int(st, bad_channel, words, &in_len, words, &out_len);
        break;
    case 2:
        result = velmo_resampler_process_int(st, 0, words, nullptr, words, &out_len);
        in_len = 0;
        break;
    case 3:
        result = velmo_resampler_process_float(st, 0, floats, &in_len, nullptr, &out_len);
        break;
    case 4:
        result = velmo_resampler_process_float(st, bad_channel, floats, &in_len, floats, &out_len);
        break;
    case 5:
        result = velmo_resampler_process_float(st, 0, floats, &in_len, floats, nullptr);
        out_len = 0;
        break;
    case 6:
        result = velmo_resampler_process_interleaved_int(st, words, &in_len, nullptr, &out_len);
        break;
    case 7:
        result =
            velmo_resampler_process_interleaved_float(nullptr, floats, &in_len, floats, &out_len);
        break;
    case 8:
        result = velmo_resampler_process_interleaved_int(st, words, nullptr, nullptr, nullptr);
        in_len = out_len = 0;
        break;
    case 9:
        result = velmo_resampler_process_interleaved_float(st, floats, &in_len, floats, nullptr);
        out_len = 0;
        break;
    case 10:
        CHECK(velmo_resampler_set_rate(nullptr, 1, 2) == RESAMPLER_ERR_INVALID_ARG);
        CHECK(velmo_resampler_set_rate_frac(nullptr, 1, 2, 1, 2) == RESAMPLER_ERR_INVALID_ARG);
        CHECK(velmo_resampler_set_quality(nullptr, 3) == RESAMPLER_ERR_INVALID_ARG);
        CHECK(velmo_resampler_skip_zeros(nullptr) == RESAMPLER_ERR_INVALID_ARG);
        CHECK(velmo_resampler_reset_mem(nullptr) == RESAMPLER_ERR_INVALID_ARG);
        CHECK(velmo_resampler_get_input_latency(nullptr) == 0);
        CHECK(velmo_resampler_get_output_latency(nullptr) == 0);
        velmo_resampler_set_input_stride(nullptr, 3);
        velmo_resampler_set_output_stride(nullptr, 3);
        velmo_resampler_get_rate(nullptr, &in_len, &out_len);
        velmo_resampler_get_ratio(nullptr, &in_len, &out_len);
        velmo_resampler_get_input_stride(nullptr, &in_len);
        velmo_resampler_get_output_stride(nullptr, &out_len);
        velmo_resampler_destroy(nullptr);
        CHECK(in_len == 4 && out_len == 4);
        in_len = out_len = 0;
        result = RESAMPLER_ERR_INVALID_ARG;
        break;
    default:
        CHECK(velmo_resampler_strerror(static_cast<int>(r.u32())) != nullptr);
        in_len = out_len = 0;
        result = RESAMPLER_ERR_INVALID_ARG;
        break;
    }
    TRACE("invalid call %d = %d\n", sel % 12, result);
    CHECK(result == RESAMPLER_ERR_INVALID_ARG);
    CHECK(in_len == 0 && out_len == 0);
    CHECK(words[0] == 1 && words[3] == 4 && floats[0] == 1.0f && floats[3] == 4.0f);
    CHECK(digest(st) == before);
}

// Outputs depend only on the stream, never on how it was cut into calls: the
// outputs of each recorded channel must be the first outputs of a new object
// with the same settings given the channel's stream in one block.  (They are a
// prefix because the last calls may have left offered input unconverted.)
void compare_with_one_block(const Model &m) {
    if (!m.pure || !m.processed) return;
    int err = -1;
    VelmoResamplerState *ref =
        velmo_resampler_init_frac(m.nb_channels, m.num, m.den, 0, 0, m.quality, &err);
    CHECK(ref != nullptr && err == RESAMPLER_ERR_SUCCESS);
    if (m.skip_first) velmo_resampler_skip_zeros(ref);
    for (uint32_t c = 0; c < m.nb_channels; ++c) {
        const Stream &s = m.streams[c];
        if (!s.recording) continue;
        const uint64_t length = std::min<uint64_t>(s.offered, kMaxRecorded);
        const ChannelPlan plan = plan_channel(ref, c, length, 0xFFFFFFFFu);
        if (plan.work > kInputBudget) continue;
        std::vector<vlm_int16_t> in(length);
        for (uint64_t k = 0; k < length; ++k) in[k] = velmo::word_from_real(s.source.value(k));
        std::vector<vlm_int16_t> out(std::max<uint64_t>(plan.max_out, 1));
        vlm_uint32_t in_len = static_cast<vlm_uint32_t>(in.size());
        vlm_uint32_t out_len = static_cast<vlm_uint32_t>(out.size());
        velmo_resampler_process_int(ref, c, in.data(), &in_len, out.data(), &out_len);
        TRACE("one block, channel %u: %u in, %u out; streamed %zu out\n", c, in_len, out_len,
              s.produced.size());
        CHECK(in_len == length);
        if (length == s.offered) CHECK(out_len >= s.produced.size());
        const size_t common = std::min<size_t>(out_len, s.produced.size());
        CHECK(std::equal(s.produced.begin(), s.produced.begin() + common, out.begin()));
    }
    velmo_resampler_destroy(ref);
}

int run(const uint8_t *data, size_t size) {
    Reader r(data, size);
    const uint8_t mode = r.u8();
    const uint32_t nb_channels = r.u8() % 9;
    const uint32_t num = r.value(), den = r.value();
    const bool frac = mode & 1;
    const uint32_t in_rate = frac ? r.value() : num, out_rate = frac ? r.value() : den;
    const int quality = r.quality();
    int err = -1;
    int *err_ptr = mode & 2 ? nullptr : &err;

    int expected;
    if (nb_channels == 0 || num == 0 || den == 0 || static_cast<uint32_t>(quality) > 10) {
        expected = RESAMPLER_ERR_INVALID_ARG;
    } else {
        const uint32_t g = velmo::compute_gcd(num, den);
        const FilterPlan plan = plan_filter(num / g, den / g, quality, nb_channels, 0);
        if (plan.cost > kFilterBudget) return 0; // too large a filter to build here
        expected = plan.fails ? RESAMPLER_ERR_ALLOC_FAILED : RESAMPLER_ERR_SUCCESS;
    }
    VelmoResamplerState *st =
        frac ? velmo_resampler_init_frac(nb_channels, num, den, in_rate, out_rate, quality, err_ptr)
             : velmo_resampler_init(nb_channels, num, den, quality, err_ptr);
    TRACE("init%s(%u channels, %u, %u, %u, %u, quality %d) = %p, err %d\n", frac ? "_frac" : "",
          nb_channels, num, den, in_rate, out_rate, quality, static_cast<void *>(st), err);
    if (err_ptr != nullptr) CHECK(err == expected);
    CHECK((st != nullptr) == (expected == RESAMPLER_ERR_SUCCESS));
    if (st == nullptr) return 0;

    Model m;
    m.nb_channels = nb_channels;
    m.in_rate = in_rate;
    m.out_rate = out_rate;
    const uint32_t g = velmo::compute_gcd(num, den);
    m.num = num / g;
    m.den = den / g;
    m.quality = quality;
    const uint8_t source_kind = r.u8();
    const uint32_t source_seed = r.u32();
    m.streams.resize(nb_channels);
    for (uint32_t c = 0; c < nb_channels; ++c) {
        // One kind for all channels, or a different one for each.
        m.streams[c].source.kind =
            static_cast<uint8_t>(source_kind & 8 ? source_kind + c : source_kind);
        m.streams[c].source.seed = source_seed + c;
    }
    check_state(st, m);
    CHECK(st->started == 0);

    for (int call = 0; call < kMaxCalls && !r.empty() && m.work < kInputBudget; ++call) {
        const uint8_t op = r.u8();
        switch (op % 16) {
        case 0:
        case 1:
        case 2:
            process_channel<vlm_int16_t>(st, m, r);
            break;
        case 3:
        case 4:
            process_channel<float>(st, m, r);
            break;
        case 5:
        case 6:
            process_interleaved<vlm_int16_t>(st, m, r);
            break;
        case 7:
            process_interleaved<float>(st, m, r);
            break;
        case 8:
            change_rate(st, m, r, op & 0x10);
            break;
        case 9:
            change_quality(st, m, r);
            break;
        case 10: {
            m.in_stride = r.u8() % 5;
            velmo_resampler_set_input_stride(st, m.in_stride);
            TRACE("set_input_stride(%u)\n", m.in_stride);
            check_state(st, m);
            break;
        }
        case 11: {
            m.out_stride = r.u8() % 5;
            velmo_resampler_set_output_stride(st, m.out_stride);
            TRACE("set_output_stride(%u)\n", m.out_stride);
            check_state(st, m);
            break;
        }
        case 12:
            TRACE("skip_zeros()\n");
            CHECK(velmo_resampler_skip_zeros(st) == RESAMPLER_ERR_SUCCESS);
            for (uint32_t c = 0; c < nb_channels; ++c)
                CHECK(st->last_sample[c] == static_cast<vlm_int32_t>(st->filt_len / 2));
            if (m.processed)
                m.pure = false;
            else
                m.skip_first = true;
            check_state(st, m);
            break;
        case 13:
            TRACE("reset_mem()\n");
            CHECK(velmo_resampler_reset_mem(st) == RESAMPLER_ERR_SUCCESS);
            for (uint32_t c = 0; c < nb_channels; ++c) {
                CHECK(st->last_sample[c] == 0 && st->samp_frac_num[c] == 0);
                CHECK(st->magic_samples[c] == 0);
                for (uint32_t k = 0; k + 1 < st->filt_len; ++k)
                    CHECK(st->mem[uint64_t(c) * st->mem_alloc_size + k] == 0);
            }
            // After a reset a live object converts like a new one with its
            // present settings: recording starts again.
            m.pure = !m.silent;
            for (Stream &s : m.streams) s.restart();
            m.processed = false;
            m.skip_first = false;
            m.in_step = true;
            check_state(st, m);
            break;
        case 14:
            check_getters(st, m);
            break;
        default:
            invalid_calls(st, m, r);
            break;
        }
    }
    compare_with_one_block(m);
    velmo_resampler_destroy(st);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return run(data, size);
}
