# A cross build's tests beyond the unit tests, which run under its emulator
# through CMAKE_CROSSCOMPILING_EMULATOR: every program compared with the
# host's build of it, byte for byte, and the Debian package of this
# architecture. Tests that need a tool only the host has (valgrind,
# librsvg, the browser) stay with the host's build.
set(POINTS2ILDA_HOST_PROGRAMS "" CACHE PATH "The host build's bin/, to compare with")
# Where that build lacks a program (as in a fresh clone, before the default
# preset has run), the host's programs are built here, with the host's own
# compiler, so that the workflow passes on its own.
set(host_programs ${POINTS2ILDA_HOST_PROGRAMS})
foreach(program ${programs})
  if(NOT host_programs OR NOT EXISTS ${host_programs}/${program})
    set(host_programs "")
  endif()
endforeach()
if(NOT host_programs)
  include(ExternalProject)
  ExternalProject_Add(host_programs
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${PROJECT_BINARY_DIR}/host
    CMAKE_ARGS -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
  set(host_programs ${PROJECT_BINARY_DIR}/host/bin)
  message(STATUS "No host build of every program in '${POINTS2ILDA_HOST_PROGRAMS}': "
                 "they are built in ${PROJECT_BINARY_DIR}/host to compare with")
endif()
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
add_test(NAME cross_end_to_end
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/crossEndToEnd.sh ${host_programs}
          ${PROJECT_BINARY_DIR}/bin ${emulator} ${PROJECT_SOURCE_DIR}/examples)
set_tests_properties(cross_end_to_end PROPERTIES LABELS end-to-end)

add_test(NAME cross_package
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/crossPackageTest.sh ${PROJECT_BINARY_DIR}
          ${POINTS2ILDA_DEBIAN_ARCHITECTURE})
set_tests_properties(cross_package PROPERTIES LABELS install)
