# Packages made by `cpack` (or the `package` target) in the build folder:
#
#   Linux    tavrel_<version>_<arch>.deb            Runtime and Development
#            tavrel-vadapter_<version>_<arch>.deb   the virtual adapter, when it is built
#   Windows  tavrel-<version>-win32.zip             tavrel.exe, tavrel_i2c.dll, its import
#                                                   library, the header, README, licence
#                                                   (and the CMake and pkg-config files)

set(CPACK_PACKAGE_NAME tavrel)
set(CPACK_PACKAGE_VENDOR "The tavrel developers")
set(CPACK_PACKAGE_CONTACT "The tavrel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Sensor address tool and I2C-master library over the MPSSE engine of a USB bridge chip")
set(CPACK_PACKAGE_DESCRIPTION
    "tavrel gives an I2C sensor a new 7-bit bus address. Beneath it lies an I2C-master library (libtavrel_i2c) over the MPSSE engine of a USB bridge chip, reached through the D2XX driver, which it loads at run time; the driver itself is not part of this package.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
# CPACK_PACKAGE_VERSION comes from project(VERSION).
set(CPACK_STRIP_FILES ON)  # packaged programs and libraries without debug information

set(CPACK_COMPONENT_RUNTIME_DISPLAY_NAME "Tool and shared library")
set(CPACK_COMPONENT_DEVELOPMENT_DISPLAY_NAME "Header, CMake package and pkg-config module")
set(CPACK_COMPONENT_ADAPTER_DISPLAY_NAME "Virtual adapter (a stand-in for the D2XX driver)")
set(CPACK_COMPONENT_RUNTIME_GROUP tavrel)
set(CPACK_COMPONENT_DEVELOPMENT_GROUP tavrel)
set(CPACK_COMPONENT_ADAPTER_GROUP vadapter)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME win32)
  endif()
  # One archive of the tool and the library; the adapter stays out (a user of
  # the ZIP has the real driver).
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL Runtime Development)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_TAVREL_PACKAGE_NAME tavrel)
  set(CPACK_DEBIAN_VADAPTER_PACKAGE_NAME tavrel-vadapter)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_TAVREL_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_VADAPTER_DESCRIPTION
      "Virtual adapter for tavrel: a shared library with the D2XX driver's file name and entry points that emulates the USB bridge chip's MPSSE engine, an I2C bus and devices on it, for development and tests without hardware. Installed under the library folder's tavrel/vadapter, never where the loader looks for the driver: put that folder into LD_LIBRARY_PATH to use it.")
endif()

include(CPack)
