# What `cmake --install` puts where (GNUInstallDirs), by component, with the
# Debian package that holds it:
#
#   Library      the shared library: libtavrel_i2c.so.0.x.y and its SONAME link
#                (tavrel_i2c.dll on Windows)                   libtavrel-i2c0
#   Development  include/tavrel_i2c.h, the libtavrel_i2c.so link (the import
#                library on Windows), the CMake package (find_package(tavrel):
#                tavrel::tavrel_i2c), the pkg-config module tavrel_i2c.pc and
#                the example programs                          libtavrel-i2c-dev
#   Runtime      the tools (tavrel, and tavrel-i2c, the daemon tavrel-i2cd
#                with its systemd units and the i2c-dev preload where they
#                are built), their man pages, the udev rule for the bridge
#                chips, README, CHANGELOG and the hardware notes  tavrel
#   Adapter      the virtual adapter under <libdir>/tavrel/vadapter, its
#                control header under include/tavrel/vadapter, its README and
#                example scenarios                             tavrel-vadapter
#   Licence      LICENSE beside the README (a plain install; a package carries
#                the licence in its copyright file instead)
#
# The Debian packages (debian/, built with debhelper) take their files from
# this install: debian/*.install say which package holds what.
#
# The adapter has the driver's file name, so it never goes where the loader
# looks for the driver (bin/, beside tavrel.exe, or <libdir> itself): a program
# uses it only when its folder is put into LD_LIBRARY_PATH, or when the DLL is
# copied beside the program.

set(TAVREL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tavrel)
set(TAVREL_ADAPTER_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/tavrel/vadapter)
if(WIN32)
  set(TAVREL_DOC_DIR .)  # README and licence at the top of the ZIP
  set(TAVREL_DEV_DOC_DIR .)
else()
  # One documentation folder per package, named as the package is.
  set(TAVREL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tavrel)
  set(TAVREL_DEV_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/libtavrel-i2c-dev)
  set(TAVREL_UDEV_RULES_DIR lib/udev/rules.d CACHE PATH
      "Folder of udev rules, relative to the prefix or absolute (Debian 12's packages: /lib/udev/rules.d)")
  include(cmake/changelog_check.cmake)
endif()

