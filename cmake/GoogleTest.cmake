# GoogleTest, built from source inside the project's build so that the same
# suite can be compiled for any target (Debian's googletest package ships the
# sources in /usr/src/googletest, VELMODSP_GTEST_SOURCE_DIR).
# The top-level CMakeLists.txt has checked that the tree is there.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory("${VELMODSP_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
include(GoogleTest)
