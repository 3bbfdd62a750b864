# The Windows install tree (32- or 64-bit): cmake --install of the cross build into a fresh
# prefix, the stripped DLL with its debug data beside it, then C consumers
# built with the mingw toolchain three ways and run under wine: through the
# CMake package (and the C++ host over the installed geoexport.hpp), against the import library geoexport.dll.a, and against
# an import library made from the shipped geoexport.def (as another
# toolchain would make its own). The installed geo-inspect.exe checks what
# they wrote.
#
#   cmake -DBUILD_DIR= -DSOURCE_DIR= -DWORK= -DVERSION= -DC_COMPILER= -DCXX_COMPILER=
#         -DOBJDUMP= -DDLLTOOL= -DWINE_PREFIX= -DWINE_ARCH= -DTOOLCHAIN=
#         -DTOOLCHAIN_NAME= [-DGENERATOR=] -P win32_install_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})
run("cmake --install" COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
require_files(${prefix}
  bin/geoexport.dll bin/geoexport.dll.debug lib/geoexport.dll.a lib/geoexport.def include/geoexport.h
  include/geoexport/geoexport.hpp
  lib/cmake/geoexport/geoexportConfig.cmake lib/cmake/geoexport/geoexportConfigVersion.cmake
  lib/pkgconfig/geoexport.pc bin/geo-inspect.exe bin/geo-render.exe bin/geo-copy.exe bin/geo-demo.exe
  share/doc/geoexport/examples/c/host.c share/doc/geoexport/LICENSE share/geoexport/cmake/${TOOLCHAIN_NAME}
  share/geoexport/cmake/toolchain-mingw-common.cmake)

# Stripped, naming its debug data; the debug data is all there.
run("objdump -h geoexport.dll" COMMAND ${OBJDUMP} -h ${prefix}/bin/geoexport.dll OUTPUT sections)
if(sections MATCHES "\\.debug_")
  message(FATAL_ERROR "the installed DLL still holds debug sections:\n${sections}")
endif()
require_match("the installed DLL's sections" "${sections}" " \\.gnu_debuglink " " \\.rsrc ")
run("objdump -h geoexport.dll.debug" COMMAND ${OBJDUMP} -h ${prefix}/bin/geoexport.dll.debug OUTPUT sections)
require_match("geoexport.dll.debug" "${sections}" " \\.debug_info " " \\.debug_line ")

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
