# Shared steps of the install, package and win32 consumer tests (cmake -P).

# run(NAME COMMAND args... [OUTPUT var]): runs the command, stops the test
# with its output when it fails.
function(run name)
  cmake_parse_arguments(R "" "OUTPUT" "COMMAND" ${ARGN})
  execute_process(COMMAND ${R_COMMAND} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " shown "${R_COMMAND}")
    message(FATAL_ERROR "${name} failed (${rc}): ${shown}\n${out}${err}")
  endif()
  message(STATUS "${name}: ok")
  if(R_OUTPUT)
    set(${R_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

# require_files(ROOT paths...): each path exists under ROOT.
function(require_files root)
  foreach(path ${ARGN})
    if(NOT EXISTS ${root}/${path} AND NOT IS_SYMLINK ${root}/${path})
      message(FATAL_ERROR "missing from ${root}: ${path}")
    endif()
  endforeach()
endfunction()

# require_match(WHAT TEXT regex...): each regex matches TEXT.
function(require_match what text)
  foreach(regex ${ARGN})
    if(NOT text MATCHES "${regex}")
      message(FATAL_ERROR "${what} does not match '${regex}':\n${text}")
    endif()
  endforeach()
endfunction()

# The compiler settings of the tree under test, for the consumers (a
# sanitized library needs sanitized programs).
set(CONSUMER_FLAGS -DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_COMPILER=${C_COMPILER}"
    "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}")
if(GENERATOR)
  list(APPEND CONSUMER_FLAGS -G ${GENERATOR})
endif()

# build_example(NAME SOURCE BUILD args...): configures and builds one of the
# installed examples as a project of its own.
function(build_example name source build)
  file(REMOVE_RECURSE ${build})
  run("${name}: configure" COMMAND ${CMAKE_COMMAND} -S ${source} -B ${build} ${CONSUMER_FLAGS} ${ARGN})
  run("${name}: build" COMMAND ${CMAKE_COMMAND} --build ${build})
endfunction()

# pkg_config_consumer(PCDIR SOURCE OUT): compiles SOURCE into OUT with the
# flags pkg-config gives for geoexport from PCDIR, and checks the version.
function(pkg_config_consumer pcdir source out)
  set(ENV{PKG_CONFIG_PATH} ${pcdir})
  set(ENV{PKG_CONFIG_LIBDIR} ${pcdir})
  run("pkg-config --modversion" COMMAND ${PKG_CONFIG} --modversion geoexport OUTPUT version)
  string(STRIP "${version}" version)
  if(NOT version STREQUAL "${VERSION}")
    message(FATAL_ERROR "geoexport.pc says version '${version}', the project ${VERSION}")
  endif()
  run("pkg-config --cflags --libs" COMMAND ${PKG_CONFIG} --cflags --libs geoexport OUTPUT flags)
  string(STRIP "${flags}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS} ${EXE_LINKER_FLAGS}")
  get_filename_component(dir ${out} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  run("pkg-config consumer: compile" COMMAND ${C_COMPILER} ${c_flags} -std=c99 ${source} ${flags} -o ${out})
endfunction()
