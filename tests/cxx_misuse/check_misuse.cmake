# Mistakes the C++ layer turns into compile errors, as a user's compiler
# reports them (swapped integers, rates in floating point, a quality level
# not named, results ignored): each snippet below must fail to compile with
# the message given, and the same lines written right must compile.
#   cmake -DCXX=<compiler> -DINCLUDE=<dir> -DBINARY_INCLUDE=<dir> -DWORK_DIR=<dir>
#         -P check_misuse.cmake
file(MAKE_DIRECTORY ${WORK_DIR})

# name | the body of a function given `velmo::Resampler r` and `velmo::Stream s`, with @
# for ; (a CMake list's separator) | a word the compiler's error must contain (nothing for
# the snippet that must compile)
set(snippets
    "right|auto m = velmo::Resampler::create(velmo::Settings::from_rates(44100, 48000).channels(2).quality(8))@ (void)m@ velmo::Code c = r.set_rate(44100, 48000)@ (void)c@ c = s.set_rate(8000, 16000)@ (void)c@|"
    "positional_creation|auto m = velmo::Resampler::create(44100, 48000, 2, 8)@ (void)m@|deprecated"
    "quality_not_named|auto m = velmo::Stream::create(velmo::Settings::from_rates(44100, 48000).channels(2))@ (void)m@|Draft"
    "resampler_rate_in_floats|velmo::Code c = r.set_rate(44100.0, 48000)@ (void)c@|deleted"
    "stream_rate_in_floats|velmo::Code c = s.set_rate(8000, 16000.0f)@ (void)c@|deleted"
    "settings_rate_in_floats|auto x = velmo::Settings::from_rates(44.1e3, 48000)@ (void)x@|deleted"
    "ignored_code|r.set_quality(3)@|unused"
    "ignored_stream_code|s.reset()@|unused"
    "ignored_result|velmo::Stream::create(velmo::Settings::from_rates(8000, 16000).quality(4))@|unused"
    "ignored_processed|std::vector<short> in(10), out(30)@ r.process(in, out)@|unused")

foreach(snippet IN LISTS snippets)
    string(REGEX MATCH "^([^|]*)\\|([^|]*)\\|(.*)$" matched "${snippet}")
    set(name ${CMAKE_MATCH_1})
    string(REPLACE "@" ";" body "${CMAKE_MATCH_2}")
    set(expected "${CMAKE_MATCH_3}")
    set(source ${WORK_DIR}/${name}.cpp)
    file(WRITE ${source} "#include <vector>\n#include <velmodsp.hpp>\n"
        "void user(velmo::Resampler &r, velmo::Stream &s) { (void)r; (void)s; ${body} }\n")
    execute_process(COMMAND ${CXX} -std=c++17 -fsyntax-only -Wall -Wextra -Werror
            -I${INCLUDE} -I${BINARY_INCLUDE} ${source}
        RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
    if(expected STREQUAL "")
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "${name}: does not compile:\n${errors}")
        endif()
    elseif(result EQUAL 0)
        message(FATAL_ERROR "${name}: compiles, and should not")
    elseif(NOT errors MATCHES "${expected}")
        message(FATAL_ERROR "${name}: fails, but not for being ${expected}:\n${errors}")
    endif()
    message(STATUS "${name}: as expected")
endforeach()
