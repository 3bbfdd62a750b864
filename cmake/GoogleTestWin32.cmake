# GoogleTest targets for both builds: GTest::gtest, GTest::gtest_main,
# GTest::gmock, GTest::gmock_main.
#
#   list(APPEND CMAKE_MODULE_PATH "${CMAKE_CURRENT_SOURCE_DIR}/cmake")
#   include(GoogleTestWin32)
#
# Native build: find_package(GTest CONFIG) from Debian's libgtest-dev /
# libgmock-dev.
# Cross build (CMAKE_CROSSCOMPILING, e.g. cmake/toolchain-i686-mingw.cmake):
# the same targets built from Debian's googletest source package, as static
# libraries compiled by the cross compiler, in <build>/_deps/googletest.
# Override the source location with -DGEOEXPORT_GTEST_SOURCE_DIR=...
#
# Tests are then registered the same way in both builds, e.g.
#   include(GoogleTest)
#   gtest_discover_tests(t DISCOVERY_MODE PRE_TEST)
# (PRE_TEST: test listing runs at ctest time, not at every link, which
# under wine saves one wine start per test program per build.)

include_guard(GLOBAL)

if(NOT CMAKE_CROSSCOMPILING)
    find_package(GTest CONFIG REQUIRED)
    return()
endif()

set(GEOEXPORT_GTEST_SOURCE_DIR "/usr/src/googletest"
    CACHE PATH "GoogleTest sources built for the cross target")
if(NOT EXISTS "${GEOEXPORT_GTEST_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR
        "GoogleTest sources not found in ${GEOEXPORT_GTEST_SOURCE_DIR} "
        "(Debian package 'googletest'; run scripts/install-deps.sh)")
endif()

# Static gtest/gmock whatever the project's BUILD_SHARED_LIBS is, nothing
# installed with the project. gtest_force_shared_crt only matters for MSVC
# and keeps the CRT choice the same as the project's.
set(_geoexport_saved_bsl "${BUILD_SHARED_LIBS}")
set(BUILD_SHARED_LIBS OFF)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(_geoexport_system "")
if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.25)
    set(_geoexport_system SYSTEM)   # gtest headers as -isystem: no warnings
endif()
add_subdirectory("${GEOEXPORT_GTEST_SOURCE_DIR}"
                 "${CMAKE_BINARY_DIR}/_deps/googletest" EXCLUDE_FROM_ALL ${_geoexport_system})
unset(_geoexport_system)
set(BUILD_SHARED_LIBS "${_geoexport_saved_bsl}")
unset(_geoexport_saved_bsl)

foreach(_t IN ITEMS gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${_t})
        message(FATAL_ERROR "GoogleTest from ${GEOEXPORT_GTEST_SOURCE_DIR} did not define GTest::${_t}")
    endif()
endforeach()
unset(_t)
set(GTest_FOUND TRUE)

# Create the wine prefix now (once per build tree, ~9 s), not inside the
# first test or test listing, where gtest_discover_tests' 5 s
# DISCOVERY_TIMEOUT would kill it. Fails the configure step when wine
# cannot run programs. -DGEOEXPORT_WINE_INIT=OFF skips it (cross build
# without running tests).
option(GEOEXPORT_WINE_INIT "Create the wine prefix for the tests at configure time" ON)
list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 _geoexport_emu)
if(GEOEXPORT_WINE_INIT AND _geoexport_emu MATCHES "/wine-run\\.sh$")
    execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --init
                    RESULT_VARIABLE _geoexport_rc
                    OUTPUT_VARIABLE _geoexport_out ERROR_VARIABLE _geoexport_out)
    if(NOT _geoexport_rc EQUAL 0)
        message(FATAL_ERROR "wine prefix setup failed (${_geoexport_rc}):\n${_geoexport_out}"
                            "Run scripts/install-deps.sh, or configure with -DGEOEXPORT_WINE_INIT=OFF "
                            "to build without running the tests.")
    endif()
    message(STATUS "${_geoexport_out}")
    unset(_geoexport_rc)
    unset(_geoexport_out)
endif()
unset(_geoexport_emu)
