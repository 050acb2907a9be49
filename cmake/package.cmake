# The Windows ZIP made by `cpack` (or the `package` target) in the build
# folder: tavrel-<version>-win32.zip (win64 for the 64-bit build), with the
# tools, tavrel_i2c.dll, its import libraries (GNU: libtavrel_i2c.dll.a; MSVC:
# tavrel_i2c.lib and tavrel_i2c.def), the header, README and licence (and the
# CMake and pkg-config files), and the virtual adapter in a folder of its own.
#
# The Debian packages are built from debian/ with debhelper
# (dpkg-buildpackage), as a distribution builds them; CPack makes none.

set(CPACK_PACKAGE_NAME tavrel)
set(CPACK_PACKAGE_VENDOR "The tavrel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Sensor address tool and I2C-master library over the MPSSE engine of a USB bridge chip")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
# CPACK_PACKAGE_VERSION comes from project(VERSION), which reads the public header.
set(CPACK_STRIP_FILES ON)  # packaged programs and libraries without debug information

set(CPACK_COMPONENT_LIBRARY_DISPLAY_NAME "Shared library")
set(CPACK_COMPONENT_DEVELOPMENT_DISPLAY_NAME "Header, CMake package and pkg-config module")
set(CPACK_COMPONENT_RUNTIME_DISPLAY_NAME "Tools")
set(CPACK_COMPONENT_ADAPTER_DISPLAY_NAME "Virtual adapter, for trying the tools without a chip")

set(CPACK_GENERATOR ZIP)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_SYSTEM_NAME win64)
endif()
# One archive of the tools, the library and, where it was built, the virtual
# adapter: in a folder of its own (lib/tavrel/vadapter, with a note on trying
# the tools without a chip), never beside the tools, where it would be taken
# for the real driver.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Runtime Library Development)
if(TARGET vd2xx)
  list(APPEND CPACK_COMPONENTS_ALL Adapter)
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)

include(CPack)
