# Fails unless the shared library's dynamic symbol table defines exactly one
# function of ours: Velumo. Run with -DNM=<nm> -DLIBRARY=<file>.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[0-9a-fA-F]+ [TtWi] [^\n]+" functions "${symbols}")
if(NOT functions MATCHES "^[0-9a-fA-F]+ T Velumo$")
  message(FATAL_ERROR "expected Velumo as the only exported function, found: ${functions}")
endif()
