# cmake -DSOURCE_DIR=... -DWORK_DIR=... -P plain_configure.cmake
#
# `cmake -S . -B b` where GoogleTest's sources are missing: it must configure
# the library and its programs with the tests off, and say which switch
# that is; asked for the tests by name, it must stop and say why.  Each case
# configures a scratch tree of its own with CMake's default generator, as a
# plain command line does.
cmake_minimum_required(VERSION 3.25)
set(hidden "${WORK_DIR}/no-googletest-here")

# name | extra arguments | expect success | text the output must contain
set(cases
    "plain||1|VELMODSP_BUILD_TESTS is now OFF"
    "tests named|-DVELMODSP_BUILD_TESTS=ON|0|-DVELMODSP_BUILD_TESTS=OFF")

set(failures "")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 name)
    list(GET fields 1 extra)
    list(GET fields 2 want_success)
    list(GET fields 3 want_text)
    string(MAKE_C_IDENTIFIER "${name}" dir)
    set(tree "${WORK_DIR}/${dir}")
    file(REMOVE_RECURSE "${tree}")
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${tree}
            -DVELMODSP_GTEST_SOURCE_DIR=${hidden} ${extra}
        RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(text "${out}${err}")
    if(want_success AND NOT code EQUAL 0)
        string(APPEND failures "${name}: configure failed (${code}):\n${text}\n")
        continue()
    elseif(NOT want_success AND code EQUAL 0)
        string(APPEND failures "${name}: configure succeeded without GoogleTest\n")
        continue()
    endif()
    string(FIND "${text}" "${want_text}" at)
    if(at EQUAL -1)
        string(APPEND failures "${name}: the output does not say \"${want_text}\":\n${text}\n")
    endif()
    string(FIND "${text}" "googletest" at)
    if(at EQUAL -1)
        string(APPEND failures "${name}: the output does not name Debian's googletest\n")
    endif()
    if(NOT want_success)
        continue()
    endif()
    # The library is there to build, the tests are not.
    file(STRINGS "${tree}/CMakeCache.txt" tests_switch REGEX "^VELMODSP_BUILD_TESTS:")
    if(NOT tests_switch STREQUAL "VELMODSP_BUILD_TESTS:BOOL=OFF")
        string(APPEND failures "${name}: the cache has '${tests_switch}'\n")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${tree} --target help
        RESULT_VARIABLE code OUTPUT_VARIABLE targets ERROR_QUIET)
    if(NOT code EQUAL 0 OR NOT targets MATCHES "velmodsp")
        string(APPEND failures "${name}: no target velmodsp to build (${code})\n")
    endif()
    if(EXISTS "${tree}/tests")
        string(APPEND failures "${name}: the tests were configured\n")
    endif()
endforeach()

if(failures)
    message(FATAL_ERROR "plain configure:\n${failures}")
endif()
message(STATUS "plain configure: the library without GoogleTest, the tests off by name")
