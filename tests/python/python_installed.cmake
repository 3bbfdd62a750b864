# The Python package's tests from an installed tree: cmake --install into a
# fresh prefix, then database_test.py and reader_test.py under the system's
# Python with the prefix's package folder as the only addition to its path
# and no GEOEXPORT_LIBRARY, so that the package finds the prefix's library
# by itself; the installed geo-inspect is the reader's second opinion.
#
#   cmake -DBUILD_DIR= -DWORK= -DTESTS= -DPYTHON_DIR= [-DENVIRONMENT=a=b|c=d]
#         [-DREADER_ARGS=...] -P python_installed.cmake
set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install: ${rc}")
endif()
foreach(file __init__.py _native.py _database.py _errors.py reader.py)
  if(NOT EXISTS ${prefix}/${PYTHON_DIR}/geoexport/${file})
    message(FATAL_ERROR "not installed: ${PYTHON_DIR}/geoexport/${file}")
  endif()
endforeach()

string(REPLACE "|" ";" environment "${ENVIRONMENT}")
string(REPLACE "|" ";" reader_args "${READER_ARGS}")
set(env ${CMAKE_COMMAND} -E env --unset=GEOEXPORT_LIBRARY --unset=LD_LIBRARY_PATH
    PYTHONPATH=${prefix}/${PYTHON_DIR} ${environment})
foreach(test database reader)
  set(args --work ${WORK}/${test})
  if(test STREQUAL "database")
    list(APPEND args --prefix ${prefix})
  else()
    list(APPEND args --inspect ${prefix}/bin/geo-inspect ${reader_args})
  endif()
  execute_process(COMMAND ${env} /usr/bin/python3 ${TESTS}/${test}_test.py ${args}
                  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${test}_test.py from the installed tree: ${rc}")
  endif()
endforeach()
