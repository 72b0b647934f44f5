# SPDX-License-Identifier: MIT
# Windows programs of a cross build run under wine, in a prefix of the
# build's own (never one in the home folder), which the runner makes when it
# is first needed; the tests are found when they run, under the same runner.
if(CMAKE_CROSSCOMPILING)
  set(FILVANE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run ${FILVANE_WINE_PREFIX})
  set(FILVANE_DISCOVERY DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
      PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED wine ENVIRONMENT "WINEPREFIX=${FILVANE_WINE_PREFIX}")
endif()
