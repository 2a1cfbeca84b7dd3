# Runs the validator on the probe with VELK_PROBE_FAULT=FAULT and checks
# that it exits non-zero and that COUNT tables hold the row ROW with RESULT.

execute_process(
    COMMAND ${CMAKE_COMMAND} -E env VELK_PROBE_FAULT=${FAULT}
            ${VALIDATE} --quick --jobs 3 --checks ${CHECKS} --format ${FORMATS} ${BUNDLES}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors)
message("${output}")

if(status EQUAL 0)
    message(FATAL_ERROR "the validator passed a probe with the fault '${FAULT}'")
endif()

string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" row_pattern "${ROW}")
string(REGEX MATCHALL "\n   ${row_pattern}  +${RESULT} " found "\n${output}")
list(LENGTH found n)
if(NOT n EQUAL COUNT)
    message(FATAL_ERROR "expected ${COUNT} rows '${ROW}' with ${RESULT}, found ${n}")
endif()
