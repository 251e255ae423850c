/**
 * @file velmodsp.hpp
 * @brief C++17 interface of libvelmodsp: an owning, move-only resampler, its
 * settings by name, and (velmodsp_stream.hpp, included at the end) the
 * whole-stream layer velmo::Stream.
 *
 * Header only: every function is inline over the C functions of
 * velmo_resampler.h, so the shared object gains no symbol and a program links
 * with `-lvelmodsp` as a C program does.
 *
 * Beyond the C layer's own checks, this layer rejects with a code, without
 * calling the library:
 *  - any call on an empty object (default-constructed, moved from, or the
 *    value of a failed creation): velmo::Code::bad_state;
 *  - a container that is too small for the count given with it, a container
 *    of interleaved samples that does not hold whole frames, a one-channel
 *    call without a channel index on an object of several channels, and a
 *    container overload on an object whose stride is 0 or 2^31 and more:
 *    velmo::Code::invalid_arg;
 *  - an input and an output container that share memory:
 *    velmo::Code::ptr_overlap.
 *
 * Rejected calls consume and write nothing.  Processing never throws; only
 * the constructors do, and they exist only where exceptions are enabled.
 * With `-fno-exceptions`, create objects with velmo::Resampler::create().
 * Every result is `[[nodiscard]]`.
 */
#ifndef VELMODSP_HPP
#define VELMODSP_HPP

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <utility>

#include "velmo_resampler.h"

#if defined(__cpp_exceptions) || defined(__EXCEPTIONS)
#include <stdexcept>
/** @brief 1 where the compiler has exceptions: the throwing constructors exist. */
#define VELMODSP_HPP_EXCEPTIONS 1
#else
#define VELMODSP_HPP_EXCEPTIONS 0
#endif

/** @brief The C++ interface of libvelmodsp. */
namespace velmo {

/**
 * @brief Result of an operation: the library's `RESAMPLER_ERR_*` codes, and
 * one of the stream layer's own.
 */
// clang-format off
enum class [[nodiscard]] Code : int {
    success = RESAMPLER_ERR_SUCCESS,           ///< The call did what was asked.
    alloc_failed = RESAMPLER_ERR_ALLOC_FAILED, ///< Out of memory, or a filter that cannot be built.
    bad_state = RESAMPLER_ERR_BAD_STATE,       ///< The object is empty (moved from, or never made).
    invalid_arg = RESAMPLER_ERR_INVALID_ARG,   ///< An argument or buffer was rejected.
    ptr_overlap = RESAMPLER_ERR_PTR_OVERLAP,   ///< Input and output containers share memory.
    overflow = RESAMPLER_ERR_OVERFLOW,         ///< A ratio change's position rescale overflowed 32 bits.
    /// velmo::Stream only: the stream has been finished; reset() starts another.
    ended = 100,
};
// clang-format on

/**
 * @brief The fixed text of a code.
 * @param code any code.
 * @return the library's text, as velmo_resampler_strerror(), but for
 * Code::overflow, which has none there, and the stream layer's Code::ended;
 * never null.
 */
[[nodiscard]] inline const char *message(Code code) noexcept {
    if (code == Code::ended) return "The stream has ended.";
    if (code == Code::overflow)
        return "Ratio change failed: the stream position cannot be carried over to so large a "
               "denominator in 32 bits. Use ratios whose denominator in lowest terms is at most "
               "65536, or Stream::adjust_ppm() for fine rate changes. (A Stream keeps its ratio; "
               "a Resampler records the new one and is silent until a later change succeeds.)";
    return velmo_resampler_strerror(static_cast<int>(code));
}

/** @cond VELMODSP_INTERNAL */
namespace detail {
// Rates and ratio terms are whole numbers: a floating-point argument picks
// the deleted overloads instead of being truncated in silence.
template <class A, class B>
using if_floating =
    std::enable_if_t<std::is_floating_point_v<A> || std::is_floating_point_v<B>, int>;
} // namespace detail
/** @endcond */

/**
 * @brief An exact conversion ratio: @ref num input frames become @ref den
 * output frames (44100 to 48000 Hz is 147/160).
 *
 * A type of its own, so that a ratio is never taken for a pair of rates.
 * The library reduces it to lowest terms; two ratios compare equal when they
 * are the same number.
 */
struct Ratio {
    vlm_uint32_t num = 0; ///< Input frames.
    vlm_uint32_t den = 0; ///< Output frames.

    /** @brief 0/0, no ratio: what an empty Resampler reports. */
    constexpr Ratio() = default;
    /**
     * @brief The ratio @p input_frames / @p output_frames, as given.
     * @param input_frames input frames, @ref num.
     * @param output_frames output frames, @ref den.
     */
    constexpr Ratio(vlm_uint32_t input_frames, vlm_uint32_t output_frames) noexcept
        : num(input_frames), den(output_frames) {}

