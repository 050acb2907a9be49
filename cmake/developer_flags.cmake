# tavrel_developer_flags: the warnings, warnings as errors (TAVREL_WERROR) and
# the sanitizers (TAVREL_SANITIZE, TAVREL_TSAN) of the project's own builds.
# An INTERFACE target that the project's own targets link PRIVATE
# (cmake/own_targets.cmake), so that nothing outside them, neither the
# imported dependencies nor a project that embeds this one, is built with them.
add_library(tavrel_developer_flags INTERFACE)

target_compile_options(tavrel_developer_flags INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
# A target whose designated initializers name only the fields they change
# (the CLI tests' runs) sets TAVREL_PARTIAL_INITIALIZERS: the warning about the
# fields left out is then off, after -Wextra, where every compiler honours it.
target_compile_options(tavrel_developer_flags INTERFACE
  $<$<BOOL:$<TARGET_PROPERTY:TAVREL_PARTIAL_INITIALIZERS>>:-Wno-missing-field-initializers>)
if(TAVREL_WERROR)
  target_compile_options(tavrel_developer_flags INTERFACE -Werror)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports overlapping copies, and at -O3 copies beyond the largest
  # object, inside std::string's own inlined code ("literal" + std::string)
  # once it optimises: false positives of that compiler series, not something
  # in our code.
  target_compile_options(tavrel_developer_flags INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>
    $<$<COMPILE_LANGUAGE:CXX>:-Wno-stringop-overflow>)
  # At -O3 (Release) the same inlined code also draws out-of-bounds and overread reports
  # from GCC 12 wherever short strings are concatenated; -O2 and below stay
  # clean and keep the warning.
  target_compile_options(tavrel_developer_flags INTERFACE
    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:Release>>:-Wno-array-bounds>
    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:Release>>:-Wno-stringop-overread>)
endif()

if(TAVREL_SANITIZE AND TAVREL_TSAN)
  message(FATAL_ERROR "TAVREL_SANITIZE and TAVREL_TSAN exclude each other: use two build folders")
endif()
if(TAVREL_SANITIZE)
  target_compile_options(tavrel_developer_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(tavrel_developer_flags INTERFACE -fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Clang's function check compares a call's type by name: the library
    # calls the driver's entry points with its own record type, the virtual
    # adapter defines them with its own, both of the driver's layout (which
    # both sides assert). GCC has no such check.
    target_compile_options(tavrel_developer_flags INTERFACE -fno-sanitize=function)
  endif()
endif()
if(TAVREL_TSAN)
  target_compile_options(tavrel_developer_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(tavrel_developer_flags INTERFACE -fsanitize=thread)
endif()
