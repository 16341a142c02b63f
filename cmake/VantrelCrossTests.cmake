# Tests of the Windows cross build: GoogleTest built for Windows from
# Debian's sources, and one ctest entry per test program, run under Wine
# through CMAKE_CROSSCOMPILING_EMULATOR. One entry per program rather than per
# test: every start of Wine costs about a second.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Wine creates windows only with an X display: one Xvfb for the whole run,
# started before the prefix (whose desktop process keeps the display it
# started with) and ended by its pid after the last test. wine-run.sh hands
# Wine the display while the file naming it exists.
set(vantrel_wine_fixtures wine_prefix)
find_program(VANTREL_XVFB Xvfb)
if(VANTREL_XVFB)
    set(vantrel_display_file ${CMAKE_BINARY_DIR}/wine-prefix.display)
    add_test(NAME wine_display_start
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/mingw64/xvfb.sh start ${vantrel_display_file})
    add_test(NAME wine_display_stop
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/mingw64/xvfb.sh stop ${vantrel_display_file})
    set_tests_properties(wine_display_start PROPERTIES FIXTURES_SETUP wine_display TIMEOUT 30)
    set_tests_properties(wine_display_stop PROPERTIES FIXTURES_CLEANUP wine_display)
    list(APPEND vantrel_wine_fixtures wine_display)
endif()

# The first start of Wine creates the prefix (several seconds); done once,
# before any test, so that the tests do not race to create it.
add_test(NAME wine_prefix COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 180)
if(VANTREL_XVFB)
    set_tests_properties(wine_prefix PROPERTIES FIXTURES_REQUIRED wine_display)
endif()

# The tests that share the prefix and its desktop run one at a time (their
# window probes count the desktop's windows); the MSI's test, in a prefix of
# its own, runs beside them under `ctest -j2`.
function(vantrel_cross_test name)
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${vantrel_wine_fixtures}"
                                            TIMEOUT 300 RESOURCE_LOCK wine_prefix)
endfunction()