    /**
     * @brief Same number (cross products in 64 bits); 0/0 equals only 0/0.
     * @param a a ratio.
     * @param b another ratio.
     * @return true when @p a and @p b are the same number.
     */
    friend constexpr bool operator==(Ratio a, Ratio b) noexcept {
        return std::uint64_t{a.num} * b.den == std::uint64_t{b.num} * a.den &&
               (a.den == 0) == (b.den == 0) && (a.num == 0) == (b.num == 0);
    }
    /**
     * @brief Not the same number.
     * @param a a ratio.
     * @param b another ratio.
     * @return !(a == b).
     */
    friend constexpr bool operator!=(Ratio a, Ratio b) noexcept { return !(a == b); }
};

/**
 * @brief The length of a whole converted stream: round(@p frames_in * den / num)
 * output frames for @p frames_in input frames, halves rounded up, computed
 * without overflow in 64 bits.
 *
 * This is the length of a stream time-aligned with its input (the leading
 * delay skipped, the tail drained), as the converter and the Python package
 * produce it.
 * @param frames_in input frames of the whole stream.
 * @param ratio the stream's ratio (num input frames become den output frames).
 * @param[out] frames_out the output frames, when the result is true.
 * @return false when num is 0 or the result does not fit 64 bits.
 */
[[nodiscard]] constexpr bool stream_output_frames(std::uint64_t frames_in, Ratio ratio,
                                                  std::uint64_t &frames_out) noexcept {
    if (ratio.num == 0) return false;
    // frames_in = q * num + rem, so frames_in * den / num = q * den + rem * den / num,
    // where rem * den fits in 64 bits.
    const std::uint64_t q = frames_in / ratio.num, rem = frames_in % ratio.num;
    if (ratio.den != 0 && q > UINT64_MAX / ratio.den) return false;
    const std::uint64_t t = rem * ratio.den;
    const std::uint64_t rest = t / ratio.num + (2 * (t % ratio.num) >= ratio.num ? 1 : 0);
    if (q * ratio.den > UINT64_MAX - rest) return false;
    frames_out = q * ratio.den + rest;
    return true;
}

/** @brief Input and output rates in Hz, as recorded by the object. */
struct Rates {
    vlm_uint32_t in = 0;  ///< Input rate (0 when given as 0).
    vlm_uint32_t out = 0; ///< Output rate (0 when given as 0).
};

/**
 * @brief What a resampler or a stream is made with, each setting by its name:
 * the channel count, the conversion (two rates, or an exact ratio whose rates
 * are only recorded) and the quality level.
 *
 * @code
 * auto settings = velmo::Settings::from_rates(44100, 48000).channels(2).quality(8);
 * auto exact = velmo::Settings::from_ratio(velmo::Ratio(147, 160)).quality(4);
 * @endcode
 *
 * Every creation names its quality level, as in C: from_rates() and
 * from_ratio() give a Settings::Draft, which only quality() completes, and
 * creation takes a Settings.  One channel unless channels() says more.
 * Nothing is checked here; creation rejects what the library rejects.
 */
class Settings {
  public:
    class Draft;

    /**
     * @brief Converting from one rate to another, as velmo_resampler_init().
     * @param in_rate input rate in Hz, 1 or more.
     * @param out_rate output rate in Hz, 1 or more.
     * @return the settings but for the quality level.
     */
    [[nodiscard]] static constexpr Draft from_rates(vlm_uint32_t in_rate,
                                                    vlm_uint32_t out_rate) noexcept;
    /** @brief Rates are whole numbers of Hz: floating-point rates do not compile. */
    template <class A, class B, detail::if_floating<A, B> = 0>
    static Draft from_rates(A, B) = delete;

    /**
     * @brief Converting by an exact ratio, as velmo_resampler_init_frac().
     * @param ratio input frames per output frames, both terms 1 or more.
     * @param in_rate only recorded; may be 0.
     * @param out_rate only recorded; may be 0.
     * @return the settings but for the quality level.
     */
    [[nodiscard]] static constexpr Draft from_ratio(Ratio ratio, vlm_uint32_t in_rate = 0,
                                                    vlm_uint32_t out_rate = 0) noexcept;

    /**
     * @brief The same settings with another channel count.
     * @param count channel count, 1 or more.
     * @return these settings with @p count channels.
     */
    [[nodiscard]] constexpr Settings channels(vlm_uint32_t count) const noexcept {
        Settings s = *this;
        s.channels_ = count;
        return s;
    }
    /**
     * @brief The same settings at another quality level.
     * @param level 0 (fastest) to 10 (best).
     * @return these settings at quality @p level.
     */
    [[nodiscard]] constexpr Settings quality(int level) const noexcept {
        Settings s = *this;
        s.quality_ = level;
        return s;
    }

    /** @brief The channel count. @return the count. */
    [[nodiscard]] constexpr vlm_uint32_t channels() const noexcept { return channels_; }
    /** @brief The ratio. @return the ratio, as given. */
    [[nodiscard]] constexpr Ratio ratio() const noexcept { return ratio_; }
    /** @brief The rates to record. @return the rates. */
    [[nodiscard]] constexpr Rates rates() const noexcept { return rates_; }
    /** @brief The quality level. @return the level. */
    [[nodiscard]] constexpr int quality() const noexcept { return quality_; }

