# VORNA_SANITIZE=address,undefined builds every target of ours with those sanitizers. Undefined
# behaviour stops the process at the first report, so that no finding can scroll past unseen.
set(VORNA_SANITIZE "" CACHE STRING "Sanitizers for our own code, e.g. address,undefined (empty: none)")

if(VORNA_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "VORNA_SANITIZE needs GCC or Clang")
  endif()
  set(vorna_sanitize_flags -fsanitize=${VORNA_SANITIZE} -fno-omit-frame-pointer)
  if(VORNA_SANITIZE MATCHES "undefined")
    list(APPEND vorna_sanitize_flags -fno-sanitize-recover=undefined)
  endif()
  # Directory-wide, so that it reaches every target added after this file, the generated
  # SIP sources included.
  add_compile_options(${vorna_sanitize_flags})
  add_link_options(${vorna_sanitize_flags})
endif()
