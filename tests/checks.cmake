# Checks beyond the tests themselves: memory errors and leaks under valgrind,
# and the static analysers and the formatter over the sources.
find_program(VALGRIND valgrind REQUIRED)
find_program(CLANG_TIDY clang-tidy REQUIRED)
find_program(CPPCHECK cppcheck REQUIRED)
find_program(CLANG_FORMAT clang-format REQUIRED)
find_program(GROFF groff REQUIRED)

set(memcheck ${VALGRIND} --quiet --vgdb=no --error-exitcode=99 --leak-check=full
    --errors-for-leak-kinds=all --show-leak-kinds=all)
list(JOIN memcheck " " memcheck_wrapper)
add_test(NAME memcheck_unit_tests COMMAND ${memcheck} $<TARGET_FILE:points2ilda_unit_tests>)
add_test(NAME memcheck_ilda2svg_unit_tests COMMAND ${memcheck} $<TARGET_FILE:ilda2svg_unit_tests>)
# Every run of the program in the end-to-end tests goes through valgrind; a
# report makes its exit status and standard error wrong, and the test fails.
add_test(NAME memcheck_end_to_end_tests COMMAND points2ilda_end_to_end_tests)
add_test(NAME memcheck_ilda2svg_end_to_end_tests COMMAND ilda2svg_end_to_end_tests)
set_tests_properties(memcheck_end_to_end_tests memcheck_ilda2svg_end_to_end_tests PROPERTIES
  ENVIRONMENT "POINTS2ILDA_TEST_WRAPPER=${memcheck_wrapper}")
set_tests_properties(memcheck_unit_tests memcheck_ilda2svg_unit_tests memcheck_end_to_end_tests
  memcheck_ilda2svg_end_to_end_tests PROPERTIES LABELS memcheck)

file(GLOB program_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp)
file(GLOB all_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/*.[ch]pp ${PROJECT_SOURCE_DIR}/tests/*.[ch]pp
  ${PROJECT_SOURCE_DIR}/tests/fuzz/*.cpp ${PROJECT_SOURCE_DIR}/bench/*.cpp)

add_test(NAME clang_tidy
  COMMAND ${CLANG_TIDY} -p ${PROJECT_BINARY_DIR} --quiet --warnings-as-errors=*
          --extra-arg=-Wno-ignored-optimization-argument ${program_sources})
add_test(NAME cppcheck
  COMMAND ${CPPCHECK} --quiet --error-exitcode=1 --std=c++20 --language=c++
          --enable=warning,style,performance,portability --inline-suppr
          -I ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src)
add_test(NAME clang_format COMMAND ${CLANG_FORMAT} --dry-run --Werror ${all_sources})
set_tests_properties(clang_tidy cppcheck clang_format PROPERTIES LABELS static)

# groff reports warnings but still exits 0, so any output is the failure; the
# page goes through tbl and is also rendered for a terminal, as man does,
# since some warnings come only from the layout.
foreach(page points2ilda ilda2svg)
  add_test(NAME man_page_${page}
    COMMAND sh -c "out=$({ \"$0\" -t -man -ww -z \"$1\"; \"$0\" -t -man -ww -Tutf8 \"$1\" >/dev/null; } 2>&1); test -z \"$out\" || { echo \"$out\"; exit 1; }"
            ${GROFF} ${PROJECT_SOURCE_DIR}/${page}.1)
  set_tests_properties(man_page_${page} PROPERTIES LABELS static)
endforeach()
