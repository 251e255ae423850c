# Build-time check of the exported set: the names given global binding in the
# version script must be exactly the default-visibility definitions of the
# library's objects and exactly the dynamic symbols the shared object defines.
# A function made visible by accident, or a public one that lost its export,
# fails the build.
# Usage: cmake -DMAP=.. -DLIBRARY=.. -DREADELF=.. -DNM=.. -DOBJECTS=a.o|b.o|.. -P this
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/elf_tools.cmake)

# The names between "global:" and "local:", comments dropped.
file(READ "${MAP}" map)
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" map "${map}")
string(REGEX MATCH "global:([^}]*)local:" section "${map}")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" listed "${CMAKE_MATCH_1}")
list(SORT listed)
list(LENGTH listed count)
if(count EQUAL 0)
    message(FATAL_ERROR "${MAP}: no global names")
endif()

set(problems "")

# Default-visibility definitions in the objects.
set(visible "")
string(REPLACE "|" ";" objects "${OBJECTS}")
foreach(object IN LISTS objects)
    run_tool(symbols ${READELF} -sW ${object})
    string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
    foreach(line IN LISTS lines)
        if(line MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9a-fx]+ +[A-Z_]+ +(GLOBAL|WEAK|GNU_UNIQUE) +DEFAULT +([0-9]+|COM|ABS) +([^ ]+)$")
            get_filename_component(name "${object}" NAME)
            list(APPEND visible "${CMAKE_MATCH_3}")
            if(NOT CMAKE_MATCH_3 IN_LIST listed)
                string(APPEND problems "  ${name} exports ${CMAKE_MATCH_3}, which is not public\n")
            endif()
        endif()
    endforeach()
endforeach()
foreach(name IN LISTS listed)
    if(NOT name IN_LIST visible)
        string(APPEND problems "  ${name} is listed but no object exports it\n")
    endif()
endforeach()

# Dynamic symbols of the shared object (version node names are absolute).
elf_exports(exported ${NM} ${LIBRARY})
if(NOT exported STREQUAL listed)
    string(APPEND problems "  the shared object exports ${exported}\n")
endif()

if(problems)
    message(FATAL_ERROR "exported set differs from ${MAP}:\n${problems}")
endif()
