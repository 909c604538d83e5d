# Fails unless the plug-in's dynamic symbol table defines the frei0r entry
# points and nothing else: the core it links, Velumo() included, stays
# inside. Run with -DNM=<nm> -DPLUGIN=<file>.
execute_process(COMMAND ${NM} -D --defined-only ${PLUGIN}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${PLUGIN}")
endif()
string(REGEX MATCHALL "[0-9a-fA-F]+ [A-Za-z] [^\n]+" defined "${symbols}")
list(TRANSFORM defined REPLACE "^[0-9a-fA-F]+ [A-Za-z] " "")
list(SORT defined)
set(entry_points f0r_construct f0r_deinit f0r_destruct f0r_get_param_info f0r_get_param_value
    f0r_get_plugin_info f0r_init f0r_set_param_value f0r_update f0r_update2)
if(NOT defined STREQUAL entry_points)
  message(FATAL_ERROR "expected the frei0r entry points alone (${entry_points}), found: ${defined}")
endif()
