# The one-line summary of each quality level, which the quality report writes
# from its measurements (docs/quality-levels.txt, see docs/quality.md), in the
# two forms that quote it: the converter's --help and its manual page.  One
# reader for both, so the two can never read the file differently.
#
#   velmo_quality_levels(<form> <variable>)
#     c      `{level, "summary"},` per level, each line ending in a
#            backslash: the body of the macro VELMO_QUALITY_ENTRIES, the
#            initialiser of velmo_cli::kQualityLevels (cli/quality_levels.h)
#     scdoc  `*level*` and its summary indented below it, per level: the
#            manual page's list (docs/man/velmo-resample.1.scd.in)
#   velmo_quality_speeds(<form> <variable>)
#     the file's last line, which names the benchmark run the speeds are
#     from: a C string literal (c) or the text (scdoc)
include_guard(GLOBAL)

# The lines of docs/quality-levels.txt that match `regex`, of which there
# must be `count`.  A rerun of the quality report reconfigures the directory
# that quotes it.
function(velmo_quality_file_lines regex count what out_var)
    set(source ${PROJECT_SOURCE_DIR}/docs/quality-levels.txt)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(STRINGS ${source} lines REGEX "${regex}")
    list(LENGTH lines found)
    if(NOT found EQUAL count)
        message(FATAL_ERROR "${source}: expected ${what}, found ${found}")
    endif()
    set(${out_var} "${lines}" PARENT_SCOPE)
endfunction()

function(velmo_quality_levels form out_var)
    velmo_quality_file_lines("^[0-9]+: " 11 "the 11 levels 0..10" lines)
    set(text "")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^([0-9]+): (.*)$" "\\1" level "${line}")
        string(REGEX REPLACE "^([0-9]+): (.*)$" "\\2" summary "${line}")
        if(form STREQUAL "c")
            string(REPLACE "\\" "\\\\" summary "${summary}")
            string(REPLACE "\"" "\\\"" summary "${summary}")
            string(APPEND text "{${level}, \"${summary}\"}, \\\n    ")
        elseif(form STREQUAL "scdoc")
            # scdoc's markup characters stand for themselves.
            string(REGEX REPLACE "([*_\\])" "\\\\\\1" summary "${summary}")
            string(APPEND text "*${level}*\n\t${summary}\n\n")
        else()
            message(FATAL_ERROR "velmo_quality_levels: unknown form '${form}' (c or scdoc)")
        endif()
    endforeach()
    set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

function(velmo_quality_speeds form out_var)
    velmo_quality_file_lines("^Speeds: " 1 "one line 'Speeds: ...'" lines)
    if(form STREQUAL "c")
        string(REPLACE "\\" "\\\\" lines "${lines}")
        string(REPLACE "\"" "\\\"" lines "${lines}")
        set(lines "\"${lines}\\n\"")
    elseif(form STREQUAL "scdoc")
        string(REGEX REPLACE "([*_\\])" "\\\\\\1" lines "${lines}")
    else()
        message(FATAL_ERROR "velmo_quality_speeds: unknown form '${form}' (c or scdoc)")
    endif()
    set(${out_var} "${lines}" PARENT_SCOPE)
endfunction()
