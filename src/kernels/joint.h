// The joint kernels: every channel of an interleaved stream computed frame by
// frame against one coefficient row (or the four rows of the interpolated
// table), for objects whose channels all stand at the same position.  The
// contract is in kernels/joint_loop.h; the variants are chosen with the
// per-channel kernels, in kernels/select.cpp.
#ifndef VELMODSP_KERNEL_JOINT_H
#define VELMODSP_KERNEL_JOINT_H

#include "resampler_state.h"

namespace velmo {

// Runs every channel over the *in_len words behind its history into at most
// *out_len frames at out (channel c of frame k at out[k * nb_channels + c])
// and returns the frames written.  Like a kernel, it advances the positions
// and changes neither count.
typedef int (*joint_kernel_func)(VelmoResamplerState *st, const vlm_uint32_t *in_len,
                                 vlm_word16_t *out, const vlm_uint32_t *out_len);

struct JointKernels {
    joint_kernel_func direct;
    joint_kernel_func interpolate;
};

// The scalar reference, and the variants of the vector instruction sets.
// The interpolating vector variants read the row layout (interp_rows), the
// scalar one the interpolated table itself.
extern const JointKernels joint_kernels_scalar;
#if defined(__x86_64__)
extern const JointKernels joint_kernels_sse2;
extern const JointKernels joint_kernels_avx2;
extern const JointKernels joint_kernels_avx512;
#endif
#if defined(__arm__) || defined(__aarch64__)
extern const JointKernels joint_kernels_neon;
#endif
#if defined(__wasm_simd128__)
extern const JointKernels joint_kernels_simd128;
#endif

// The joint kernel of the installed kernel, or null when there is none (the
// zero kernel).  The caller still checks that the channels stand together.
joint_kernel_func joint_kernel(const VelmoResamplerState *st);

} // namespace velmo

#endif // VELMODSP_KERNEL_JOINT_H
