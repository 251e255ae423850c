# What a toolchain file for a Debian cross toolchain shares: the compilers of
# VELMODSP_CROSS_TRIPLE (Debian architecture VELMODSP_CROSS_DEBIAN_ARCH) with
# VELMODSP_CROSS_FLAGS, libraries, headers and packages from its sysroot
# /usr/<triple> (and from roots given with -DCMAKE_FIND_ROOT_PATH), the
# faces' libraries from Debian's port of the target, programs from the host,
# and test programs run by VELMODSP_CROSS_QEMU (user-mode emulation), so that
# ctest runs the same suite as natively.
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

# The libraries of the faces (alsa-lib, libsndfile) come from Debian's port
# of the target, installed beside the native packages (multiarch,
# tools/deps/<preset>-target.txt): in /usr/lib/<triple>, which the cross
# compiler searches, and described by the port's own pkg-config files, the
# only ones pkg-config reads here, so that no native library is taken for
# the target's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${VELMODSP_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# The port's programs that do not install beside the native ones (aplay and
# arecord, for the ALSA tests) are unpacked here by tools/install-deps.sh.
get_filename_component(VELMODSP_CROSS_PROGRAMS
    ${CMAKE_CURRENT_LIST_DIR}/../build/target-programs/${VELMODSP_CROSS_DEBIAN_ARCH} ABSOLUTE)

# Where the port's C and C++ run-time libraries are installed, test programs
# run on the port as on a Debian system of the target (its loader, C
# library, alsa-lib, libsndfile); else on the cross toolchain's sysroot.
# Never a mix: with the port installed, the host's ld.so.cache would lead
# the sysroot's loader to the port's C library, of another glibc build.
if(EXISTS /usr/lib/${VELMODSP_CROSS_TRIPLE}/libstdc++.so.6)
    set(VELMODSP_CROSS_RUN_ROOT /)
else()
    set(VELMODSP_CROSS_RUN_ROOT ${VELMODSP_CROSS_SYSROOT})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMODSP_CROSS_QEMU} -L ${VELMODSP_CROSS_RUN_ROOT})
