# The kernels that Velumo.dll itself chooses. With VELUMO_KERNELS naming no
# set, the tests in FILTER, which call the DLL alone, make it report once
# the sets that this processor runs and the one it uses: that must be the
# last, fastest one, and where the host system sees AVX2 (/proc/cpuinfo)
# the AVX2 kernels must be among them. A line from another copy of the
# library would break the one-line report.
# Usage: cmake -DEMULATOR=... -DPROGRAM=... -DFILTER=... -P this-file
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../fastpath/check_refused_override.cmake)

string(REGEX MATCH "\\(([a-z0-9, ]+)\\); using ([a-z0-9]+)" report "${errors}")
string(REPLACE ", " ";" runnable "${CMAKE_MATCH_1}")
set(used "${CMAKE_MATCH_2}")
list(GET runnable -1 fastest)
if(NOT used STREQUAL fastest)
  message(FATAL_ERROR "Velumo.dll uses ${used}, not the fastest set it runs, ${fastest}")
endif()
file(STRINGS /proc/cpuinfo flags REGEX "^flags" LIMIT_COUNT 1)
if(flags MATCHES " avx2( |$)" AND NOT "avx2" IN_LIST runnable)
  message(FATAL_ERROR "the processor has AVX2, but Velumo.dll runs only [${runnable}]")
endif()
message(STATUS "Velumo.dll runs [${runnable}] and uses ${used}")
