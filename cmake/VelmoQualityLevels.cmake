# The one-line summary of each quality level, which the quality report writes
# from its measurements (docs/quality-levels.txt, see docs/quality.md), in the
# two forms that quote it: the converter's --help and its manual page.  One
# reader for both, so the two can never read the file differently.
#
#   velmo_quality_levels(<form> <variable>)
#     c      one `{level, "summary"},` line per level: the initialiser of
#            velmo_cli::kQualityLevels (cli/quality_levels.h)
#     scdoc  `*level*` and its summary indented below it, per level: the
#            manual page's list (docs/man/velmo-resample.1.scd.in)
include_guard(GLOBAL)

function(velmo_quality_levels form out_var)
    set(source ${PROJECT_SOURCE_DIR}/docs/quality-levels.txt)
    # A rerun of the quality report reconfigures the directory that quotes it.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(STRINGS ${source} lines REGEX "^[0-9]+: ")
    list(LENGTH lines count)
    if(NOT count EQUAL 11)
        message(FATAL_ERROR "${source}: expected the 11 levels 0..10, found ${count}")
    endif()
    set(text "")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^([0-9]+): (.*)$" "\\1" level "${line}")
        string(REGEX REPLACE "^([0-9]+): (.*)$" "\\2" summary "${line}")
        if(form STREQUAL "c")
            string(REPLACE "\\" "\\\\" summary "${summary}")
            string(REPLACE "\"" "\\\"" summary "${summary}")
            string(APPEND text "{${level}, \"${summary}\"},\n    ")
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
