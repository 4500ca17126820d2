# Checks the DLL's import and export tables as the spooler will meet them:
# it imports only DLLs every Windows system has (the compiler's runtime is
# linked in), and exports exactly one undecorated name, InitializePrintMonitor.
#   cmake -DOBJDUMP=... -DDLL=... -P check_dll_tables.cmake
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()

set(system_dlls ADVAPI32.dll COMCTL32.dll KERNEL32.dll msvcrt.dll USER32.dll WINSPOOL.DRV
    WTSAPI32.dll)
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
if(NOT imports)
  message(FATAL_ERROR "no import table found")
endif()
foreach(line IN LISTS imports)
  string(REPLACE "DLL Name: " "" name "${line}")
  string(STRIP "${name}" name)
  string(TOUPPER "${name}" upper)
  set(known FALSE)
  foreach(dll IN LISTS system_dlls)
    string(TOUPPER "${dll}" dll)
    if(upper STREQUAL dll)
      set(known TRUE)
    endif()
  endforeach()
  if(NOT known)
    message(FATAL_ERROR "imports ${name}, which is not a system DLL")
  endif()
  message(STATUS "imports ${name}")
endforeach()

# objdump lists the exports as "[Ordinal/Name Pointer] Table" rows: "[   0] Name".
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]+\\[[ 0-9]+\\][^\n]*\n)*)" table
       "${dump}")
set(rows "${CMAKE_MATCH_1}")
# Square brackets would stop CMake from splitting a list: drop the indices first.
string(REGEX REPLACE "[ \t]+\\[[ 0-9]+\\][ \t]+" "" rows "${rows}")
string(STRIP "${rows}" rows)
string(REPLACE "\n" ";" names "${rows}")
list(LENGTH names count)
if(NOT count EQUAL 1 OR NOT names STREQUAL "InitializePrintMonitor")
  message(FATAL_ERROR "expected the one export InitializePrintMonitor, found ${count}: ${names}")
endif()
message(STATUS "exports ${names}")
