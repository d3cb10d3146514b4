# Reads a Windows module's import and export tables (objdump -p) and fails unless it imports
cmake_minimum_required(VERSION 3.18)
# only PYTHON_DLL and DLLs that every Windows installation has, and exports INIT_FUNCTION.
#     cmake -DOBJDUMP=... -DMODULE=x.pyd -DINIT_FUNCTION=PyInit_x -DPYTHON_DLL=python311.dll -P CheckWindowsModule.cmake
foreach(var OBJDUMP MODULE INIT_FUNCTION PYTHON_DLL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${MODULE} failed (${status})")
endif()

string(TOLOWER "${PYTHON_DLL}" python_dll)
# The system's own DLLs; the C and C++ runtimes of the compiler are not among them (they
# are linked in statically).
set(system_dlls kernel32.dll user32.dll ole32.dll oleaut32.dll shell32.dll advapi32.dll
                msvcrt.dll ucrtbase.dll ws2_32.dll)
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
set(seen_python FALSE)
set(unexpected "")
foreach(line IN LISTS imports)
  string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" dll_lower)
  if(dll_lower STREQUAL python_dll)
    set(seen_python TRUE)
  elseif(dll_lower IN_LIST system_dlls OR dll_lower MATCHES "^api-ms-win-")
    # a system DLL
  else()
    list(APPEND unexpected ${dll})
  endif()
endforeach()
if(unexpected)
  message(FATAL_ERROR "${MODULE} imports DLLs that a Windows machine does not have: ${unexpected}")
endif()
if(NOT seen_python)
  message(FATAL_ERROR "${MODULE} does not import ${PYTHON_DLL}")
endif()

# The export table lists "[ordinal] name" lines after its name pointer table header.
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" table_at)
if(table_at EQUAL -1)
  message(FATAL_ERROR "${MODULE} has no export table")
endif()
string(SUBSTRING "${dump}" ${table_at} -1 export_table)
# The table ends at the first blank line; what follows (relocations) has bracketed lines too.
string(FIND "${export_table}" "\n\n" table_end)
if(NOT table_end EQUAL -1)
  string(SUBSTRING "${export_table}" 0 ${table_end} export_table)
endif()
string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_][A-Za-z0-9_@]*" exports "${export_table}")
list(TRANSFORM exports REPLACE "^\\[ *[0-9]+\\] " "")
if(NOT INIT_FUNCTION IN_LIST exports)
  message(FATAL_ERROR "${MODULE} does not export ${INIT_FUNCTION} (exports: ${exports})")
endif()
list(TRANSFORM imports REPLACE "^DLL Name: " "")
message(STATUS "${MODULE}: imports ${imports}; exports ${exports}")