# ---- Library and Development -------------------------------------------------------------
install(TARGETS tavrel_i2c EXPORT tavrelTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Library
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Library NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(FILES include/tavrel_i2c.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)

# The CMake package: relocatable, found through CMAKE_PREFIX_PATH.
include(CMakePackageConfigHelpers)
install(EXPORT tavrelTargets NAMESPACE tavrel:: DESTINATION ${TAVREL_CMAKE_DIR}
        COMPONENT Development)
configure_package_config_file(cmake/tavrelConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/tavrelConfig.cmake INSTALL_DESTINATION ${TAVREL_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tavrelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tavrelConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/tavrelConfigVersion.cmake
        DESTINATION ${TAVREL_CMAKE_DIR} COMPONENT Development)

# The pkg-config module. A plain install's is relocatable: its prefix is found
# from the module's own folder. A staged install (DESTDIR set, as the packages
# are made) writes the prefix itself, as distributions expect.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(TAVREL_PC_RELATIVE_PREFIX "")
else()
  file(RELATIVE_PATH TAVREL_PC_UP "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" TAVREL_PC_UP "${TAVREL_PC_UP}")
  set(TAVREL_PC_RELATIVE_PREFIX "\${pcfiledir}/${TAVREL_PC_UP}")
endif()
set(TAVREL_PC_CFLAGS "")
set(TAVREL_PC_LIBS_PRIVATE "")
if(WIN32)
  set(TAVREL_PC_CFLAGS " -DTAVREL_USE_DLL")
elseif(CMAKE_DL_LIBS)
  set(TAVREL_PC_LIBS_PRIVATE "-l${CMAKE_DL_LIBS}")
endif()
set(TAVREL_PC_PREFIX "@TAVREL_PC_PREFIX@")  # filled in when installed
configure_file(cmake/tavrel_i2c.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tavrel_i2c.pc.in @ONLY)
install(CODE "
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\" AND NOT \"${TAVREL_PC_RELATIVE_PREFIX}\" STREQUAL \"\")
    set(TAVREL_PC_PREFIX [[${TAVREL_PC_RELATIVE_PREFIX}]])
  else()
    set(TAVREL_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  endif()
  configure_file([[${CMAKE_CURRENT_BINARY_DIR}/tavrel_i2c.pc.in]]
                 [[${CMAKE_CURRENT_BINARY_DIR}/install/tavrel_i2c.pc]] @ONLY)
" COMPONENT Development)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/install/tavrel_i2c.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)

# ---- Runtime: the tools ------------------------------------------------------------------
install(TARGETS tavrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
if(TARGET tavrel-i2c)
  install(TARGETS tavrel-i2c RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
endif()
install(FILES README.md CHANGELOG.md DESTINATION ${TAVREL_DOC_DIR} COMPONENT Runtime)
install(FILES doc/hardware.md DESTINATION ${TAVREL_DOC_DIR}/doc COMPONENT Runtime)
if(WIN32)
  install(FILES LICENSE DESTINATION ${TAVREL_DOC_DIR} COMPONENT Runtime)
else()
  install(FILES LICENSE DESTINATION ${TAVREL_DOC_DIR} COMPONENT Licence)

  # Man pages, compressed as installed man pages are (gzip -9n: no name or time
  # stamp in the file, so that builds are reproducible). A page's source is
  # doc/<tool>.<section>.in (configured with the version) or doc/<tool>.<section>.
  find_program(TAVREL_GZIP gzip REQUIRED)
  foreach(entry tavrel:1 tavrel-i2c:1 tavrel-i2cd:8)
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 tool)
    list(GET entry 1 section)
    if(NOT TARGET ${tool})
      continue()
    endif()
    set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${tool}.${section})
    if(EXISTS ${PROJECT_SOURCE_DIR}/doc/${tool}.${section}.in)
      configure_file(doc/${tool}.${section}.in ${page} @ONLY)
    elseif(EXISTS ${PROJECT_SOURCE_DIR}/doc/${tool}.${section})
      configure_file(doc/${tool}.${section} ${page} COPYONLY)
    else()
      message(FATAL_ERROR "no man page doc/${tool}.${section}(.in) for ${tool}")
    endif()
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${TAVREL_GZIP} -9nc ${page} > ${page}.gz
      DEPENDS ${page} VERBATIM)
    list(APPEND man_pages_${section} ${page}.gz)
  endforeach()
  add_custom_target(tavrel_man_pages ALL DEPENDS ${man_pages_1} ${man_pages_8})
  install(FILES ${man_pages_1} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
  if(man_pages_8)
    install(FILES ${man_pages_8} DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT Runtime)
  endif()

  install(FILES udev/60-tavrel.rules DESTINATION ${TAVREL_UDEV_RULES_DIR} COMPONENT Runtime)
  # The second rule is an example that the user names chips in and installs.
  install(FILES udev/61-tavrel-unbind.rules.example DESTINATION ${TAVREL_DOC_DIR}/examples
          COMPONENT Runtime)
  install(FILES doc/org.example.tavrel.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo
          COMPONENT Runtime)
endif()

# The example programs, for the development package.
install(DIRECTORY examples/consumer examples/python DESTINATION ${TAVREL_DEV_DOC_DIR}/examples
        COMPONENT Development)

# ---- Adapter -----------------------------------------------------------------------------
if(TARGET vd2xx)
  install(TARGETS vd2xx
    RUNTIME DESTINATION ${TAVREL_ADAPTER_INSTALL_DIR} COMPONENT Adapter
    LIBRARY DESTINATION ${TAVREL_ADAPTER_INSTALL_DIR} COMPONENT Adapter
    ARCHIVE DESTINATION ${TAVREL_ADAPTER_INSTALL_DIR} COMPONENT Adapter)
  install(FILES vadapter/include/vd2xx_control.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tavrel/vadapter COMPONENT Adapter)
  if(WIN32)
    set(TAVREL_ADAPTER_DOC_DIR ${TAVREL_ADAPTER_INSTALL_DIR})  # beside the DLL
    # How to try the tools with the adapter, for the user of the ZIP.
    install(FILES doc/try-without-a-chip.txt DESTINATION ${TAVREL_ADAPTER_DOC_DIR} COMPONENT Adapter)
  else()
    set(TAVREL_ADAPTER_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tavrel-vadapter)
  endif()
  install(FILES vadapter/README.md DESTINATION ${TAVREL_ADAPTER_DOC_DIR} COMPONENT Adapter)
  install(FILES examples/register_device.json DESTINATION ${TAVREL_ADAPTER_DOC_DIR}/scenarios
          COMPONENT Adapter)
  install(DIRECTORY vadapter/scenarios/ DESTINATION ${TAVREL_ADAPTER_DOC_DIR}/scenarios
          COMPONENT Adapter)
endif()
