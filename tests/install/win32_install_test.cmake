# The Windows install tree (32- or 64-bit): cmake --install of the cross build into a fresh
# prefix, the stripped DLL with its debug data beside it, then C consumers
# built with the mingw toolchain three ways and run under wine: through the
# CMake package (and the C++ host over the installed geoexport.hpp), against the import library geoexport.dll.a, and against
# an import library made from the shipped geoexport.def (as another
# toolchain would make its own). Then the README's own steps for a Windows
# consumer (in docs/packages.md), as typed. The installed geo-inspect.exe checks what they wrote.
#
#   cmake -DBUILD_DIR= -DSOURCE_DIR= -DWORK= -DVERSION= -DC_COMPILER= -DCXX_COMPILER=
#         -DOBJDUMP= -DDLLTOOL= -DWINE_PREFIX= -DWINE_ARCH= -DTOOLCHAIN=
#         -DTOOLCHAIN_NAME= -DPYTHON= [-DGENERATOR=] -P win32_install_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})
run("cmake --install" COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
require_files(${prefix}
  bin/geoexport.dll bin/geoexport.dll.debug lib/geoexport.dll.a lib/geoexport.lib lib/geoexport.def include/geoexport.h
  include/geoexport/geoexport.hpp
  lib/cmake/geoexport/geoexportConfig.cmake lib/cmake/geoexport/geoexportConfigVersion.cmake
  lib/pkgconfig/geoexport.pc bin/geo-inspect.exe bin/geo-render.exe bin/geo-copy.exe bin/geo-diff.exe bin/geo-demo.exe
  share/doc/geoexport/examples/c/host.c share/doc/geoexport/LICENSE share/geoexport/cmake/${TOOLCHAIN_NAME}
  share/geoexport/cmake/toolchain-mingw-common.cmake)

# Stripped, naming its debug data; the debug data is all there.
run("objdump -h geoexport.dll" COMMAND ${OBJDUMP} -h ${prefix}/bin/geoexport.dll OUTPUT sections)
if(sections MATCHES "\\.debug_")
  message(FATAL_ERROR "the installed DLL still holds debug sections:\n${sections}")
endif()
require_match("the installed DLL's sections" "${sections}" " \\.gnu_debuglink " " \\.rsrc ")
# The installed tools are stripped too.
foreach(tool geo-inspect geo-render geo-copy geo-demo)
  run("objdump -h ${tool}.exe" COMMAND ${OBJDUMP} -h ${prefix}/bin/${tool}.exe OUTPUT sections)
  if(sections MATCHES "\\.debug_")
    message(FATAL_ERROR "the installed ${tool}.exe still holds debug sections:\n${sections}")
  endif()
endforeach()
run("objdump -h geoexport.dll.debug" COMMAND ${OBJDUMP} -h ${prefix}/bin/geoexport.dll.debug OUTPUT sections)
require_match("geoexport.dll.debug" "${sections}" " \\.debug_info " " \\.debug_line ")

# The package names the import library of MSVC's format it installed.
file(READ ${prefix}/lib/cmake/geoexport/geoexportConfig.cmake config)
require_match("geoexportConfig.cmake" "${config}" "geoexport_MSVC_IMPORT_LIBRARY" "/geoexport\\.lib\"")

set(wine ${SOURCE_DIR}/scripts/wine-run.sh --arch ${WINE_ARCH} --prefix ${WINE_PREFIX})
set(host_c ${prefix}/share/doc/geoexport/examples/c/host.c)

# 1. find_package as the README says: the toolchain file the tree carries
# and CMAKE_PREFIX_PATH; the example copies the DLL it was linked against
# beside itself. Then the same with the source tree's toolchain file, which
# must search the CMAKE_PREFIX_PATH prefix too.
build_example("C host (find_package)" ${prefix}/share/doc/geoexport/examples/c ${WORK}/c
  -DCMAKE_TOOLCHAIN_FILE=${prefix}/share/geoexport/cmake/${TOOLCHAIN_NAME}
  -DCMAKE_PREFIX_PATH=${prefix})
build_example("C host (source toolchain)" ${prefix}/share/doc/geoexport/examples/c ${WORK}/c-src
  -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_PREFIX_PATH=${prefix})
file(SHA256 ${WORK}/c/geoexport.dll beside)
file(SHA256 ${prefix}/bin/geoexport.dll installed)
if(NOT beside STREQUAL installed)
  message(FATAL_ERROR "the DLL beside the find_package consumer is not the installed one")
endif()
run("C host (find_package): run" COMMAND ${wine} ${WORK}/c/geoexport_c_host.exe ${WORK}/c.geo ${VERSION})
# The C++ host over the installed <geoexport/geoexport.hpp>, the same way.
build_example("C++ host (find_package)" ${prefix}/share/doc/geoexport/examples/cpp ${WORK}/cpp
  -DCMAKE_TOOLCHAIN_FILE=${prefix}/share/geoexport/cmake/${TOOLCHAIN_NAME}
  -DCMAKE_PREFIX_PATH=${prefix})
run("C++ host (find_package): run" COMMAND ${wine} ${WORK}/cpp/geoexport_cpp_host.exe ${WORK}/cpp.geo)

# 2. The import library of the install tree, by hand.
file(MAKE_DIRECTORY ${WORK}/implib)
run("C host (geoexport.dll.a): link" COMMAND ${C_COMPILER} -std=c99 -static-libgcc -I${prefix}/include ${host_c}
    ${prefix}/lib/geoexport.dll.a -o ${WORK}/implib/geoexport_c_host.exe)
file(COPY ${prefix}/bin/geoexport.dll DESTINATION ${WORK}/implib)
run("C host (geoexport.dll.a): run" COMMAND ${wine} ${WORK}/implib/geoexport_c_host.exe ${WORK}/implib.geo ${VERSION})

# 3. An import library from geoexport.def alone.
file(MAKE_DIRECTORY ${WORK}/def)
run("dlltool -d geoexport.def" COMMAND ${DLLTOOL} -d ${prefix}/lib/geoexport.def -D geoexport.dll
    -l ${WORK}/def/geoexport.lib)
run("C host (geoexport.def): link" COMMAND ${C_COMPILER} -std=c99 -static-libgcc -I${prefix}/include ${host_c}
    ${WORK}/def/geoexport.lib -o ${WORK}/def/geoexport_c_host.exe)
file(COPY ${prefix}/bin/geoexport.dll DESTINATION ${WORK}/def)
run("C host (geoexport.def): run" COMMAND ${wine} ${WORK}/def/geoexport_c_host.exe ${WORK}/def.geo ${VERSION})

foreach(file c cpp implib def)
  run("geo-inspect.exe ${file}.geo" COMMAND ${wine} ${prefix}/bin/geo-inspect.exe ${WORK}/${file}.geo)
endforeach()

# 4. The README's steps, as typed: its my-host project (the CMakeLists.txt
# and part.c it gives) and the Windows block of docs/packages.md, which
# readme_test.py finds through the README's links, from a folder where
# build/<preset> is this build tree and DIR a fresh folder, as the page
# tells the reader. The block is written for the 64-bit DLL; for the 32-bit
# one the page says to use build/win32, toolchain-i686-mingw.cmake and
# my-host-win32.
set(readme_dir ${WORK}/readme)
file(MAKE_DIRECTORY ${readme_dir}/build)
file(CREATE_LINK ${BUILD_DIR} ${readme_dir}/build/${WINE_ARCH} SYMBOLIC)
foreach(kind file windows)
  run("README blocks (${kind})" COMMAND ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/readme_test.py ${SOURCE_DIR}/README.md
      ${readme_dir}/unused --print-blocks ${kind} OUTPUT blocks_${kind})
endforeach()
string(JSON files LENGTH "${blocks_file}")
if(files EQUAL 0)
  message(FATAL_ERROR "the README gives no file for the Windows consumer")
endif()
math(EXPR last "${files} - 1")
foreach(k RANGE ${last})
  string(JSON name GET "${blocks_file}" ${k} argument)
  string(JSON lines GET "${blocks_file}" ${k} body)
  string(JSON n LENGTH "${lines}")
  set(text "")
  if(n GREATER 0)
    math(EXPR n_last "${n} - 1")
    foreach(j RANGE ${n_last})
      string(JSON line GET "${lines}" ${j})
      string(APPEND text "${line}\n")
    endforeach()
  endif()
  file(WRITE ${readme_dir}/${name} "${text}")
endforeach()
string(JSON windows_blocks LENGTH "${blocks_windows}")
if(NOT windows_blocks EQUAL 1)
  message(FATAL_ERROR "the README and its pages have ${windows_blocks} blocks marked windows, not 1")
endif()
string(JSON lines GET "${blocks_windows}" 0 body)
string(JSON n LENGTH "${lines}")
math(EXPR n_last "${n} - 1")
set(script "set -euo pipefail\n")
foreach(j RANGE ${n_last})
  string(JSON line GET "${lines}" ${j})
  string(APPEND script "${line}\n")
endforeach()
if(NOT WINE_ARCH STREQUAL "win64")
  string(REPLACE "build/win64" "build/${WINE_ARCH}" script "${script}")
  string(REPLACE "toolchain-x86_64-mingw.cmake" "${TOOLCHAIN_NAME}" script "${script}")
  string(REPLACE "my-host-win64" "my-host-${WINE_ARCH}" script "${script}")
endif()
file(WRITE ${readme_dir}/windows.sh "${script}")
set(readme_env ${CMAKE_COMMAND} -E env DIR=${readme_dir}/prefix --unset=CMAKE_PREFIX_PATH --unset=CC --unset=CXX)
execute_process(COMMAND ${readme_env} bash ${readme_dir}/windows.sh WORKING_DIRECTORY ${readme_dir}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the README's Windows steps failed (${rc}):\n${script}\n${out}${err}")
endif()
message(STATUS "the README's Windows steps: ok")
execute_process(COMMAND ${wine} ${readme_dir}/my-host-${WINE_ARCH}/my-host.exe WORKING_DIRECTORY ${readme_dir}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^Save_Geometry: 0\r?\n$")
  message(FATAL_ERROR "my-host.exe of the README's steps (${rc}):\n${out}${err}")
endif()
run("geo-inspect.exe on my-host's part.geo" COMMAND ${wine} ${prefix}/bin/geo-inspect.exe ${readme_dir}/part.geo)
