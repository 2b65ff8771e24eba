# drill_warnings(TARGET): the warnings every target of the project is built
# with. They are always on; DRILL_WERROR turns them into errors.

function(drill_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual)
  if(DRILL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
