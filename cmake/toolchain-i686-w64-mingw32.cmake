# Cross compilation for 32-bit Windows with Debian's mingw-w64 i686 tool chain.
#
#   cmake -S . -B build/windows -G Ninja --toolchain cmake/toolchain-i686-w64-mingw32.cmake
#
# The rest (static runtime, search roots, wine as the emulator) is shared with
# the 64-bit build: cmake/toolchain-mingw-w64.cmake.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TAVREL_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-w64.cmake)
