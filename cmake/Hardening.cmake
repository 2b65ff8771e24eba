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
# -DDRILL_HARDEN=OFF leaves them out. The sanitizer build goes without:
# AddressSanitizer does the fortified calls' checking itself and does not
# support _FORTIFY_SOURCE.
# CMake takes wasm32's object files for ELF: WebAssembly is left out by
# name (its module runs in the engine's sandbox, and the stack protector's
# symbols are not there to link with link-time optimisation).
if(NOT DRILL_HARDEN OR DRILL_SANITIZE OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
   OR NOT CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF" OR CMAKE_SYSTEM_PROCESSOR STREQUAL "wasm32")
  return()
endif()

include(CheckCXXCompilerFlag)

set(given_flags "${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}")
# Fortification needs the optimiser: Debug builds go without these (but
# PIE), so that the C library does not warn about it.
set(optimised "$<NOT:$<CONFIG:Debug>>")

# protect(COMPILE|LINK GIVEN-PATTERN FLAGS...): adds FLAGS to optimised
# builds' compiling or linking, unless the given flags match the pattern.
function(protect kind pattern)
  if(given_flags MATCHES "${pattern}")
    return()
  endif()
  if(kind STREQUAL COMPILE)
    add_compile_options("$<${optimised}:${ARGN}>")
  else()
    add_link_options("$<${optimised}:${ARGN}>")
  endif()
endfunction()

# Undefined first, in case the compiler defines a level of its own.
protect(COMPILE "_FORTIFY_SOURCE" -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
protect(COMPILE "-f(no-)?stack-protector" -fstack-protector-strong)
check_cxx_compiler_flag(-fstack-clash-protection drill_has_stack_clash_protection)
if(drill_has_stack_clash_protection)
  protect(COMPILE "stack-clash-protection" -fstack-clash-protection)
endif()
# x86 only: other targets refuse the flag, and the check finds that out.
check_cxx_compiler_flag(-fcf-protection drill_has_cf_protection)
if(drill_has_cf_protection)
  protect(COMPILE "cf-protection" -fcf-protection)
endif()
protect(LINK "-z,relro" LINKER:-z,relro)
protect(LINK "-z,now" LINKER:-z,now)

# A position-independent executable, in every configuration. Every object
# is compiled as PIE code rather than through POSITION_INDEPENDENT_CODE,
# which gives the static library -fPIC: that would make its functions
# interposable, calling each other through the PLT instead of directly.
if(NOT given_flags MATCHES "-f(no-)?(PIE|pie)")
  add_compile_options(-fPIE)
endif()
if(NOT given_flags MATCHES "(^| )-(no-)?pie")
  add_link_options(-pie)
endif()
