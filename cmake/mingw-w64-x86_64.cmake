# Cross build of Tendrel.dll, the tools and the tests for 64-bit Windows with
# Debian's MinGW-w64, run under wine.
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TENDREL_MINGW_PREFIX x86_64-w64-mingw32)
# The posix thread model: the win32 one lacks std::mutex and friends.
set(CMAKE_C_COMPILER ${TENDREL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TENDREL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TENDREL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TENDREL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The build machine's GoogleTest is a Linux build; the tests build their own from
# /usr/src/googletest instead.
set(CMAKE_DISABLE_FIND_PACKAGE_GTest ON)

# Everything static: a host has no libwinpthread-1.dll, libstdc++-6.dll or
# libgcc_s_seh-1.dll next to a plug-in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Tests and tools run under wine (ctest, gtest_discover_tests).
find_program(TENDREL_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TENDREL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TENDREL_WINE})
endif()
