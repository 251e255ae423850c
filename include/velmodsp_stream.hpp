/**
 * @file velmodsp_stream.hpp
 * @brief velmo::Stream: a whole stream converted from its first input frame
 * to its last, block by block.
 *
 * Header only, over the public C functions; velmodsp.hpp includes it.  The
 * library's entries process blocks; a stream also wants its ends right.
 * velmo::Stream keeps these rules, for every face of the library:
 *
 *  - The start: the filter's leading delay is skipped (or, with
 *    velmo::Delay::keep, kept), so that the first output frame stands at
 *    input time 0.
 *  - The end: finish() drains the filter's tail until the output reaches the
 *    end of the input as the library's own positions place it.  Output frame
 *    k stands at input time t(k), and each frame advances the position by
 *    the ratio r = num/den in force when it is made; frame k belongs to the
 *    stream when its half-step interval ends by the end of the input:
 *    t(k) + r/2 <= N for N input frames.  At one ratio this is
 *    round(N * den / num) frames, half-way cases up; after rate or quality
 *    changes it follows them where the library applies them.  Zero frames
 *    is a valid result.
 *  - The room: output_room() and finish_room() give the exact number of
 *    frames a call writes, from the stream's position, ratio and filter
 *    length, so that every call can be given exactly the room it needs.
 *  - The samples: 16-bit words as they are, 32-bit integers and floats at
 *    full scale, rounded once to the nearest word (velmodsp_samples.hpp), and
 *    the clipped samples counted (input beyond full scale, output words at
 *    full scale).
 *  - The memory: besides the library's object, one block of working words
 *    for the whole frame, block_frames() frames of every channel, each for
 *    the input and the output, whatever the length of a call.
 *  - The drift: adjust_ppm() runs the stream a few parts per million off its
 *    nominal ratio without ever rounding its position, and
 *    velmo::DriftController finds that drift from the fill of a buffer
 *    between two clocks.
 *
 * Nothing here throws but the constructor, which exists only with
 * exceptions; failures are codes (velmo::Code, Code::ended once the stream
 * is finished).  A call that is rejected consumes and writes nothing.
 */
#ifndef VELMODSP_STREAM_HPP
#define VELMODSP_STREAM_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "velmodsp.hpp"
#include "velmodsp_samples.hpp"

namespace velmo {

/** @brief The filter's leading delay at the start of a velmo::Stream. */
enum class Delay {
    skip, ///< Dropped: the output is time-aligned with the input.
    keep, ///< Kept: the output starts with it and is longer by it.
};

/** @brief What a velmo::Stream call did: its code and its counts, in frames. */
struct [[nodiscard]] Streamed {
    Code code = Code::success;  ///< Result of the call.
    std::uint64_t consumed = 0; ///< Input frames taken (all of them, unless rejected).
    std::uint64_t written = 0;  ///< Output frames written.

    /** @brief Whether the call did what was asked. @return true for Code::success. */
    [[nodiscard]] constexpr bool ok() const noexcept { return code == Code::success; }
};

/**
 * @brief The input time of an output frame: @ref whole + @ref frac / @ref den
 * input frames after the stream's first input frame (negative while the
 * kept delay lasts).
 */
struct Position {
    std::int64_t whole = 0; ///< Whole input frames.
    vlm_uint32_t frac = 0;  ///< The fraction's numerator, below @ref den.
    vlm_uint32_t den = 1;   ///< The fraction's denominator: the ratio's, in lowest terms.
};

/**
 * @brief A view of frames of samples: sample c of frame f at
 * `data[f * frame_stride + c * channel_stride]`, strides in elements (any
 * sign).  interleaved() makes the common layout.
 * @tparam T the sample type, const for input.
 */
template <class T>
struct Frames {
    T *data = nullptr;                 ///< Sample 0 of frame 0.
    std::size_t frames = 0;            ///< Frames in view.
    std::ptrdiff_t frame_stride = 0;   ///< Elements from one frame to the next.
    std::ptrdiff_t channel_stride = 1; ///< Elements from one channel to the next.
};

/**
 * @brief Interleaved frames: frame f's channel c at `data[f * channels + c]`.
 * @tparam T the sample type, const for input.
 * @param data the first sample.
 * @param frames how many frames.
 * @param channels samples per frame.
 * @return the view.
 */
template <class T>
[[nodiscard]] constexpr Frames<T> interleaved(T *data, std::size_t frames,
                                              vlm_uint32_t channels) noexcept {
    return Frames<T>{data, frames, static_cast<std::ptrdiff_t>(channels), 1};
}

/** @cond VELMODSP_INTERNAL */
namespace detail {

// q and r of a = q * d + r, rounded down, 0 <= r < d.
struct FloorDivision {
    std::int64_t q;
    std::int64_t r;
};
constexpr FloorDivision floor_divide(std::int64_t a, std::int64_t d) noexcept {
    std::int64_t q = a / d, r = a % d;
    if (r < 0) {
        r += d;
        --q;
    }
    return {q, r};
}

// (frames * den + offset) / num as a quotient and remainder rounded down, in
// 64 bits without overflow: |frames| < 2^62, |offset| < 2^33.  A quotient
// beyond 2^62 is cut to 2^62, more frames than any call can have.
constexpr FloorDivision scale(std::int64_t frames, vlm_uint32_t den, std::int64_t offset,
                              vlm_uint32_t num) noexcept {
    const FloorDivision a = floor_divide(frames, num);
    // a.r * den < num * den < 2^64: its own quotient is below den.
    const std::uint64_t part = static_cast<std::uint64_t>(a.r) * den;
    const FloorDivision b = floor_divide(static_cast<std::int64_t>(part % num) + offset, num);
    const std::int64_t limit = std::int64_t{1} << 62;
    if (a.q > 0 && a.q > limit / den) return {limit, 0};
    return {a.q * den + static_cast<std::int64_t>(part / num) + b.q, b.r};
}

template <class T>
constexpr bool is_interleaved(const Frames<T> &v, vlm_uint32_t channels) noexcept {
    return v.channel_stride == 1 && v.frame_stride == static_cast<std::ptrdiff_t>(channels);
}

// The bytes a view spans, as [first, last).
template <class T>
void span_of(const Frames<T> &v, vlm_uint32_t channels, std::uintptr_t &first,
             std::uintptr_t &last) noexcept {
    const std::ptrdiff_t f = static_cast<std::ptrdiff_t>(v.frames) - 1;
    const std::ptrdiff_t c = static_cast<std::ptrdiff_t>(channels) - 1;
    const std::ptrdiff_t lo = (v.frame_stride < 0 ? f * v.frame_stride : 0) +
                              (v.channel_stride < 0 ? c * v.channel_stride : 0);
    const std::ptrdiff_t hi = (v.frame_stride > 0 ? f * v.frame_stride : 0) +
                              (v.channel_stride > 0 ? c * v.channel_stride : 0);
    const auto base = reinterpret_cast<std::uintptr_t>(v.data);
    first = base + static_cast<std::uintptr_t>(lo) * sizeof(T);
    last = base + static_cast<std::uintptr_t>(hi + 1) * sizeof(T);
}

template <class In, class Out>
bool views_overlap(const Frames<In> &in, const Frames<Out> &out, vlm_uint32_t channels) noexcept {
    if (in.frames == 0 || out.frames == 0 || in.data == nullptr || out.data == nullptr)
        return false;
    std::uintptr_t a0 = 0, a1 = 0, b0 = 0, b1 = 0;
    span_of(in, channels, a0, a1);
    span_of(out, channels, b0, b1);
    return a0 < b1 && b0 < a1;
}

} // namespace detail
/** @endcond */

/**
 * @brief Why the filter of a setting cannot be built (velmo::FilterPlan).
 */
enum class FilterLimit {
    none,    ///< It can be built, memory permitting.
    invalid, ///< The setting is invalid: no channel, a zero ratio term, a level beyond 0..10.
    length,  ///< Its length is scaled in 32 bits, and the scaling overflows.
    table,   ///< Its coefficient table would hold more than 2^30 - 1 words.
    history, ///< The channels' sample buffers would hold more than 2^30 - 1 words.
};

/**
 * @brief The filter a setting asks for, and whether the library can build it:
 * what a creation, a rate change or a quality change that fails with
 * Code::alloc_failed could not make, without a shortage of memory being
 * the reason.  See filter_plan().
 */
struct FilterPlan {
    FilterLimit limit = FilterLimit::invalid; ///< What stops it, or FilterLimit::none.
    /** @brief Taps the ratio and level ask for, exactly (in 64 bits, even beyond the library's). */
    std::uint64_t taps = 0;
    /** @brief Words of the coefficient table (0 when no table can be made). */
    std::uint64_t table_words = 0;
    /** @brief Words of the sample buffers of all channels: history and 160 of input each. */
    std::uint64_t buffer_words = 0;
    /**
     * @brief The bound passed, by @ref limit: for FilterLimit::length the
     * largest 32-bit value, 2^32 - 1, which the scaling's products exceed;
     * for FilterLimit::table the most taps a table can hold at this ratio;
     * for FilterLimit::history the most words of all the sample buffers.
     */
    std::uint64_t bound = 0;
    /** @brief Whether the table is the direct one (a row of taps per phase), else interpolated. */
    bool direct = false;

