# Finds GoogleTest natively, or builds it from Debian's source package when
# cross-compiling for 32-bit Windows (the tests then run under the emulator).
if(CMAKE_CROSSCOMPILING AND WIN32)
  include(GoogleTestWin32)
else()
  find_package(GTest REQUIRED)
endif()

# A library built with AddressSanitizer loads into a program that is not
# (Python, above all) only with the sanitizer's runtime loaded first:
# GEOEXPORT_ASAN_RUNTIME names that runtime (empty in other builds), and
# GEOEXPORT_PYTHON_TEST_ENVIRONMENT is the environment a test that runs the
# library under Python needs (the runtime preloaded, Python's own
# allocations not checked for leaks).
set(GEOEXPORT_ASAN_RUNTIME "")
set(GEOEXPORT_PYTHON_TEST_ENVIRONMENT "")
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*address")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE GEOEXPORT_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(GEOEXPORT_PYTHON_TEST_ENVIRONMENT "LD_PRELOAD=${GEOEXPORT_ASAN_RUNTIME}" "ASAN_OPTIONS=detect_leaks=0")
endif()

# Programs that only some tests run (dpkg-buildpackage, lintian,
# pkg-config) are looked for, not required: a test whose program is missing
# is still added, and skipped when it runs, saying which program it lacks.
# GEOEXPORT_REQUIRE_TEST_TOOLS makes each of them required instead
# (scripts/test.sh, which installs them all first, sets it).
option(GEOEXPORT_REQUIRE_TEST_TOOLS "Stop the configure when a program that a test runs is missing" OFF)
# geoexport_find_test_tool(VAR NAME...): find_program(VAR NAMES NAME...),
# required under GEOEXPORT_REQUIRE_TEST_TOOLS.
function(geoexport_find_test_tool var)
  find_program(${var} NAMES ${ARGN})
  if(NOT ${var} AND GEOEXPORT_REQUIRE_TEST_TOOLS)
    message(FATAL_ERROR "${ARGV1} not found (GEOEXPORT_REQUIRE_TEST_TOOLS is on; scripts/install-deps.sh installs it)")
  endif()
endfunction()
# geoexport_skipped_test(NAME REASON...): the test NAME, which cannot run
# here, as a test that says why (REASON's pieces joined) and is counted as
# skipped (the line that scripts/skipped-tests.py reads).
function(geoexport_skipped_test name)
  string(JOIN "" reason ${ARGN})
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "${name}: skipped: ${reason}")
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION ": skipped: ")
endfunction()