  private:
    constexpr Settings(vlm_uint32_t channels, Ratio ratio, Rates rates, int quality) noexcept
        : channels_(channels), ratio_(ratio), rates_(rates), quality_(quality) {}

    vlm_uint32_t channels_;
    Ratio ratio_;
    Rates rates_;
    int quality_;
};

/**
 * @brief Settings whose quality level is still to be named: the conversion
 * and the channel count; quality() completes them.
 */
class Settings::Draft {
  public:
    /**
     * @brief The same draft with another channel count.
     * @param count channel count, 1 or more.
     * @return the draft with @p count channels.
     */
    [[nodiscard]] constexpr Draft channels(vlm_uint32_t count) const noexcept {
        Draft d = *this;
        d.channels_ = count;
        return d;
    }
    /**
     * @brief The settings at a quality level.
     * @param level 0 (fastest) to 10 (best).
     * @return the complete settings.
     */
    [[nodiscard]] constexpr Settings quality(int level) const noexcept {
        return Settings(channels_, ratio_, rates_, level);
    }

  private:
    friend class Settings;
    constexpr Draft(Ratio ratio, Rates rates) noexcept : ratio_(ratio), rates_(rates) {}

    vlm_uint32_t channels_ = 1;
    Ratio ratio_;
    Rates rates_;
};

constexpr Settings::Draft Settings::from_rates(vlm_uint32_t in_rate,
                                               vlm_uint32_t out_rate) noexcept {
    return Draft(Ratio(in_rate, out_rate), Rates{in_rate, out_rate});
}

constexpr Settings::Draft Settings::from_ratio(Ratio ratio, vlm_uint32_t in_rate,
                                               vlm_uint32_t out_rate) noexcept {
    return Draft(ratio, Rates{in_rate, out_rate});
}

/**
 * @brief What a processing call did: its code and its counts.
 *
 * Counts are samples for the one-channel calls and frames for the
 * interleaved ones.  A silent object (after a failed setting change) reports
 * Code::alloc_failed and still consumes input and writes zeros.
 */
struct [[nodiscard]] Processed {
    Code code = Code::success; ///< Result of the call.
    vlm_uint32_t consumed = 0; ///< Input samples or frames consumed.
    vlm_uint32_t written = 0;  ///< Output samples or frames written.

    /** @brief Whether the call did what was asked. @return true for Code::success. */
    [[nodiscard]] constexpr bool ok() const noexcept { return code == Code::success; }
};

/**
 * @brief In place of an input container: feed @ref count zeros (to drain the
 * filter's tail at the end of a stream).
 */
struct Zeros {
    vlm_uint32_t count = 0; ///< Samples (one-channel calls) or frames (interleaved calls).
};

/**
 * @brief An expected-like result: a value, or the code of why there is none.
 *
 * @tparam T the value type; velmo::Resampler::create() returns Result<Resampler>.
 * On failure value() is a default-constructed T (an empty Resampler, whose
 * calls return Code::bad_state), so using it by mistake is safe.
 */
template <class T>
class [[nodiscard]] Result {
  public:
    /**
     * @brief A successful result.
     * @param value the value held.
     */
    Result(T value) noexcept : value_(std::move(value)) {}
    /**
     * @brief A failed result.
     * @param code why there is no value (not Code::success).
     */
    explicit Result(Code code) noexcept : code_(code) {}

    /** @brief Whether there is a value. @return true on success. */
    [[nodiscard]] bool ok() const noexcept { return code_ == Code::success; }
    /** @brief As ok(). @return true on success. */
    explicit operator bool() const noexcept { return ok(); }
    /** @brief Why there is no value. @return Code::success, or the failure's code. */
    [[nodiscard]] Code code() const noexcept { return code_; }
    /** @brief The library's text of code(). @return the text; never null. */
    [[nodiscard]] const char *message() const noexcept { return velmo::message(code_); }
    /** @brief The value. @return the value (an empty one on failure). */
    [[nodiscard]] T &value() &noexcept { return value_; }
    /** @brief The value, to be moved out. @return the value (an empty one on failure). */
    [[nodiscard]] T &&value() &&noexcept { return std::move(value_); }
    /** @brief Member access to the value. @return the address of the value. */
    T *operator->() noexcept { return &value_; }

  private:
    T value_{};
    Code code_ = Code::success;
};

#if VELMODSP_HPP_EXCEPTIONS || defined(VELMODSP_DOXYGEN)
/**
 * @brief Thrown by the constructors of velmo::Resampler when creation fails;
 * what() is the library's text of code().
 */
class Error : public std::runtime_error {
  public:
    /**
     * @brief An error with the library's text of its code.
     * @param code why creation failed.
     */
    explicit Error(Code code) : std::runtime_error(velmo::message(code)), code_(code) {}
    /** @brief Why creation failed. @return the code. */
    [[nodiscard]] Code code() const noexcept { return code_; }

