# The protections Debian builds its own packages with (dpkg-buildflags with
# hardening=+all), on by default for optimised builds with GCC or Clang on
# ELF platforms: stack protector, fortified C library calls, stack clash
# protection, control-flow protection where the target has it, a
# position-independent executable, and relocations made read-only at start.
#
# Flags given by the environment (CXXFLAGS and LDFLAGS, read by CMake when a
# build folder is first configured, or CMAKE_CXX_FLAGS and
# CMAKE_EXE_LINKER_FLAGS) come first and win: a protection they already
# choose is not added again.
#
# The sanitizer build goes without: AddressSanitizer does the fortified
# calls' checking itself and does not support _FORTIFY_SOURCE.
option(DRILL_HARDEN "Build with Debian's hardening flags" ON)
if(NOT DRILL_HARDEN OR DRILL_SANITIZE OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
   OR NOT CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
  return()
endif()

include(CheckCXXCompilerFlag)

set(given_flags "${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}")
# Fortification needs the optimiser: Debug builds go without all of these,
# so that the C library does not warn about it.
set(optimised "$<NOT:$<CONFIG:Debug>>")

if(NOT given_flags MATCHES "_FORTIFY_SOURCE")
  # Undefined first, in case the compiler defines a level of its own.
  add_compile_options("$<${optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
if(NOT given_flags MATCHES "-f(no-)?stack-protector")
  add_compile_options("$<${optimised}:-fstack-protector-strong>")
endif()
check_cxx_compiler_flag(-fstack-clash-protection drill_has_stack_clash_protection)
if(drill_has_stack_clash_protection AND NOT given_flags MATCHES "stack-clash-protection")
  add_compile_options("$<${optimised}:-fstack-clash-protection>")
endif()
# x86 only: other targets refuse the flag, and the check finds that out.
check_cxx_compiler_flag(-fcf-protection drill_has_cf_protection)
if(drill_has_cf_protection AND NOT given_flags MATCHES "cf-protection")
  add_compile_options("$<${optimised}:-fcf-protection>")
endif()

# A position-independent executable. Every object is compiled as PIE code
# rather than through POSITION_INDEPENDENT_CODE, which gives the static
# library -fPIC: that would make its functions interposable, calling each
# other through the PLT instead of directly.
if(NOT given_flags MATCHES "-f(no-)?(PIE|pie)")
  add_compile_options(-fPIE)
endif()
if(NOT given_flags MATCHES "(^| )-(no-)?pie")
  add_link_options(-pie)
endif()
if(NOT given_flags MATCHES "-z,relro")
  add_link_options("$<${optimised}:LINKER:-z,relro>")
endif()
if(NOT given_flags MATCHES "-z,now")
  add_link_options("$<${optimised}:LINKER:-z,now>")
endif()
