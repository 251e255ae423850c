# Installs the build into a fresh temporary prefix, checks the layout, then
# builds the consumer programs (C, and C++ on velmodsp.hpp) against it twice,
# through pkg-config and through find_package(VelmoDSP), runs them, and
# compares the version they were compiled with to the installed SONAME.  The
# C++ program is built without exceptions through pkg-config and with them
# through find_package.
# Usage: cmake -DBUILD_DIR=.. -DWORK_DIR=.. -DSOURCE_DIR=.. -DLIBDIR=.. -DMANDIR=.. -DVERSION=..
#              -DRUN_PATHS=0|1
#              -DC_COMPILER=.. -DC_FLAGS=.. -DCXX_COMPILER=.. -DCXX_FLAGS=..
#              -DREADELF=.. -DGENERATOR=..
#              [-DTOOLCHAIN=..] [-DEMULATOR=cmd|arg|..] -P this
cmake_minimum_required(VERSION 3.25)

set(prefix ${WORK_DIR}/prefix)
set(libdir ${prefix}/${LIBDIR})
string(REPLACE "|" ";" emulator "${EMULATOR}")
string(REGEX MATCH "^[0-9]+" major "${VERSION}")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "${command} failed (${rc}):\n${out}${err}")
    endif()
    set(run_output "${out}" PARENT_SCOPE)
endfunction()

# The consumer prints its compile-time version and the SONAME it implies.
function(check_consumer program)
    run(${emulator} ${program})
    if(NOT run_output MATCHES "version ${VERSION}\n")
        message(FATAL_ERROR "${program}: compiled against another version:\n${run_output}")
    endif()
    if(NOT run_output MATCHES "soname (libvelmodsp\\.so\\.[0-9]+)\n")
        message(FATAL_ERROR "${program}: no SONAME printed:\n${run_output}")
    endif()
    if(NOT CMAKE_MATCH_1 STREQUAL installed_soname)
        message(FATAL_ERROR "version macros imply ${CMAKE_MATCH_1}, installed is ${installed_soname}")
    endif()
    message(STATUS "${program}: ${CMAKE_MATCH_1}, version ${VERSION}")
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# Layout.
foreach(file
        include/velmodsp/velmo_resampler.h include/velmodsp/velmodsp_config_types.h
        include/velmodsp/velmodsp.hpp include/velmodsp/velmodsp_stream.hpp
        include/velmodsp/velmodsp_samples.hpp include/velmodsp/velmodsp_version.h ${LIBDIR}/libvelmodsp.so.${VERSION}
        ${LIBDIR}/libvelmodsp.a ${LIBDIR}/pkgconfig/velmodsp.pc
        ${LIBDIR}/cmake/VelmoDSP/VelmoDSPConfig.cmake
        ${LIBDIR}/cmake/VelmoDSP/VelmoDSPConfigVersion.cmake)
    if(NOT EXISTS ${prefix}/${file} OR IS_SYMLINK ${prefix}/${file})
        message(FATAL_ERROR "not installed as a file: ${file}")
    endif()
endforeach()
foreach(link target IN ZIP_LISTS
        "libvelmodsp.so.${major};libvelmodsp.so"
        "libvelmodsp.so.${VERSION};libvelmodsp.so.${major}")
    if(NOT IS_SYMLINK ${libdir}/${link})
        message(FATAL_ERROR "${link} is not a symbolic link")
    endif()
    file(READ_SYMLINK ${libdir}/${link} points_to)
    if(NOT points_to STREQUAL target)
        message(FATAL_ERROR "${link} points to ${points_to}, not ${target}")
    endif()
endforeach()
# The manual page, where the build rendered one.
if(EXISTS ${BUILD_DIR}/docs/velmo-resample.1 AND NOT EXISTS ${prefix}/${MANDIR}/man1/velmo-resample.1)
    message(FATAL_ERROR "velmo-resample.1 not installed in ${MANDIR}/man1")
endif()
# The installed converter starts as it is: the prefix is on no loader path,
# and the environment names none.  A tree built for a distribution's
# packages has no run paths (CMAKE_SKIP_INSTALL_RPATH, RUN_PATHS off): its
# library is on the loader's path there, and named here.
if(EXISTS ${prefix}/bin/velmo-resample)
    if(RUN_PATHS)
        unset(ENV{LD_LIBRARY_PATH})
    else()
        set(ENV{LD_LIBRARY_PATH} ${libdir})
    endif()
    run(${emulator} ${prefix}/bin/velmo-resample --version)
    if(NOT run_output MATCHES "^velmo-resample ${VERSION} ")
        message(FATAL_ERROR "installed velmo-resample --version printed:\n${run_output}")
    endif()
endif()
run(${READELF} -d ${libdir}/libvelmodsp.so.${VERSION})
if(NOT run_output MATCHES "Library soname: \\[([^]]+)\\]")
    message(FATAL_ERROR "installed library has no SONAME")
endif()
set(installed_soname ${CMAKE_MATCH_1})

# Through pkg-config, which sees the installed tree only.
find_program(PKG_CONFIG NAMES pkgconf pkg-config REQUIRED)
set(ENV{PKG_CONFIG_LIBDIR} ${libdir}/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})
run(${PKG_CONFIG} --modversion velmodsp)
string(STRIP "${run_output}" pc_version)
if(NOT pc_version STREQUAL VERSION)
    message(FATAL_ERROR "velmodsp.pc has version ${pc_version}, not ${VERSION}")
endif()
run(${PKG_CONFIG} --cflags --libs velmodsp)
separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS}")
file(MAKE_DIRECTORY ${WORK_DIR}/pkg-config)
set(program ${WORK_DIR}/pkg-config/consumer)
run(${C_COMPILER} ${c_flags} -std=c99 -Wall -Wextra -pedantic -Werror
    ${SOURCE_DIR}/consumer.c -o ${program} ${pc_flags} -Wl,-rpath,${libdir})
check_consumer(${program})
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
set(program ${WORK_DIR}/pkg-config/consumer_cxx)
run(${CXX_COMPILER} ${cxx_flags} -std=c++17 -fno-exceptions -fno-rtti -Wall -Wextra -pedantic
    -Wconversion -Wshadow -Werror ${SOURCE_DIR}/consumer.cpp -o ${program} ${pc_flags}
    -Wl,-rpath,${libdir})
check_consumer(${program})

# Through find_package, as a CMake project would.
set(configure ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/find-package -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${prefix})
if(TOOLCHAIN)
    # A cross toolchain searches packages inside its roots only.
    list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_FIND_ROOT_PATH=${prefix})
else()
    list(APPEND configure -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
endif()
run(${configure})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/find-package)
check_consumer(${WORK_DIR}/find-package/consumer_shared)
check_consumer(${WORK_DIR}/find-package/consumer_static)
check_consumer(${WORK_DIR}/find-package/consumer_cxx)
