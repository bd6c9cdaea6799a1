# The Windows build's libraries (cross-built with cmake/mingw-w64-x86_64.cmake; the root
# CMakeLists.txt includes this instead of finding the Linux host's packages). Everything comes
# from the dependency prefix scripts/build-windows.sh fills (VELDIAG_WINDOWS_DEPS): zlib, libzip
# and libcurl as static libraries, fmt (header-only), nlohmann_json and CLI11 as headers. No
# liblnk, fontconfig, FreeType, OpenSSL or Qt: Windows itself does their work (src/platform/'s
# *_win32.cpp files).

if(VELDIAG_GUI)
  message(STATUS "The Windows build has no window yet: VELDIAG_GUI is turned off")
  set(VELDIAG_GUI OFF CACHE BOOL "Build the window (veldiag-gui, Qt 6 Widgets)" FORCE)
endif()
if(VELDIAG_BENCH OR VELDIAG_FUZZ OR VELDIAG_SANITIZE)
  message(FATAL_ERROR "The Windows build has no benchmarks, fuzz targets or sanitizers")
endif()

find_package(Threads REQUIRED)

# Header-only libraries, as interface targets named as their Linux packages name them.
find_path(VELDIAG_FMT_INCLUDE_DIR fmt/format.h REQUIRED)
add_library(fmt::fmt INTERFACE IMPORTED)
set_target_properties(fmt::fmt PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${VELDIAG_FMT_INCLUDE_DIR}"
                                          INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
find_path(VELDIAG_JSON_INCLUDE_DIR nlohmann/json.hpp REQUIRED)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json
                      PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${VELDIAG_JSON_INCLUDE_DIR}")
find_path(VELDIAG_CLI11_INCLUDE_DIR CLI/CLI.hpp REQUIRED)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
                                              "${VELDIAG_CLI11_INCLUDE_DIR}")

# Static libraries. libzip's package does not say it is static: its header then declares every
# function as a DLL import.
find_package(ZLIB REQUIRED)
find_package(libzip CONFIG REQUIRED)
set_property(TARGET libzip::zip APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS ZIP_STATIC)
find_package(CURL CONFIG REQUIRED)
# What a static libcurl with Schannel needs from Windows (its package names only some).
set(VELDIAG_CURL_SYSTEM_LIBRARIES ws2_32 crypt32 secur32 bcrypt iphlpapi wldap32 normaliz advapi32)
set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)

# The Windows libraries the platform library's Win32 Env and wrappers call: COM and the shell
# (shortcuts, special folders), the registry and security, the Restart Manager (who holds a
# file), GDI (fonts), version resources, user profiles.
set(VELDIAG_WIN32_SYSTEM_LIBRARIES ole32 uuid shell32 advapi32 rstrtmgr gdi32 version userenv)

# GoogleTest from Debian's sources (there is no Windows build of it to find), for the programs
# veldiag_add_windows_test makes.
if(BUILD_TESTING)
  set(VELDIAG_GOOGLETEST_SOURCE_DIR "/usr/src/googletest"
      CACHE PATH "GoogleTest's sources, built for the Windows tests")
  if(NOT EXISTS "${VELDIAG_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "GoogleTest's sources are not at ${VELDIAG_GOOGLETEST_SOURCE_DIR} "
                        "(Debian's googletest package)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory("${VELDIAG_GOOGLETEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest"
                   EXCLUDE_FROM_ALL SYSTEM)
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endif()

# Every Win32 call in our code takes wide (UTF-16) text: the A forms would read the ANSI code
# page, not the UTF-8 our strings hold. windows.h's min and max macros would break std::min.
# (After GoogleTest, which is built as its own sources want.)
add_compile_definitions(UNICODE _UNICODE NOMINMAX)

