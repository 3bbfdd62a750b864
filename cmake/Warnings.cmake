# Warning flags shared by every target of the project.
option(GEOEXPORT_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
add_library(geoexport_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(geoexport_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Wold-style-cast>)
  # The CI presets turn every warning into an error, so that the build
  # stays warning-free.
  if(GEOEXPORT_WARNINGS_AS_ERRORS)
    target_compile_options(geoexport_warnings INTERFACE -Werror)
  endif()
endif()
