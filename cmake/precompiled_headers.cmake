# How the test programs are compiled: each test file parses and instantiates
# GoogleTest and nlohmann-json, which is most of its compile time.
#
# tavrel_precompile_test_headers(<target>): a test program.
#  - Precompiled headers: the first program compiles GoogleTest and
#    nlohmann-json once; every later one reuses that result (they are all
#    executables built with the same flags).
#  - With TAVREL_UNITY_TESTS (on by default), the program's C++ files are
#    compiled as one unit, so that the templates they share are instantiated
#    and compiled once per program instead of once per file: about a third
#    less compile time in every build. A file whose file-local names clash
#    with another file's of the same program stays apart:
#      set_source_files_properties(<file> PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
#  - TAVREL_TEST_PROGRAM_FLAGS: compile options for the test programs alone
#    (the test command's optimised build compiles them with -O1: the
#    library, the adapter and the tools it tests keep the build's -O2).
# C sources of a test program are compiled alone, without either.
option(TAVREL_UNITY_TESTS "Compile each test program's C++ files as one unit (a quicker build)" ON)
set(TAVREL_TEST_PROGRAM_FLAGS "" CACHE STRING
    "Compile options of the test programs alone, after the build type's (e.g. -O1)")

function(tavrel_precompile_test_headers target)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.c$")
      set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON
                                                       SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  # Every test program takes them, the one that owns the precompiled header
  # too, so that the header is compiled with the flags it is used with.
  if(TAVREL_TEST_PROGRAM_FLAGS)
    target_compile_options(${target} PRIVATE ${TAVREL_TEST_PROGRAM_FLAGS})
  endif()
  get_property(owner GLOBAL PROPERTY TAVREL_TEST_PCH_OWNER)
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE
      <gtest/gtest.h> <nlohmann/json.hpp> <functional> <map> <string> <vector>)
    set_property(GLOBAL PROPERTY TAVREL_TEST_PCH_OWNER ${target})
  endif()
  if(TAVREL_UNITY_TESTS)
    # One unit for the whole program (batch size 0).
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  endif()
endfunction()
