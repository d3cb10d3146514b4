# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix):
#     cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VORNA_MINGW_TRIPLE x86_64-w64-mingw32)
# The posix flavour: std::thread and std::mutex need its threading model.
find_program(CMAKE_CXX_COMPILER NAMES ${VORNA_MINGW_TRIPLE}-g++-posix ${VORNA_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${VORNA_MINGW_TRIPLE}-gcc-posix ${VORNA_MINGW_TRIPLE}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${VORNA_MINGW_TRIPLE}-windres)
find_program(CMAKE_DLLTOOL NAMES ${VORNA_MINGW_TRIPLE}-dlltool REQUIRED)
find_program(CMAKE_OBJDUMP NAMES ${VORNA_MINGW_TRIPLE}-objdump REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${VORNA_MINGW_TRIPLE})
# Programs (the host interpreter that writes generated sources) come from this machine;
# headers and libraries only from the Windows side.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's own runtime (libstdc++, libgcc, winpthread) goes inside each binary, so
# that a module needs nothing beside it but the interpreter's and the system's DLLs.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static")
endforeach()
