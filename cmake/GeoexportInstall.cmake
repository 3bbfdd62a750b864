# What cmake --install puts in place:
#   lib/libgeoexport.so.X.Y.Z, .so.X, .so     (Linux)
#   bin/geoexport.dll, bin/geoexport.dll.debug, lib/geoexport.dll.a,
#   lib/geoexport.lib (MSVC's format), lib/geoexport.def,
#                                             (32- and 64-bit Windows)
#   share/geoexport/cmake/toolchain-*.cmake
#   include/geoexport.h, include/geoexport/geoexport.hpp (C++17, header-only)
#   lib/cmake/geoexport/                      the CMake package (geoexport::geoexport)
#   lib/pkgconfig/geoexport.pc
#   bin/geo-*                                 the tools (stripped on Windows)
#   share/doc/geoexport/                      README.md, LICENSE (MIT), docs/, examples/
#   ${GEOEXPORT_PYTHON_DIR}/geoexport/        the Python package (import geoexport)
include(CMakePackageConfigHelpers)

set(GEOEXPORT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/geoexport)

install(TARGETS geoexport EXPORT geoexportTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/geoexport.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/geoexport/geoexport.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/geoexport)
if(WIN32)
  # The export list under the exact names, from which other toolchains make
  # their own import library (docs/packages.md: lib /def:geoexport.def).
  install(FILES ${GEOEXPORT_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  # The import library of MSVC's format, made from it: the CMake package
  # links it for a host built by MSVC or clang-cl (geoexportConfig.cmake).
  install(FILES ${GEOEXPORT_MSVC_IMPORT_LIBRARY} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  # The stripped DLL's debug data, when the build made it.
  install(FILES $<TARGET_FILE:geoexport>.debug DESTINATION ${CMAKE_INSTALL_BINDIR} OPTIONAL)
  # The toolchain file of this DLL's target, for consumers cross-building
  # against the tree: it makes the tree a root of the target's files, as it
  # makes every -DCMAKE_PREFIX_PATH prefix.
  if(CMAKE_CROSSCOMPILING AND EXISTS ${PROJECT_SOURCE_DIR}/cmake/toolchain-${CMAKE_SYSTEM_PROCESSOR}-mingw.cmake)
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/toolchain-${CMAKE_SYSTEM_PROCESSOR}-mingw.cmake
                  ${PROJECT_SOURCE_DIR}/cmake/toolchain-mingw-common.cmake
            DESTINATION ${CMAKE_INSTALL_DATADIR}/geoexport/cmake)
  endif()
endif()

install(EXPORT geoexportTargets NAMESPACE geoexport:: DESTINATION ${GEOEXPORT_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/geoexportConfig.cmake.in
  ${PROJECT_BINARY_DIR}/geoexportConfig.cmake INSTALL_DESTINATION ${GEOEXPORT_CMAKE_DIR})
# A newer library of the same major version serves a host written for an
# older one: the soname promises as much.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/geoexportConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/geoexportConfig.cmake
              ${PROJECT_BINARY_DIR}/geoexportConfigVersion.cmake
        DESTINATION ${GEOEXPORT_CMAKE_DIR})

file(RELATIVE_PATH GEOEXPORT_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" GEOEXPORT_PC_TO_PREFIX "${GEOEXPORT_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/geoexport.pc.in ${PROJECT_BINARY_DIR}/geoexport.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/geoexport.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(GEOEXPORT_INSTALLED_TOOLS "")
foreach(tool geo-demo geo-inspect geo-render geo-copy geo-convert geo-diff geo-sample)
  if(TARGET ${tool})
    list(APPEND GEOEXPORT_INSTALLED_TOOLS ${tool})
  endif()
endforeach()
if(GEOEXPORT_INSTALLED_TOOLS)
  install(TARGETS ${GEOEXPORT_INSTALLED_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # On Windows the installed tools are stripped, as the DLL is (a third of
  # their size); an optimised build's debug data stays in the build tree.
  if(WIN32 AND CMAKE_STRIP AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    foreach(tool ${GEOEXPORT_INSTALLED_TOOLS})
      install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-all
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${tool}${CMAKE_EXECUTABLE_SUFFIX}\"
                    COMMAND_ERROR_IS_FATAL ANY)")
    endforeach()
  endif()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Each example builds on its own against the installed package.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/c ${PROJECT_SOURCE_DIR}/examples/cpp
                  ${PROJECT_SOURCE_DIR}/examples/python
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples PATTERN "__pycache__" EXCLUDE)

# The Python package, into GEOEXPORT_PYTHON_DIR (CMakeLists.txt).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/geoexport DESTINATION ${GEOEXPORT_PYTHON_DIR}
        PATTERN "__pycache__" EXCLUDE)
# with the table of records its reader decodes by (the tools' own).
install(FILES ${PROJECT_SOURCE_DIR}/tools/geofmt/records.def DESTINATION ${GEOEXPORT_PYTHON_DIR}/geoexport)
