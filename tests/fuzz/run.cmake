# Runs one fuzzer with its long log written to a file, and says in a few
# lines how it ended: the executions, the time, and any finding.
#   cmake -DFUZZER=... -DLOG=... -DARGS="a;b;c" -P run.cmake
execute_process(COMMAND ${FUZZER} ${ARGS}
                OUTPUT_FILE ${LOG} ERROR_FILE ${LOG} RESULT_VARIABLE result)
file(STRINGS ${LOG} executions REGEX "^stat::number_of_executed_units:")
file(STRINGS ${LOG} seconds REGEX "^Done [0-9]+ runs in [0-9]+ second")
string(REGEX REPLACE ".*: *" "" executions "${executions}")
string(REGEX REPLACE "^Done [0-9]+ runs in ([0-9]+) second.*" "\\1" seconds "${seconds}")
if(result EQUAL 0)
  message("${executions} executions in ${seconds} s, no finding (log: ${LOG})")
else()
  file(STRINGS ${LOG} lines)
  list(LENGTH lines count)
  math(EXPR first "${count} - 40")
  if(first LESS 0)
    set(first 0)
  endif()
  list(SUBLIST lines ${first} 40 tail)
  list(JOIN tail "\n" tail)
  message(FATAL_ERROR "the fuzzer found something (status ${result}); the end of its log, "
                      "${LOG}:\n${tail}")
endif()
