# What the build's checks of ELF objects share (cmake -P scripts).
#
# run_tool(OUT COMMAND...): the standard output of a command of the binutils
# (readelf, nm, objdump) in OUT; any failure ends the calling script.
function(run_tool out)
    execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed: ${err}")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# elf_needed(OUT READELF FILE): the libraries FILE needs at run time (its
# NEEDED entries), in OUT; the whole dynamic section in OUT_dynamic.
function(elf_needed out readelf file)
    run_tool(dynamic ${readelf} -d ${file})
    string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]]+\\]" lines "${dynamic}")
    set(needed "")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE ".*\\[([^]]+)\\].*" "\\1" lib "${line}")
        list(APPEND needed ${lib})
    endforeach()
    set(${out} "${needed}" PARENT_SCOPE)
    set(${out}_dynamic "${dynamic}" PARENT_SCOPE)
endfunction()

# elf_exports(OUT NM FILE): the sorted names of the dynamic symbols FILE
# defines, less the absolute ones (symbol version nodes), in OUT.
function(elf_exports out nm file)
    run_tool(symbols ${nm} -D --defined-only ${file})
    string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
    set(exported "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^[0-9a-f]* *([A-Za-z]) ([^ @]+)" AND NOT CMAKE_MATCH_1 STREQUAL "A")
            list(APPEND exported "${CMAKE_MATCH_2}")
        endif()
    endforeach()
    list(SORT exported)
    set(${out} "${exported}" PARENT_SCOPE)
endfunction()
