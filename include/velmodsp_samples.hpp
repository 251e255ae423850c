/**
 * @file velmodsp_samples.hpp
 * @brief Samples at full scale and the library's 16-bit words: the one
 * rounding every face of libvelmodsp uses, and its count of clipped samples.
 *
 * Header only, like velmodsp.hpp, which includes it.  The library converts
 * 16-bit words; other samples are brought to a word on the way in and back
 * on the way out:
 *
 * | sample type      | full scale   | to a word                                  | from a word |
 * |------------------|--------------|--------------------------------------------|-------------|
 * | vlm_int16_t      | 32768        | as it is                                   | as it is    |
 * | float            | 1.0          | x * 32768, rounded to the nearest word      | w / 32768   |
 * | double           | 1.0          | as the float nearest to it                  | w / 32768   |
 * | std::int32_t     | 2^31         | as the float nearest to x / 2^31            | w * 65536   |
 *
 * Rounding is to the nearest word, half-way cases to the even one; NaN gives
 * 0; a value beyond full scale is limited to the nearest word (-32768 or
 * 32767) and counted as clipped.  The conversions use IEEE single-precision
 * arithmetic as written: they are exact only where the compiler keeps it
 * (no -ffast-math).
 */
#ifndef VELMODSP_SAMPLES_HPP
#define VELMODSP_SAMPLES_HPP

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "velmo_resampler.h"

namespace velmo {

/** @cond VELMODSP_INTERNAL */
namespace detail {

// A float on the 16-bit scale to the nearest word, NaN as 0, limited to the
// words' range.  Adding and subtracting 1.5 * 2^23 rounds to a whole number
// in the default rounding mode (nearest, half-way to even) and vectorises,
// where a call of nearbyint would not.
inline vlm_int16_t nearest_word(float v) noexcept {
    v = v == v ? v : 0.0f;
    v = v < -32768.0f ? -32768.0f : v;
    v = v > 32767.0f ? 32767.0f : v;
    const float magic = 12582912.0f;
    return static_cast<vlm_int16_t>((v + magic) - magic);
}

// Whether a float on the 16-bit scale rounds to a value beyond the words:
// 32767.5 rounds to the even 32768, -32768.5 to the even -32768.  NaN is not.
inline bool beyond_words(float v) noexcept {
    return v >= 32767.5f || v < -32768.5f;
}

// Samples counted in one 32-bit run.
constexpr std::size_t count_run = std::size_t{1} << 30;

// The float on the 16-bit scale that a sample at full scale stands for.
inline float on_word_scale(float x) noexcept {
    return x * 32768.0f;
}
inline float on_word_scale(double x) noexcept {
    return static_cast<float>(x) * 32768.0f;
}
inline float on_word_scale(std::int32_t x) noexcept {
    return static_cast<float>(x) * (1.0f / 65536.0f);
}

} // namespace detail
/** @endcond */

/** @brief The sample types the conversions and velmo::Stream take. */
template <class T>
constexpr bool is_sample_type = std::is_same_v<T, vlm_int16_t> || std::is_same_v<T, std::int32_t> ||
                                std::is_same_v<T, float> || std::is_same_v<T, double>;

/**
 * @brief The word for one sample at full scale (see the file's table).
 * @tparam T vlm_int16_t, std::int32_t, float or double.
 * @param sample the sample.
 * @param[in,out] clipped incremented when the sample lies beyond full scale.
 * @return the nearest word.
 */
template <class T, std::enable_if_t<is_sample_type<T>, int> = 0>
[[nodiscard]] inline vlm_int16_t sample_to_word(T sample, std::uint64_t &clipped) noexcept {
    if constexpr (std::is_same_v<T, vlm_int16_t>) {
        return sample;
    } else {
        const float v = detail::on_word_scale(sample);
        clipped += detail::beyond_words(v) ? 1u : 0u;
        return detail::nearest_word(v);
    }
}

/**
 * @brief The sample of type @p T that a word stands for (see the file's table).
 * @tparam T vlm_int16_t, std::int32_t, float or double.
 * @param word the word.
 * @return the sample, exact.
 */
template <class T, std::enable_if_t<is_sample_type<T>, int> = 0>
[[nodiscard]] constexpr T word_to_sample(vlm_int16_t word) noexcept {
    if constexpr (std::is_same_v<T, vlm_int16_t>) {
        return word;
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return static_cast<std::int32_t>(word) * 65536;
    } else {
        return static_cast<T>(word) * (static_cast<T>(1) / static_cast<T>(32768));
    }
}

/**
 * @brief Converts @p count samples to words, as sample_to_word() does each.
 * @tparam T vlm_int16_t, std::int32_t, float or double.
 * @param samples the samples.
 * @param count how many.
 * @param[out] words room for @p count words.
 * @return the samples that were beyond full scale.
 */
template <class T, std::enable_if_t<is_sample_type<T>, int> = 0>
[[nodiscard]] inline std::uint64_t samples_to_words(const T *samples, std::size_t count,
                                                    vlm_int16_t *words) noexcept {
    std::uint64_t clipped = 0;
    // Counted in 32 bits a run at a time, which vectorises where a 64-bit
    // count does not.
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = count - done < detail::count_run ? count - done : detail::count_run;
        std::uint32_t run = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if constexpr (std::is_same_v<T, vlm_int16_t>) {
                words[done + i] = samples[done + i];
            } else {
                const float v = detail::on_word_scale(samples[done + i]);
                run += detail::beyond_words(v) ? 1u : 0u;
                words[done + i] = detail::nearest_word(v);
            }
        }
        clipped += run;
        done += n;
    }
    return clipped;
}

/**
 * @brief Converts @p count words to samples, as word_to_sample() does each.
 * @tparam T vlm_int16_t, std::int32_t, float or double.
 * @param words the words.
 * @param count how many.
 * @param[out] samples room for @p count samples.
 */
template <class T, std::enable_if_t<is_sample_type<T>, int> = 0>
inline void words_to_samples(const vlm_int16_t *words, std::size_t count, T *samples) noexcept {
    for (std::size_t i = 0; i < count; ++i) samples[i] = word_to_sample<T>(words[i]);
}

/**
 * @brief The words at full scale (32767 or -32768) among @p count: the
 * output samples counted as clipped.
 * @param words the words.
 * @param count how many.
 * @return how many are at full scale.
 */
[[nodiscard]] inline std::uint64_t full_scale_words(const vlm_int16_t *words,
                                                    std::size_t count) noexcept {
    std::uint64_t n = 0;
    for (std::size_t done = 0; done < count;) {
        const std::size_t len = count - done < detail::count_run ? count - done : detail::count_run;
        std::uint32_t run = 0;
        for (std::size_t i = 0; i < len; ++i) {
            const vlm_int16_t w = words[done + i];
            run += (w == 32767 || w == -32768) ? 1u : 0u;
        }
        n += run;
        done += len;
    }
    return n;
}

} // namespace velmo

#endif /* VELMODSP_SAMPLES_HPP */