  private:
    Code code_;
};
#endif

/** @cond VELMODSP_INTERNAL */
namespace detail {

template <class T>
constexpr bool is_sample = std::is_same_v<T, vlm_int16_t> || std::is_same_v<T, float>;

// The sample type of a contiguous container (anything std::data and std::size
// apply to: arrays, std::vector, std::array...), const removed.
template <class C>
using sample_of =
    std::remove_const_t<std::remove_pointer_t<decltype(std::data(std::declval<C &>()))>>;

template <class C, class = void>
struct is_container : std::false_type {};
template <class C>
struct is_container<C, std::void_t<decltype(std::data(std::declval<C &>())),
                                   decltype(std::size(std::declval<C &>()))>>
    : std::bool_constant<is_sample<sample_of<C>>> {};

// An input container and an output container of the same sample type, the
// output writable.
template <class In, class Out>
using if_containers = std::enable_if_t<
    is_container<const In>::value && is_container<Out>::value &&
        std::is_same_v<sample_of<const In>, sample_of<Out>> &&
        !std::is_const_v<std::remove_pointer_t<decltype(std::data(std::declval<Out &>()))>>,
    int>;
template <class Out>
using if_output = std::enable_if_t<
    is_container<Out>::value &&
        !std::is_const_v<std::remove_pointer_t<decltype(std::data(std::declval<Out &>()))>>,
    int>;

inline int process(VelmoResamplerState *st, vlm_uint32_t channel, const vlm_int16_t *in,
                   vlm_uint32_t *in_len, vlm_int16_t *out, vlm_uint32_t *out_len) noexcept {
    return velmo_resampler_process_int(st, channel, in, in_len, out, out_len);
}
inline int process(VelmoResamplerState *st, vlm_uint32_t channel, const float *in,
                   vlm_uint32_t *in_len, float *out, vlm_uint32_t *out_len) noexcept {
    return velmo_resampler_process_float(st, channel, in, in_len, out, out_len);
}
inline int process_interleaved(VelmoResamplerState *st, const vlm_int16_t *in, vlm_uint32_t *in_len,
                               vlm_int16_t *out, vlm_uint32_t *out_len) noexcept {
    return velmo_resampler_process_interleaved_int(st, in, in_len, out, out_len);
}
inline int process_interleaved(VelmoResamplerState *st, const float *in, vlm_uint32_t *in_len,
                               float *out, vlm_uint32_t *out_len) noexcept {
    return velmo_resampler_process_interleaved_float(st, in, in_len, out, out_len);
}

// How many samples at `stride` (1 to 2^31 - 1) a container of `size`
// elements holds, capped at the largest count.
constexpr vlm_uint32_t fitting(std::size_t size, vlm_uint32_t stride) noexcept {
    const std::size_t n = size == 0 ? 0 : (size - 1) / stride + 1;
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<vlm_uint32_t>(n);
}

// True when `count` samples at `stride` fit in `size` elements.
constexpr bool fits(vlm_uint32_t count, vlm_uint32_t stride, std::size_t size) noexcept {
    return count <= fitting(size, stride);
}

template <class T>
bool overlap(const T *a, std::size_t a_size, const T *b, std::size_t b_size) noexcept {
    if (a == nullptr || a_size == 0 || b_size == 0) return false;
    const auto a0 = reinterpret_cast<std::uintptr_t>(a);
    const auto b0 = reinterpret_cast<std::uintptr_t>(b);
    return a0 < b0 + b_size * sizeof(T) && b0 < a0 + a_size * sizeof(T);
}

} // namespace detail
/** @endcond */

/**
 * @brief A resampler object of the library, owned: destroyed exactly once,
 * by the destructor or by assignment, and never copied.
 *
 * An empty Resampler (default-constructed, moved from, or the value of a
 * failed create()) owns nothing; its processing calls and setters return
 * Code::bad_state and its getters return zeros.  The object is used by one
 * thread at a time, as in the C interface.
 *
 * Processing calls come in two forms for 16-bit and float samples alike:
 *  - pointer and count, with exactly the C interface's contract (the caller
 *    guarantees the room; a null input feeds zeros);
 *  - contiguous containers, whose sizes are checked: the whole input
 *    container, or its first @p in_count samples or frames, into as much of
 *    the output container as it holds.
 *
 * Each returns a velmo::Processed with the code and the counts consumed and
 * written.  Float samples are on the 16-bit scale (about +-32768).
 */
class Resampler {
  public:
    /** @brief An empty object. */
    Resampler() noexcept = default;

