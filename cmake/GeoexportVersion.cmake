# Reads the library's version from the three GEOEXPORT_VERSION_* lines of
# include/geoexport.h, the one place it is written, into GEOEXPORT_VERSION
# ("MAJOR.MINOR.PATCH"). Included before project(), which takes it as the
# project version.
# The normalised path, the same text as every other mention of the header:
# Ninja refuses a file named twice among the configure's inputs.
get_filename_component(_geoexport_header ${CMAKE_CURRENT_LIST_DIR}/../include/geoexport.h ABSOLUTE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_geoexport_header})
file(STRINGS ${_geoexport_header} _geoexport_version_lines
     REGEX "^#define GEOEXPORT_VERSION_(MAJOR|MINOR|PATCH) +[0-9]+")
foreach(_part MAJOR MINOR PATCH)
  set(_number "")
  foreach(_line IN LISTS _geoexport_version_lines)
    if(_line MATCHES "^#define GEOEXPORT_VERSION_${_part} +([0-9]+)")
      set(_number ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(_number STREQUAL "")
    message(FATAL_ERROR "include/geoexport.h has no '#define GEOEXPORT_VERSION_${_part} N' line")
  endif()
  set(_geoexport_version_${_part} ${_number})
endforeach()
set(GEOEXPORT_VERSION
    "${_geoexport_version_MAJOR}.${_geoexport_version_MINOR}.${_geoexport_version_PATCH}")
unset(_geoexport_header)
unset(_geoexport_version_lines)
unset(_part)
unset(_number)
