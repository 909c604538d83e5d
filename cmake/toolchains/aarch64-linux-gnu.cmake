# Cross build for 64-bit Arm Linux with Debian's aarch64 compilers; the test
# programs run under qemu's user-mode emulator with the target's system
# libraries from /usr/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VELUMO_ARM64_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${VELUMO_ARM64_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VELUMO_ARM64_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${VELUMO_ARM64_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(VELUMO_QEMU_AARCH64 qemu-aarch64)
if(VELUMO_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELUMO_QEMU_AARCH64} -L /usr/${VELUMO_ARM64_TRIPLE})
endif()
