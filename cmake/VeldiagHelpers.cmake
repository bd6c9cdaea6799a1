# Helpers shared by every library folder under src/.

# Warnings for our own code; treated as errors with -DVELDIAG_WERROR=ON, which development builds
# and the test script's sanitizer build pass (off by default, so a packager's plain build or a
# new compiler's extra warnings cannot stop a build).
function(veldiag_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(VELDIAG_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Copies the shipped settings file (src/cli/veldiag.ini) beside an executable, which reads it from
# its own folder as veldiag does: tests and benchmarks run with the product's settings.
function(veldiag_settings_beside target)
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different
                             ${PROJECT_SOURCE_DIR}/src/cli/veldiag.ini
                             $<TARGET_FILE_DIR:${target}>/veldiag.ini
                     VERBATIM)
endfunction()

# veldiag_add_library(NAME SOURCES a.cpp b.cpp DEPS other libs)
# Makes the static library veldiag_NAME with src/ on its include path.
function(veldiag_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(veldiag_${name} STATIC ${ARG_SOURCES})
  target_include_directories(veldiag_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(veldiag_${name} PUBLIC ${ARG_DEPS})
  veldiag_warnings(veldiag_${name})
endfunction()

# veldiag_add_test(NAME SOURCES a_test.cpp DEPS libs [LABELS l])
# One GoogleTest executable registered with CTest, test cases discovered one by one. The Linux
# build's tests: the Windows build skips them (veldiag_add_windows_test below marks its own).
function(veldiag_add_test name)
  if(NOT BUILD_TESTING OR WIN32)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  veldiag_warnings(${name})
  veldiag_settings_beside(${name})
  include(GoogleTest)
  set(props ENVIRONMENT "VELDIAG_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# veldiag_add_windows_test(NAME SOURCES a_test.cpp DEPS libs [LABELS l])
# A GoogleTest program of the Windows build, the only tests it builds; the Linux build skips it.
# CTest runs it under Wine (the toolchain's emulator) as one test: listing its cases would take a
# Wine run at build time, and Wine's console ends the listed names with a carriage return.
function(veldiag_add_windows_test name)
  if(NOT (BUILD_TESTING AND WIN32))
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  veldiag_warnings(${name})
  veldiag_settings_beside(${name})
  add_test(NAME ${name} COMMAND ${name})
  set(props ENVIRONMENT "VELDIAG_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  set_tests_properties(${name} PROPERTIES ${props})
endfunction()

# veldiag_add_testing_library(NAME [GTEST] [WINDOWS] SOURCES a.cpp DEPS libs)
# The helpers that one folder's tests share (fixtures built in code, temporary folders, byte
# patches), as the library veldiag_NAME_testing from NAME/testing/. Built only when tests,
# benchmarks or fuzz targets are; a GTEST library (a gtest fixture) only with the tests. The
# Windows build makes only those marked WINDOWS (its tests are veldiag_add_windows_test's).
function(veldiag_add_testing_library name)
  cmake_parse_arguments(ARG "GTEST;WINDOWS" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_GTEST AND NOT BUILD_TESTING)
    return()
  endif()
  if(WIN32 AND NOT ARG_WINDOWS)
    return()
  endif()
  if(NOT (BUILD_TESTING OR VELDIAG_BENCH OR VELDIAG_FUZZ))
    return()
  endif()
  set(target veldiag_${name}_testing)
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  if(ARG_GTEST)
    target_link_libraries(${target} PUBLIC GTest::gtest)
  endif()
  veldiag_warnings(${target})
endfunction()