    /**
     * @brief Creates a resampler, as velmo_resampler_init_frac() of the
     * settings' channels, ratio, recorded rates and quality.
     * @param settings what to make; see velmo::Settings.
     * @return the object, or the code of the failure: Code::invalid_arg (zero
     * channels or ratio term, quality outside 0..10) or Code::alloc_failed.
     */
    [[nodiscard]] static Result<Resampler> create(const Settings &settings) noexcept {
        int err = RESAMPLER_ERR_ALLOC_FAILED;
        VelmoResamplerState *st = velmo_resampler_init_frac(
            settings.channels(), settings.ratio().num, settings.ratio().den, settings.rates().in,
            settings.rates().out, settings.quality(), &err);
        return made(st, settings.channels(), err);
    }

    /**
     * @brief Creates a resampler converting from one rate to another.
     * @deprecated Four integers in a row are easily swapped: use
     * create(Settings::from_rates(in_rate, out_rate).channels(channels).quality(quality)).
     * @param channels channel count, 1 or more.
     * @param in_rate input rate in Hz, 1 or more.
     * @param out_rate output rate in Hz, 1 or more.
     * @param quality 0 (fastest) to 10 (best).
     * @return as create(const Settings &).
     */
    [[deprecated(
        "name the settings: create(velmo::Settings)")]] [[nodiscard]] static Result<Resampler>
    create(vlm_uint32_t channels, vlm_uint32_t in_rate, vlm_uint32_t out_rate,
           int quality) noexcept {
        return create(Settings::from_rates(in_rate, out_rate).channels(channels).quality(quality));
    }

    /**
     * @brief Creates a resampler converting by an exact ratio.
     * @deprecated Use create(Settings::from_ratio(ratio, in_rate,
     * out_rate).channels(channels).quality(quality)).
     * @param channels channel count, 1 or more.
     * @param ratio input frames per output frames, both terms 1 or more.
     * @param quality 0 (fastest) to 10 (best).
     * @param in_rate only recorded (rates()); may be 0.
     * @param out_rate only recorded; may be 0.
     * @return as create(const Settings &).
     */
    [[deprecated(
        "name the settings: create(velmo::Settings)")]] [[nodiscard]] static Result<Resampler>
    create(vlm_uint32_t channels, Ratio ratio, int quality, vlm_uint32_t in_rate = 0,
           vlm_uint32_t out_rate = 0) noexcept {
        return create(
            Settings::from_ratio(ratio, in_rate, out_rate).channels(channels).quality(quality));
    }

#if VELMODSP_HPP_EXCEPTIONS || defined(VELMODSP_DOXYGEN)
    /**
     * @brief As create(); throws velmo::Error on failure.
     * Only where exceptions are enabled.
     * @param settings what to make; see velmo::Settings.
     */
    explicit Resampler(const Settings &settings) : Resampler(or_throw(create(settings))) {}

    /**
     * @brief As create() by rates; throws velmo::Error on failure.
     * @deprecated Use Resampler(const Settings &).
     * @param channels channel count, 1 or more.
     * @param in_rate input rate in Hz, 1 or more.
     * @param out_rate output rate in Hz, 1 or more.
     * @param quality 0 (fastest) to 10 (best).
     */
    [[deprecated("name the settings: Resampler(velmo::Settings)")]] Resampler(vlm_uint32_t channels,
                                                                              vlm_uint32_t in_rate,
                                                                              vlm_uint32_t out_rate,
                                                                              int quality)
        : Resampler(or_throw(create(
              Settings::from_rates(in_rate, out_rate).channels(channels).quality(quality)))) {}

    /**
     * @brief As create() by ratio; throws velmo::Error on failure.
     * @deprecated Use Resampler(const Settings &).
     * @param channels channel count, 1 or more.
     * @param ratio input frames per output frames, both terms 1 or more.
     * @param quality 0 (fastest) to 10 (best).
     * @param in_rate only recorded; may be 0.
     * @param out_rate only recorded; may be 0.
     */
    [[deprecated("name the settings: Resampler(velmo::Settings)")]] Resampler(
        vlm_uint32_t channels, Ratio ratio, int quality, vlm_uint32_t in_rate = 0,
        vlm_uint32_t out_rate = 0)
        : Resampler(or_throw(create(Settings::from_ratio(ratio, in_rate, out_rate)
                                        .channels(channels)
                                        .quality(quality)))) {}
#endif

    /**
     * @brief Takes over another object's resampler.
     * @param other left empty.
     */
    Resampler(Resampler &&other) noexcept
        : st_(std::exchange(other.st_, nullptr)), channels_(std::exchange(other.channels_, 0)) {}

    /**
     * @brief Destroys the resampler held, then takes over another's.
     * Assigning an object to itself changes nothing.
     * @param other left empty (unless it is this object).
     * @return this object.
     */
    Resampler &operator=(Resampler &&other) noexcept {
        if (this != &other) {
            velmo_resampler_destroy(st_);
            st_ = std::exchange(other.st_, nullptr);
            channels_ = std::exchange(other.channels_, 0);
        }
        return *this;
    }

    /** @brief Not copyable: an object has one owner. */
    Resampler(const Resampler &) = delete;
    /** @brief Not copyable: an object has one owner. */
    Resampler &operator=(const Resampler &) = delete;

