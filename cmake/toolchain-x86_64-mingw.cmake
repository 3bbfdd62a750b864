# Cross toolchain: 64-bit Windows (x86-64) with Debian's mingw-w64
# (g++-mingw-w64-x86-64); tests under wine64.
#
#   cmake -S . -B build-w64 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-mingw.cmake
#
# The install tree of the 64-bit build carries this file and
# toolchain-mingw-common.cmake in share/geoexport/cmake, for consumers.
# Doubles are computed in SSE2 registers, as on every target.

set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(GEOEXPORT_MINGW_TRIPLE x86_64-w64-mingw32)
set(GEOEXPORT_WINE_ARCH win64)

include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
