# CHANGELOG.md's newest entry must name the header's version: configure stops
# otherwise. Its date is the release's, which the man pages' header shows (the
# same in every build, so that builds are reproducible).
#
# CHANGELOG.md's entries have the form
#   ## <version> - <YYYY-MM-DD>
#   - a change, whose further lines are
#     indented by two spaces
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md changelog_lines REGEX "^## ")
set(newest "")
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
    set(newest ${CMAKE_MATCH_1})
    set(TAVREL_RELEASE_DATE ${CMAKE_MATCH_2})
    break()
  endif()
endforeach()
if(NOT newest STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG.md's newest entry is '${newest}', the header's version is "
                      "${PROJECT_VERSION}: add an entry '## ${PROJECT_VERSION} - <YYYY-MM-DD>'")
endif()
