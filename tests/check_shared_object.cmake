# Checks the built shared object and archive:
#  - SONAME libvelmodsp.so.1, and run-time needs of libc and libm only;
#  - exactly the 22 public functions exported;
#  - no imports beyond heap allocation, block fill/move/copy, the math
#    functions of the filter design and what the toolchain itself emits;
#  - no writable data of the library's own (no global mutable state).
# Usage: cmake -DLIBRARY=.. -DARCHIVE=.. -DREADELF=.. -DNM=.. -DOBJDUMP=.. -P this
cmake_minimum_required(VERSION 3.25)

set(failures "")
macro(fail msg)
    string(APPEND failures "  ${msg}\n")
endmacro()

function(run_tool out)
    execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed: ${err}")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Dynamic section.
run_tool(dynamic ${READELF} -d ${LIBRARY})
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[([^]]+)\\]" needed_lines "${dynamic}")
set(needed "")
foreach(line IN LISTS needed_lines)
    string(REGEX REPLACE ".*\\[([^]]+)\\].*" "\\1" lib "${line}")
    list(APPEND needed ${lib})
endforeach()
foreach(lib IN LISTS needed)
    if(NOT lib MATCHES "^lib(c|m)\\.so\\.[0-9]+$")
        fail("needs ${lib} at run time")
    endif()
endforeach()
if(NOT dynamic MATCHES "Library soname: \\[libvelmodsp\\.so\\.1\\]")
    fail("SONAME is not libvelmodsp.so.1")
endif()

# Exports.
set(expected_exports
    velmo_resampler_destroy velmo_resampler_get_input_latency velmo_resampler_get_input_stride
    velmo_resampler_get_output_latency velmo_resampler_get_output_stride
    velmo_resampler_get_quality velmo_resampler_get_rate velmo_resampler_get_ratio
    velmo_resampler_init velmo_resampler_init_frac velmo_resampler_process_float
    velmo_resampler_process_int velmo_resampler_process_interleaved_float
    velmo_resampler_process_interleaved_int velmo_resampler_reset_mem
    velmo_resampler_set_input_stride velmo_resampler_set_output_stride
    velmo_resampler_set_quality velmo_resampler_set_rate velmo_resampler_set_rate_frac
    velmo_resampler_skip_zeros velmo_resampler_strerror)
run_tool(defined ${NM} -D --defined-only ${LIBRARY})
string(REGEX MATCHALL "[^\n]+" defined_lines "${defined}")
set(exports "")
foreach(line IN LISTS defined_lines)
    string(REGEX REPLACE "^.* ([A-Za-z]) ([^ @]+).*$" "\\1;\\2" parts "${line}")
    list(GET parts 0 kind)
    list(GET parts 1 symbol)
    if(kind MATCHES "^[TtWiDdBbRr]$" AND NOT symbol MATCHES "^(_init|_fini|_edata|_end|__bss_start)$"
       AND NOT kind STREQUAL "A")
        list(APPEND exports ${symbol})
    endif()
endforeach()
list(SORT exports)
list(SORT expected_exports)
if(NOT exports STREQUAL expected_exports)
    fail("exports differ from the public interface: ${exports}")
endif()

# Imports.
set(allowed_imports calloc realloc free memset memmove memcpy sin floorf ldexp
    getauxval  # ARM: whether the core has NEON, asked once per filter update
    __cxa_finalize __stack_chk_fail __stack_chk_guard __gmon_start__
    _ITM_registerTMCloneTable _ITM_deregisterTMCloneTable
    __aeabi_memcpy __aeabi_memcpy4 __aeabi_memcpy8 __aeabi_memmove __aeabi_memmove4
    __aeabi_memmove8 __aeabi_memset __aeabi_memset4 __aeabi_memset8 __aeabi_memclr
    __aeabi_memclr4 __aeabi_memclr8)
run_tool(undefined ${NM} -D --undefined-only ${LIBRARY})
string(REGEX MATCHALL "[^\n]+" undefined_lines "${undefined}")
foreach(line IN LISTS undefined_lines)
    string(REGEX REPLACE "^ *[A-Za-z] ([^ @]+).*$" "\\1" symbol "${line}")
    if(NOT symbol IN_LIST allowed_imports)
        fail("imports ${symbol}")
    endif()
endforeach()

# Writable data defined by the library's own objects.
run_tool(archive_symbols ${OBJDUMP} -t ${ARCHIVE})
string(REGEX MATCHALL "[^\n]+ (\\.data|\\.bss)[^\n]*" writable "${archive_symbols}")
foreach(line IN LISTS writable)
    if(line MATCHES "\\.data\\.rel\\.ro")
        continue()  # relocated once at load time, then read-only
    endif()
    if(line MATCHES " (\\.data|\\.bss)(\\.[^ \t]*)?[ \t]+0*[1-9a-f][0-9a-f]* ")
        fail("writable data: ${line}")
    endif()
endforeach()

if(failures)
    message(FATAL_ERROR "shared object check failed:\n${failures}")
endif()
list(LENGTH exports n)
message(STATUS "${LIBRARY}: ${n} exports, needs ${needed}")
