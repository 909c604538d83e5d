# Fails unless the shared library's dynamic symbol table defines exactly the
# functions of ours in EXPECTED (a list; Velumo when not given), each as a
# plain global function. Run with -DNM=<nm> -DLIBRARY=<file> [-DEXPECTED=...].
if(NOT DEFINED EXPECTED)
  set(EXPECTED Velumo)
endif()
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[0-9a-fA-F]+ [TtWi] [^\n]+" functions "${symbols}")
list(TRANSFORM functions REPLACE "^[0-9a-fA-F]+ " "")
list(TRANSFORM EXPECTED PREPEND "T ")
list(SORT functions)
list(SORT EXPECTED)
if(NOT functions STREQUAL EXPECTED)
  message(FATAL_ERROR "expected ${EXPECTED} as the only exported functions, found: ${functions}")
endif()
