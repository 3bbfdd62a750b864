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
