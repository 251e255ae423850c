# The WebAssembly builds' tests, run under Node (the emulator of the
# emscripten toolchain).  Included from tests/CMakeLists.txt.

# Test programs run as Node scripts with the module embedded (Node 20's fetch
# cannot read the file the loader would ask for) and the host's files in
# view (the digest writer).
function(velmo_node_program name)
    target_link_options(${name} PRIVATE -sSINGLE_FILE=1 -sALLOW_MEMORY_GROWTH=1
        -sEXIT_RUNTIME=1 -sENVIRONMENT=node -sNODERAWFS=1)
endfunction()

# A GoogleTest executable over the vector build, with the private headers:
# it runs the scalar and the SIMD128 kernels side by side.
function(velmo_add_simd128_gtest name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE velmodsp_simd128_internal GTest::gtest_main
        velmodsp_warnings velmodsp_exact_fp)
    velmo_node_program(${name})
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
endfunction()

# The golden digests on the scalar module and on the vector module as each
# chooses its kernels, and with every variant forced in the vector one.
add_executable(golden_tests golden_test.cpp)
target_link_libraries(golden_tests PRIVATE velmodsp GTest::gtest velmodsp_warnings
    velmodsp_exact_fp)
velmo_node_program(golden_tests)
gtest_discover_tests(golden_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
add_executable(golden_simd128_tests golden_test.cpp)
target_link_libraries(golden_simd128_tests PRIVATE velmodsp_simd128_static GTest::gtest
    velmodsp_warnings velmodsp_exact_fp)
velmo_node_program(golden_simd128_tests)
gtest_discover_tests(golden_simd128_tests TEST_PREFIX "simd128." DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120)
add_executable(golden_variant_tests golden_test.cpp)
target_compile_definitions(golden_variant_tests PRIVATE VELMO_GOLDEN_EVERY_VARIANT)
target_link_libraries(golden_variant_tests PRIVATE velmodsp_simd128_internal GTest::gtest
    velmodsp_warnings velmodsp_exact_fp)
velmo_node_program(golden_variant_tests)
gtest_discover_tests(golden_variant_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)

# The SIMD128 kernels word for word against the scalar ones.
velmo_add_simd128_gtest(simd_equivalence_tests simd_equivalence_test.cpp joint_frames_test.cpp)

# The filter design and the kernels' own tests, on the platform's libm.
velmo_add_simd128_gtest(core_tests
    fixed_point_test.cpp
    filter_design_test.cpp
    filter_reuse_test.cpp
    kernels_test.cpp
    lifecycle_test.cpp
    streaming_test.cpp)
velmo_add_simd128_gtest(stream_control_tests
    float_entry_test.cpp
    interleaved_test.cpp
    history_realign_test.cpp
    controls_test.cpp)
