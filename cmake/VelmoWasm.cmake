# The WebAssembly build (preset `wasm`, emscripten): two builds of the same
# sources, because a module that contains one SIMD instruction does not
# validate on an engine without SIMD:
#   velmodsp_static          the scalar kernels only;
#   velmodsp_simd128_static  compiled with -msimd128, the SIMD128 kernels
#                            chosen (the scalar ones stay for comparison).
# The JavaScript package links each into a module of its own and loads the
# one the engine accepts.  Included from src/CMakeLists.txt after
# velmodsp_objects is defined.
velmo_library_objects(velmodsp_simd128_objects)
target_compile_options(velmodsp_simd128_objects PRIVATE -msimd128
    $<$<CONFIG:RelWithDebInfo>:-O3>)

# The version header, generated from the project version into the build tree.
configure_file(${PROJECT_SOURCE_DIR}/cmake/velmodsp_version.h.in
    ${PROJECT_BINARY_DIR}/include/velmodsp_version.h @ONLY)

foreach(build "" "_simd128")
    set(objects velmodsp${build}_objects)
    set(archive velmodsp${build}_static)
    add_library(${archive} STATIC $<TARGET_OBJECTS:${objects}>)
    target_include_directories(${archive} PUBLIC
        $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
        $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>)
    set_target_properties(${archive} PROPERTIES OUTPUT_NAME velmodsp${build})
    # Internal view for the tests: the archive plus the private headers.
    add_library(velmodsp${build}_internal INTERFACE)
    target_include_directories(velmodsp${build}_internal INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(velmodsp${build}_internal INTERFACE ${archive})
endforeach()
# Code that runs on the vector build links with -msimd128 as well.
target_compile_options(velmodsp_simd128_internal INTERFACE -msimd128)

# What a native program gets as the library: here, the scalar archive.
add_library(velmodsp INTERFACE)
target_link_libraries(velmodsp INTERFACE velmodsp_static)
