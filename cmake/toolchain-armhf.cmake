# Cross build for 32-bit ARMv7-A Linux with hard-float arguments, using
# Debian's arm-linux-gnueabihf toolchain.  The floating-point unit is the
# armhf baseline, VFPv3-D16: no NEON, and no fused multiply-add instructions
# (those came with VFPv4).  Test programs run under qemu-arm with the cross
# sysroot as its library prefix, so ctest runs the same suite as natively.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7-a)

set(VELMODSP_ARMHF_TRIPLE arm-linux-gnueabihf)
set(VELMODSP_ARMHF_SYSROOT /usr/${VELMODSP_ARMHF_TRIPLE})

set(CMAKE_C_COMPILER ${VELMODSP_ARMHF_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VELMODSP_ARMHF_TRIPLE}-g++)
set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mfloat-abi=hard -mfpu=vfpv3-d16")
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfloat-abi=hard -mfpu=vfpv3-d16")

# Libraries, headers and packages from the cross sysroot (and from roots
# given with -DCMAKE_FIND_ROOT_PATH); programs from the host.
list(APPEND CMAKE_FIND_ROOT_PATH ${VELMODSP_ARMHF_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L ${VELMODSP_ARMHF_SYSROOT})
