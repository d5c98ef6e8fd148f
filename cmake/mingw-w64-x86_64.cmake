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
# Debian's sources instead.
set(CMAKE_DISABLE_FIND_PACKAGE_GTest ON)
set(TENDREL_GTEST_SOURCE_DIR /usr/src/googletest)

# CLI11 and nlohmann/json are header-only, so the build machine's packages
# serve; but their include directory, /usr/include, holds the Linux C
# library's headers too. Their headers and CMake packages are staged on their
# own in the build tree and found there.
get_property(TENDREL_IN_TRY_COMPILE GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT TENDREL_IN_TRY_COMPILE)
  set(TENDREL_HEADER_PACKAGES ${CMAKE_BINARY_DIR}/header-packages)
  foreach(package IN ITEMS CLI11:CLI nlohmann_json:nlohmann)
    string(REPLACE ":" ";" package ${package})
    list(GET package 0 name)
    list(GET package 1 headers)
    if(EXISTS /usr/share/cmake/${name} AND EXISTS /usr/include/${headers})
      file(COPY /usr/share/cmake/${name} DESTINATION ${TENDREL_HEADER_PACKAGES}/share/cmake)
      file(COPY /usr/include/${headers} DESTINATION ${TENDREL_HEADER_PACKAGES}/include)
      set(${name}_DIR ${TENDREL_HEADER_PACKAGES}/share/cmake/${name} CACHE PATH "")
    endif()
  endforeach()
endif()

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
