# The command line the Windows geo-convert gives its interpreter (the build
# under wine), read back by args_echo.exe standing in for it: every argument
# arrives whole, spaces, quotes' neighbours and a trailing backslash
# included; then, since the stand-in writes no geometry file, geo-convert
# ends with status 2 saying so, and writes no OUT.
#   cmake -DCONVERT=geo-convert.exe -DECHO=args_echo.exe -DEMULATOR="wine-run.sh|--arch|..." -DWORK=DIR
#         -P dxf_in_arguments.cmake
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY "${WORK}/with space")
set(input "${WORK}/with space/line one.dxf")
file(WRITE ${input} "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0.0\n20\n0.0\n30\n0.0\n"
     "11\n5.0\n21\n0.0\n31\n0.0\n0\nENDSEC\n0\nEOF\n")
set(output "${WORK}/out put.geo")
# The stand-in by an absolute Windows path: wine's drive Z: is the root.
execute_process(COMMAND ${CMAKE_COMMAND} -E env "GEOEXPORT_PYTHON=Z:${ECHO}" "GEOEXPORT_PYTHONPATH=a;b c"
                        ${emulator} ${CONVERT} ${input} -o ${output} --strict --tolerance 0.5
                        "--layer-table=odd \"dir\\"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
string(REPLACE "\r" "" out "${out}")
string(REPLACE "\r" "" err "${err}")
if(NOT rc STREQUAL "2")
  message(FATAL_ERROR "geo-convert: exit status ${rc}, not 2\n${out}${err}")
endif()
if(NOT err MATCHES "ended with status 0 but wrote no geometry file")
  message(FATAL_ERROR "geo-convert: no message on the missing geometry file\n${err}")
endif()
if(EXISTS ${output})
  message(FATAL_ERROR "geo-convert wrote ${output} from nothing")
endif()
# Each argument as it arrived, in order: the options of the interpreter,
# the bootstrap, the package's folder, the path asked for, the two names,
# then the importer's command line.
string(REGEX MATCHALL "\\[[^\n]*\\]\n" got "${out}")
list(LENGTH got count)
if(NOT count EQUAL 14)
  message(FATAL_ERROR "the interpreter got ${count} arguments, not 14:\n${out}")
endif()
list(GET got 0 a0)
list(GET got 1 a1)
list(GET got 2 a2)
list(GET got 4 a4)
list(GET got 5 a5)
list(GET got 6 a6)
list(SUBLIST got 7 7 rest)
set(i "[${input}]\n")
foreach(check "a0;[-I]\n" "a1;[-c]\n" "a4;[a\;b c]\n" "a5;${i}" "a6;[${output}]\n")
  list(GET check 0 name)
  list(GET check 1 want)
  if(NOT "${${name}}" STREQUAL "${want}")
    message(FATAL_ERROR "argument ${name}: ${${name}}, not ${want}\n${out}")
  endif()
endforeach()
if(NOT a2 MATCHES "^\\[import os, sys; .*geoexport\\.dxf_in import main; .*\\]\n$")
  message(FATAL_ERROR "the bootstrap arrived as ${a2}")
endif()
list(GET rest 6 temp)
list(REMOVE_AT rest 6)
string(REPLACE ";" "" rest "${rest}")
# The importer runs in the package's folder: the paths are made absolute,
# on wine's drive Z: as Windows writes them (the layer table's from the
# current folder, which script mode gives as CMAKE_CURRENT_BINARY_DIR).
string(REPLACE "/" "\\" whole "Z:${input}")
string(REPLACE "/" "\\" here "Z:${CMAKE_CURRENT_BINARY_DIR}")
set(want "[--encoding=cp1252]\n[--strict]\n[--tolerance=0.5]\n[--layer-table=${here}\\odd \"dir\\]\n[--]\n")
string(APPEND want "[${whole}]\n")
if(NOT rest STREQUAL want)
  message(FATAL_ERROR "the importer's arguments arrived as\n${rest}not\n${want}")
endif()
if(NOT temp MATCHES "geo-convert-")
  message(FATAL_ERROR "the output the importer is given: ${temp}")
endif()
message(STATUS "geo-convert's ${count} arguments arrived whole: ${err}")
