# Renders an scdoc source into a manual page; a failure leaves no page.
# Usage: cmake -DSCDOC=.. -DINPUT=.. -DOUTPUT=.. -P this
execute_process(COMMAND ${SCDOC} INPUT_FILE ${INPUT} OUTPUT_FILE ${OUTPUT}.tmp
    ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    file(REMOVE ${OUTPUT}.tmp)
    message(FATAL_ERROR "scdoc failed on ${INPUT} (${rc}):\n${err}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
