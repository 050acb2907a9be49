# Version resources for the Windows modules (windres): the version, the
# product and a description in each file's properties, where Windows and
# installers read them.
#
#   tavrel_version_resource(<target> "<description>")
if(NOT CMAKE_RC_COMPILER)
  message(STATUS "tavrel: leaving out the version resources: no resource compiler (windres)")
endif()
function(tavrel_version_resource target description)
  if(NOT CMAKE_RC_COMPILER)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  if(type STREQUAL "EXECUTABLE")
    set(TAVREL_RC_TYPE VFT_APP)
    set(TAVREL_RC_FILE ${name}.exe)
  else()
    set(TAVREL_RC_TYPE VFT_DLL)
    set(TAVREL_RC_FILE ${name}.dll)
  endif()
  set(TAVREL_RC_NAME ${name})
  set(TAVREL_RC_DESCRIPTION "${description}")
  set(rc ${PROJECT_BINARY_DIR}/version/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  # Compiled on its own, as an object the target links: the project's
  # compiler flags are not the resource compiler's.
  set(object ${PROJECT_BINARY_DIR}/version/${target}.res.o)
  add_custom_command(OUTPUT ${object}
    COMMAND ${CMAKE_RC_COMPILER} -O coff ${rc} ${object}
    DEPENDS ${rc} ${PROJECT_SOURCE_DIR}/cmake/version.rc.in
    COMMENT "Version resource of ${TAVREL_RC_FILE}" VERBATIM)
  # Linked as an object of the link line, not a source: the target may live in
  # another folder, and its sources stay the program's own (a test build
  # takes the tool's sources).
  add_custom_target(${target}_version_resource DEPENDS ${object})
  add_dependencies(${target} ${target}_version_resource)
  target_link_libraries(${target} PRIVATE ${object})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${object})
endfunction()
