# Cross compilation for 64-bit Windows with Debian's mingw-w64 x86_64 tool chain.
#
#   cmake -S . -B build/win64 -G Ninja --toolchain cmake/toolchain-x86_64-w64-mingw32.cmake
#
# 64-bit programs (64-bit Python among them) load only the driver's 64-bit
# DLL. The rest (static runtime, search roots, wine as the emulator: wine runs
# 64-bit programs in a 64-bit prefix) is shared with the 32-bit build:
# cmake/toolchain-mingw-w64.cmake.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TAVREL_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-w64.cmake)
