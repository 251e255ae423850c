# GoogleTest, built from source inside the project's build so that the same
# suite can be compiled for any target (Debian's googletest package ships the
# sources in /usr/src/googletest).
set(VELMODSP_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest source tree")
if(NOT EXISTS "${VELMODSP_GTEST_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR
        "GoogleTest sources not found in ${VELMODSP_GTEST_SOURCE_DIR}: "
        "install Debian's 'googletest' package (tools/install-deps.sh does) "
        "or set VELMODSP_GTEST_SOURCE_DIR.")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory("${VELMODSP_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
include(GoogleTest)
