# The Windows build's tests beyond the unit tests: the programs end to end
# under Wine over pipes, and the zip they ship in.
add_test(NAME windows_end_to_end
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windowsEndToEnd.sh $<TARGET_FILE:points2ilda>
          $<TARGET_FILE:ilda2svg> $<TARGET_FILE:pointlist-check> $<TARGET_FILE:ildafix>
          $<TARGET_FILE:ilda2html> $<TARGET_FILE:ildaopt>
          ${PROJECT_SOURCE_DIR}/examples ${WINE})
set_tests_properties(windows_end_to_end PROPERTIES LABELS end-to-end)

if(TARGET svg2ilda)
  add_test(NAME windows_svg2ilda
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windowsSvg2ilda.sh $<TARGET_FILE:svg2ilda>
            $<TARGET_FILE:ilda2svg> ${WINE})
  set_tests_properties(windows_svg2ilda PROPERTIES LABELS end-to-end)
endif()

add_test(NAME windows_zip
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windowsZipTest.sh ${PROJECT_BINARY_DIR}
          points2ilda-${PROJECT_VERSION}-win64)
set_tests_properties(windows_zip PROPERTIES LABELS install)