    /** @brief Destroys the object held, if any. */
    ~Resampler() {
        velmo_resampler_destroy(st_);
    }

    /** @brief Whether a resampler is held. @return true when one is. */
    [[nodiscard]] explicit operator bool() const noexcept {
        return st_ != nullptr;
    }
    /** @brief The channel count. @return the count (0 when empty). */
    [[nodiscard]] vlm_uint32_t channels() const noexcept {
        return channels_;
    }
    /**
     * @brief The C object, for the calls of velmo_resampler.h.
     * @return the object (null when empty); still owned by this object.
     */
    [[nodiscard]] VelmoResamplerState *native_handle() const noexcept {
        return st_;
    }

    /// @name Settings
    /// @{

    /**
     * @brief Changes the rates of a live stream, as velmo_resampler_set_rate().
     * @param in_rate the new input rate in Hz.
     * @param out_rate the new output rate in Hz.
     * @return Code::success, Code::invalid_arg (nothing changes),
     * Code::overflow or Code::alloc_failed (the object is silent until a later
     * successful change), Code::bad_state when empty.
     */
    Code set_rate(vlm_uint32_t in_rate, vlm_uint32_t out_rate) noexcept {
        return st_ ? code(velmo_resampler_set_rate(st_, in_rate, out_rate)) : Code::bad_state;
    }
    /** @brief Rates are whole numbers of Hz: floating-point rates do not compile. */
    template <class A, class B, detail::if_floating<A, B> = 0>
    Code set_rate(A, B) = delete;

    /**
     * @brief Changes the ratio of a live stream, as
     * velmo_resampler_set_rate_frac().
     * @param ratio the new ratio.
     * @param in_rate only recorded; may be 0.
     * @param out_rate only recorded; may be 0.
     * @return as set_rate().
     */
    Code set_ratio(Ratio ratio, vlm_uint32_t in_rate = 0, vlm_uint32_t out_rate = 0) noexcept {
        return st_ ? code(velmo_resampler_set_rate_frac(st_, ratio.num, ratio.den, in_rate,
                                                        out_rate))
                   : Code::bad_state;
    }

    /**
     * @brief Changes the quality level (0..10) of a live stream, as
     * velmo_resampler_set_quality().
     * @param quality the new level, 0..10.
     * @return Code::success, Code::invalid_arg (nothing changes),
     * Code::alloc_failed (silent until a later successful change),
     * Code::bad_state when empty.
     */
    Code set_quality(int quality) noexcept {
        return st_ ? code(velmo_resampler_set_quality(st_, quality)) : Code::bad_state;
    }

    /** @brief The rates as last given. @return the rates (zeros when empty). */
    [[nodiscard]] Rates rates() const noexcept {
        Rates r;
        velmo_resampler_get_rate(st_, &r.in, &r.out);
        return r;
    }

    /** @brief The ratio in lowest terms. @return the ratio (0/0 when empty). */
    [[nodiscard]] Ratio ratio() const noexcept {
        Ratio r;
        velmo_resampler_get_ratio(st_, &r.num, &r.den);
        return r;
    }

    /** @brief The quality level. @return the level (0 when empty). */
    [[nodiscard]] int quality() const noexcept {
        int q = 0;
        velmo_resampler_get_quality(st_, &q);
        return q;
    }

    /**
     * @brief Sets the input stride of the one-channel calls, in samples.
     * @param stride the new stride.  Every value is accepted; the pointer
     * forms then need the room it implies, and the container forms reject 0
     * and 2^31 and more.
     * @return Code::success, or Code::bad_state when empty.
     */
    Code set_input_stride(vlm_uint32_t stride) noexcept {
        if (!st_) return Code::bad_state;
        velmo_resampler_set_input_stride(st_, stride);
        return Code::success;
    }

    /**
     * @brief Sets the output stride of the one-channel calls, in samples.
     * @param stride the new stride, as for set_input_stride().
     * @return Code::success, or Code::bad_state when empty.
     */
    Code set_output_stride(vlm_uint32_t stride) noexcept {
        if (!st_) return Code::bad_state;
        velmo_resampler_set_output_stride(st_, stride);
        return Code::success;
    }

    /** @brief The input stride of the one-channel calls. @return the stride (0 when empty). */
    [[nodiscard]] vlm_uint32_t input_stride() const noexcept {
        vlm_uint32_t s = 0;
        velmo_resampler_get_input_stride(st_, &s);
        return s;
    }

    /** @brief The output stride of the one-channel calls. @return the stride (0 when empty). */
    [[nodiscard]] vlm_uint32_t output_stride() const noexcept {
        vlm_uint32_t s = 0;
        velmo_resampler_get_output_stride(st_, &s);
        return s;
    }

    /// @}
    /// @name Stream
    /// @{

