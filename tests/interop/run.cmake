# Runs the read-back test with Node.js when its npm modules are installed;
# otherwise says what to run, as a skip outside CI and a failure under it.
function(skip why)
  if(DEFINED ENV{CI})
    message(FATAL_ERROR "CI runs the interoperability test, which ${why}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "skipped: this test ${why}")
endfunction()

if(NOT NODE)
  skip("needs Node.js (apt-get install nodejs)")
elseif(NOT EXISTS ${INTEROP}/node_modules/@laser-dac/ilda-reader)
  skip("needs its npm modules: run 'npm ci --prefix tests/interop', then this test again")
else()
  execute_process(COMMAND ${NODE} --test ${INTEROP}/readBack.test.mjs
                  WORKING_DIRECTORY ${INTEROP} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the read-back test failed: ${result}")
  endif()
endif()
