# Disassembles every file that PATTERNS matches and fails when one moves a
# 256- or 512-bit register to or from the stack with an aligned move. Windows
# keeps the stack aligned to 16 bytes only on x64 (to 4 on x86), so such a
# move faults there whenever the slot lands off a 32-byte boundary, and wine
# does not show it; compilers that spill these registers on Windows must use
# unaligned moves (Debian's mingw GCC does).
# Usage: cmake -DOBJDUMP=... "-DPATTERNS=dir/*.dll;dir/*.exe" -P this-file
cmake_minimum_required(VERSION 3.25)

file(GLOB files ${PATTERNS})
if(NOT files)
  message(FATAL_ERROR "no file matches ${PATTERNS}")
endif()

# objdump's AT&T syntax, e.g. "vmovdqa %ymm1,0x40(%rsp)" or
# "vmovaps -0x70(%rbp),%ymm0"; grep reads the listings far faster than
# CMake's own expressions.
set(aligned "vmov(dqa|dqa32|dqa64|aps|apd)[[:space:]]")
set(wide "%[yz]mm[0-9]+")
set(stack "[-0-9a-fx]*\\(%[er](sp|bp)\\)")
set(aligned_move "${aligned}+(${wide},${stack}|${stack},${wide})")
set(offending "")
foreach(file IN LISTS files)
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${file}
                  COMMAND grep -E "${aligned_move}"
                  OUTPUT_VARIABLE moves RESULTS_VARIABLE statuses)
  list(GET statuses 0 disassembled)
  list(GET statuses 1 found)
  if(NOT disassembled EQUAL 0 OR found GREATER 1)
    message(FATAL_ERROR "${OBJDUMP} -d ${file} | grep failed: ${statuses}")
  endif()
  string(STRIP "${moves}" moves)
  string(REPLACE "\n" "\n  ${file}: " moves "${moves}")
  if(moves)
    string(APPEND offending "\n  ${file}: ${moves}")
  endif()
endforeach()
if(offending)
  message(FATAL_ERROR "aligned 256-bit stack moves:${offending}")
endif()
list(LENGTH files count)
message(STATUS "no aligned 256-bit stack move in ${count} files")
