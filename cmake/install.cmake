# What `cmake --install` puts where (GNUInstallDirs), by component:
#
#   Runtime      bin/tavrel, bin/tavrel-i2c, the shared library (libtavrel_i2c.so.0.x.y and its
#                SONAME link; tavrel_i2c.dll), the man page, README and licence
#   Development  include/tavrel_i2c.h, the libtavrel_i2c.so link (the import
#                library on Windows), the CMake package (find_package(tavrel):
#                tavrel::tavrel_i2c) and the pkg-config module tavrel_i2c.pc
#   Adapter      the virtual adapter under <libdir>/tavrel/vadapter and its
#                control header under include/tavrel/vadapter
#
# The adapter has the driver's file name, so it never goes where the loader
# looks for the driver (bin/, beside tavrel.exe, or <libdir> itself): a program
# uses it only when its folder is put into LD_LIBRARY_PATH, or when the DLL is
# copied beside the program.

set(TAVREL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tavrel)
set(TAVREL_ADAPTER_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/tavrel/vadapter)
if(WIN32)
  set(TAVREL_DOC_DIR .)  # README and licence at the top of the ZIP
else()
  set(TAVREL_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
endif()

# ---- Runtime and Development ---------------------------------------------------------
install(TARGETS tavrel tavrel-i2c RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
install(TARGETS tavrel_i2c EXPORT tavrelTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(FILES include/tavrel_i2c.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
install(FILES README.md LICENSE DESTINATION ${TAVREL_DOC_DIR} COMPONENT Runtime)

if(NOT WIN32)
  foreach(page tavrel tavrel-i2c)
    configure_file(doc/${page}.1.in ${CMAKE_CURRENT_BINARY_DIR}/${page}.1 @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT Runtime)
  endforeach()
endif()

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

# The pkg-config module, relocatable too: its prefix is found from the
# module's own folder.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(TAVREL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH TAVREL_PC_UP "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" TAVREL_PC_UP "${TAVREL_PC_UP}")
  set(TAVREL_PC_PREFIX "\${pcfiledir}/${TAVREL_PC_UP}")
endif()
set(TAVREL_PC_CFLAGS "")
set(TAVREL_PC_LIBS_PRIVATE "")
if(WIN32)
  set(TAVREL_PC_CFLAGS " -DTAVREL_USE_DLL")
elseif(CMAKE_DL_LIBS)
  set(TAVREL_PC_LIBS_PRIVATE "-l${CMAKE_DL_LIBS}")
endif()
configure_file(cmake/tavrel_i2c.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tavrel_i2c.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tavrel_i2c.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)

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
  else()
    set(TAVREL_ADAPTER_DOC_DIR ${CMAKE_INSTALL_DOCDIR}/vadapter)
  endif()
  install(FILES vadapter/README.md DESTINATION ${TAVREL_ADAPTER_DOC_DIR} COMPONENT Adapter)
endif()
