# Build-time check of the ALSA rate converter module, on every target: it
# defines exactly the entries alsa-lib looks up (_snd_pcm_rate_<name>_open
# and _snd_pcm_rate_<name>_open_conf for velmo and velmo_q0 ... velmo_q10),
# and needs nothing at run time but the C library (and libm), alsa-lib and
# libvelmodsp.so.1.  Anything else visible could clash with another module
# loaded into the same program.
# Usage: cmake -DMODULE=.. -DREADELF=.. -DNM=.. -P this
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/elf_tools.cmake)

set(problems "")

set(expected "")
foreach(name velmo velmo_q0 velmo_q1 velmo_q2 velmo_q3 velmo_q4 velmo_q5 velmo_q6 velmo_q7
        velmo_q8 velmo_q9 velmo_q10)
    list(APPEND expected _snd_pcm_rate_${name}_open _snd_pcm_rate_${name}_open_conf)
endforeach()
list(SORT expected)
elf_exports(exported ${NM} ${MODULE})
if(NOT exported STREQUAL expected)
    string(APPEND problems "  exports ${exported}\n")
endif()

elf_needed(needed ${READELF} ${MODULE})
# The C library's dynamic loader counts as part of it: with the stack
# protector (Debian's packages build with it), glibc's ARM ports give the
# guard value from the loader, which then becomes a needed library.
foreach(lib IN LISTS needed)
    if(NOT lib MATCHES "^lib(c|m)\\.so\\.[0-9]+$|^ld-linux[-a-z0-9_]*\\.so\\.[0-9]+$|^libasound\\.so\\.2$|^libvelmodsp\\.so\\.1$")
        string(APPEND problems "  needs ${lib} at run time\n")
    endif()
endforeach()
foreach(lib libasound.so.2 libvelmodsp.so.1)
    if(NOT lib IN_LIST needed)
        string(APPEND problems "  does not need ${lib}\n")
    endif()
endforeach()

if(problems)
    message(FATAL_ERROR "${MODULE}:\n${problems}")
endif()
