# geo-convert IN.dxf -o OUT.geo where no Python interpreter is known (the
# Windows build under wine: a cross build records none, and the PATH is
# never searched): a message saying how to name one, exit status 2, no OUT
# written, and no wait beyond the time limit.
#   cmake -DCONVERT=geo-convert.exe -DEMULATOR="wine-run.sh|--arch|..." -DWORK=DIR -P dxf_in_no_python.cmake
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/line.dxf "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0.0\n20\n0.0\n30\n0.0\n"
     "11\n5.0\n21\n0.0\n31\n0.0\n0\nENDSEC\n0\nEOF\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=GEOEXPORT_PYTHON ${emulator} ${CONVERT} ${WORK}/line.dxf
                        -o ${WORK}/line.geo
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
if(NOT rc STREQUAL "2")
  message(FATAL_ERROR "geo-convert line.dxf: exit status ${rc}, not 2\n${out}${err}")
endif()
if(NOT err MATCHES "geo-convert: cannot read DXF: this build recorded no Python interpreter: set GEOEXPORT_PYTHON ")
  message(FATAL_ERROR "geo-convert line.dxf: no message saying how to name an interpreter\n${err}")
endif()
if(EXISTS ${WORK}/line.geo)
  message(FATAL_ERROR "geo-convert line.dxf: wrote line.geo although it failed")
endif()
message(STATUS "geo-convert line.dxf: exit status 2: ${err}")
