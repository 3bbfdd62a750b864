# The Debian package: cpack -G DEB over the build tree, its metadata and
# contents as dpkg-deb shows them, then the package unpacked (dpkg-deb -x)
# into a scratch root and a consumer built and run against that tree alone.
#
#   cmake -DBUILD_DIR= -DWORK= -DVERSION= -DC_COMPILER= -DCXX_COMPILER= -DPKG_CONFIG=
#         -DCPACK= -DDPKG_DEB= -DDPKG= [-DC_FLAGS= ... -DGENERATOR=] -P package_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

file(REMOVE_RECURSE ${WORK})
run("cpack -G DEB" COMMAND ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK}/out)
run("dpkg --print-architecture" COMMAND ${DPKG} --print-architecture OUTPUT arch)
string(STRIP "${arch}" arch)
set(deb ${WORK}/out/geoexport_${VERSION}_${arch}.deb)
require_files(/ ${deb})

run("dpkg-deb --info" COMMAND ${DPKG_DEB} --info ${deb} OUTPUT info)
require_match("dpkg-deb --info" "${info}"
  "\n Package: geoexport\n" "\n Version: ${VERSION}\n" "\n Architecture: ${arch}\n"
  "\n Section: libs\n" "\n Maintainer: [^\n]+\n" "\n Description: geometry export library"
  # Run-time dependencies read off the binaries.
  "\n Depends: [^\n]*libc6 \\(>= [0-9.]+\\)" "\n Depends: [^\n]*libstdc\\+\\+6"
  " shlibs *\n")
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
# The shlibs file, which lets other packages depend on libgeoexport.so.MAJOR.
run("dpkg-deb --info shlibs" COMMAND ${DPKG_DEB} --info ${deb} shlibs OUTPUT shlibs)
require_match("the shlibs file" "${shlibs}" "^libgeoexport ${major} geoexport \\(>= ${VERSION}\\)\n$")

run("dpkg-deb --contents" COMMAND ${DPKG_DEB} --contents ${deb} OUTPUT contents)
string(REPLACE "." "\\." v "${VERSION}")
require_match("dpkg-deb --contents" "${contents}"
  " \\./usr/lib/libgeoexport\\.so\\.${v}\n"
  " \\./usr/lib/libgeoexport\\.so\\.${major} -> libgeoexport\\.so\\.${v}\n"
  " \\./usr/lib/libgeoexport\\.so -> libgeoexport\\.so\\.${major}\n"
  " \\./usr/include/geoexport\\.h\n"
  " \\./usr/lib/cmake/geoexport/geoexportConfig\\.cmake\n"
  " \\./usr/lib/cmake/geoexport/geoexportConfigVersion\\.cmake\n"
  " \\./usr/lib/cmake/geoexport/geoexportTargets\\.cmake\n"
  " \\./usr/lib/pkgconfig/geoexport\\.pc\n"
  " \\./usr/bin/geo-inspect\n" " \\./usr/bin/geo-render\n" " \\./usr/bin/geo-copy\n" " \\./usr/bin/geo-demo\n"
  " \\./usr/share/doc/geoexport/README\\.md\n" " \\./usr/share/doc/geoexport/docs/file-format\\.md\n"
  " \\./usr/share/doc/geoexport/examples/c/host\\.c\n")
# Everything under /usr, nothing under /usr/local or a build path.
string(REGEX MATCHALL " \\./[^ \n]*" paths "${contents}")
foreach(path ${paths})
  if(NOT path MATCHES "^ \\./(usr(/|$)|$)" OR path MATCHES "^ \\./usr/local")
    message(FATAL_ERROR "the package holds ${path}")
  endif()
endforeach()

set(root ${WORK}/root)
run("dpkg-deb -x" COMMAND ${DPKG_DEB} -x ${deb} ${root})
run("file libgeoexport.so.${VERSION}" COMMAND file -L ${root}/usr/lib/libgeoexport.so.${VERSION} OUTPUT kind)
require_match("the packaged library" "${kind}" "ELF [^\n]*shared object[^\n]*, stripped")

# A consumer against the unpacked tree alone: the C host through the
# CMake package, then through pkg-config; the packaged geo-inspect checks
# both files.
set(env ${CMAKE_COMMAND} -E env --unset=GEOEXPORT_LIBRARY --unset=LD_LIBRARY_PATH)
build_example("C host (find_package)" ${root}/usr/share/doc/geoexport/examples/c ${WORK}/c
              -DCMAKE_PREFIX_PATH=${root}/usr -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
run("C host (find_package): run" COMMAND ${env} ${WORK}/c/geoexport_c_host ${WORK}/c.geo ${VERSION})
run("C host (find_package): ldd" COMMAND ${env} ldd ${WORK}/c/geoexport_c_host OUTPUT loaded)
require_match("the C host's libraries" "${loaded}" "libgeoexport\\.so\\.${major} => ${root}/usr/lib/")
pkg_config_consumer(${root}/usr/lib/pkgconfig ${root}/usr/share/doc/geoexport/examples/c/host.c
                    ${WORK}/pc/geoexport_c_host)
run("pkg-config consumer: run" COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${root}/usr/lib
    ${WORK}/pc/geoexport_c_host ${WORK}/pc.geo ${VERSION})
foreach(file c pc)
  run("packaged geo-inspect ${file}.geo" COMMAND ${env} ${root}/usr/bin/geo-inspect ${WORK}/${file}.geo)
endforeach()
