# pybind11 for the Windows cross-build. pybind11 is headers only, so this machine's copy
# (Debian's pybind11-dev) serves; its own package files would look for a Windows
# interpreter and add /usr/include, whose C library headers are not Windows'. The targets
# are the ones the package defines, on the interpreter of cmake/VornaWindowsPython.cmake.
if(NOT TARGET Python3::Module)
  set(pybind11_FOUND FALSE)
  set(pybind11_NOT_FOUND_MESSAGE "cmake/VornaWindowsPython.cmake must come first")
  return()
endif()
set(pybind11_INCLUDE_DIR ${VORNA_WINDOWS_PYBIND11_INCLUDE})
set(pybind11_INCLUDE_DIRS ${VORNA_WINDOWS_PYBIND11_INCLUDE})
file(STRINGS ${VORNA_WINDOWS_PYBIND11_INCLUDE}/pybind11/detail/common.h version_lines
     REGEX "#define PYBIND11_VERSION_(MAJOR|MINOR|PATCH) ")
foreach(part MAJOR MINOR PATCH)
  string(REGEX REPLACE ".*#define PYBIND11_VERSION_${part} ([0-9a-z.]+).*" "\\1" pybind11_VERSION_${part}
         "${version_lines}")
endforeach()
set(pybind11_VERSION ${pybind11_VERSION_MAJOR}.${pybind11_VERSION_MINOR}.${pybind11_VERSION_PATCH})

if(NOT TARGET pybind11::headers)
  add_library(pybind11::headers INTERFACE IMPORTED)
  set_target_properties(pybind11::headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${VORNA_WINDOWS_PYBIND11_INCLUDE})
  add_library(pybind11::pybind11 INTERFACE IMPORTED)
  set_target_properties(pybind11::pybind11 PROPERTIES
    INTERFACE_LINK_LIBRARIES "pybind11::headers;Python3::Module")
  add_library(pybind11::module INTERFACE IMPORTED)
  set_target_properties(pybind11::module PROPERTIES INTERFACE_LINK_LIBRARIES pybind11::pybind11)
endif()
set(pybind11_FOUND TRUE)
