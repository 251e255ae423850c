// Chooses the kernel installed for each table layout: the only place where a
// variant is picked.  It runs once per successful filter update; processing
// just calls what was installed.
#include "kernels/kernels.h"

#include <string.h>

#include "kernels/cpu_features.h"
#include "kernels/joint.h"
#include "kernels/phase_math.h"
#include "os_support.h"

namespace velmo {

namespace {

// Largest row layout, in words, whose size in bytes fits a signed 32-bit value.
constexpr vlm_uint32_t kMaxRowWords = 0x3FFFFFFFu;

struct KernelPair {
    resampler_basic_func direct;
    resampler_basic_func interpolate;
};

// Whether the object's processor runs a variant, as read at its creation.
bool runs(const VelmoResamplerState *st, KernelVariant variant) {
    return (st->kernel_variants >> static_cast<int>(variant) & 1u) != 0;
}

// The fastest variant the object's processor runs.
KernelVariant best_variant(const VelmoResamplerState *st) {
    constexpr KernelVariant fastest_first[] = {KernelVariant::avx512, KernelVariant::avx2,
                                               KernelVariant::sse2, KernelVariant::neon,
                                               KernelVariant::simd128};
    for (KernelVariant v : fastest_first)
        if (runs(st, v)) return v;
    return KernelVariant::scalar;
}

KernelPair kernels_of(KernelVariant variant) {
    switch (variant) {
#if defined(__x86_64__)
    case KernelVariant::sse2:
        return {resampler_basic_direct_sse2, resampler_basic_interpolate_sse2};
    case KernelVariant::avx2:
        return {resampler_basic_direct_avx2, resampler_basic_interpolate_avx2};
    case KernelVariant::avx512:
        return {resampler_basic_direct_avx512, resampler_basic_interpolate_avx512};
#endif
#if (defined(__arm__) || defined(__aarch64__)) && VELMODSP_HAVE_NEON_KERNELS
    case KernelVariant::neon:
        return {resampler_basic_direct_neon, resampler_basic_interpolate_neon};
#endif
#if defined(__wasm_simd128__)
    case KernelVariant::simd128:
        return {resampler_basic_direct_simd128, resampler_basic_interpolate_simd128};
#endif
    default:
        return {resampler_basic_direct_single, resampler_basic_interpolate_single};
    }
}

// The joint kernels of a variant, which read the same tables as its
// per-channel kernels.
JointKernels joint_kernels_of(KernelVariant variant) {
    switch (variant) {
#if defined(__x86_64__)
    case KernelVariant::sse2:
        return joint_kernels_sse2;
    case KernelVariant::avx2:
        return joint_kernels_avx2;
    case KernelVariant::avx512:
        return joint_kernels_avx512;
#endif
#if (defined(__arm__) || defined(__aarch64__)) && VELMODSP_HAVE_NEON_KERNELS
    case KernelVariant::neon:
        return joint_kernels_neon;
#endif
#if defined(__wasm_simd128__)
    case KernelVariant::simd128:
        return joint_kernels_simd128;
#endif
    default:
        return joint_kernels_scalar;
    }
}

// Words per step of a variant's kernels for a filter, which its rows are
// padded to.
vlm_uint32_t step_words(KernelVariant variant, [[maybe_unused]] const VelmoResamplerState *st) {
    switch (variant) {
#if defined(__x86_64__)
    case KernelVariant::avx2:
        return 16;
    case KernelVariant::avx512:
        return avx512_step_words(st->filt_len);
#endif
    default:
        return 8;
    }
}

// The layout starts on a 64-byte boundary, after the word that says where.
constexpr vlm_uint32_t kLayoutAlignWords = 32;

// Sizes of a row layout, in words; false when they do not fit.
struct LayoutSize {
    vlm_uint32_t stride, rows, phases;
};
bool layout_size(const VelmoResamplerState *st, KernelVariant variant, LayoutSize *size) {
    const vlm_uint32_t N = st->filt_len;
    const vlm_uint32_t step = step_words(variant, st);
    const vlm_uint32_t rows = st->oversample + 3;
    if (rows < st->oversample || N > kMaxRowWords - step) return false;
    const vlm_uint32_t stride = interp_row_stride(N, step);
    if (kMaxRowWords / rows < stride) return false;
    size->stride = stride;
    size->rows = rows * stride;
    size->phases = st->den_rate <= kMaxTabulatedPhases ? kPhaseEntryWords * st->den_rate : 0;
    return kMaxRowWords - kLayoutAlignWords - size->rows >= size->phases;
}

// Builds the row layout of the interpolated table, and its phase table when
// den_rate is small enough (kernels.h).  The rows take oversample + 3 rows of
// filt_len words (rounded up to the variant's step), about the size of the
// table itself, and read entries 3 .. filt_len * oversample + 5 as the scalar
// kernel does; the phase table takes 16 bytes per phase.
enum class RowLayout { built, too_large, out_of_memory };

RowLayout build_interp_rows(VelmoResamplerState *st, KernelVariant variant) {
    const vlm_uint32_t N = st->filt_len;
    const vlm_uint32_t ov = st->oversample;
    LayoutSize size;
    if (!layout_size(st, variant, &size)) return RowLayout::too_large;
    const vlm_uint32_t words = kLayoutAlignWords + size.rows + size.phases;
    if (st->interp_rows_length < words) {
        void *grown =
            velmo_realloc(st->interp_rows, static_cast<int>(words * sizeof(vlm_word16_t)));
        if (grown == nullptr) return RowLayout::out_of_memory;
        st->interp_rows = static_cast<vlm_word16_t *>(grown);
        st->interp_rows_length = words;
    }
    // The first 64-byte boundary past the first word.
    const uintptr_t first = reinterpret_cast<uintptr_t>(st->interp_rows + 1);
    const vlm_uint32_t skip = static_cast<vlm_uint32_t>((64 - first % 64) % 64) / 2;
    st->interp_rows[0] = static_cast<vlm_word16_t>(1 + skip);
    vlm_word16_t *layout = st->interp_rows + 1 + skip;
    // Word j of row r in block j / W (kernels.h).
    const vlm_uint32_t W = step_words(variant, st);
    const vlm_uint32_t block = interp_block_words(ov, W);
    for (vlm_uint32_t r = 0; r < ov + 3; ++r) {
        const vlm_word16_t *entry = st->sinc_table + ov + 5 - r;
        for (vlm_uint32_t j = 0; j < size.stride; ++j)
            layout[j / W * block + r * W + j % W] = j < N ? entry[j * ov] : 0;
    }
    if (size.phases != 0) {
        const vlm_uint32_t den = st->den_rate;
        const vlm_uint32_t frac_advance = static_cast<vlm_uint32_t>(st->frac_advance);
        const bool narrow = phase_split_is_narrow(ov, den);
        vlm_word16_t *entry = layout + size.rows;
        for (vlm_uint32_t i = 0; i < den; ++i, entry += kPhaseEntryWords) {
            const vlm_uint32_t next =
                i >= den - frac_advance ? i + frac_advance - den : i + frac_advance;
            const vlm_int32_t distance =
                (as_signed(next) - as_signed(i)) * static_cast<vlm_int32_t>(kPhaseEntryWords * 2);
            const Phase phase = split_phase(i, ov, den, narrow);
            const vlm_uint32_t first_row = phase.offset * W;
            memcpy(entry, &distance, sizeof distance);
            memcpy(reinterpret_cast<unsigned char *>(entry) + kPhaseRowsByte, &first_row,
                   sizeof first_row);
            vlm_word16_t interp[4];
            cubic_coef(phase.frac, interp);
            // Row offset + r holds the entries of accumulator 3 - r.
            vlm_word16_t *weights = entry + kPhaseWeightsByte / 2;
            for (int r = 0; r < 4; ++r) weights[r] = interp[3 - r];
        }
    }
    return RowLayout::built;
}

bool is_direct_kernel(const VelmoResamplerState *st, resampler_basic_func kernel) {
    for (int v = static_cast<int>(KernelVariant::scalar);
         v <= static_cast<int>(KernelVariant::avx512); ++v)
        if (runs(st, static_cast<KernelVariant>(v)) &&
            kernels_of(static_cast<KernelVariant>(v)).direct == kernel)
            return true;
    return false;
}

} // namespace

bool kernel_variant_supported(KernelVariant variant) {
    switch (variant) {
    case KernelVariant::automatic:
    case KernelVariant::scalar:
        return true;
#if defined(__x86_64__)
    case KernelVariant::sse2:
        return true;
    case KernelVariant::avx2:
        return cpu_has_avx2();
    case KernelVariant::avx512:
        return cpu_has_avx512();
#endif
#if (defined(__arm__) || defined(__aarch64__)) && VELMODSP_HAVE_NEON_KERNELS
    case KernelVariant::neon:
        return cpu_has_neon();
#endif
#if defined(__wasm_simd128__)
    case KernelVariant::simd128:
        return true;
#endif
    default:
        return false;
    }
}

void read_processor_features(VelmoResamplerState *st) {
    auto bit = [](KernelVariant v) { return 1u << static_cast<int>(v); };
    unsigned variants = bit(KernelVariant::scalar);
#if defined(__x86_64__)
    variants |= bit(KernelVariant::sse2);
    // Each question costs a few microseconds in a virtual machine; AVX-512
    // is asked only where AVX2 is there.
    if (cpu_has_avx2()) {
        variants |= bit(KernelVariant::avx2);
        if (cpu_has_avx512()) variants |= bit(KernelVariant::avx512);
    }
#elif (defined(__arm__) || defined(__aarch64__)) && VELMODSP_HAVE_NEON_KERNELS
    if (cpu_has_neon()) variants |= bit(KernelVariant::neon);
#elif defined(__wasm_simd128__)
    // The engine validated the module, SIMD instructions and all.
    variants |= bit(KernelVariant::simd128);
#endif
    st->kernel_variants = variants;
}

bool install_kernel(VelmoResamplerState *st, bool direct_table) {
    KernelVariant variant = static_cast<KernelVariant>(st->kernel_request);
    if (variant == KernelVariant::automatic || !runs(st, variant)) variant = best_variant(st);
    const KernelPair pair = kernels_of(variant);
    resampler_basic_func kernel = pair.direct;
    if (!direct_table) {
        // The row layout is memory the filter takes like its table: when it
        // cannot be had, the update fails as for the table.  A layout too
        // large for 32-bit sizes is left to the scalar kernel, which gives
        // the same words; the copies keep the variant.
        const RowLayout rows = variant == KernelVariant::scalar ? RowLayout::too_large
                                                                : build_interp_rows(st, variant);
        if (rows == RowLayout::out_of_memory) return false;
        kernel = rows == RowLayout::built ? pair.interpolate : resampler_basic_interpolate_single;
    }
    st->kernel_variant = static_cast<int>(variant);
    st->resampler_ptr = kernel;
    return true;
}

bool force_kernel_variant(VelmoResamplerState *st, KernelVariant variant) {
    if (variant != KernelVariant::automatic && !runs(st, variant)) return false;
    const int previous_request = st->kernel_request;
    st->kernel_request = static_cast<int>(variant);
    // A silent object keeps the zero kernel; the next successful filter
    // update installs the variant.
    if (st->resampler_ptr != resampler_basic_zero) {
        if (!install_kernel(st, is_direct_kernel(st, st->resampler_ptr))) {
            st->kernel_request = previous_request;
            return false;
        }
    } else {
        st->kernel_variant =
            static_cast<int>(variant == KernelVariant::automatic ? best_variant(st) : variant);
    }
    return true;
}

vlm_uint32_t interp_layout_words(const VelmoResamplerState *st) {
    LayoutSize size;
    if (!layout_size(st, installed_kernel_variant(st), &size)) return 0;
    return size.rows + size.phases;
}

KernelVariant installed_kernel_variant(const VelmoResamplerState *st) {
    return static_cast<KernelVariant>(st->kernel_variant);
}

KernelKind installed_kernel_kind(const VelmoResamplerState *st) {
    if (st->resampler_ptr == resampler_basic_zero) return KernelKind::zero;
    return is_direct_kernel(st, st->resampler_ptr) ? KernelKind::direct : KernelKind::interpolate;
}

joint_kernel_func joint_kernel(const VelmoResamplerState *st) {
    const KernelVariant variant = installed_kernel_variant(st);
    const KernelPair pair = kernels_of(variant);
    if (st->resampler_ptr == pair.direct) return joint_kernels_of(variant).direct;
    if (st->resampler_ptr == pair.interpolate) return joint_kernels_of(variant).interpolate;
    // A row layout too large for the vector kernels leaves the scalar one.
    if (st->resampler_ptr == resampler_basic_interpolate_single)
        return joint_kernels_scalar.interpolate;
    return nullptr;
}

const SampleCopies &sample_copies(const VelmoResamplerState *st) {
    switch (static_cast<KernelVariant>(st->kernel_variant)) {
#if defined(__x86_64__)
    case KernelVariant::sse2:
        return sample_copies_sse2;
    case KernelVariant::avx2:
    case KernelVariant::avx512:
        return sample_copies_avx2;
#endif
#if (defined(__arm__) || defined(__aarch64__)) && VELMODSP_HAVE_NEON_KERNELS
    case KernelVariant::neon:
        return sample_copies_neon;
#endif
#if defined(__wasm_simd128__)
    case KernelVariant::simd128:
        return sample_copies_simd128;
#endif
    default:
        return sample_copies_scalar;
    }
}

} // namespace velmo
