# Cross toolchain: 32-bit Windows (i686) with Debian's mingw-w64.
#
#   cmake -S . -B build-w32 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-mingw.cmake
#
# The C++ runtime (libstdc++, libgcc, winpthread) is linked statically, so
# the DLL and the test programs import only Windows system DLLs. Test
# programs run under wine through scripts/wine-run.sh, with one private
# wine prefix per build tree (<build>/wineprefix).
#
# Thread model: the "-posix" compilers. With Debian's gcc 12 "-win32"
# variant <mutex> has no std::mutex, and GoogleTest's gtest-port.h does not
# compile; the posix one has it (via winpthread, linked statically here).
# The project itself runs single-threaded.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(GEOEXPORT_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER   ${GEOEXPORT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GEOEXPORT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${GEOEXPORT_MINGW_TRIPLE}-windres)

# Doubles are computed in SSE2 registers, as on x86-64: the x87 unit's
# 80-bit intermediates would make the same calls give different bits (and
# so different file bytes) on the two targets.
set(CMAKE_C_FLAGS_INIT   "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# Headers and libraries only from the mingw sysroot; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${GEOEXPORT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No libstdc++-6.dll / libgcc_s_dw2-1.dll / libwinpthread-1.dll at run time.
set(_geoexport_static_rt "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT    "${_geoexport_static_rt}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_geoexport_static_rt}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_geoexport_static_rt}")
unset(_geoexport_static_rt)

# Run test programs (add_test, gtest_discover_tests, try_run) under wine.
# The prefix lives in the top build tree; CMAKE_BINARY_DIR is the top build
# tree when the targets are created (only try_compile scratch projects see
# another value, and they run nothing).
get_filename_component(_geoexport_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${_geoexport_root}/scripts/wine-run.sh;--prefix;${CMAKE_BINARY_DIR}/wineprefix")
unset(_geoexport_root)
