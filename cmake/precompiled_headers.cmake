# Precompiled headers for the targets that parse GoogleTest and nlohmann-json
# in every source file: those headers are most of each file's compile time.
#
# tavrel_precompile_test_headers(<target>): a test program. The first one
# compiles the headers; every later one reuses that result (they are all
# executables built with the same flags). C sources of a test program are
# compiled without them.
function(tavrel_precompile_test_headers target)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.c$")
      set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  get_property(owner GLOBAL PROPERTY TAVREL_TEST_PCH_OWNER)
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE
      <gtest/gtest.h> <nlohmann/json.hpp> <functional> <map> <string> <vector>)
    set_property(GLOBAL PROPERTY TAVREL_TEST_PCH_OWNER ${target})
  endif()
endfunction()
