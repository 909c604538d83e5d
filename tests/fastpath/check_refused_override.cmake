# Runs the dispatch tests of PROGRAM (through EMULATOR when cross-built) with
# VELUMO_KERNELS naming no kernel set: they must pass, and stderr must hold
# nothing but one line that refuses the name and names the set that runs.
# FILTER picks other tests of the program instead. Included by other checks,
# it leaves that line in `errors`.
if(NOT DEFINED FILTER)
  set(FILTER "Dispatch.*")
endif()
set(ENV{VELUMO_KERNELS} mmx)
execute_process(COMMAND ${EMULATOR} ${PROGRAM} --gtest_filter=${FILTER}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tests ${FILTER} failed (${status}):\n${output}${errors}")
endif()
set(notice "^Velumo: VELUMO_KERNELS=mmx names no kernel set this processor runs \\(portable[a-z0-9, ]*\\); using [a-z0-9]+\n$")
if(NOT errors MATCHES "${notice}")
  message(FATAL_ERROR "expected one line refusing VELUMO_KERNELS=mmx on stderr, got:\n${errors}")
endif()
