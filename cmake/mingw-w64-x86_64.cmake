# Cross-building for 64-bit Windows on Debian with its mingw-w64 compilers (the POSIX-thread
# ones, which give std::thread and std::mutex), every runtime linked in statically so that the
# program is one .exe needing no DLL beyond Windows' own. Programs built here run under Debian's
# Wine (CMAKE_CROSSCOMPILING_EMULATOR), so CTest runs the Windows tests on this machine.
#
#   cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DVELDIAG_WINDOWS_DEPS=build/win-deps/prefix
#
# VELDIAG_WINDOWS_DEPS: the prefix holding the Windows builds of the libraries (zlib, libzip,
# libcurl, the header-only ones); scripts/build-windows.sh fills it. Libraries, headers and CMake
# packages are looked for there only, never on the Linux host.
# VELDIAG_WINE_PREFIX: the Wine prefix the built programs run in (made on first use).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_SYSTEM_VERSION 10.0)

set(_veldiag_triple x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${_veldiag_triple}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${_veldiag_triple}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${_veldiag_triple}-windres REQUIRED)
# Named here because CMake would otherwise look for tools with the compilers' "-posix" ending.
find_program(CMAKE_AR NAMES ${_veldiag_triple}-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES ${_veldiag_triple}-ranlib REQUIRED)
find_program(CMAKE_OBJDUMP NAMES ${_veldiag_triple}-objdump)
find_program(CMAKE_STRIP NAMES ${_veldiag_triple}-strip)

get_filename_component(_veldiag_source_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(VELDIAG_WINDOWS_DEPS "${_veldiag_source_root}/build/win-deps/prefix"
    CACHE PATH "Prefix holding the Windows builds of the libraries VelDiag links")
# The try_compile projects CMake makes to test the compilers read this file again: they need the
# same prefix and Wine prefix as the project that started them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELDIAG_WINDOWS_DEPS VELDIAG_WINE_PREFIX
     VELDIAG_WINE_LOADER)

set(CMAKE_FIND_ROOT_PATH "${VELDIAG_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config (used by some libraries' own builds) must not offer the Linux host's libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${VELDIAG_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The C and C++ runtimes and winpthreads (which the POSIX-thread compilers' std::thread needs)
# from their static archives: -static makes every -l that has a .a take it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Built programs (CTest's tests, try_run) run under the 64-bit Wine loader, through a wrapper that
# keeps Wine in a prefix of its own and off any display.
set(VELDIAG_WINE_LOADER "/usr/lib/wine/wine64" CACHE FILEPATH "The 64-bit Wine loader")
get_property(_veldiag_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT _veldiag_in_try_compile AND NOT DEFINED CACHE{VELDIAG_WINE_PREFIX})
  set(VELDIAG_WINE_PREFIX "${CMAKE_BINARY_DIR}/wineprefix"
      CACHE PATH "Wine prefix the built Windows programs run in (made on first use)")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${VELDIAG_WINE_PREFIX};${VELDIAG_WINE_LOADER}")
