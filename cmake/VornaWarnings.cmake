# One set of warnings for every target of our own; VORNA_WARNINGS_AS_ERRORS makes them errors
# (the test command turns it on, so that the code stays clean).
option(VORNA_WARNINGS_AS_ERRORS "Treat compiler warnings in our own code as errors" OFF)

function(vorna_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
      -Wpedantic -Wimplicit-fallthrough)
    if(VORNA_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  elseif(MSVC)
    target_compile_options(${target} PRIVATE /W4)
    if(VORNA_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  endif()
endfunction()
