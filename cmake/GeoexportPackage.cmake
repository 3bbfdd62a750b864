# The Debian package: cpack -G DEB in the build tree writes
# geoexport_VERSION_ARCH.deb holding what cmake --install installs, under /usr.
set(CPACK_PACKAGE_NAME geoexport)
set(CPACK_PACKAGE_VENDOR "geoexport")
set(CPACK_PACKAGE_CONTACT "geoexport developers <geoexport@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "geometry export library for CAD/CAM hosts")
# The lines below the summary.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A shared library with plain C exports that builds a geometry database in
memory and writes it as one little-endian binary geometry file. With its
header, CMake package and pkg-config file, the tools geo-inspect,
geo-render, geo-copy and geo-demo, example hosts in C, C++ and Python, and
the file format's documentation.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_INSTALL_DIRECTORY geoexport)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time dependencies (libc6, libstdc++6, libgcc-s1) are read off the
# binaries by dpkg-shlibdeps; the library itself provides libgeoexport.so.0.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Building a consumer needs a C compiler; pkg-config for geoexport.pc.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pkg-config, cmake (>= 3.20), python3")
include(CPack)
