# The flags every target of the project gets from korvel_set_warnings(target):
#   - the warnings, as errors unless KORVEL_WARNINGS_AS_ERRORS is off;
#   - the sanitizers named in KORVEL_SANITIZE, compiled into and linked with every target alike,
#     since a sanitizer's run-time checks only what was built with it;
#   - on optimised builds for ELF systems (Release, RelWithDebInfo, MinSizeRel, which the package is
#     built from), the hardening Debian's lintian looks for in a package's programs: fortified
#     libc calls, and relocations resolved at start and then made read-only.

set(korvel_optimised_configs Release,RelWithDebInfo,MinSizeRel)

# --- Sanitizers --------------------------------------------------------------------------------

set(korvel_sanitizer_compile_flags)
set(korvel_sanitizer_link_flags)
if(KORVEL_SANITIZE)
  if(MSVC OR WIN32 OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "KORVEL_SANITIZE is for GCC and Clang builds on Linux, not for this one")
  endif()
  string(REPLACE "," ";" korvel_sanitizer_names "${KORVEL_SANITIZE}")
  foreach(name IN LISTS korvel_sanitizer_names)
    if(NOT name MATCHES "^(address|undefined|leak|thread)$")
      message(FATAL_ERROR "KORVEL_SANITIZE: unknown sanitizer \"${name}\" "
                          "(use \"address,undefined\" or \"thread\")")
    endif()
  endforeach()
  if("thread" IN_LIST korvel_sanitizer_names
     AND ("address" IN_LIST korvel_sanitizer_names OR "leak" IN_LIST korvel_sanitizer_names))
    message(FATAL_ERROR "KORVEL_SANITIZE: ThreadSanitizer cannot share a program with AddressSanitizer "
                        "or LeakSanitizer; build them in separate folders")
  endif()
  # Every finding stops the program, so no report scrolls past in a passing test; frame pointers keep
  # the reports' stacks whole.
  set(korvel_sanitizer_compile_flags
      -fsanitize=${KORVEL_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  set(korvel_sanitizer_link_flags -fsanitize=${KORVEL_SANITIZE})
endif()

# --- Hardening ---------------------------------------------------------------------------------

set(korvel_hardening_compile_flags)
set(korvel_hardening_link_flags)
if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  # _FORTIFY_SOURCE needs optimisation, and is left out under a sanitizer, whose own checks of the
  # same calls the fortified ones would bypass. Some compilers define it already (as a different
  # level it would be redefined, a warning): ours replaces theirs, unless the builder set it.
  if(NOT KORVEL_SANITIZE AND NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
    set(korvel_hardening_compile_flags
        "$<$<CONFIG:${korvel_optimised_configs}>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endif()
  set(korvel_hardening_link_flags "$<$<CONFIG:${korvel_optimised_configs}>:LINKER:-z,relro,-z,now>")
endif()

# --- Per target --------------------------------------------------------------------------------

function(korvel_set_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
    if(KORVEL_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion)
    if(KORVEL_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
  target_compile_options(${target} PRIVATE ${korvel_sanitizer_compile_flags} ${korvel_hardening_compile_flags})
  target_link_options(${target} PRIVATE ${korvel_sanitizer_link_flags} ${korvel_hardening_link_flags})
endfunction()
