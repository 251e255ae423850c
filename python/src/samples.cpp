#include "samples.h"

// GCC and clang build each function twice on x86-64, for AVX2 and for the
// baseline, and pick one when the module is loaded.
#if defined(__x86_64__) && defined(__GNUC__)
#define VELMODSP_PY_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VELMODSP_PY_CLONES
#endif

namespace velmodsp_py {

namespace {

template <typename T>
inline void to_words(const T *src, size_t count, int16_t *words) {
    for (size_t i = 0; i < count; ++i) words[i] = to_word(src[i]);
}

template <typename T>
inline void from_words(const int16_t *words, size_t count, T *dst) {
    for (size_t i = 0; i < count; ++i) dst[i] = from_word<T>(words[i]);
}

} // namespace

// The cloned entry points of one sample type: clones are made of plain
// functions only, not of templates.
#define VELMODSP_PY_CONVERSIONS(T)                                                                 \
    VELMODSP_PY_CLONES void words_from(const T *src, size_t count, int16_t *words) {               \
        to_words(src, count, words);                                                               \
    }                                                                                              \
    VELMODSP_PY_CLONES void samples_from(const int16_t *words, size_t count, T *dst) {             \
        from_words(words, count, dst);                                                             \
    }

VELMODSP_PY_CONVERSIONS(int32_t)
VELMODSP_PY_CONVERSIONS(float)
VELMODSP_PY_CONVERSIONS(double)

} // namespace velmodsp_py
