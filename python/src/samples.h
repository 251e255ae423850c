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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Channels first: the rows are converted a tile at a time into a small
// block, where each row's loop vectorises, and the block is interleaved
// eight channels by eight frames at a time with vector shuffles.  Writing
// each converted sample straight to its interleaved place made a strided
// loop of one sample at a time, half again as slow as time first.
constexpr size_t kTileFrames = 1024;
constexpr size_t kTileChannels = 16;
// Words an interleaved block may be written or read beyond its last frame:
// a group of fewer than eight channels is moved as eight.
constexpr size_t kSlackWords = 8;

#if defined(__GNUC__)
typedef int16_t Words8 __attribute__((vector_size(16)));
#if defined(__clang__)
#define VELMODSP_PY_SHUFFLE(a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
#else
#define VELMODSP_PY_SHUFFLE(a, b, ...) __builtin_shuffle(a, b, Words8{__VA_ARGS__})
#endif

// Rows i = 0..7 of 8 words at src + i * src_step to columns: word j of row i
// to word i of row j at dst + j * dst_step.
inline void transpose8(const int16_t *src, ptrdiff_t src_step, int16_t *dst, ptrdiff_t dst_step) {
    Words8 a[8], t[8], u[8];
    for (int i = 0; i < 8; ++i) std::memcpy(&a[i], src + i * src_step, sizeof(Words8));
    for (int i = 0; i < 8; i += 2) {
        t[i] = VELMODSP_PY_SHUFFLE(a[i], a[i + 1], 0, 8, 1, 9, 2, 10, 3, 11);
        t[i + 1] = VELMODSP_PY_SHUFFLE(a[i], a[i + 1], 4, 12, 5, 13, 6, 14, 7, 15);
    }
    for (int i = 0; i < 8; i += 4) {
        for (int k = 0; k < 2; ++k) {
            u[i + 2 * k] = VELMODSP_PY_SHUFFLE(t[i + k], t[i + k + 2], 0, 1, 8, 9, 2, 3, 10, 11);
            u[i + 2 * k + 1] =
                VELMODSP_PY_SHUFFLE(t[i + k], t[i + k + 2], 4, 5, 12, 13, 6, 7, 14, 15);
        }
    }
    for (int k = 0; k < 4; ++k) {
        const Words8 lo = VELMODSP_PY_SHUFFLE(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        const Words8 hi = VELMODSP_PY_SHUFFLE(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
        std::memcpy(dst + (2 * k) * dst_step, &lo, sizeof(Words8));
        std::memcpy(dst + (2 * k + 1) * dst_step, &hi, sizeof(Words8));
    }
}
#undef VELMODSP_PY_SHUFFLE
#else
inline void transpose8(const int16_t *src, ptrdiff_t src_step, int16_t *dst, ptrdiff_t dst_step) {
    int16_t t[8][8];
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) t[j][i] = src[i * src_step + j];
    for (int j = 0; j < 8; ++j) std::memcpy(dst + j * dst_step, t[j], sizeof(t[j]));
}
#endif

// Frames [f0, f0 + n) of the tile's `m` rows (channel c0 on) into the
// interleaved words of `channels` channels.  A group of fewer than eight
// channels is written as eight, the extra words landing on later frames'
// first channels; so groups go from the last channels to the first and
// frames forward, and every word written past its place is written again in
// its turn (kSlackWords past the end).
inline void interleave_tile(const int16_t (&tile)[kTileChannels][kTileFrames], ptrdiff_t m,
                            size_t n, int16_t *out, ptrdiff_t channels) {
    const size_t whole = n / 8 * 8;
    for (size_t f = 0; f < whole; f += 8)
        for (ptrdiff_t c = (m - 1) / 8 * 8; c >= 0; c -= 8)
            transpose8(&tile[c][f], kTileFrames, out + static_cast<ptrdiff_t>(f) * channels + c,
                       channels);
    for (size_t f = whole; f < n; ++f)
        for (ptrdiff_t c = 0; c < m; ++c)
            out[static_cast<ptrdiff_t>(f) * channels + c] = tile[c][f];
}

// The inverse: frames [0, n) of the interleaved words, channels [0, m) of
// the group at `in`, into the tile's rows (reading up to kSlackWords past
// the last frame).
inline void deinterleave_tile(const int16_t *in, ptrdiff_t channels, ptrdiff_t m, size_t n,
                              int16_t (&tile)[kTileChannels][kTileFrames]) {
    const size_t whole = n / 8 * 8;
    for (size_t f = 0; f < whole; f += 8)
        for (ptrdiff_t c = 0; c < m; c += 8)
            transpose8(in + static_cast<ptrdiff_t>(f) * channels + c, channels, &tile[c][f],
                       kTileFrames);
    for (size_t f = whole; f < n; ++f)
        for (ptrdiff_t c = 0; c < m; ++c) tile[c][f] = in[static_cast<ptrdiff_t>(f) * channels + c];
}

template <class T>
void gather_rows(const T *base, ptrdiff_t row_stride, ptrdiff_t channels, size_t count,
                 int16_t *words, Clips &clips) {
    int16_t tile[kTileChannels][kTileFrames] = {};
    for (size_t f0 = 0; f0 < count; f0 += kTileFrames) {
        const size_t n = count - f0 < kTileFrames ? count - f0 : kTileFrames;
        const ptrdiff_t last = (channels - 1) / static_cast<ptrdiff_t>(kTileChannels) *
                               static_cast<ptrdiff_t>(kTileChannels);
        for (ptrdiff_t c0 = last; c0 >= 0; c0 -= static_cast<ptrdiff_t>(kTileChannels)) {
            const ptrdiff_t m = std::min<ptrdiff_t>(kTileChannels, channels - c0);
            for (ptrdiff_t c = 0; c < m; ++c)
                to_words<1, 1>(base + (c0 + c) * row_stride + static_cast<ptrdiff_t>(f0), 1, n,
                               tile[c], 1, clips);
            interleave_tile(tile, m, n, words + static_cast<ptrdiff_t>(f0) * channels + c0,
                            channels);
        }
    }
}

template <class T>
void scatter_rows(const int16_t *words, ptrdiff_t channels, size_t count, T *base,
                  ptrdiff_t row_stride) {
    int16_t tile[kTileChannels][kTileFrames];
    for (size_t f0 = 0; f0 < count; f0 += kTileFrames) {
        const size_t n = count - f0 < kTileFrames ? count - f0 : kTileFrames;
        for (ptrdiff_t c0 = 0; c0 < channels; c0 += static_cast<ptrdiff_t>(kTileChannels)) {
            const ptrdiff_t m = std::min<ptrdiff_t>(kTileChannels, channels - c0);
            deinterleave_tile(words + static_cast<ptrdiff_t>(f0) * channels + c0, channels, m, n,
                              tile);
            for (ptrdiff_t c = 0; c < m; ++c)
                from_words<1, 1>(tile[c], 1, n,
                                 base + (c0 + c) * row_stride + static_cast<ptrdiff_t>(f0), 1);
        }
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
        detail::gather_rows(base, cs, ch, count, words, clips);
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
        detail::scatter_rows(words, ch, count, base, cs);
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
