# A cross build's tests beyond the unit tests, which run under its emulator
# through CMAKE_CROSSCOMPILING_EMULATOR: every program compared with the
# host's build of it, byte for byte, and the Debian package of this
# architecture. Tests that need a tool only the host has (valgrind,
# librsvg, the browser) stay with the host's build.
set(POINTS2ILDA_HOST_PROGRAMS "" CACHE PATH "The host build's bin/, to compare with")
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
add_test(NAME cross_end_to_end
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/crossEndToEnd.sh ${POINTS2ILDA_HOST_PROGRAMS}
          ${PROJECT_BINARY_DIR}/bin ${emulator} ${PROJECT_SOURCE_DIR}/examples)
set_tests_properties(cross_end_to_end PROPERTIES LABELS end-to-end)

add_test(NAME cross_package
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/crossPackageTest.sh ${PROJECT_BINARY_DIR}
          ${POINTS2ILDA_DEBIAN_ARCHITECTURE})
set_tests_properties(cross_package PROPERTIES LABELS install)
