# Tests of the Windows cross build: GoogleTest built for Windows from
# Debian's sources, and one ctest entry per test program, run under Wine
# through CMAKE_CROSSCOMPILING_EMULATOR. One entry per program rather than per
# test: every start of Wine costs about a second.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# The first start of Wine creates the prefix (several seconds); done once,
# before any test, so that the tests do not race to create it.
add_test(NAME wine_prefix COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 180)

function(vantrel_cross_test name)
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT 300)
endfunction()
