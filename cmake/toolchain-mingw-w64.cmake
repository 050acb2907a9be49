# What the two Windows tool chain files share (cross compilation with
# Debian's mingw-w64): cmake/toolchain-i686-w64-mingw32.cmake (32-bit) and
# cmake/toolchain-x86_64-w64-mingw32.cmake (64-bit) set CMAKE_SYSTEM_PROCESSOR
# and TAVREL_MINGW_TRIPLET and include this file.
#
# Programs and DLLs link the GCC runtime and the C++ standard library
# statically, so they run on a bare Windows (or under wine) with no extra DLLs.
# Where wine is installed it becomes the emulator that runs the built test
# programs (test discovery and CTest).
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model gives the full C++ standard library (threads,
# mutexes); -static links its thread runtime in as well.
find_program(CMAKE_C_COMPILER NAMES ${TAVREL_MINGW_TRIPLET}-gcc-posix ${TAVREL_MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${TAVREL_MINGW_TRIPLET}-g++-posix ${TAVREL_MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${TAVREL_MINGW_TRIPLET}-windres)
find_program(CMAKE_OBJDUMP NAMES ${TAVREL_MINGW_TRIPLET}-objdump)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Headers, libraries and packages come from the target's root only, plus the
# prefixes listed in CMAKE_FIND_ROOT_PATH by the caller (cross-built
# dependencies); programs run on the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TAVREL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A caller may give its own emulator command (for example wine with its settings).
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(TAVREL_WINE NAMES wine)
  if(TAVREL_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVREL_WINE})
  endif()
endif()
