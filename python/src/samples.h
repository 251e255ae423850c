// Samples between the caller's arrays and the library's 16-bit words, by the
// rules of velmo-resample: float input at full scale +-1.0 is brought to the
// 16-bit scale and rounded to the nearest word (half-way to even), NaN gives
// 0 and values beyond full scale are limited to it; 32-bit integers are read
// as libsndfile reads them into floats, so through the same rounding; output
// words go back as w / 32768 (floats) and w * 65536 (32-bit integers).
#ifndef VELMODSP_PY_SAMPLES_H
#define VELMODSP_PY_SAMPLES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace velmodsp_py {

// A float already on the 16-bit scale to the nearest word.  Adding and
// subtracting 1.5 * 2^23 rounds to a whole number in the current rounding
// mode (nearest, half-way to even), as nearbyint does, and vectorises; the
// module is never built with fast-math, which would fold it away.
inline int16_t nearest_word(float v) {
    v = v == v ? v : 0.0f;
    v = v < -32768.0f ? -32768.0f : v;
    v = v > 32767.0f ? 32767.0f : v;
    const float magic = 12582912.0f;
    return static_cast<int16_t>((v + magic) - magic);
}

inline int16_t to_word(int16_t x) {
    return x;
}
inline int16_t to_word(float x) {
    return nearest_word(x * 32768.0f);
}
inline int16_t to_word(double x) {
    return nearest_word(static_cast<float>(x) * 32768.0f);
}
inline int16_t to_word(int32_t x) {
    return nearest_word(static_cast<float>(x) * (1.0f / 65536.0f));
}

template <typename T>
T from_word(int16_t w);
template <>
inline int16_t from_word<int16_t>(int16_t w) {
    return w;
}
template <>
inline float from_word<float>(int16_t w) {
    return static_cast<float>(w) * (1.0f / 32768.0f);
}
template <>
inline double from_word<double>(int16_t w) {
    return static_cast<double>(w) * (1.0 / 32768.0);
}
template <>
inline int32_t from_word<int32_t>(int16_t w) {
    return static_cast<int32_t>(w) * 65536;
}

// Contiguous runs, out of line: on x86-64 each has an AVX2 clone chosen
// when the module loads, with the same results (the conversions round
// once, in the same order, and contraction stays off).
void words_from(const int32_t *src, size_t count, int16_t *words);
void words_from(const float *src, size_t count, int16_t *words);
void words_from(const double *src, size_t count, int16_t *words);
void samples_from(const int16_t *words, size_t count, int32_t *dst);
void samples_from(const int16_t *words, size_t count, float *dst);
void samples_from(const int16_t *words, size_t count, double *dst);
inline void words_from(const int16_t *src, size_t count, int16_t *words) {
    std::copy(src, src + count, words);
}
inline void samples_from(const int16_t *words, size_t count, int16_t *dst) {
    std::copy(words, words + count, dst);
}

// A (frames, channels) view of the caller's samples; strides in elements.
template <typename T>
struct StridedInput {
    const T *data;
    ptrdiff_t frame_stride;
    ptrdiff_t channel_stride;
    size_t channels;
};

// Frames [first, first + count) of `in` as interleaved words.
template <typename T>
void read_words(const StridedInput<T> &in, size_t first, size_t count, int16_t *words) {
    const size_t ch = in.channels;
    if (in.channel_stride == 1 && in.frame_stride == static_cast<ptrdiff_t>(ch)) {
        words_from(in.data + first * ch, count * ch, words);
        return;
    }
    for (size_t f = 0; f < count; ++f) {
        const T *frame = in.data + static_cast<ptrdiff_t>(first + f) * in.frame_stride;
        for (size_t c = 0; c < ch; ++c)
            words[f * ch + c] = to_word(frame[static_cast<ptrdiff_t>(c) * in.channel_stride]);
    }
}

template <typename T>
void write_samples(const int16_t *words, size_t count, T *out) {
    samples_from(words, count, out);
}

} // namespace velmodsp_py

#endif // VELMODSP_PY_SAMPLES_H
