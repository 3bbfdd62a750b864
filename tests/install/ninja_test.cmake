# Configures the library for 32-bit Windows with the Ninja generator and the
# project's toolchain, as a user who prefers Ninja to the presets' Makefiles
# would, and asks Ninja whether it can build it: Ninja refuses a build whose
# rules name one file twice (the header among the configure's inputs, once
# under a path with "..").
#
#   cmake -DSOURCE= -DWORK= -DNINJA= -P ninja_test.cmake
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -G Ninja -S ${SOURCE} -B ${WORK} -DCMAKE_MAKE_PROGRAM=${NINJA}
                        --toolchain ${SOURCE}/cmake/toolchain-i686-mingw.cmake
                        -DGEOEXPORT_BUILD_TESTS=OFF -DGEOEXPORT_BUILD_TOOLS=OFF -DGEOEXPORT_BUILD_BENCH=OFF
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configure with Ninja failed (${rc}):\n${out}")
endif()
execute_process(COMMAND ${NINJA} -n geoexport WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Ninja cannot build the configured tree (${rc}):\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
