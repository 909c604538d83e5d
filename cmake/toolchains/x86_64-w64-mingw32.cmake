# Cross build for 64-bit Windows with Debian's mingw-w64 compilers. SSE2 is
# part of the architecture, so no flags are needed for exact doubles.
set(VELUMO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
