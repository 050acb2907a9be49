# The files every Debian package carries in /usr/share/doc/<package>/: the
# copyright file (machine-readable, with the licence from LICENSE) and the
# change log, made from CHANGELOG.md and compressed as Debian does (gzip -9n).
# Made at configure time into <build>/debian/; cmake/install.cmake installs
# them with each package's component.
#
# CHANGELOG.md's entries have the form
#   ## <version> - <YYYY-MM-DD>
#   - a change, whose further lines are
#     indented by two spaces
# and the newest (first) entry must name PROJECT_VERSION.

set(TAVREL_PACKAGE_MAINTAINER "tavrel developers <tavrel@example.org>" CACHE STRING
    "Maintainer of the Debian packages, \"Name <address>\": the Maintainer field and the change log's sign-off. The default is a placeholder (example.org); set your own when you publish packages")

set(TAVREL_DEBIAN_DOCS_DIR ${CMAKE_CURRENT_BINARY_DIR}/debian)
file(MAKE_DIRECTORY ${TAVREL_DEBIAN_DOCS_DIR})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE)

# tavrel_rfc2822_date(<YYYY-MM-DD> <out>): "Thu, 24 Dec 2026 00:00:00 +0000".
function(tavrel_rfc2822_date iso out)
  string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" ok "${iso}")
  if(NOT ok)
    message(FATAL_ERROR "CHANGELOG.md: '${iso}' is not a date YYYY-MM-DD")
  endif()
  math(EXPR y "${CMAKE_MATCH_1}")
  math(EXPR m "1${CMAKE_MATCH_2} - 100")
  math(EXPR d "1${CMAKE_MATCH_3} - 100")
  # Day of the week (0 = Sunday), Sakamoto's method.
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR i "${m} - 1")
  list(GET offsets ${i} t)
  set(yy ${y})
  if(m LESS 3)
    math(EXPR yy "${y} - 1")
  endif()
  math(EXPR w "(${yy} + ${yy} / 4 - ${yy} / 100 + ${yy} / 400 + ${t} + ${d}) % 7")
  set(days Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET days ${w} day)
  list(GET months ${i} month)
  set(${out} "${day}, ${CMAKE_MATCH_3} ${month} ${y} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# ---- the change log -------------------------------------------------------------------
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md changelog_lines)
set(debian_changelog "")
set(entry "")
set(newest "")
macro(tavrel_close_entry)
  if(entry)
    string(APPEND debian_changelog "${entry}\n -- ${TAVREL_PACKAGE_MAINTAINER}  ${entry_date}\n\n")
    set(entry "")
  endif()
endmacro()
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) - ([0-9-]+)$")
    tavrel_close_entry()
    if(NOT newest)
      set(newest ${CMAKE_MATCH_1})
    endif()
    tavrel_rfc2822_date(${CMAKE_MATCH_2} entry_date)
    set(entry "tavrel (${CMAKE_MATCH_1}) unstable; urgency=medium\n\n")
  elseif(entry AND line MATCHES "^- (.*)$")
    string(APPEND entry "  * ${CMAKE_MATCH_1}\n")
  elseif(entry AND line MATCHES "^  (.*)$")
    string(APPEND entry "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
tavrel_close_entry()
if(NOT newest STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG.md's newest entry is '${newest}', the header's version is "
                      "${PROJECT_VERSION}: add an entry '## ${PROJECT_VERSION} - <date>'")
endif()
file(WRITE ${TAVREL_DEBIAN_DOCS_DIR}/changelog "${debian_changelog}")

# ---- the copyright file ---------------------------------------------------------------
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE licence_lines)
set(licence_text "")
set(holder "")
foreach(line IN LISTS licence_lines)
  if(NOT holder AND line MATCHES "^Copyright \\(c\\) (.*)$")
    set(holder "${CMAKE_MATCH_1}")
  elseif(holder)  # the text after the title and the copyright line
    if(line STREQUAL "")
      string(APPEND licence_text " .\n")
    else()
      string(APPEND licence_text " ${line}\n")
    endif()
  endif()
endforeach()
string(REGEX REPLACE "^ \\.\n" "" licence_text "${licence_text}")
file(WRITE ${TAVREL_DEBIAN_DOCS_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tavrel
Upstream-Contact: ${TAVREL_PACKAGE_MAINTAINER}

Files: *
Copyright: ${holder}
License: Expat

License: Expat
${licence_text}")

find_program(TAVREL_GZIP gzip REQUIRED)
execute_process(COMMAND ${TAVREL_GZIP} -9nf ${TAVREL_DEBIAN_DOCS_DIR}/changelog
                RESULT_VARIABLE gzipped)
if(NOT gzipped EQUAL 0)
  message(FATAL_ERROR "gzip -9n ${TAVREL_DEBIAN_DOCS_DIR}/changelog failed")
endif()

# The library package's trigger: ldconfig runs once after dpkg's run, not from scripts.
file(WRITE ${TAVREL_DEBIAN_DOCS_DIR}/triggers "activate-noawait ldconfig\n")
