# The import library for Visual Studio users: tavrel_i2c.lib, beside
# tavrel_i2c.dll's GNU import library (libtavrel_i2c.dll.a), with its module
# definition tavrel_i2c.def.
#
# The linker writes the .def from the DLL's own export table as it links it,
# so the two never differ; llvm-dlltool makes an MSVC-style import library
# from it. That library holds short import records only, no code: a 32-bit
# program linked with SafeSEH (link.exe's and lld-link's default) accepts it,
# where objects from the GNU import library are refused as not compatible
# with SEH.
#
# Without llvm-dlltool (Debian: llvm) configure says so in one line and the
# build goes on without the .lib.
find_program(TAVREL_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 llvm-dlltool-15 llvm-dlltool-16)
if(NOT TAVREL_DLLTOOL)
  message(STATUS "tavrel: leaving out the MSVC import library tavrel_i2c.lib: llvm-dlltool not found "
                 "(Debian: llvm)")
  return()
endif()

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(tavrel_dlltool_machine i386)
else()
  set(tavrel_dlltool_machine i386:x86-64)
endif()
set(TAVREL_MSVC_DEF ${PROJECT_BINARY_DIR}/tavrel_i2c.def)
set(TAVREL_MSVC_LIB ${PROJECT_BINARY_DIR}/tavrel_i2c.lib)
target_link_options(tavrel_i2c PRIVATE "LINKER:--output-def,${TAVREL_MSVC_DEF}")
add_custom_command(TARGET tavrel_i2c POST_BUILD
  COMMAND ${TAVREL_DLLTOOL} -m ${tavrel_dlltool_machine} -d ${TAVREL_MSVC_DEF}
          -D $<TARGET_FILE_NAME:tavrel_i2c> -l ${TAVREL_MSVC_LIB}
  BYPRODUCTS ${TAVREL_MSVC_DEF} ${TAVREL_MSVC_LIB}
  COMMENT "MSVC import library tavrel_i2c.lib"
  VERBATIM)
install(FILES ${TAVREL_MSVC_LIB} ${TAVREL_MSVC_DEF} DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT Development)
