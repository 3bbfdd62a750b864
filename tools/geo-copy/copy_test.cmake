# geo-copy as a host integrator uses it: the demo's and the sample host's
# files come back the same but for the time stamp, a copy of a copy too;
# a damaged file exits 1; a missing one, an output that cannot be made and
# a wrong command line 2.
#   cmake -DCOPY=geo-copy -DDEMO=geo-demo -DSAMPLE=geo-sample -DCOMPARE=compare_geometry_files.cmake
#         -DWORK=folder -P copy_test.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(run expected)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc STREQUAL "${expected}")
    message(FATAL_ERROR "${ARGN}: exit ${rc}, expected ${expected}\n${out}${err}")
  endif()
  set(last_error "${err}" PARENT_SCOPE)
endfunction()

function(same a b)
  execute_process(COMMAND ${CMAKE_COMMAND} -DA=${a} -DB=${b} -P ${COMPARE} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${a} and ${b}: ${out}${err}")
  endif()
endfunction()

run(0 ${DEMO} ${WORK}/demo.geo)
run(0 ${COPY} ${WORK}/demo.geo ${WORK}/demo-copy.geo)
same(${WORK}/demo.geo ${WORK}/demo-copy.geo)
run(0 ${COPY} ${WORK}/demo-copy.geo ${WORK}/demo-copy2.geo)
same(${WORK}/demo.geo ${WORK}/demo-copy2.geo)

run(0 ${SAMPLE} ${WORK}/sample.geo)
run(0 ${COPY} ${WORK}/sample.geo ${WORK}/sample-copy.geo)
same(${WORK}/sample.geo ${WORK}/sample-copy.geo)

# Cut short, inside the directory.
execute_process(COMMAND head -c 1000 ${WORK}/demo.geo OUTPUT_FILE ${WORK}/cut.geo RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot cut the demo file")
endif()
run(1 ${COPY} ${WORK}/cut.geo ${WORK}/cut-copy.geo)
if(NOT last_error MATCHES "load failed with code 66: a section runs past the end of the file")
  message(FATAL_ERROR "unexpected message: ${last_error}")
endif()
if(EXISTS ${WORK}/cut-copy.geo)
  message(FATAL_ERROR "a failed load wrote its output")
endif()
# A missing input is a command-line error, named with the system's reason.
run(2 ${COPY} ${WORK}/missing.geo ${WORK}/missing-copy.geo)
if(NOT last_error MATCHES "missing.geo: No such file or directory")
  message(FATAL_ERROR "unexpected message: ${last_error}")
endif()
# An output that cannot be made is an I/O error: its path and the reason.
run(2 ${COPY} ${WORK}/demo.geo ${WORK}/no-such-folder/copy.geo)
if(NOT last_error MATCHES "^geo-copy: cannot create [^\n]*no-such-folder/copy.geo: No such file or directory\n$")
  message(FATAL_ERROR "unexpected message: ${last_error}")
endif()
run(2 ${COPY} ${WORK}/demo.geo)
run(0 ${COPY} --help x)
message(STATUS "geo-copy: copies identical, failures reported")
