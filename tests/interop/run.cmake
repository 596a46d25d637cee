# Runs a test file with Node.js's test runner when its npm modules (in
# tests/interop) and any program it needs are installed; otherwise says what
# to do, as a skip outside CI and a failure under it.
#   cmake -DNODE=... -DINTEROP=... -DTEST_FILE=... -DMODULE=... [-DNEEDS=program] -P run.cmake
function(skip why)
  if(DEFINED ENV{CI})
    message(FATAL_ERROR "CI runs ${TEST_FILE}, which ${why}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "skipped: this test ${why}")
endfunction()

if(NOT NODE)
  skip("needs Node.js (apt-get install nodejs)")
elseif(NOT EXISTS ${INTEROP}/node_modules/${MODULE})
  skip("needs its npm modules: run 'npm ci --prefix tests/interop', then this test again")
elseif(DEFINED NEEDS AND NOT NEEDS)
  skip("needs ${NEEDS_WHAT}")
else()
  execute_process(COMMAND ${NODE} --test ${TEST_FILE}
                  WORKING_DIRECTORY ${INTEROP} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TEST_FILE} failed: ${result}")
  endif()
endif()
