# Checks the built shared object and archive:
#  - the target's object format and calling convention: for ARM, ELF 32-bit,
#    EABI version 5, floating-point arguments in VFP registers (hard-float);
#    for x86-64 and AArch64, ELF 64-bit of that machine;
#  - SONAME libvelmodsp.so.1, and run-time needs of libc and libm only;
#  - exactly the 22 public functions exported;
#  - no imports beyond heap allocation, block fill/move/copy, the math
#    functions of the filter design and what the toolchain itself emits;
#  - no writable data of the library's own (no global mutable state);
#  - no fused multiply-add instruction in any object: the filter design's
#    floating point is rounded operation by operation.
# Usage: cmake -DLIBRARY=.. -DARCHIVE=.. -DREADELF=.. -DNM=.. -DOBJDUMP=..
#              -DMACHINE=x86_64|arm|aarch64 -DOBJECTS=a.o|b.o|.. -P this
# (OBJECTS: the library's object files separated by '|'.)
cmake_minimum_required(VERSION 3.25)

set(failures "")
macro(fail msg)
    string(APPEND failures "  ${msg}\n")
endmacro()

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/elf_tools.cmake)

# Object format.
run_tool(header ${READELF} -h ${LIBRARY})
if(MACHINE STREQUAL "arm")
    if(NOT header MATCHES "Class:[ \t]+ELF32")
        fail("not ELF 32-bit")
    endif()
    if(NOT header MATCHES "Machine:[ \t]+ARM\n")
        fail("not an ARM object")
    endif()
    if(NOT header MATCHES "Flags:[^\n]*Version5 EABI")
        fail("not EABI version 5")
    endif()
    if(NOT header MATCHES "Flags:[^\n]*hard-float ABI")
        fail("not flagged hard-float ABI")
    endif()
    run_tool(attributes ${READELF} -A ${LIBRARY})
    if(NOT attributes MATCHES "Tag_ABI_VFP_args: VFP registers")
        fail("floating-point arguments not in VFP registers")
    endif()
elseif(MACHINE STREQUAL "x86_64")
    if(NOT header MATCHES "Class:[ \t]+ELF64" OR NOT header MATCHES "Machine:[^\n]*X86-64")
        fail("not an ELF 64-bit x86-64 object")
    endif()
elseif(MACHINE STREQUAL "aarch64")
    if(NOT header MATCHES "Class:[ \t]+ELF64" OR NOT header MATCHES "Machine:[^\n]*AArch64")
        fail("not an ELF 64-bit AArch64 object")
    endif()
else()
    message(FATAL_ERROR "no checks known for the machine '${MACHINE}'")
endif()

# Dynamic section.
elf_needed(needed ${READELF} ${LIBRARY})
set(dynamic "${needed_dynamic}")
# The C library's dynamic loader counts as part of it: with the stack
# protector (Debian's packages build with it), glibc's ARM ports give the
# guard value, __stack_chk_guard, from the loader.
foreach(lib IN LISTS needed)
    if(NOT lib MATCHES "^lib(c|m)\\.so\\.[0-9]+$|^ld-linux[-a-z0-9_]*\\.so\\.[0-9]+$")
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
    raise  # ARM EABI: libgcc's division-by-zero handler of its 64-bit division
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

# Fused multiply-adds: none in any of the library's objects, so that
# -ffp-contract=off is seen to reach every one of them (GCC contracts a * b + c
# by default on AArch64).  The filter design's objects are also expected to
# show plain floating-point multiplications, so that an empty or unreadable
# disassembly cannot pass.
if(MACHINE STREQUAL "arm")
    set(fused "[ \t]vfn?m[as]\\.")                    # VFPv4 vfma/vfms/vfnma/vfnms
    set(plain "[ \t]vmul\\.f(32|64)[ \t]")
elseif(MACHINE STREQUAL "x86_64")
    set(fused "[ \t]vfn?m(add|sub)[0-9a-z]*[ \t]")     # FMA3 and FMA4
    set(plain "[ \t]v?muls[sd][ \t]")
else()
    set(fused "[ \t](fn?m(add|sub)|fml[as])[ \t]")     # scalar and vector
    set(plain "[ \t]fmul[ \t]")
endif()
string(REPLACE "|" ";" objects "${OBJECTS}")
set(design_sources sinc.cpp filter_update.cpp)
foreach(source IN LISTS design_sources)
    if(NOT OBJECTS MATCHES "/${source}\\.(o|obj)(\\||$)")
        fail("no object of ${source} among the library's objects")
    endif()
endforeach()
foreach(object IN LISTS objects)
    get_filename_component(name ${object} NAME)
    string(REGEX REPLACE "\\.(o|obj)$" "" source "${name}")
    run_tool(code ${OBJDUMP} -d --no-show-raw-insn ${object})
    if(source IN_LIST design_sources AND NOT code MATCHES "${plain}")
        fail("${source}: no floating-point multiplication in the disassembly")
    endif()
    string(REGEX MATCHALL "[^\n]*${fused}[^\n]*" fused_lines "${code}")
    foreach(line IN LISTS fused_lines)
        fail("${source}: fused multiply-add: ${line}")
    endforeach()
endforeach()

if(failures)
    message(FATAL_ERROR "shared object check failed:\n${failures}")
endif()
list(LENGTH exports n)
message(STATUS "${LIBRARY} (${MACHINE}): ${n} exports, needs ${needed}, no fused multiply-add")
