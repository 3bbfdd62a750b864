# The part of the mingw-w64 toolchain files that the 32-bit and the 64-bit
# one share. Included by cmake/toolchain-i686-mingw.cmake and
# cmake/toolchain-x86_64-mingw.cmake after they set
# GEOEXPORT_MINGW_TRIPLE, CMAKE_SYSTEM_PROCESSOR and GEOEXPORT_WINE_ARCH.
#
# The C++ runtime (libstdc++, libgcc, winpthread) is linked statically, so
# the DLL and the test programs import only Windows system DLLs.
#
# Thread model: the "-posix" compilers. With Debian's gcc 12 "-win32"
# variant <mutex> has no std::mutex, and GoogleTest's gtest-port.h does not
# compile; the posix one has it (via winpthread, linked statically here).
# The project itself runs single-threaded.

set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER   ${GEOEXPORT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GEOEXPORT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${GEOEXPORT_MINGW_TRIPLE}-windres)

# Headers and libraries only from the mingw sysroot; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${GEOEXPORT_MINGW_TRIPLE})
# The install tree this file was installed with (<prefix>/share/geoexport/
# cmake) holds the Windows build: its packages are the target's too.
get_filename_component(_geoexport_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(EXISTS "${_geoexport_prefix}/lib/cmake/geoexport/geoexportConfig.cmake")
  list(APPEND CMAKE_FIND_ROOT_PATH "${_geoexport_prefix}")
endif()
unset(_geoexport_prefix)
# So are the prefixes the consumer names (-DCMAKE_PREFIX_PATH=...): under
# FIND_ROOT_PATH_MODE_PACKAGE ONLY, a prefix that is not inside a root would
# never be searched.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No libstdc++-6.dll / libgcc_s_*.dll / libwinpthread-1.dll at run time.
set(_geoexport_static_rt "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT    "${_geoexport_static_rt}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_geoexport_static_rt}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_geoexport_static_rt}")
unset(_geoexport_static_rt)

# In the source tree: run test programs (add_test, gtest_discover_tests,
# try_run) under wine, through scripts/wine-run.sh with one private prefix
# per build tree. The prefix lives in the top build tree; CMAKE_BINARY_DIR
# is the top build tree when the targets are created (only try_compile
# scratch projects see another value, and they run nothing). An installed
# copy of this file has no scripts/ beside it and sets no emulator.
get_filename_component(_geoexport_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(EXISTS "${_geoexport_root}/scripts/wine-run.sh")
  set(CMAKE_CROSSCOMPILING_EMULATOR
      "${_geoexport_root}/scripts/wine-run.sh;--arch;${GEOEXPORT_WINE_ARCH};--prefix;${CMAKE_BINARY_DIR}/wineprefix")
endif()
unset(_geoexport_root)
