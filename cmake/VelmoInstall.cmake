# Installation: the public headers (C, and the header-only C++ layer) in
# <includedir>/velmodsp, the shared
# library with its SONAME links, the static archive, a pkg-config file and a
# CMake package (find_package(VelmoDSP) -> VelmoDSP::velmodsp).
# With the prefix /usr, GNUInstallDirs makes the library directory Debian's
# multiarch folder lib/<multiarch> in native builds only.  A Debian cross
# toolchain builds for a Debian port, whose loader and alsa-lib look in that
# folder as well: a cross build configured for /usr installs there too.
if(CMAKE_CROSSCOMPILING AND NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE
        AND CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$" AND EXISTS /etc/debian_version)
    set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH
        "Object code libraries (lib)")
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VELMODSP_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/VelmoDSP)

# Gives `target`, installed in `dir` under the prefix, a run path to the
# installed library relative to its own place ($ORIGIN/../lib...), so that a
# tree installed under any prefix runs with no environment set.  Distribution
# packages, whose library is on the loader's path, drop it with
# CMAKE_SKIP_INSTALL_RPATH as usual.
function(velmo_install_rpath target dir)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
        set(rpath "${CMAKE_INSTALL_LIBDIR}")
    else()
        file(RELATIVE_PATH relative /${dir} /${CMAKE_INSTALL_LIBDIR})
        string(REGEX REPLACE "/$" "" relative "${relative}")
        set(rpath "$ORIGIN")
        if(relative)
            string(APPEND rpath "/${relative}")
        endif()
    endif()
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${rpath}")
endfunction()

install(FILES
        ${PROJECT_SOURCE_DIR}/include/velmo_resampler.h
        ${PROJECT_SOURCE_DIR}/include/velmodsp.hpp
        ${PROJECT_SOURCE_DIR}/include/velmodsp_samples.hpp
        ${PROJECT_SOURCE_DIR}/include/velmodsp_stream.hpp
        ${PROJECT_SOURCE_DIR}/include/velmodsp_config_types.h
        ${PROJECT_BINARY_DIR}/include/velmodsp_version.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velmodsp
    COMPONENT Development)

set_target_properties(velmodsp_static PROPERTIES EXPORT_NAME velmodsp_static)
install(TARGETS velmodsp velmodsp_static
    EXPORT VelmoDSPTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT Runtime
        NAMELINK_COMPONENT Development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velmodsp)
install(EXPORT VelmoDSPTargets
    NAMESPACE VelmoDSP::
    DESTINATION ${VELMODSP_INSTALL_CMAKEDIR}
    COMPONENT Development)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VelmoDSPConfig.cmake.in
    ${PROJECT_BINARY_DIR}/VelmoDSPConfig.cmake
    INSTALL_DESTINATION ${VELMODSP_INSTALL_CMAKEDIR})
# A later 1.x satisfies a request for 1.y with y <= x; 2.0 would be another
# SONAME.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VelmoDSPConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
        ${PROJECT_BINARY_DIR}/VelmoDSPConfig.cmake
        ${PROJECT_BINARY_DIR}/VelmoDSPConfigVersion.cmake
    DESTINATION ${VELMODSP_INSTALL_CMAKEDIR}
    COMPONENT Development)

# The pkg-config file finds the prefix from its own place (so the tree may be
# moved), unless the directories were given as absolute paths.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(VELMODSP_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
    set(VELMODSP_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
    set(VELMODSP_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
    file(RELATIVE_PATH relative_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
    string(REGEX REPLACE "/$" "" relative_prefix "${relative_prefix}")
    set(VELMODSP_PC_PREFIX "\${pcfiledir}/${relative_prefix}")
    set(VELMODSP_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
    set(VELMODSP_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/velmodsp.pc.in ${PROJECT_BINARY_DIR}/velmodsp.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/velmodsp.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT Development)