    /** @brief Whether it can be built. @return true for FilterLimit::none. */
    [[nodiscard]] constexpr bool buildable() const noexcept { return limit == FilterLimit::none; }
};

/** @cond VELMODSP_INTERNAL */
namespace detail {

// Base taps and table phases of the quality levels 0..10, as the library's
// own table has them (the stream tests compare the two).
constexpr vlm_uint32_t level_taps[11] = {8, 16, 32, 48, 64, 80, 96, 128, 160, 192, 256};
constexpr vlm_uint32_t level_phases[11] = {4, 4, 4, 8, 8, 16, 16, 16, 16, 32, 32};
constexpr vlm_uint32_t max_table_words = 0x3FFFFFFFu;
constexpr vlm_uint32_t input_room = 160; // each channel's words of input beyond its history

constexpr vlm_uint32_t gcd(vlm_uint32_t a, vlm_uint32_t b) noexcept {
    while (b != 0) {
        const vlm_uint32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// floor(value * num / den) as the library scales the length: in 32 bits, and
// false where a product or the sum would not fit.
constexpr bool scale_32(vlm_uint32_t value, vlm_uint32_t num, vlm_uint32_t den,
                        vlm_uint32_t &result) noexcept {
    constexpr vlm_uint32_t top = 0xFFFFFFFFu;
    const vlm_uint32_t major = value / den, remain = value % den;
    if (remain > top / num || major > top / num || major * num > top - (remain * num) / den)
        return false;
    result = (remain * num) / den + major * num;
    return true;
}

} // namespace detail
/** @endcond */

/**
 * @brief The filter the library makes for @p settings, step by step as its
 * filter update does: the length (the level's base taps, scaled by the ratio
 * when down-sampling and rounded up to a multiple of 8), the table it
 * chooses and the sample buffers, each against the library's 32-bit limits.
 *
 * Up-sampling and equal rates always take the level's base taps.  A
 * down-sampling ratio num/den (in lowest terms) of a level of L base taps
 * needs L * num / den taps, scaled in 32 bits, so that L * num must stay
 * below 2^32 (exactly so when den > L); the table then holds that many taps
 * times its phases, at most 2^30 - 1 words.
 *
 * @param settings the channels, ratio and level (the rates play no part).
 * @return the plan: the limit it passes, if any, and its sizes.
 */
[[nodiscard]] constexpr FilterPlan filter_plan(const Settings &settings) noexcept {
    FilterPlan plan;
    const Ratio given = settings.ratio();
    const int level = settings.quality();
    const vlm_uint32_t channels = settings.channels();
    if (channels == 0 || given.num == 0 || given.den == 0 || level < 0 || level > 10) return plan;
    const vlm_uint32_t g = detail::gcd(given.num, given.den);
    const vlm_uint32_t num = given.num / g, den = given.den / g;
    const vlm_uint32_t base = detail::level_taps[level];
    vlm_uint32_t phases = detail::level_phases[level];
    vlm_uint32_t taps = base;
    plan.taps = base;
    if (num > den) {
        // The exact length, for the message, then the library's own steps.
        plan.taps = (std::uint64_t{base} * num / den + 7) / 8 * 8;
        vlm_uint32_t scaled = 0;
        if (!detail::scale_32(base, num, den, scaled) || ((scaled - 1) & ~7u) + 8 == 0) {
            plan.limit = FilterLimit::length;
            plan.bound = 0xFFFFFFFFu;
            return plan;
        }
        taps = ((scaled - 1) & ~7u) + 8;
        // Fewer phases for larger factors; the multiples of den are 32-bit
        // shifts and may wrap, as in the library.
        for (unsigned shift = 1; shift <= 4; ++shift)
            if (num > (den << shift)) phases >>= 1;
        if (phases < 1) phases = 1;
    }
    plan.direct = taps * den <= taps * phases + 8 && detail::max_table_words / den >= taps;
    if (plan.direct) {
        plan.table_words = std::uint64_t{taps} * den;
    } else if ((detail::max_table_words - 8) / phases < taps) {
        plan.limit = FilterLimit::table;
        plan.bound = (detail::max_table_words - 8) / phases;
        return plan;
    } else {
        plan.table_words = std::uint64_t{taps} * phases + 8;
    }
    const vlm_uint32_t per_channel = taps - 1 + detail::input_room;
    plan.buffer_words = std::uint64_t{per_channel} * channels;
    if (per_channel > detail::max_table_words / channels) {
        plan.limit = FilterLimit::history;
        plan.bound = detail::max_table_words;
        return plan;
    }
    plan.limit = FilterLimit::none;
    return plan;
}

/** @cond VELMODSP_INTERNAL */
namespace detail {

constexpr bool is_prime(vlm_uint32_t n) noexcept {
    if (n < 2) return false;
    for (vlm_uint32_t d = 2; d * d <= n; ++d)
        if (n % d == 0) return false;
    return true;
}

// Denominators up to this carry every position over to one another in 32
// bits: a fraction below 65536 times a denominator of at most 65536 fits.
constexpr vlm_uint32_t safe_den = 65536;

// The drift ratios of a nominal ratio num/den (lowest terms) are
// (num * P + k) / (den * P) for a fixed factor P: the largest prime that
// keeps den * P within safe_den and the numerator within 32 bits at the
// largest drift (1%), and that does not divide den, so that no ratio but
// the nominal one reduces by P.  1 when no prime fits, 0 when the nominal
// ratio itself has no room (a denominator above safe_den, or a numerator
// too large).
constexpr vlm_uint32_t drift_grid(Ratio nominal) noexcept {
    if (nominal.num == 0 || nominal.den == 0 || nominal.den > safe_den) return 0;
    vlm_uint32_t limit = safe_den / nominal.den;
    const vlm_uint32_t room = (0xFFFFFFFFu - 1024u) / 101u * 100u / nominal.num;
    if (room < limit) limit = room;
    if (limit == 0) return 0;
    for (vlm_uint32_t p = limit; p >= 2; --p)
        if (nominal.den % p != 0 && is_prime(p)) return p;
    return 1;
}

// The dither of velmo::Stream::adjust_ppm(): which numerator offset k to run
// at next, so that the input consumed follows the drift asked for.  Each
// output frame made at offset k instead of the wanted (real) offset moves
// the position by (k - wanted) / (den * P) input frames; the error owed sums
// that over the frames made, and the next offset is chosen to pay it back
// over a span like the last one.
struct DriftDither {
    Ratio nominal{1, 1};     // the ratio at 0 ppm, in lowest terms
    vlm_uint32_t grid = 0;   // P, or 0 when the nominal ratio allows no drift
    double ppm = 0;          // the drift asked for last
    std::int64_t offset = 0; // k of the ratio in force
    double wanted = 0;       // the real offset that ppm stands for
    double owed = 0;         // sum of (offset - wanted) x frames made, in 1/(den P)
    double span = 1;         // output frames between the last two adjustments
    std::uint64_t mark = 0;  // output frames made up to the last adjustment

    // A new nominal ratio, in force exactly (0 ppm) from frame `made` on.
    void start(Ratio ratio, std::uint64_t made) noexcept {
        *this = DriftDither{};
        nominal = ratio;
        grid = drift_grid(ratio);
        mark = made;
    }

    std::uint64_t base() const noexcept { return std::uint64_t{nominal.num} * grid; }
    std::uint64_t den() const noexcept { return std::uint64_t{nominal.den} * grid; }

    // Books the frames made at the offset in force and returns the offset
    // that would best pay back what is owed at the new drift.
    double aim(double new_ppm, std::uint64_t made) noexcept {
        if (made > mark) {
            const double frames = static_cast<double>(made - mark);
            owed += (static_cast<double>(offset) - wanted) * frames;
            span = frames;
            mark = made;
        }
        ppm = new_ppm;
        wanted = static_cast<double>(base()) * new_ppm * 1e-6;
        double aim = wanted - owed / span;
        // A span far from the next one must not swing the ratio far.
        if (aim > wanted + 2) aim = wanted + 2;
        if (aim < wanted - 2) aim = wanted - 2;
        return aim;
    }

    // The ratio of offset k in lowest terms, when its numerator fits.
    bool ratio_at(std::int64_t k, Ratio &r) const noexcept {
        const std::int64_t num = static_cast<std::int64_t>(base()) + k;
        if (num < 1 || num > 0xFFFFFFFF) return false;
        const vlm_uint32_t n = static_cast<vlm_uint32_t>(num);
        const vlm_uint32_t d = static_cast<vlm_uint32_t>(den());
        const vlm_uint32_t g = gcd(n, d);
        r = Ratio(n / g, d / g);
        return true;
    }
};

} // namespace detail
/** @endcond */

/**
 * @brief A whole stream through one resampler object: the delay skipped,
 * the tail drained to the exact end, samples at full scale, settings changed
 * on the way (see the file's overview).
 *
 * Move-only.  An empty Stream (default-constructed, moved from, or the value
 * of a failed create()) answers every call with Code::bad_state.  A stream
 * is used by one thread at a time.
 *
 * @code
 * auto made = velmo::Stream::create(velmo::Settings::from_rates(48000, 44100).channels(2));
 * if (!made) return fail(made.message());
 * velmo::Stream stream = std::move(made).value();
 * std::vector<float> out;
 * for (const std::vector<float> &block : blocks) {       // interleaved, +-1.0
 *     out.resize(stream.output_room(block.size() / 2) * 2);
 *     velmo::Streamed s = stream.process(block, out);    // takes all of block
 *     play(out.data(), s.written);
 * }
 * out.resize(stream.finish_room() * 2);
 * play(out.data(), stream.finish(out).written);          // the tail, to the exact end
 * @endcode
 */
class Stream {
  public:
    /** @brief Working words per block: a block holds block_frames() frames. */
    static constexpr std::size_t block_words = 16384;

    /** @brief An empty stream. */
    Stream() noexcept = default;

    /**
     * @brief Creates a stream with a new resampler object.
     * @param settings what to make; see velmo::Settings.
     * @param delay whether the filter's leading delay is skipped (the default)
     * or kept.
     * @return the stream, or the code of the failure: Code::invalid_arg or
     * Code::alloc_failed, as for Resampler::create().
     */
    [[nodiscard]] static Result<Stream> create(const Settings &settings,
                                               Delay delay = Delay::skip) noexcept {
        Result<Resampler> made = Resampler::create(settings);
        if (!made) return Result<Stream>(made.code());
        Stream stream(std::move(made).value(), delay);
        if (!stream.words_) return Result<Stream>(Code::alloc_failed);
        return stream;
    }

#if VELMODSP_HPP_EXCEPTIONS || defined(VELMODSP_DOXYGEN)
    /**
     * @brief As create(); throws velmo::Error on failure.  Only where
     * exceptions are enabled.
     * @param settings what to make.
     * @param delay whether the leading delay is skipped or kept.
     */
    explicit Stream(const Settings &settings, Delay delay = Delay::skip)
        : Stream(or_throw(create(settings, delay))) {}
#endif

    Stream(Stream &&) noexcept = default;
    Stream &operator=(Stream &&) noexcept = default;
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    ~Stream() = default;

    /** @brief Whether a resampler is held. @return true when one is. */
    [[nodiscard]] explicit operator bool() const noexcept {
        return static_cast<bool>(resampler_);
    }

    /**
     * @brief The C object, for queries of velmo_resampler.h.
     * @return the object (null when empty), for queries of
     * velmo_resampler.h; a processing call or a setting changed through it
     * takes the stream off the position it follows.
     */
    [[nodiscard]] VelmoResamplerState *native_handle() const noexcept {
        return resampler_.native_handle();
    }

    /// @name Sizes
    /// @{

    /**
     * @brief The output frames process() of @p frames input frames writes:
     * exactly, so that room for them is always enough.
     * @param frames input frames of the call.
     * @return the frames (0 on an empty or ended stream).
     */
    [[nodiscard]] std::uint64_t output_room(std::uint64_t frames) const noexcept {
        if (!resampler_ || ended_ || frames > max_frames - fed_) return 0;
        // The library makes every output whose window starts before the end of
        // its input: position + half the filter < input so far.
        const std::int64_t ahead =
            static_cast<std::int64_t>(fed_ + frames) - static_cast<std::int64_t>(half_) - whole_;
        if (ahead <= 0) return 0;
        const detail::FloorDivision d =
            detail::scale(ahead, den_, -static_cast<std::int64_t>(frac_), num_);
        return static_cast<std::uint64_t>(d.q) + (d.r > 0 ? 1u : 0u);
    }

    /**
     * @brief The output frames process() of @p frames input frames followed
     * by finish() write together; finish_room() alone, what finish() writes.
     * @param frames input frames still to come before the end.
     * @return the frames (0 on an empty or ended stream).
     */
    [[nodiscard]] std::uint64_t finish_room(std::uint64_t frames = 0) const noexcept {
        if (!resampler_ || ended_ || frames > max_frames - frames_in_) return 0;
        const std::uint64_t room = output_room(frames);
        const std::uint64_t to_end = frames_to_end(frames_in_ + frames);
        return to_end > room ? to_end : room;
    }

    /**
     * @brief The frames of a block of working words.
     * @return block_words / channels(),
     * at least 1.  The stream converts its samples a block at a time; a face
     * that reads or writes in blocks may use the same size.
     */
    [[nodiscard]] std::size_t block_frames() const noexcept {
        return block_;
    }

    /// @}
    /// @name Processing
    /// @{

    /**
     * @brief Converts every frame of @p in into @p out.
     *
     * @tparam In vlm_int16_t, std::int32_t, float or double (const).
     * @tparam Out vlm_int16_t, std::int32_t, float or double.
     * @param in the input frames; any strides.
     * @param out room for at least output_room(in.frames) frames; any strides.
     * @return the code and the counts: Code::success with every input frame
     * consumed and output_room(in.frames) frames written; Code::alloc_failed
     * as well while the object is silent (after a failed setting change:
     * zeros at the new rate); without consuming or writing anything,
     * Code::invalid_arg for too little output room or a null input of frames,
     * Code::ptr_overlap when the views share memory, Code::overflow past 2^62
     * input frames, Code::ended after finish(), Code::bad_state when empty.
     */
    template <
        class In, class Out,
        std::enable_if_t<is_sample_type<std::remove_const_t<In>> && is_sample_type<Out>, int> = 0>
    Streamed process(Frames<In> in, Frames<Out> out) noexcept {
        using Sample = std::remove_const_t<In>;
        const Code refused = check(in.frames, out.frames, output_room(in.frames));
        if (refused != Code::success) return {refused};
        if (in.frames > 0 && in.data == nullptr) return {Code::invalid_arg};
        if (detail::views_overlap(in, out, channels_)) return {Code::ptr_overlap};
        Streamed s;
        if constexpr (std::is_same_v<Sample, vlm_int16_t>) {
            if (detail::is_interleaved(in, channels_)) {
                feed(in.data, in.frames, out, s);
                frames_in_ += s.consumed;
                return s;
            }
        }
        vlm_int16_t *words = words_.get();
        std::size_t done = 0;
        do {
            const std::size_t n = in.frames - done < block_ ? in.frames - done : block_;
            load(in, done, n, words);
            feed(words, n, out, s);
            done += n;
        } while (done < in.frames && s.code != Code::bad_state);
        frames_in_ += s.consumed;
        return s;
    }

    /**
     * @brief As above, for interleaved input and output.
     * @param in @p in_frames interleaved frames.
     * @param in_frames input frames.
     * @param out room for @p out_frames interleaved frames.
     * @param out_frames at least output_room(in_frames).
     * @return as above.
     */
    template <class In, class Out,
              std::enable_if_t<is_sample_type<In> && is_sample_type<Out>, int> = 0>
    Streamed process(const In *in, std::size_t in_frames, Out *out,
                     std::size_t out_frames) noexcept {
        return process(interleaved(in, in_frames, channels_),
                       interleaved(out, out_frames, channels_));
    }

    /**
     * @brief As above, for contiguous containers of interleaved samples
     * (std::vector, std::array, arrays, spans...): all the input container's
     * frames into as many as the output container holds.
     * @param in the input, whole frames.
     * @param out the output.
     * @return as above, and Code::invalid_arg when a container does not hold
     * whole frames.
     */
    template <class InC, class OutC>
    auto process(const InC &in, OutC &out) noexcept
        -> decltype(process(std::data(in), std::size(in), std::data(out), std::size(out))) {
        if (!resampler_) return {Code::bad_state};
        if (std::size(in) % channels_ != 0 || std::size(out) % channels_ != 0)
            return {Code::invalid_arg};
        return process(std::data(in), std::size(in) / channels_, std::data(out),
                       std::size(out) / channels_);
    }

    /**
     * @brief Ends the stream: drains the filter's tail into @p out, exactly
     * finish_room() frames, the last of them at the end of the input.
     * Afterwards every call but reset() gives Code::ended.
     * @tparam Out vlm_int16_t, std::int32_t, float or double.
     * @param out room for at least finish_room() frames; any strides.
     * @return the code and the frames written (nothing consumed); as
     * process() for the codes.
     */
    template <class Out, std::enable_if_t<is_sample_type<Out>, int> = 0>
    Streamed finish(Frames<Out> out) noexcept {
        const std::uint64_t tail = finish_room(0);
        const Code refused = check(0, out.frames, tail);
        if (refused != Code::success) return {refused};
        Streamed s;
        // Zeros after the input; the room is what stops the tail where it ends.
        while (s.written < tail && s.code != Code::bad_state)
            call(nullptr, zeros_per_call, out, tail - s.written, s);
        s.consumed = 0;
        ended_ = true;
        return s;
    }

    /**
     * @brief As above, into interleaved frames.
     * @param out room for @p out_frames interleaved frames.
     * @param out_frames at least finish_room().
     * @return as above.
     */
    template <class Out, std::enable_if_t<is_sample_type<Out>, int> = 0>
    Streamed finish(Out *out, std::size_t out_frames) noexcept {
        return finish(interleaved(out, out_frames, channels_));
    }

    /**
     * @brief As above, into a contiguous container of interleaved samples.
     * @param out the output.
     * @return as above, and Code::invalid_arg when it does not hold whole frames.
     */
    template <class OutC>
    auto finish(OutC &out) noexcept -> decltype(finish(std::data(out), std::size(out))) {
        if (!resampler_) return {Code::bad_state};
        if (std::size(out) % channels_ != 0) return {Code::invalid_arg};
        return finish(std::data(out), std::size(out) / channels_);
    }

    /**
     * @brief Starts a new stream with the same object and settings: counts,
     * history and position cleared, as a new stream would have them.
     * @return Code::success, or Code::bad_state when empty.
     */
    Code reset() noexcept {
        if (!resampler_) return Code::bad_state;
        (void)resampler_.reset();
        frames_in_ = frames_out_ = clipped_ = fed_ = 0;
        // The drift in force goes on; what the last stream owed is forgotten.
        drift_.owed = 0;
        drift_.mark = 0;
        ended_ = false;
        primed_ = false;
        whole_ = 0;
        frac_ = 0;
        // On an object that has run, a later length change re-aligns the
        // cleared history and keeps the position: the start can be placed now.
        // On one that has not, such a change leaves the position where it was
        // for another length, so the start is placed at the first call.
        if (started_)
            prime();
        else
            settle();
        return Code::success;
    }

    /// @}
    /// @name Settings
    /// @{

    /**
     * @brief Changes the rates of the running stream; it applies where the
     * stream's position is, and the end follows.
     * @param in_rate the new input rate in Hz.
     * @param out_rate the new output rate in Hz.
     * On an ended stream the change is for the next one, after reset().
     * @return Code::success; Code::invalid_arg (nothing changes); Code::overflow
     * when the position cannot be rescaled in 32 bits (nothing changes);
     * Code::alloc_failed (the stream goes on in silence until a later
     * successful change); Code::bad_state when empty.
     */
    Code set_rate(vlm_uint32_t in_rate, vlm_uint32_t out_rate) noexcept {
        return set_ratio(Ratio(in_rate, out_rate), in_rate, out_rate);
    }
    /** @brief Rates are whole numbers of Hz: floating-point rates do not compile. */
    template <class A, class B, detail::if_floating<A, B> = 0>
    Code set_rate(A, B) = delete;

    /**
     * @brief Changes the ratio of the running stream, as set_rate().
     * @param ratio the new ratio.
     * @param in_rate only recorded; may be 0.
     * @param out_rate only recorded; may be 0.
     * @return as set_rate().
     */
    Code set_ratio(Ratio ratio, vlm_uint32_t in_rate = 0, vlm_uint32_t out_rate = 0) noexcept {
        if (!resampler_) return Code::bad_state;
        const Code code = apply_ratio(ratio, in_rate, out_rate);
        // The ratio is recorded (and in force unless the object is silent):
        // it is the nominal one from now on, at no drift.
        if (code == Code::success || code == Code::alloc_failed)
            drift_.start(resampler_.ratio(), frames_out_);
        return code;
    }

    /**
     * @brief Changes the quality level of the running stream; on an ended
     * stream, of the next one.
     * @param quality 0..10.
     * @return Code::success, Code::invalid_arg (nothing changes),
     * Code::alloc_failed (silent until a later successful change),
     * Code::bad_state when empty.
     */
    Code set_quality(int quality) noexcept {
        if (!resampler_) return Code::bad_state;
        const Code code = resampler_.set_quality(quality);
        settle();
        return code;
    }

    /// @}
    /// @name Clock drift
    /// @{

    /** @brief The largest drift adjust_ppm() takes, either way, in parts per million (1%). */
    static constexpr double max_drift_ppm = 10000;

    /**
     * @brief Runs the stream faster or slower than its nominal ratio by a
     * drift in parts per million, for two clocks that drift apart (a source
     * against the output's crystal); velmo::DriftController finds the drift
     * from a buffer's fill.  See docs/drift.md.
     *
     * The ratio becomes nominal x (1 + @p ppm x 10^-6), exactly on average:
     * the stream runs at ratios (num x P + k) / (den x P) of the nominal
     * num/den, with P the largest prime that keeps den x P within 65536 (a
     * step of 10^6 / (num x P) ppm: 15.3 near 1:1, 16.6 at 147/160), and
     * picks k at each call so that the input consumed, summed over every
     * output frame since, stays within a step's worth of frames of what the
     * drifts asked for would consume.  The nominal ratio itself is in force
     * when the drift is 0 and the position allows it.  Every change keeps
     * the position exactly: no fraction is rounded away (so going back to
     * 0 ppm is click-free) and no change can overflow.  A change to a ratio
     * used recently reuses its filter (the library keeps the last few), so
     * a drift that settles costs little more than the call itself.
     *
     * The nominal ratio is the one of the creation or of the last
     * successful set_rate() or set_ratio(), which set the drift back to 0;
     * set_quality() and reset() keep the drift.  On an ended stream the
     * drift is for the next one, after reset().
     * @param ppm the drift, at most max_drift_ppm either way: positive takes
     * more input per output frame (the stream plays its input faster),
     * negative less.
     * @return Code::success; Code::invalid_arg (nothing changes) for a
     * @p ppm that is not a number or beyond max_drift_ppm, or a nominal ratio
     * whose denominator in lowest terms is above 65536 (or whose numerator
     * would not fit 32 bits at 1% more); Code::alloc_failed when the filter
     * of the new ratio cannot be built (the stream goes on in silence until
     * a later successful change); Code::bad_state when empty.
     */
    Code adjust_ppm(double ppm) noexcept {
        if (!resampler_) return Code::bad_state;
        if (!(ppm >= -max_drift_ppm && ppm <= max_drift_ppm) || drift_.grid == 0)
            return Code::invalid_arg;
        const double aim = drift_.aim(ppm, frames_out_);
        // The offsets nearest the aim first, on its side first.
        const auto nearest = static_cast<std::int64_t>(aim < 0 ? aim - 0.5 : aim + 0.5);
        const std::int64_t side = aim >= static_cast<double>(nearest) ? 1 : -1;
        for (std::int64_t i = 0; i < 2 * max_offset_search; ++i) {
            const std::int64_t k = nearest + side * ((i + 1) / 2) * (i % 2 == 1 ? 1 : -1);
            Ratio r;
            if (!drift_.ratio_at(k, r) || !carries_exactly(r.den)) continue;
            drift_.offset = k;
            if (r.num == num_ && r.den == den_) return Code::success;
            const Rates now = resampler_.rates();
            return apply_ratio(r, now.in, now.out);
        }
        // Out of reach: an offset of the kind searched for is prime to
        // den x P within a few steps of any other.
        return Code::invalid_arg;
    }

    /**
     * @brief The drift asked for last.
     * @return the drift of the last successful adjust_ppm() in parts per
     * million, 0 after creation, set_rate() or set_ratio().
     */
    [[nodiscard]] double drift_ppm() const noexcept {
        return drift_.ppm;
    }

    /**
     * @brief The ratio at no drift.
     * @return the nominal ratio in lowest terms, that of the creation or of
     * the last set_rate() or set_ratio() (0/0 when empty).
     */
    [[nodiscard]] Ratio nominal_ratio() const noexcept {
        return resampler_ ? drift_.nominal : Ratio();
    }

    /// @}
    /// @name State
    /// @{

    /** @brief The channel count. @return the count (0 when empty). */
    [[nodiscard]] vlm_uint32_t channels() const noexcept {
        return resampler_.channels();
    }
    /** @brief The ratio in lowest terms. @return the ratio (0/0 when empty). */
    [[nodiscard]] Ratio ratio() const noexcept {
        return resampler_.ratio();
    }
    /** @brief The rates as last given. @return the rates. */
    [[nodiscard]] Rates rates() const noexcept {
        return resampler_.rates();
    }
    /** @brief The quality level. @return the level. */
    [[nodiscard]] int quality() const noexcept {
        return resampler_.quality();
    }
    /** @brief The filter delay in input frames. @return half the filter length. */
    [[nodiscard]] vlm_uint32_t input_latency() const noexcept {
        return half_;
    }
    /**
     * @brief The filter delay in output frames.
     * @return the delay in output frames, rounded to the nearest
     * (halves up), in 64 bits: the frames Delay::keep adds at the start.
     */
    [[nodiscard]] std::uint64_t output_latency() const noexcept {
        return num_ == 0 ? 0 : (std::uint64_t{half_} * den_ + num_ / 2) / num_;
    }
    /** @brief The input so far. @return input frames consumed since the start (or reset()). */
    [[nodiscard]] std::uint64_t frames_in() const noexcept {
        return frames_in_;
    }
    /** @brief The output so far. @return output frames written since the start (or reset()). */
    [[nodiscard]] std::uint64_t frames_out() const noexcept {
        return frames_out_;
    }
    /**
     * @brief The samples clipped so far.
     * @return samples clipped since the start (or the last reset()): input
     * beyond full scale and output words at full scale.
     */
    [[nodiscard]] std::uint64_t clipped() const noexcept {
        return clipped_;
    }
    /**
     * @brief The next output frame's place on the input's time axis.
     * @return where the next output frame stands on the input's time axis,
     * as the library steps it: each frame advances it by the ratio in force,
     * a ratio change rescales its fraction, a quality change keeps it.
     */
    [[nodiscard]] Position position() const noexcept {
        return Position{whole_, frac_, den_};
    }
    /** @brief Whether the stream has ended. @return true once finish() has ended it. */
    [[nodiscard]] bool ended() const noexcept {
        return ended_;
    }

    /// @}

  private:
    // Input frames a stream may have: positions and counts stay far inside
    // 64 bits.
    static constexpr std::uint64_t max_frames = std::uint64_t{1} << 62;
    // Frames in one library call: its counts are 32-bit.
    static constexpr std::size_t call_frames = std::size_t{1} << 20;
    static constexpr vlm_uint32_t zeros_per_call = 4096;
    // Offsets adjust_ppm() tries on each side of its aim.
    static constexpr std::int64_t max_offset_search = 64;

    Stream(Resampler resampler, Delay delay) noexcept
        : resampler_(std::move(resampler)), delay_(delay), channels_(resampler_.channels()) {
        block_ = block_words / channels_ > 0 ? block_words / channels_ : 1;
        // One block for the input words and one for the output words.
        if (channels_ <= SIZE_MAX / 4 / block_)
            words_.reset(new (std::nothrow) vlm_int16_t[2 * block_ * channels_]);
        settle();
        drift_.start(resampler_.ratio(), 0);
    }

#if VELMODSP_HPP_EXCEPTIONS
    static Stream or_throw(Result<Stream> &&made) {
        if (!made) throw Error(made.code());
        return std::move(made).value();
    }
#endif

    // The refusals every processing call shares.
    Code check(std::uint64_t in_frames, std::size_t out_frames, std::uint64_t needed) const {
        if (!resampler_) return Code::bad_state;
        if (ended_) return Code::ended;
        if (in_frames > max_frames - frames_in_) return Code::overflow;
        if (out_frames < needed) return Code::invalid_arg;
        return Code::success;
    }

    // Output frames to the end when the input ends at `total` frames: those
    // whose position plus half a step lies at or before it,
    // 2 (position * den) + num <= 2 (total * den + lead).
    std::uint64_t frames_to_end(std::uint64_t total) const noexcept {
        const std::int64_t ahead = static_cast<std::int64_t>(total) - whole_;
        const detail::FloorDivision d =
            detail::scale(ahead, den_, lead_ - static_cast<std::int64_t>(frac_), num_);
        const std::int64_t frames = d.q + (2 * d.r >= static_cast<std::int64_t>(num_) ? 1 : 0);
        return frames > 0 ? static_cast<std::uint64_t>(frames) : 0;
    }

    // Reads the settings the position depends on after a change: the ratio
    // (a new one rescales the fraction as the library does) and the filter
    // length.  Before the first call the start is still to be placed, with
    // whatever settings are in force then.
    void settle() noexcept {
        const Ratio r = resampler_.ratio();
        if (primed_ && (r.num != num_ || r.den != den_)) {
            std::uint64_t frac = std::uint64_t{frac_} * r.den / den_;
            frac_ = static_cast<vlm_uint32_t>(frac < r.den ? frac : r.den - 1);
            // The kept delay's rounding was in the old ratio's steps.
            lead_ = 0;
        }
        num_ = r.num;
        den_ = r.den;
        half_ = static_cast<vlm_uint32_t>(resampler_.input_latency());
        if (!primed_) place_start();
    }

    // The position of output 0 with the settings in force: input time 0 with
    // the delay skipped, half the filter before it with the delay kept.
    void place_start() noexcept {
        frac_ = 0;
        lead_ = 0;
        if (delay_ == Delay::skip) {
            whole_ = 0;
            return;
        }
        whole_ = -static_cast<std::int64_t>(half_);
        // The kept delay counts as output_latency() whole frames at the end:
        // lead = output_latency() * num - half * den, in units of 1/den.
        const std::uint64_t delay = std::uint64_t{half_} * den_ + num_ / 2;
        lead_ = static_cast<std::int64_t>(num_ / 2) - static_cast<std::int64_t>(delay % num_);
    }

    // Places the start in the library before its first call.
    void prime() noexcept {
        if (primed_) return;
        place_start();
        if (delay_ == Delay::skip) (void)resampler_.skip_zeros();
        primed_ = true;
    }

    // A ratio change as the library makes it, refused when it would overflow.
    Code apply_ratio(Ratio ratio, vlm_uint32_t in_rate, vlm_uint32_t out_rate) noexcept {
        if (would_overflow(ratio, in_rate, out_rate)) return Code::overflow;
        const Code code = resampler_.set_ratio(ratio, in_rate, out_rate);
        settle();
        return code;
    }

    // Whether the library carries the position's fraction over to the
    // denominator `den` (in lowest terms) exactly and within 32 bits: it
    // takes floor(frac x den / den_).
    bool carries_exactly(vlm_uint32_t den) const noexcept {
        const std::uint64_t scaled = std::uint64_t{frac_} * den;
        return scaled <= 0xFFFFFFFFu && scaled % den_ == 0;
    }

    // Whether the library would fail to rescale the stream's fraction to the
    // new ratio in 32 bits; it would then be left half changed, so the
    // change is refused before it is made.
    bool would_overflow(Ratio ratio, vlm_uint32_t in_rate, vlm_uint32_t out_rate) const noexcept {
        if (ratio.num == 0 || ratio.den == 0) return false;
        const Rates now = resampler_.rates();
        if (ratio.num == num_ && ratio.den == den_ && in_rate == now.in && out_rate == now.out)
            return false;
        vlm_uint32_t a = ratio.num, b = ratio.den;
        while (b != 0) a = std::exchange(b, a % b);
        return std::uint64_t{frac_} * (ratio.den / a) > 0xFFFFFFFFu;
    }

    // Advances the position by `steps` outputs, as the kernels step it.
    void advance(std::uint64_t steps) noexcept {
        const std::uint64_t fraction = frac_ + steps * (num_ % den_);
        whole_ += static_cast<std::int64_t>(steps * (num_ / den_) + fraction / den_);
        frac_ = static_cast<vlm_uint32_t>(fraction % den_);
    }

    // Feeds `frames` interleaved words (all consumed) and writes what comes
    // out into `out` after the frames already written.
    template <class Out>
    void feed(const vlm_int16_t *words, std::size_t frames, const Frames<Out> &out, Streamed &s) {
        std::size_t done = 0;
        for (;;) {
            const std::size_t left = frames - done;
            const std::uint64_t wanted = output_room(left);
            if (left == 0 && wanted == 0) return;
            const std::uint64_t consumed = s.consumed, written = s.written;
            call(words + done * channels_, left, out, wanted, s);
            done += static_cast<std::size_t>(s.consumed - consumed);
            // All of it in and all it gives out: nothing more is due.
            if (done == frames && s.written - written == wanted) return;
            if (s.code == Code::bad_state) return;
        }
    }

    // One library call: up to `frames` frames of `words` (zeros when null)
    // into at most `room` output frames, written to `out` after the frames
    // already written.  Output goes straight into `out` when it is
    // interleaved words, else through the output block.
    template <class Out>
    void call(const vlm_int16_t *words, std::size_t frames, const Frames<Out> &out,
              std::uint64_t room, Streamed &s) {
        // The room is exact; the output's own size still bounds what is
        // written, should the object have been changed behind the stream.
        const std::uint64_t free = out.frames - s.written;
        if (room > free) room = free;
        vlm_int16_t *target = words_.get() + block_ * channels_;
        std::uint64_t cap = block_;
        bool direct = false;
        if constexpr (std::is_same_v<Out, vlm_int16_t>) {
            direct = room > 0 && detail::is_interleaved(out, channels_);
            if (direct) {
                target = out.data + s.written * channels_;
                cap = call_frames;
            }
        }
        // A call whose input makes no output still needs room to take it.
        vlm_uint32_t in_len =
            static_cast<vlm_uint32_t>(frames < call_frames ? frames : call_frames);
        vlm_uint32_t out_len = static_cast<vlm_uint32_t>(room == 0 ? 1 : room < cap ? room : cap);
        prime();
        started_ = true;
        const int err = velmo_resampler_process_interleaved_int(resampler_.native_handle(), words,
                                                                &in_len, target, &out_len);
        if (err != RESAMPLER_ERR_SUCCESS) s.code = static_cast<Code>(err);
        fed_ += in_len;
        advance(out_len);
        frames_out_ += out_len;
        s.consumed += in_len;
        if (out_len > room) {
            // An output where none was due: there is no room to put it.
            s.code = Code::bad_state;
            return;
        }
        const std::size_t samples = std::size_t{out_len} * channels_;
        clipped_ += full_scale_words(target, samples);
        if (!direct) store(target, out_len, out, static_cast<std::size_t>(s.written));
        s.written += out_len;
        // Every call with room takes input or gives output; one that does
        // neither would repeat for ever.
        if (in_len == 0 && out_len == 0) s.code = Code::bad_state;
    }

    // Frames [first, first + count) of `in` as interleaved words.
    template <class In>
    void load(const Frames<In> &in, std::size_t first, std::size_t count, vlm_int16_t *words) {
        if (detail::is_interleaved(in, channels_)) {
            clipped_ += samples_to_words(in.data + first * channels_, count * channels_, words);
            return;
        }
        for (std::size_t f = 0; f < count; ++f) {
            const In *frame = in.data + static_cast<std::ptrdiff_t>(first + f) * in.frame_stride;
            for (vlm_uint32_t c = 0; c < channels_; ++c)
                words[f * channels_ + c] = sample_to_word(
                    frame[static_cast<std::ptrdiff_t>(c) * in.channel_stride], clipped_);
        }
    }

    // `count` frames of interleaved words into frames [first, ...) of `out`.
    template <class Out>
    void store(const vlm_int16_t *words, std::size_t count, const Frames<Out> &out,
               std::size_t first) {
        if (detail::is_interleaved(out, channels_)) {
            words_to_samples(words, count * channels_, out.data + first * channels_);
            return;
        }
        for (std::size_t f = 0; f < count; ++f) {
            Out *frame = out.data + static_cast<std::ptrdiff_t>(first + f) * out.frame_stride;
            for (vlm_uint32_t c = 0; c < channels_; ++c)
                frame[static_cast<std::ptrdiff_t>(c) * out.channel_stride] =
                    word_to_sample<Out>(words[f * channels_ + c]);
        }
    }

    Resampler resampler_;
    std::unique_ptr<vlm_int16_t[]> words_;
    Delay delay_ = Delay::skip;
    vlm_uint32_t channels_ = 0;
    std::size_t block_ = 1;
    // The ratio in lowest terms and half the filter length, as the library
    // has them.
    vlm_uint32_t num_ = 1;
    vlm_uint32_t den_ = 1;
    vlm_uint32_t half_ = 0;
    // The input time of the next output, whole_ + frac_ / den_ input frames,
    // stepped as the library steps it; lead_ / den_ moves the end (kept delay).
    std::int64_t whole_ = 0;
    vlm_uint32_t frac_ = 0;
    std::int64_t lead_ = 0;
    // Input frames the library has taken, the tail's zeros included.
    std::uint64_t fed_ = 0;
    std::uint64_t frames_in_ = 0;
    std::uint64_t frames_out_ = 0;
    std::uint64_t clipped_ = 0;
    detail::DriftDither drift_;
    bool primed_ = false;  // the start is placed in the library
    bool started_ = false; // the library has run a call
    bool ended_ = false;
};

/** @brief How fast and how far a velmo::DriftController moves. */
struct DriftTuning {
    /** @brief The loop's time constant, in periods (updates): larger is smoother and slower. */
    double response = 500;
    /** @brief The damping ratio: 1 settles without overshoot, less overshoots. */
    double damping = 1;
    /** @brief The time constant of the fill's low-pass, in periods (1: none). */
    double smoothing = 16;
    /** @brief The largest drift returned, either way, in ppm (at most Stream::max_drift_ppm). */
    double limit_ppm = 5000;
};

/**
 * @brief A PI loop that holds the fill of a buffer between two clocks at a
 * target, by the drift it returns for velmo::Stream::adjust_ppm().
 *
 * Feed update() the buffer's fill once per period, measured at the same
 * point of every period, and give what it returns to adjust_ppm():
 *
 * @code
 * velmo::DriftController control(1024);              // hold 1024 frames, 256 per period
 * for (;;) {                                         // once per period
 *     stream.adjust_ppm(control.update(fifo.fill()));
 *     ... convert a period, queue its output ...
 * }
 * @endcode
 *
 * Sign: a fill above the target gives a positive drift, which takes more
 * input per output frame.  That is right for a buffer on either side of
 * the stream: its input buffer (the stream empties it faster) or its output
 * buffer (the stream fills it slower).
 *
 * The fill is smoothed by a one-pole low-pass of Tuning::smoothing periods
 * (timing jitter makes a fill noisy); the loop acts on its error from the
 * target with a proportional and an integral term, which finds the clocks'
 * steady drift and holds the fill at the target against it.  The gains
 * follow from Tuning::response, the loop's time constant in periods, and
 * Tuning::damping, and from the frames per period: a drift of one ppm moves
 * the fill by period_frames x 10^-6 frames per period, so that
 * proportional gain = 2 x damping / (response x that) ppm per frame and
 * integral gain = 1 / (response^2 x that) ppm per frame and period.  The
 * drift returned is held within Tuning::limit_ppm, and the integral stops
 * growing while it is held there.
 *
 * With the defaults, for 256-frame periods at 48 kHz (a time constant of
 * 2.7 s), a consumer 2000 ppm off the producer and drifting at up to 30 ppm
 * per second, with 0.5 ms of timing jitter on both sides, holds the fill
 * within +-32 frames of its target after the first minute, and changes the
 * drift by less than 20 ppm from one period to the next (the simulation of
 * tests/drift_test.cpp; docs/drift.md).
 */
class DriftController {
  public:
    /** @brief How fast and how far the loop moves: velmo::DriftTuning. */
    using Tuning = DriftTuning;

    /**
     * @brief A loop at rest (0 ppm) that holds @p target_fill.
     * @param target_fill the fill to hold, in frames.
     * @param period_frames the frames that pass through the buffer per
     * update, in its own frames (256 for a 256-frame period).
     * @param tuning the response, damping, smoothing and limit.
     */
    explicit DriftController(double target_fill, double period_frames = 256,
                             DriftTuning tuning = DriftTuning()) noexcept
        : target_(target_fill), tuning_(tuning) {
        const double per_ppm = period_frames * 1e-6; // frames per ppm per period
        const double response = tuning.response > 1 ? tuning.response : 1;
        kp_ = 2 * tuning.damping / (response * per_ppm);
        ki_ = 1 / (response * response * per_ppm);
        smoothing_ = tuning.smoothing > 1 ? tuning.smoothing : 1;
        limit_ =
            tuning.limit_ppm < Stream::max_drift_ppm ? tuning.limit_ppm : Stream::max_drift_ppm;
        if (!(limit_ >= 0)) limit_ = 0;
    }

    /**
     * @brief One period's step of the loop.
     * @param fill the buffer's fill now, in frames (fractions allowed).
     * @return the drift to give Stream::adjust_ppm(), in ppm, within the
     * limit.  A fill that is not a number leaves the loop as it was.
     */
    double update(double fill) noexcept {
        if (fill != fill) return ppm_;
        smoothed_ = started_ ? smoothed_ + (fill - smoothed_) / smoothing_ : fill;
        started_ = true;
        const double error = smoothed_ - target_;
        const double integral = integral_ + ki_ * error;
        double ppm = kp_ * error + integral;
        if (ppm > limit_)
            ppm = limit_;
        else if (ppm < -limit_)
            ppm = -limit_;
        else
            integral_ = integral; // no wind-up while the drift is held at the limit
        ppm_ = ppm;
        return ppm_;
    }

    /** @brief The drift returned last. @return the drift in ppm (0 before the first update). */
    [[nodiscard]] double ppm() const noexcept { return ppm_; }
    /** @brief The fill the loop holds. @return the target, in frames. */
    [[nodiscard]] double target_fill() const noexcept { return target_; }
    /** @brief The smoothed fill. @return the fill the loop acts on, in frames. */
    [[nodiscard]] double smoothed_fill() const noexcept { return started_ ? smoothed_ : target_; }
    /** @brief The tuning. @return the tuning as given. */
    [[nodiscard]] Tuning tuning() const noexcept { return tuning_; }
    /** @brief Back to rest: 0 ppm, nothing integrated, no fill seen. */
    void reset() noexcept {
        integral_ = 0;
        ppm_ = 0;
        smoothed_ = 0;
        started_ = false;
    }

  private:
    double target_;
    Tuning tuning_;
    double kp_ = 0;
    double ki_ = 0;
    double smoothing_ = 1;
    double limit_ = 0;
    double integral_ = 0;
    double smoothed_ = 0;
    double ppm_ = 0;
    bool started_ = false;
};

} // namespace velmo

#endif /* VELMODSP_STREAM_HPP */
