# Reads a DLL's export and import tables and fails unless it exports exactly
# the names in EXPORTS and imports only from the DLLs in IMPORTS.
# Usage: cmake -DOBJDUMP=... -DDLL=... -DEXPORTS=a;b -DIMPORTS=x.dll;y.dll -P this-file
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()

# Export names follow the "[Ordinal/Name Pointer] Table" heading as
# "[   0] Name" lines; imported DLLs appear as "DLL Name: X" lines.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" names "${table}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" export_lines "${names}")
set(exports "")
foreach(line IN LISTS export_lines)
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${line}")
  list(APPEND exports "${name}")
endforeach()
string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${table}")
set(imports "")
foreach(line IN LISTS import_lines)
  string(REGEX REPLACE "^DLL Name: " "" name "${line}")
  string(TOLOWER "${name}" name)
  list(APPEND imports "${name}")
endforeach()

if(NOT exports STREQUAL EXPORTS)
  message(FATAL_ERROR "${DLL} exports [${exports}], expected [${EXPORTS}]")
endif()
string(TOLOWER "${IMPORTS}" allowed)
foreach(name IN LISTS imports)
  if(NOT name IN_LIST allowed)
    message(FATAL_ERROR "${DLL} imports ${name}; allowed: ${IMPORTS}")
  endif()
endforeach()
message(STATUS "${DLL} exports [${exports}] and imports [${imports}]")
