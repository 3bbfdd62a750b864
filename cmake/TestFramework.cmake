# Finds GoogleTest natively, or builds it from Debian's source package when
# cross-compiling for 32-bit Windows (the tests then run under the emulator).
if(CMAKE_CROSSCOMPILING AND WIN32)
  include(GoogleTestWin32)
else()
  find_package(GTest REQUIRED)
endif()
