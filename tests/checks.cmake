# Checks beyond the tests themselves: memory errors and leaks under valgrind,
# the static analysers and the formatter over the sources, and the man pages.
# Without its tool, a check reports itself skipped (and fails CI's configure).
function(points2ilda_skipped_check name label tool package)
  points2ilda_missing("${tool} (${package}) is missing: ${name} reports itself skipped")
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "skipped: needs ${tool} (${package})")
  set_tests_properties(${name} PROPERTIES LABELS ${label} SKIP_REGULAR_EXPRESSION "^skipped: ")
endfunction()

find_program(VALGRIND valgrind)
find_program(CLANG_TIDY clang-tidy)
find_program(CPPCHECK cppcheck)
find_program(CLANG_FORMAT clang-format)
find_program(GROFF groff)

set(program_folders ${PROJECT_SOURCE_DIR}/src)
foreach(program ${programs})
  list(APPEND program_folders ${PROJECT_SOURCE_DIR}/${program})
endforeach()
list(TRANSFORM program_folders APPEND /*.cpp OUTPUT_VARIABLE program_globs)
list(TRANSFORM program_folders APPEND /*.[ch]pp OUTPUT_VARIABLE source_globs)
file(GLOB_RECURSE program_sources CONFIGURE_DEPENDS ${program_globs})
# A host's own sources are built, and so analysed, on that host alone.
if(WIN32)
  list(FILTER program_sources EXCLUDE REGEX "Posix\\.cpp$")
else()
  list(FILTER program_sources EXCLUDE REGEX "Windows\\.cpp$")
endif()
file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS ${source_globs}
  ${PROJECT_SOURCE_DIR}/tests/*.[ch]pp ${PROJECT_SOURCE_DIR}/bench/*.cpp)

if(VALGRIND)
  set(memcheck ${VALGRIND} --quiet --vgdb=no --error-exitcode=99 --leak-check=full
      --errors-for-leak-kinds=all --show-leak-kinds=all)
  list(JOIN memcheck " " memcheck_wrapper)
  foreach(unit_tests points2ilda_unit_tests ilda2svg_unit_tests pointlist-check_unit_tests
                     ildafix_unit_tests ilda2html_unit_tests ildaopt_unit_tests
                     ildaopt_run_tests svg2ilda_unit_tests)
    if(NOT TARGET ${unit_tests})
      continue()
    endif()
    add_test(NAME memcheck_${unit_tests} COMMAND ${memcheck} $<TARGET_FILE:${unit_tests}>)
    # A test of many brute-force cases takes a few of them under valgrind.
    set_tests_properties(memcheck_${unit_tests} PROPERTIES LABELS memcheck
      ENVIRONMENT "POINTS2ILDA_UNDER_VALGRIND=1")
  endforeach()
  # Every run of a program in the end-to-end tests goes through valgrind; a
  # report makes its exit status and standard error wrong, and the test fails.
  foreach(end_to_end points2ilda_end_to_end_tests ilda2svg_end_to_end_tests
                     pointlist-check_end_to_end_tests ildafix_end_to_end_tests
                     ilda2html_end_to_end_tests write_into_place_end_to_end_tests
                     ildaopt_end_to_end_tests svg2ilda_end_to_end_tests)
    if(TARGET ${end_to_end})
      add_test(NAME memcheck_${end_to_end} COMMAND ${end_to_end})
      set_tests_properties(memcheck_${end_to_end} PROPERTIES LABELS memcheck
        ENVIRONMENT "POINTS2ILDA_TEST_WRAPPER=${memcheck_wrapper}")
    endif()
  endforeach()
else()
  points2ilda_skipped_check(memcheck memcheck valgrind valgrind)
endif()

if(CLANG_TIDY)
  add_test(NAME clang_tidy
    COMMAND ${CLANG_TIDY} -p ${PROJECT_BINARY_DIR} --quiet --warnings-as-errors=*
            --extra-arg=-Wno-ignored-optimization-argument ${program_sources})
  set_tests_properties(clang_tidy PROPERTIES LABELS static)
else()
  points2ilda_skipped_check(clang_tidy static clang-tidy clang-tidy)
endif()

if(CPPCHECK)
  add_test(NAME cppcheck
    COMMAND ${CPPCHECK} --quiet --error-exitcode=1 --std=c++20 --language=c++
            --enable=warning,style,performance,portability --inline-suppr
            -I ${PROJECT_SOURCE_DIR}/src ${program_folders})
  set_tests_properties(cppcheck PROPERTIES LABELS static)
else()
  points2ilda_skipped_check(cppcheck static cppcheck cppcheck)
endif()

if(CLANG_FORMAT)
  add_test(NAME clang_format COMMAND ${CLANG_FORMAT} --dry-run --Werror ${all_sources})
  set_tests_properties(clang_format PROPERTIES LABELS static)
else()
  points2ilda_skipped_check(clang_format static clang-format clang-format)
endif()

# groff reports warnings but still exits 0, so any output is the failure.
# Each page goes through tbl and is rendered whole, so that the warnings of
# the layout and of the output device come too, for every output made of
# it: plain text as the Windows zip has it, a terminal's UTF-8 as man shows
# it, and HTML where this groff can make it.
if(GROFF)
  set(man_devices "ascii -P-cbou" utf8)
  execute_process(COMMAND ${GROFF} -Thtml -z INPUT_FILE /dev/null
                  RESULT_VARIABLE groff_html OUTPUT_QUIET ERROR_QUIET)
  if(groff_html EQUAL 0)
    list(APPEND man_devices html)
  endif()
  foreach(page ${programs})
    add_test(NAME man_page_${page}
      COMMAND sh -c "page=$1; shift; out=$(for device; do \"$0\" -t -man -ww -T$device \"$page\" >/dev/null; done 2>&1); test -z \"$out\" || { echo \"$out\"; exit 1; }"
              ${GROFF} ${PROJECT_SOURCE_DIR}/${page}/${page}.1 ${man_devices})
    set_tests_properties(man_page_${page} PROPERTIES LABELS static)
  endforeach()
else()
  points2ilda_skipped_check(man_pages static groff groff-base)
endif()
