# Cross build for 64-bit ARM (AArch64) Linux, using Debian's
# aarch64-linux-gnu toolchain at its baseline, ARMv8-A: Advanced SIMD (NEON)
# is part of it, so the NEON kernels need no flag of their own.  GCC contracts
# a * b + c into fused multiply-adds by default on this target; the project's
# -ffp-contract=off (cmake/VelmoFlags.cmake) keeps the filter design rounded
# operation by operation.  Test programs run under qemu-aarch64 with the cross
# sysroot as its library prefix, so ctest runs the same suite as natively.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VELMODSP_AARCH64_TRIPLE aarch64-linux-gnu)
set(VELMODSP_AARCH64_SYSROOT /usr/${VELMODSP_AARCH64_TRIPLE})

set(CMAKE_C_COMPILER ${VELMODSP_AARCH64_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VELMODSP_AARCH64_TRIPLE}-g++)
set(CMAKE_C_FLAGS_INIT "-march=armv8-a")
set(CMAKE_CXX_FLAGS_INIT "-march=armv8-a")

# Libraries, headers and packages from the cross sysroot (and from roots
# given with -DCMAKE_FIND_ROOT_PATH); programs from the host.
list(APPEND CMAKE_FIND_ROOT_PATH ${VELMODSP_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${VELMODSP_AARCH64_SYSROOT})
