# Formats a manual page with every groff warning enabled and fails on any.
# Usage: cmake -DGROFF=.. -DPAGE=.. -P this
execute_process(COMMAND ${GROFF} -man -ww -z ${PAGE}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    message(FATAL_ERROR "${PAGE} does not render cleanly (${rc}):\n${out}${err}")
endif()
