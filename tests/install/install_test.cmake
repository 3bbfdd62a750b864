# cmake --install into a fresh prefix, then what a host developer does with
# it: find_package(geoexport) for the C and C++ examples shipped in the
# prefix, pkg-config for both (the C++ one over the installed
# <geoexport/geoexport.hpp>), the Python package from the prefix; each
# program is run, and the installed geo-inspect checks what it wrote.
#
#   cmake -DBUILD_DIR= -DWORK= -DVERSION= -DC_COMPILER= -DCXX_COMPILER= -DPKG_CONFIG=
#         -DPYTHON= -DOBJDUMP= [-DC_FLAGS= -DCXX_FLAGS= -DEXE_LINKER_FLAGS= -DGENERATOR=
#         -DASAN_RUNTIME=] -P install_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})
run("cmake --install" COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

string(REGEX MATCH "^[0-9]+" major "${VERSION}")
require_files(${prefix}
  include/geoexport.h include/geoexport/geoexport.hpp
  lib/libgeoexport.so.${VERSION} lib/libgeoexport.so.${major} lib/libgeoexport.so
  lib/cmake/geoexport/geoexportConfig.cmake lib/cmake/geoexport/geoexportConfigVersion.cmake
  lib/cmake/geoexport/geoexportTargets.cmake lib/pkgconfig/geoexport.pc
  bin/geo-inspect bin/geo-render bin/geo-copy bin/geo-diff bin/geo-demo
  share/doc/geoexport/README.md share/doc/geoexport/LICENSE share/doc/geoexport/docs/file-format.md
  share/doc/geoexport/examples/c/host.c share/doc/geoexport/examples/python/example.py
  lib/python3/dist-packages/geoexport/__init__.py lib/python3/dist-packages/geoexport/_native.py
  lib/python3/dist-packages/geoexport/reader.py lib/python3/dist-packages/geoexport/dxf_in.py
  lib/python3/dist-packages/geoexport/records.def)
# The soname and its links: libgeoexport.so -> .so.MAJOR -> .so.MAJOR.MINOR.PATCH.
file(READ_SYMLINK ${prefix}/lib/libgeoexport.so dev_link)
file(READ_SYMLINK ${prefix}/lib/libgeoexport.so.${major} soname_link)
if(NOT dev_link STREQUAL "libgeoexport.so.${major}" OR NOT soname_link STREQUAL "libgeoexport.so.${VERSION}")
  message(FATAL_ERROR "links: libgeoexport.so -> ${dev_link}, libgeoexport.so.${major} -> ${soname_link}")
endif()
run("soname" COMMAND ${OBJDUMP} -p ${prefix}/lib/libgeoexport.so.${VERSION} OUTPUT dynamic)
require_match("the library's dynamic section" "${dynamic}" "SONAME +libgeoexport\\.so\\.${major}\n")

# The package's version file: this major version is found, another is not.
file(WRITE ${WORK}/find/CMakeLists.txt [=[
cmake_minimum_required(VERSION 3.20)
project(find_geoexport LANGUAGES NONE)
find_package(geoexport ${WANT} CONFIG QUIET)
message(STATUS "found=${geoexport_FOUND} version=${geoexport_VERSION}")
if(geoexport_FOUND AND NOT TARGET geoexport::geoexport)
  message(FATAL_ERROR "no target geoexport::geoexport")
endif()
]=])
foreach(want "${major}.0" "${VERSION}" "${major}.99")
  run("find_package(geoexport ${want})" COMMAND ${CMAKE_COMMAND} -S ${WORK}/find -B ${WORK}/find/build-${want}
      -DWANT=${want} -DCMAKE_PREFIX_PATH=${prefix} OUTPUT out)
  set(expected "found=1 version=${VERSION}")
  if(want STREQUAL "${major}.99")
    set(expected "found=0")
  endif()
  require_match("find_package(geoexport ${want})" "${out}" "${expected}")
endforeach()
math(EXPR next_major "${major} + 1")
run("find_package(geoexport ${next_major})" COMMAND ${CMAKE_COMMAND} -S ${WORK}/find
    -B ${WORK}/find/build-next -DWANT=${next_major} -DCMAKE_PREFIX_PATH=${prefix} OUTPUT out)
require_match("find_package(geoexport ${next_major})" "${out}" "found=0")

set(examples ${prefix}/share/doc/geoexport/examples)
set(env ${CMAKE_COMMAND} -E env --unset=GEOEXPORT_LIBRARY --unset=LD_LIBRARY_PATH)

# find_package: the C and the C++ host.
build_example("C host (find_package)" ${examples}/c ${WORK}/c -DCMAKE_PREFIX_PATH=${prefix})
run("C host (find_package): run" COMMAND ${env} ${WORK}/c/geoexport_c_host ${WORK}/c.geo ${VERSION})
build_example("C++ host (find_package)" ${examples}/cpp ${WORK}/cpp -DCMAKE_PREFIX_PATH=${prefix})
run("C++ host (find_package): run" COMMAND ${env} ${WORK}/cpp/geoexport_cpp_host ${WORK}/cpp.geo)

# pkg-config: the C host again, found at run time through the soname.
pkg_config_consumer(${prefix}/lib/pkgconfig ${examples}/c/host.c ${WORK}/pc/geoexport_c_host)
run("pkg-config consumer: needs the soname" COMMAND ${OBJDUMP} -p ${WORK}/pc/geoexport_c_host OUTPUT dynamic)
require_match("the consumer's dynamic section" "${dynamic}" "NEEDED +libgeoexport\\.so\\.${major}\n")
run("pkg-config consumer: run" COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib
    ${WORK}/pc/geoexport_c_host ${WORK}/pc.geo ${VERSION})

# pkg-config: the C++ host, whose <geoexport/geoexport.hpp> comes from the
# prefix alone (the shipped example folder holds no copy of it).
if(EXISTS ${examples}/cpp/geoexport.hpp)
  message(FATAL_ERROR "the C++ example carries its own copy of the header")
endif()
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/lib/pkgconfig)
run("pkg-config --cflags --libs (C++)" COMMAND ${PKG_CONFIG} --cflags --libs geoexport OUTPUT flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS} ${EXE_LINKER_FLAGS}")
file(MAKE_DIRECTORY ${WORK}/pc-cpp)
run("pkg-config C++ consumer: compile" COMMAND ${CXX_COMPILER} ${cxx_flags} -std=c++17 -Wall -Wextra -Wpedantic
    -Wconversion -Wshadow -Wold-style-cast -Werror ${examples}/cpp/host.cpp ${flags}
    -o ${WORK}/pc-cpp/geoexport_cpp_host)