    /** @brief The filter delay in input samples. @return the delay (0 when empty). */
    [[nodiscard]] int input_latency() const noexcept {
        return velmo_resampler_get_input_latency(st_);
    }
    /** @brief The filter delay in output samples. @return the delay (0 when empty). */
    [[nodiscard]] int output_latency() const noexcept {
        return velmo_resampler_get_output_latency(st_);
    }

    /**
     * @brief Drops the filter's leading delay; call it before the first
     * processing call.  @return Code::success, or Code::bad_state when empty.
     */
    Code skip_zeros() noexcept {
        return st_ ? code(velmo_resampler_skip_zeros(st_)) : Code::bad_state;
    }

    /**
     * @brief Clears every channel's history and position, as for a new
     * stream.  @return Code::success, or Code::bad_state when empty.
     */
    Code reset() noexcept {
        return st_ ? code(velmo_resampler_reset_mem(st_)) : Code::bad_state;
    }

    /// @}
    /// @name One channel
    /// @{

    /**
     * @brief Converts @p in_len samples of channel @p channel at the input
     * stride into up to @p out_len samples at the output stride, as
     * velmo_resampler_process_int() or velmo_resampler_process_float().
     *
     * The caller guarantees the room, as in C.
     * @tparam T vlm_int16_t or float.
     * @param channel the channel, below channels().
     * @param in the input samples, or null to feed zeros.
     * @param in_len the input samples available.
     * @param out the output array.
     * @param out_len the output room in samples.
     * @return the code and the samples consumed and written:
     * Code::invalid_arg for a channel index out of range (checked by the
     * library), Code::alloc_failed while silent, Code::bad_state when empty.
     */
    template <class T, std::enable_if_t<detail::is_sample<T>, int> = 0>
    Processed process(vlm_uint32_t channel, const std::common_type_t<T> *in, vlm_uint32_t in_len,
                      T *out, vlm_uint32_t out_len) noexcept {
        if (!st_) return {Code::bad_state};
        Processed r{Code::success, in_len, out_len};
        r.code = code(detail::process(st_, channel, in, &r.consumed, out, &r.written));
        return r;
    }

    /**
     * @brief Converts the first samples of a container (at the input stride)
     * into as many samples as the output container holds at the output
     * stride.
     * @tparam In a contiguous container of vlm_int16_t or float.
     * @tparam Out a writable contiguous container of the same samples.
     * @param channel the channel, below channels().
     * @param in the input.
     * @param in_count the input samples to offer, from the first.
     * @param out the output.
     * @return Code::invalid_arg when @p in holds fewer than @p in_count
     * samples or a stride is 0 or 2^31 and more, Code::ptr_overlap when the
     * containers share memory, else as the pointer form.
     */
    template <class In, class Out, detail::if_containers<In, Out> = 0>
    Processed process(vlm_uint32_t channel, const In &in, vlm_uint32_t in_count,
                      Out &out) noexcept {
        const vlm_uint32_t in_stride = input_stride(), out_stride = output_stride();
        if (!st_) return {Code::bad_state};
        if (!usable(in_stride) || !usable(out_stride) ||
            !detail::fits(in_count, in_stride, std::size(in)))
            return {Code::invalid_arg};
        if (detail::overlap(std::data(in), std::size(in), std::data(out), std::size(out)))
            return {Code::ptr_overlap};
        return process(channel, std::data(in), in_count, std::data(out),
                       detail::fitting(std::size(out), out_stride));
    }

    /**
     * @brief As above, with every sample of the input container that the
     * input stride reaches.
     * @tparam In a contiguous container of vlm_int16_t or float.
     * @tparam Out a writable contiguous container of the same samples.
     * @param channel the channel, below channels().
     * @param in the input.
     * @param out the output.
     * @return as above.
     */
    template <class In, class Out, detail::if_containers<In, Out> = 0>
    Processed process(vlm_uint32_t channel, const In &in, Out &out) noexcept {
        const vlm_uint32_t stride = input_stride();
        return process(channel, in, usable(stride) ? detail::fitting(std::size(in), stride) : 0,
                       out);
    }

    /**
     * @brief As above, feeding zeros.
     * @tparam Out a writable contiguous container of vlm_int16_t or float.
     * @param channel the channel, below channels().
     * @param zeros how many zero samples to feed.
     * @param out the output.
     * @return as above.
     */
    template <class Out, detail::if_output<Out> = 0>
    Processed process(vlm_uint32_t channel, Zeros zeros, Out &out) noexcept {
        const vlm_uint32_t stride = output_stride();
        if (!st_) return {Code::bad_state};
        if (!usable(stride)) return {Code::invalid_arg};
        return process(channel, nullptr, zeros.count, std::data(out),
                       detail::fitting(std::size(out), stride));
    }

    /**
     * @brief On an object of one channel: process(0, in, out).
     * @tparam In a contiguous container of vlm_int16_t or float, or Zeros.
     * @tparam Out a writable contiguous container of the same samples.
     * @param in the input.
     * @param out the output.
     * @return as process(0, in, out), or Code::invalid_arg on an object of
     * more channels.
     */
    template <class In, class Out>
    auto process(const In &in, Out &out) noexcept -> decltype(process(0, in, out)) {
        if (st_ && channels_ != 1) return {Code::invalid_arg};
        return process(0, in, out);
    }

