// The kernel variants the tests run side by side, listed once: every test
// that loops over variants takes them from here, so that a new instruction
// set is tested everywhere as soon as it is listed.
#ifndef VELMODSP_TEST_KERNEL_VARIANTS_H
#define VELMODSP_TEST_KERNEL_VARIANTS_H

#include <vector>

#include "kernels/kernels.h"

namespace velmo_test {

// Every vector variant, supported here or not (for the refusal tests),
// slowest first.
inline std::vector<velmo::KernelVariant> every_vector_variant() {
    using velmo::KernelVariant;
    return {KernelVariant::sse2, KernelVariant::avx2, KernelVariant::avx512, KernelVariant::neon,
            KernelVariant::simd128};
}

// The vector variants, slowest first, that this build and processor run.
inline std::vector<velmo::KernelVariant> vector_variants() {
    using velmo::KernelVariant;
    std::vector<KernelVariant> v;
    for (KernelVariant k : every_vector_variant())
        if (velmo::kernel_variant_supported(k)) v.push_back(k);
    return v;
}

// The scalar variant, then the vector ones.
inline std::vector<velmo::KernelVariant> all_variants() {
    std::vector<velmo::KernelVariant> v{velmo::KernelVariant::scalar};
    for (velmo::KernelVariant k : vector_variants()) v.push_back(k);
    return v;
}

inline const char *variant_name(velmo::KernelVariant v) {
    using velmo::KernelVariant;
    switch (v) {
    case KernelVariant::scalar:
        return "scalar";
    case KernelVariant::sse2:
        return "sse2";
    case KernelVariant::avx2:
        return "avx2";
    case KernelVariant::avx512:
        return "avx512";
    case KernelVariant::neon:
        return "neon";
    case KernelVariant::simd128:
        return "simd128";
    default:
        return "automatic";
    }
}

} // namespace velmo_test

#endif // VELMODSP_TEST_KERNEL_VARIANTS_H
