# Cross build for 32-bit Windows with Debian's mingw-w64 compilers.
set(VELUMO_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)

# SSE2 arithmetic instead of the x87 unit: doubles are then rounded exactly
# as on 64-bit targets, so the tone curves and radii come out the same.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
