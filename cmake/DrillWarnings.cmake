# drill_warnings(TARGET): the warnings every target of the project is built
# with. They are always on; DRILL_WERROR (on by default when the CI
# environment variable is set) turns them into errors.
if(DEFINED ENV{CI})
  set(drill_werror_default ON)
else()
  set(drill_werror_default OFF)
endif()
option(DRILL_WERROR "Treat compiler warnings as errors" ${drill_werror_default})

function(drill_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual)
  if(DRILL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