run("pkg-config C++ consumer: run" COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib
    ${WORK}/pc-cpp/geoexport_cpp_host ${WORK}/pc-cpp.geo)

# The Python package finds the library of the prefix it sits in.
set(python_env ${env} PYTHONPATH=${prefix}/lib/python3/dist-packages)
if(ASAN_RUNTIME)
  list(APPEND python_env LD_PRELOAD=${ASAN_RUNTIME} ASAN_OPTIONS=detect_leaks=0)
endif()
run("Python host" COMMAND ${python_env} ${PYTHON} ${examples}/python/example.py ${WORK}/python.geo)

# The installed geo-convert brings a DXF in through the installed package
# (../lib/python3/dist-packages from its bin/) and the installed library: a
# drawing of one line, from (0, 0, 0) to (5, 0, 0).
# No PYTHONPATH: geo-convert puts the package's folder on sys.path itself.
file(WRITE ${WORK}/line.dxf "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n"
     "10\n0.0\n20\n0.0\n30\n0.0\n11\n5.0\n21\n0.0\n31\n0.0\n0\nENDSEC\n0\nEOF\n")
set(convert_env ${env} --unset=PYTHONPATH GEOEXPORT_PYTHON=${PYTHON})
if(ASAN_RUNTIME)
  list(APPEND convert_env LD_PRELOAD=${ASAN_RUNTIME} ASAN_OPTIONS=detect_leaks=0)
endif()
run("installed geo-convert line.dxf" COMMAND ${convert_env} ${prefix}/bin/geo-convert ${WORK}/line.dxf
    -o ${WORK}/line.geo)
run("installed geo-inspect line.geo" COMMAND ${env} ${prefix}/bin/geo-inspect --json ${WORK}/line.geo
    OUTPUT line_json)
require_match("line.geo" "${line_json}" "\"code\": 103, \"holds\": \"segments\", [^\n]*\"count\": 1,")

# The installed geo-demo finds the installed library by itself, relative to
# its own folder (nothing beside it, no LD_LIBRARY_PATH), even when the
# tree has moved.
file(RENAME ${prefix} ${prefix}-moved)
run("installed geo-demo" COMMAND ${env} ${prefix}-moved/bin/geo-demo ${WORK}/demo.geo OUTPUT demo_out)
require_match("installed geo-demo" "${demo_out}" "wrote ")
run("installed geo-inspect demo.geo" COMMAND ${env} ${prefix}-moved/bin/geo-inspect ${WORK}/demo.geo)
file(RENAME ${prefix}-moved ${prefix})

foreach(file c cpp pc pc-cpp python)
  run("geo-inspect ${file}.geo" COMMAND ${env} ${prefix}/bin/geo-inspect ${WORK}/${file}.geo)
endforeach()