    /// @}
    /// @name Interleaved
    /// @{

    /**
     * @brief Converts @p in_frames interleaved frames of every channel into up
     * to @p out_frames frames, as velmo_resampler_process_interleaved_int()
     * or velmo_resampler_process_interleaved_float(); the strides do not
     * apply.  The caller guarantees the room, as in C.
     * @tparam T vlm_int16_t or float.
     * @param in the interleaved input, or null to feed zeros.
     * @param in_frames the input frames available.
     * @param out the interleaved output array.
     * @param out_frames the output room in frames.
     * @return the code and the frames consumed and written:
     * Code::alloc_failed while silent, Code::bad_state when empty.
     */
    template <class T, std::enable_if_t<detail::is_sample<T>, int> = 0>
    Processed process_interleaved(const std::common_type_t<T> *in, vlm_uint32_t in_frames, T *out,
                                  vlm_uint32_t out_frames) noexcept {
        if (!st_) return {Code::bad_state};
        Processed r{Code::success, in_frames, out_frames};
        r.code = code(detail::process_interleaved(st_, in, &r.consumed, out, &r.written));
        return r;
    }

    /**
     * @brief Converts the first frames of an interleaved container into as
     * many frames as the output container holds.
     * @tparam In a contiguous container of vlm_int16_t or float.
     * @tparam Out a writable contiguous container of the same samples.
     * @param in the interleaved input.
     * @param in_frames the input frames to offer, from the first.
     * @param out the interleaved output.
     * @return Code::invalid_arg when a container's size is not a whole number
     * of frames of channels() samples or @p in holds fewer than @p in_frames
     * frames, Code::ptr_overlap when the containers share memory, else as the
     * pointer form.
     */
    template <class In, class Out, detail::if_containers<In, Out> = 0>
    Processed process_interleaved(const In &in, vlm_uint32_t in_frames, Out &out) noexcept {
        if (!st_) return {Code::bad_state};
        if (!whole_frames(std::size(in)) || !whole_frames(std::size(out)) ||
            std::size(in) / channels_ < in_frames)
            return {Code::invalid_arg};
        if (detail::overlap(std::data(in), std::size(in), std::data(out), std::size(out)))
            return {Code::ptr_overlap};
        return process_interleaved(std::data(in), in_frames, std::data(out),
                                   detail::fitting(std::size(out) / channels_, 1));
    }

    /**
     * @brief As above, with every frame of the input container.
     * @tparam In a contiguous container of vlm_int16_t or float.
     * @tparam Out a writable contiguous container of the same samples.
     * @param in the interleaved input.
     * @param out the interleaved output.
     * @return as above.
     */
    template <class In, class Out, detail::if_containers<In, Out> = 0>
    Processed process_interleaved(const In &in, Out &out) noexcept {
        const vlm_uint32_t frames =
            channels_ == 0 ? 0 : detail::fitting(std::size(in) / channels_, 1);
        return process_interleaved(in, frames, out);
    }

    /**
     * @brief As above, feeding frames of zeros.
     * @tparam Out a writable contiguous container of vlm_int16_t or float.
     * @param zeros how many frames of zeros to feed.
     * @param out the interleaved output.
     * @return as above.
     */
    template <class Out, detail::if_output<Out> = 0>
    Processed process_interleaved(Zeros zeros, Out &out) noexcept {
        if (!st_) return {Code::bad_state};
        if (!whole_frames(std::size(out))) return {Code::invalid_arg};
        return process_interleaved(nullptr, zeros.count, std::data(out),
                                   detail::fitting(std::size(out) / channels_, 1));
    }

    /// @}

  private:
    Resampler(VelmoResamplerState *st, vlm_uint32_t channels) noexcept
        : st_(st), channels_(channels) {}

    static Result<Resampler> made(VelmoResamplerState *st, vlm_uint32_t channels,
                                  int err) noexcept {
        if (st == nullptr) return Result<Resampler>(code(err));
        return Resampler(st, channels);
    }

#if VELMODSP_HPP_EXCEPTIONS
    static Resampler or_throw(Result<Resampler> &&made) {
        if (!made) throw Error(made.code());
        return std::move(made).value();
    }
#endif

    static Code code(int err) noexcept {
        return static_cast<Code>(err);
    }
    // The container forms address elements 0, s, 2s...: forward strides only.
    static constexpr bool usable(vlm_uint32_t stride) noexcept {
        return stride != 0 && stride < 0x80000000u;
    }
    bool whole_frames(std::size_t size) const noexcept {
        return size % channels_ == 0;
    }

    VelmoResamplerState *st_ = nullptr;
    vlm_uint32_t channels_ = 0;
};

} // namespace velmo

#include "velmodsp_stream.hpp"

#endif /* VELMODSP_HPP */
