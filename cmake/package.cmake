# Packages made by `cpack` (or the `package` target) in the build folder:
#
#   Linux    libtavrel-i2c0_<version>_<arch>.deb     the shared library
#            libtavrel-i2c-dev_<version>_<arch>.deb  header, link, CMake and pkg-config files, examples
#            tavrel_<version>_<arch>.deb             the tools, their man pages, the udev rule
#            tavrel-vadapter_<version>_<arch>.deb    the virtual adapter, when it is built
#   Windows  tavrel-<version>-win32.zip (win64 for the 64-bit build): the tools,
#            tavrel_i2c.dll, its import library, the header, README, licence
#            (and the CMake and pkg-config files)
#
# The Debian packages follow Debian's policy as lintian checks it: a copyright
# file and a compressed change log in each, compressed man pages, the library
# in the multiarch folder (the packages' prefix is /usr), ldconfig through a
# trigger, the maintainer from TAVREL_PACKAGE_MAINTAINER.

set(CPACK_PACKAGE_NAME tavrel)
set(CPACK_PACKAGE_VENDOR "The tavrel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Sensor address tool and I2C-master library over the MPSSE engine of a USB bridge chip")
set(CPACK_PACKAGE_DESCRIPTION
    "tavrel gives an I2C sensor a new 7-bit bus address. Beneath it lies an I2C-master library (libtavrel_i2c) over the MPSSE engine of a USB bridge chip, reached through the D2XX driver, which it loads at run time; the driver itself is not part of this package.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
# CPACK_PACKAGE_VERSION comes from project(VERSION), which reads the public header.
set(CPACK_STRIP_FILES ON)  # packaged programs and libraries without debug information

set(CPACK_COMPONENT_LIBRARY_DISPLAY_NAME "Shared library")
set(CPACK_COMPONENT_DEVELOPMENT_DISPLAY_NAME "Header, CMake package and pkg-config module")
set(CPACK_COMPONENT_RUNTIME_DISPLAY_NAME "Tools")
set(CPACK_COMPONENT_ADAPTER_DISPLAY_NAME "Virtual adapter (a stand-in for the D2XX driver)")

# tavrel_deb_description(<component> <summary> <text>): the package's
# description, its summary first, the text wrapped at 79 columns as Debian's
# control files want it.
function(tavrel_deb_description component summary text)
  # A semicolon in the text must not split CMake's list of words.
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REGEX REPLACE " +" ";" words "${text}")
  set(lines "")
  set(line "")
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" width)
    if(line AND width GREATER 78)
      string(APPEND lines "\n${line}")
      set(line "${word}")
    elseif(line)
      string(APPEND line " ${word}")
    else()
      set(line "${word}")
    endif()
  endforeach()
  string(REPLACE "<semicolon>" ";" description "${summary}${lines}\n${line}")
  set(CPACK_DEBIAN_${component}_DESCRIPTION "${description}" PARENT_SCOPE)
endfunction()

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME win32)
  else()
    set(CPACK_SYSTEM_NAME win64)
  endif()
  # One archive of the tools and the library; the adapter stays out (a user of
  # the ZIP has the real driver).
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL Runtime Library Development)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING IGNORE)  # one package per component
  set(CPACK_COMPONENTS_ALL Library Development Runtime)
  if(TARGET vd2xx)
    list(APPEND CPACK_COMPONENTS_ALL Adapter)
  endif()
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_per_generator.cmake)
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_ldconfig_by_trigger.cmake)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAVREL_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The library package's shlibs file: programs built against this version
  # run with it and any later one of the same SONAME.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)

  set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libtavrel-i2c0)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
  tavrel_deb_description(LIBRARY
    "I2C-master library over the MPSSE engine of a USB bridge chip"
    "libtavrel_i2c drives an I2C bus through the MPSSE engine of a USB bridge chip: channel enumeration and set-up, clock, upper-pin GPIO, start and stop conditions, bytes with acknowledge, device writes and reads and fast transfers. It loads the D2XX driver at run time; the driver itself is not part of this package.")
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${TAVREL_DEBIAN_DOCS_DIR}/triggers)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)

  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtavrel-i2c-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libtavrel-i2c0 (= ${PROJECT_VERSION})")
  tavrel_deb_description(DEVELOPMENT
    "I2C-master library over a USB bridge chip - development files"
    "The C and C++ header of libtavrel_i2c, the link to the shared library, its CMake package (find_package(tavrel) gives tavrel::tavrel_i2c) and pkg-config module (tavrel_i2c), and example programs in C and Python.")

  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME tavrel)
  set(tools_text "${CPACK_PACKAGE_DESCRIPTION} The package holds the tools and their manual pages, and a udev rule that lets members of the group plugdev open the bridge chips.")
  set(tools_summary "Sensor address tool for I2C over a USB bridge chip")
  if(TARGET tavrel-i2c)
    # tavrel-i2c loads the shared library at run time, which dpkg-shlibdeps cannot see.
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libtavrel-i2c0 (= ${PROJECT_VERSION})")
    set(tools_summary "Sensor address tool and I2C tools over a USB bridge chip")
    string(APPEND tools_text
           " tavrel-i2c probes, reads and writes I2C devices from the shell, as i2c-tools does.")
  endif()
  tavrel_deb_description(RUNTIME "${tools_summary}" "${tools_text}")

  set(CPACK_DEBIAN_ADAPTER_PACKAGE_NAME tavrel-vadapter)
  set(CPACK_DEBIAN_ADAPTER_PACKAGE_SECTION devel)
  tavrel_deb_description(ADAPTER
    "Virtual adapter for tavrel: the D2XX driver emulated"
    "A shared library with the D2XX driver's file name and entry points that emulates the USB bridge chip's MPSSE engine, an I2C bus and devices on it, for development and tests without hardware. Installed under the library folder's tavrel/vadapter, never where the loader looks for the driver: put that folder into LD_LIBRARY_PATH to use it. With its control header and example scenarios.")
endif()

include(CPack)
