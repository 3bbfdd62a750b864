# The export list is written once, in include/geoexport.h: every function
# declared with GEOEXPORT_API is an export. From it this module writes, into
# the build tree, the Windows .def file, the ELF version script and the
# list the export_table test compares the built library with; the Python
# module's declarations are checked against the same header
# (tests/install/python_declarations.py).
#   GEOEXPORT_EXPORT_NAMES  the names, in the header's order
#   GEOEXPORT_DEF_FILE      geoexport.def, each name with its ordinal
#   GEOEXPORT_MAP_FILE      geoexport.map
#   GEOEXPORT_EXPORTS_FILE  exports.txt, one name a line
set(_header ${PROJECT_SOURCE_DIR}/include/geoexport.h)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_header})
file(READ ${_header} _text)
# Comments may name exports too: only declarations count.
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " _text "${_text}")
string(REGEX MATCHALL "\n[ \t]*GEOEXPORT_API[^;(]*[ *]([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\(" _declarations "${_text}")
set(GEOEXPORT_EXPORT_NAMES "")
foreach(_declaration ${_declarations})
  string(REGEX MATCH "([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\($" _name "${_declaration}")
  list(APPEND GEOEXPORT_EXPORT_NAMES ${CMAKE_MATCH_1})
endforeach()
list(LENGTH GEOEXPORT_EXPORT_NAMES _count)
list(REMOVE_DUPLICATES GEOEXPORT_EXPORT_NAMES)
list(LENGTH GEOEXPORT_EXPORT_NAMES _unique)
if(_count EQUAL 0 OR NOT _count EQUAL _unique)
  message(FATAL_ERROR "include/geoexport.h: ${_count} GEOEXPORT_API declarations, ${_unique} names")
endif()

# Each export keeps its ordinal from one version to the next: its place in
# the header's list, the 26 first and the extras after them, so that a new
# export, declared last, takes the next number (tests/abi/ordinals_test.c
# holds the DLL to the numbers given so far).
set(_def "LIBRARY geoexport.dll\nEXPORTS\n")
set(_ordinal 0)
set(_map "/* Only the public exports leave the shared library. */\n{\n  global:\n")
set(_list "")
foreach(_name ${GEOEXPORT_EXPORT_NAMES})
  math(EXPR _ordinal "${_ordinal} + 1")
  string(APPEND _def "    ${_name} @${_ordinal}\n")
  string(APPEND _map "    ${_name};\n")
  string(APPEND _list "${_name}\n")
endforeach()
string(APPEND _map "  local:\n    *;\n};\n")

set(GEOEXPORT_DEF_FILE ${PROJECT_BINARY_DIR}/geoexport.def)
set(GEOEXPORT_MAP_FILE ${PROJECT_BINARY_DIR}/geoexport.map)
set(GEOEXPORT_EXPORTS_FILE ${PROJECT_BINARY_DIR}/exports.txt)
# Written only when they change, so that an unchanged list relinks nothing.
file(CONFIGURE OUTPUT ${GEOEXPORT_DEF_FILE} CONTENT "${_def}" @ONLY)
file(CONFIGURE OUTPUT ${GEOEXPORT_MAP_FILE} CONTENT "${_map}" @ONLY)
file(CONFIGURE OUTPUT ${GEOEXPORT_EXPORTS_FILE} CONTENT "${_list}" @ONLY)
