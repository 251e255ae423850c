# What a toolchain file for a Debian cross toolchain shares: the compilers of
# VELMODSP_CROSS_TRIPLE with VELMODSP_CROSS_FLAGS, libraries, headers and
# packages from its sysroot /usr/<triple> (and from roots given with
# -DCMAKE_FIND_ROOT_PATH), programs from the host, and test programs run by
# VELMODSP_CROSS_QEMU (user-mode emulation) with the sysroot as its library
# prefix, so that ctest runs the same suite as natively.
set(CMAKE_SYSTEM_NAME Linux)
set(VELMODSP_CROSS_SYSROOT /usr/${VELMODSP_CROSS_TRIPLE})

set(CMAKE_C_COMPILER ${VELMODSP_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VELMODSP_CROSS_TRIPLE}-g++)
set(CMAKE_C_FLAGS_INIT "${VELMODSP_CROSS_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${VELMODSP_CROSS_FLAGS}")

list(APPEND CMAKE_FIND_ROOT_PATH ${VELMODSP_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMODSP_CROSS_QEMU} -L ${VELMODSP_CROSS_SYSROOT})
