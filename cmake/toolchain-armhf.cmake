# Cross build for 32-bit ARMv7-A Linux with hard-float arguments, using
# Debian's arm-linux-gnueabihf toolchain.  The floating-point unit is the
# armhf baseline, VFPv3-D16: no NEON, and no fused multiply-add instructions
# (those came with VFPv4).  Test programs run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR armv7-a)
set(VELMODSP_CROSS_TRIPLE arm-linux-gnueabihf)
set(VELMODSP_CROSS_DEBIAN_ARCH armhf)
set(VELMODSP_CROSS_FLAGS "-march=armv7-a -mfloat-abi=hard -mfpu=vfpv3-d16")
set(VELMODSP_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
