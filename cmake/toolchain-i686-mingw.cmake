# Cross toolchain: 32-bit Windows (i686) with Debian's mingw-w64
# (g++-mingw-w64-i686); tests under wine (wine32:i386).
#
#   cmake -S . -B build-w32 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-mingw.cmake
#
# The install tree of the 32-bit build carries this file and
# toolchain-mingw-common.cmake in share/geoexport/cmake, for consumers.

set(CMAKE_SYSTEM_PROCESSOR i686)
set(GEOEXPORT_MINGW_TRIPLE i686-w64-mingw32)
set(GEOEXPORT_WINE_ARCH win32)

# Doubles are computed in SSE2 registers, as on x86-64: the x87 unit's
# 80-bit intermediates would make the same calls give different bits (and
# so different file bytes) on the two targets.
set(CMAKE_C_FLAGS_INIT   "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
