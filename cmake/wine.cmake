# Runs the Windows test executables of a cross-build under Wine, for CTest and
# for gtest_discover_tests, in a Wine prefix of the build's own (so nothing is
# written to $HOME): CROSSCOMPILING_EMULATOR is tools/wine-test/wine-run.sh, which
# also launches once more a GoogleTest program that Wine did not start.
# scripts/test-windows.sh creates the prefix up front; else the first run does.

if(CMAKE_CROSSCOMPILING_EMULATOR)
  return()
endif()
find_program(ZARURED_WINE NAMES wine64 wine PATHS /usr/lib/wine DOC "Wine loader for the Windows tests")
if(NOT ZARURED_WINE)
  message(STATUS "Wine not found: the Windows tests can be built but not run here")
  return()
endif()
set(ZARURED_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix for the Windows tests")
set(CMAKE_CROSSCOMPILING_EMULATOR
  ${PROJECT_SOURCE_DIR}/tools/wine-test/wine-run.sh ${ZARURED_WINE} ${ZARURED_WINEPREFIX})
