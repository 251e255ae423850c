# Cross build for 64-bit ARM (AArch64) Linux, using Debian's
# aarch64-linux-gnu toolchain at its baseline, ARMv8-A: Advanced SIMD (NEON)
# is part of it, so the NEON kernels need no flag of their own.  GCC contracts
# a * b + c into fused multiply-adds by default on this target; the project's
# -ffp-contract=off (cmake/VelmoFlags.cmake) keeps the filter design rounded
# operation by operation.  Test programs run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VELMODSP_CROSS_TRIPLE aarch64-linux-gnu)
set(VELMODSP_CROSS_DEBIAN_ARCH arm64)
set(VELMODSP_CROSS_FLAGS "-march=armv8-a")
set(VELMODSP_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
