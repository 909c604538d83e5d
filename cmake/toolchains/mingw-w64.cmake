# What the Windows cross builds with Debian's mingw-w64 compilers share; the
# toolchain file of each architecture sets VELUMO_MINGW_TRIPLE and
# CMAKE_SYSTEM_PROCESSOR, then includes this file.
# The -posix variants provide std::thread; the static runtime keeps the DLL
# free of libgcc and libstdc++ DLLs, so that it imports only system DLLs.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${VELUMO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELUMO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELUMO_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELUMO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Test programs run under wine through a wrapper that keeps the wine server
# detached from the test runner's pipes.
find_program(VELUMO_WINE wine)
if(VELUMO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
endif()
