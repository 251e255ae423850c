// The caller's samples to the library's 16-bit words and back, a block of
// frames at a time, in whatever layout the caller's array has, with what
// was clipped on the way counted.
//
// The words are the ones velmo::Stream makes (velmodsp_samples.hpp: the
// same functions, the same order of operations), but the module converts
// them itself, for two reasons: it counts NaN apart from samples beyond
// full scale, so that a warning can say which it was; and it walks the
// common layouts with loops the compiler vectorises, channels first
// included, where the stream layer's general loop reads a strided array
// one sample at a time.
#ifndef VELMODSP_PY_SAMPLES_H
#define VELMODSP_PY_SAMPLES_H

#include <cstddef>
#include <cstdint>

#include "velmodsp.hpp"

namespace velmodsp_py {

// What a conversion clipped, in samples.
struct Clips {
    uint64_t beyond = 0; // input beyond the words' range, limited to it (1.0 is)
    uint64_t over = 0;   // input beyond +-1.0, of those
    uint64_t nan = 0;    // NaN input, read as 0
    uint64_t output = 0; // output words at full scale (the sum may have saturated)
    Clips &operator+=(const Clips &o) {
        beyond += o.beyond;
        over += o.over;
        nan += o.nan;
        output += o.output;
        return *this;
    }
};

template <class T>
constexpr bool is_float_sample = std::is_same_v<T, float> || std::is_same_v<T, double>;

namespace detail {

// Samples counted in one 32-bit run: the counts vectorise where 64-bit
// ones do not.
constexpr size_t kRun = size_t{1} << 30;

// `n` samples `in_step` apart to words `out_step` apart; the steps are
// template arguments where they are known, so that the loop vectorises.
template <ptrdiff_t InStep, ptrdiff_t OutStep, class T>
void to_words(const T *in, ptrdiff_t in_step, size_t n, int16_t *out, ptrdiff_t out_step,
              Clips &clips) {
    const ptrdiff_t is = InStep != 0 ? InStep : in_step;
    const ptrdiff_t os = OutStep != 0 ? OutStep : out_step;
    for (size_t done = 0; done < n;) {
        const size_t len = n - done < kRun ? n - done : kRun;
        uint32_t beyond = 0, over = 0, nan = 0;
        for (size_t i = 0; i < len; ++i) {
            const auto k = static_cast<ptrdiff_t>(done + i);
            if constexpr (std::is_same_v<T, int16_t>) {
                out[k * os] = in[k * is];
            } else {
                const T x = in[k * is];
                const float v = velmo::detail::on_word_scale(x);
                beyond += velmo::detail::beyond_words(v) ? 1u : 0u;
                if constexpr (is_float_sample<T>) {
                    over += (x > T(1) || x < T(-1)) ? 1u : 0u;
                    nan += x != x ? 1u : 0u;
                }
                out[k * os] = velmo::detail::nearest_word(v);
            }
        }
        clips.beyond += beyond;
        clips.over += over;
        clips.nan += nan;
        done += len;
    }
}

template <ptrdiff_t InStep, ptrdiff_t OutStep, class T>
void from_words(const int16_t *in, ptrdiff_t in_step, size_t n, T *out, ptrdiff_t out_step) {
    const ptrdiff_t is = InStep != 0 ? InStep : in_step;
    const ptrdiff_t os = OutStep != 0 ? OutStep : out_step;
    for (size_t i = 0; i < n; ++i) {
        const auto k = static_cast<ptrdiff_t>(i);
        out[k * os] = velmo::word_to_sample<T>(in[k * is]);
    }
}

} // namespace detail

// Frames [first, first + count) of `in`, `channels` channels, as interleaved
// words.
template <class T>
void gather(const velmo::Frames<const T> &in, uint32_t channels, size_t first, size_t count,
            int16_t *words, Clips &clips) {
    const ptrdiff_t fs = in.frame_stride, cs = in.channel_stride;
    const T *base = in.data + static_cast<ptrdiff_t>(first) * fs;
    const auto ch = static_cast<ptrdiff_t>(channels);
    if (cs == 1 && fs == ch) {
        detail::to_words<1, 1>(base, 1, count * channels, words, 1, clips);
    } else if (channels == 1) {
        if (fs == 1)
            detail::to_words<1, 1>(base, 1, count, words, 1, clips);
        else
            detail::to_words<0, 1>(base, fs, count, words, 1, clips);
    } else if (fs == 1) {
        // Channels first: each channel's frames are a row.
        for (ptrdiff_t c = 0; c < ch; ++c)
            detail::to_words<1, 0>(base + c * cs, 1, count, words + c, ch, clips);
    } else {
        for (ptrdiff_t c = 0; c < ch; ++c)
            detail::to_words<0, 0>(base + c * cs, fs, count, words + c, ch, clips);
    }
}

// `count` frames of interleaved words into frames [first, ...) of `out`.
template <class T>
void scatter(const int16_t *words, uint32_t channels, size_t count, const velmo::Frames<T> &out,
             size_t first) {
    const ptrdiff_t fs = out.frame_stride, cs = out.channel_stride;
    T *base = out.data + static_cast<ptrdiff_t>(first) * fs;
    const auto ch = static_cast<ptrdiff_t>(channels);
    if (cs == 1 && fs == ch) {
        detail::from_words<1, 1>(words, 1, count * channels, base, 1);
    } else if (channels == 1) {
        detail::from_words<1, 0>(words, 1, count, base, fs);
    } else if (fs == 1) {
        for (ptrdiff_t c = 0; c < ch; ++c)
            detail::from_words<0, 1>(words + c, ch, count, base + c * cs, 1);
    } else {
        for (ptrdiff_t c = 0; c < ch; ++c)
            detail::from_words<0, 0>(words + c, ch, count, base + c * cs, fs);
    }
}

// Limits `n` contiguous samples to full scale, +-1.0, and reads NaN as 0,
// keeping every other sample as it is: the rule of equal rates, where
// nothing is converted, so nothing is rounded to a word either.
template <class T>
void limit_in_place(T *x, size_t n, Clips &clips) {
    if constexpr (!is_float_sample<T>) {
        (void)x;
        (void)n;
        (void)clips;
    } else {
        for (size_t done = 0; done < n;) {
            const size_t len = n - done < detail::kRun ? n - done : detail::kRun;
            uint32_t over = 0, nan = 0;
            for (size_t i = done; i < done + len; ++i) {
                const T v = x[i];
                over += (v > T(1) || v < T(-1)) ? 1u : 0u;
                nan += v != v ? 1u : 0u;
                x[i] = v != v ? T(0) : v > T(1) ? T(1) : v < T(-1) ? T(-1) : v;
            }
            clips.over += over;
            clips.nan += nan;
            done += len;
        }
    }
}

} // namespace velmodsp_py

#endif // VELMODSP_PY_SAMPLES_H
