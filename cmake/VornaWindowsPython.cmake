# The interpreter of a Windows cross-build. No Windows Python is on this machine, so the
# modules compile against CPython 3.11's own Windows headers (Include/ and PC/pyconfig.h of
# Debian's python3.11 source package) and link against an import library of python311.dll
# made from what those headers export. Provides Python3::Module and Python3_add_library()
# as FindPython3 does for a native build.

set(VORNA_WINDOWS_PYTHON_DIR ${CMAKE_BINARY_DIR}/python-windows)
set(VORNA_WINDOWS_PYTHON_DLL python311.dll)

# Kept in the build folder: a second configure neither downloads nor rebuilds anything.
execute_process(
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/fetch-python-windows-headers ${VORNA_WINDOWS_PYTHON_DIR}
  RESULT_VARIABLE fetch_status)
if(NOT fetch_status EQUAL 0)
  message(FATAL_ERROR "Could not fetch CPython's Windows headers (status ${fetch_status})")
endif()
set(VORNA_WINDOWS_PYTHON_INCLUDE ${VORNA_WINDOWS_PYTHON_DIR}/include)

set(def_file ${VORNA_WINDOWS_PYTHON_DIR}/python311.def)
set(import_library ${VORNA_WINDOWS_PYTHON_DIR}/libpython311.dll.a)
# Made again when the script that lists the exports changes.
if(NOT EXISTS ${import_library} OR ${CMAKE_CURRENT_LIST_DIR}/python_def_from_headers.py IS_NEWER_THAN ${import_library})
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/python_def_from_headers.py
            ${CMAKE_CXX_COMPILER} ${VORNA_WINDOWS_PYTHON_INCLUDE} ${VORNA_WINDOWS_PYTHON_DLL} ${def_file}
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND ${CMAKE_DLLTOOL} --input-def ${def_file} --dllname ${VORNA_WINDOWS_PYTHON_DLL}
            --output-lib ${import_library}
    COMMAND_ERROR_IS_FATAL ANY)
endif()

add_library(Python3::Module INTERFACE IMPORTED)
target_include_directories(Python3::Module INTERFACE ${VORNA_WINDOWS_PYTHON_INCLUDE})
target_link_libraries(Python3::Module INTERFACE ${import_library})
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  # pyconfig.h sets MS_WIN64 for Microsoft's compiler only; without it GCC would see a
  # 32-bit interpreter (SIZEOF_VOID_P 4) and every object layout would be wrong.
  target_compile_definitions(Python3::Module INTERFACE MS_WIN64)
endif()

# find_package(pybind11) finds cmake/windows-pybind11: this machine's pybind11 headers, alone
# in a folder of their own (a link), on the interpreter above.
find_path(VORNA_HOST_PYBIND11_INCLUDE pybind11/pybind11.h PATHS /usr/include /usr/local/include
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(VORNA_HOST_PYBIND11_INCLUDE)
  set(VORNA_WINDOWS_PYBIND11_INCLUDE ${VORNA_WINDOWS_PYTHON_DIR}/pybind11-include)
  if(NOT EXISTS ${VORNA_WINDOWS_PYBIND11_INCLUDE}/pybind11)
    file(MAKE_DIRECTORY ${VORNA_WINDOWS_PYBIND11_INCLUDE})
    file(CREATE_LINK ${VORNA_HOST_PYBIND11_INCLUDE}/pybind11 ${VORNA_WINDOWS_PYBIND11_INCLUDE}/pybind11 SYMBOLIC)
  endif()
  set(pybind11_DIR ${CMAKE_CURRENT_LIST_DIR}/windows-pybind11 CACHE PATH
      "pybind11 for the Windows cross-build" FORCE)
endif()

function(Python3_add_library name type)
  cmake_parse_arguments(PARSE_ARGV 2 arg "WITH_SOABI" "" "")
  add_library(${name} ${type} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE Python3::Module)
  # What the Windows interpreter imports: NAME.pyd, no "lib" in front.
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".pyd")
endfunction()

# Ships a built module stripped, and checks that it needs nothing but the interpreter's DLL
# and the system's, and exports its init function (run as a test: cmake -P
# CheckWindowsModule.cmake).
function(vorna_check_windows_module target)
  # A module to ship: its symbol tables and debug sections (more than half the DLL) are left
  # out of the Release link.
  target_link_options(${target} PRIVATE $<$<CONFIG:Release>:-s>)
  add_test(NAME ${target}_windows_imports_and_exports
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DMODULE=$<TARGET_FILE:${target}>
            -DINIT_FUNCTION=PyInit_${target} -DPYTHON_DLL=${VORNA_WINDOWS_PYTHON_DLL}
            -P ${CMAKE_SOURCE_DIR}/cmake/CheckWindowsModule.cmake)
endfunction()

# The check itself refuses a DLL that needs the compiler's runtime DLLs: the compiler's own
# libstdc++-6.dll, which imports libgcc's and winpthread's.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE runtime_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
if(IS_ABSOLUTE "${runtime_dll}" AND EXISTS "${runtime_dll}")
  add_test(NAME windows_module_check_refuses_runtime_dlls
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DMODULE=${runtime_dll}
            -DINIT_FUNCTION=PyInit_none -DPYTHON_DLL=${VORNA_WINDOWS_PYTHON_DLL}
            -P ${CMAKE_SOURCE_DIR}/cmake/CheckWindowsModule.cmake)
  set_tests_properties(windows_module_check_refuses_runtime_dlls PROPERTIES
    # The message may wrap; the list of refused DLLs stays on one line.
    PASS_REGULAR_EXPRESSION "libgcc_s_seh-1\\.dll.libwinpthread-1\\.dll")
endif()
