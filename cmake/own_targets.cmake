# tavrel_settle_own_targets(<folder>): every target that the folder and the
# folders below it build from sources gets the language level the project is
# written in (C++20 without compiler extensions, C11) and links the developer
# flags (cmake/developer_flags.cmake) PRIVATE. The top-level CMakeLists.txt
# calls it once, after every target is defined, so that no target of the
# project can miss them (a target that did would, in a sanitizer build, run
# without the sanitizers) and no target outside the project gets them.
function(tavrel_settle_own_targets folder)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()  # interface and custom targets compile nothing
    endif()
    set_target_properties(${target} PROPERTIES
      CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
    get_target_property(c_standard ${target} C_STANDARD)
    if(NOT c_standard)
      set_target_properties(${target} PROPERTIES C_STANDARD 11)
    endif()
    target_link_libraries(${target} PRIVATE tavrel_developer_flags)
  endforeach()
  get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS subfolders)
    tavrel_settle_own_targets(${subfolder})
  endforeach()
endfunction()
