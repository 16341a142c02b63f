# The installers' icons hold the source image's pixels, ImageMagick being the
# oracle (make_icons.py --check only compares them with its own output).
if(VANTREL_PYTHON3 AND NOT CMAKE_CROSSCOMPILING)
    add_test(NAME packaging.icons
             COMMAND ${VANTREL_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/packaging/icons_test.py
                     --root ${PROJECT_SOURCE_DIR})
    set_tests_properties(packaging.icons PROPERTIES SKIP_RETURN_CODE 77 LABELS packaging)
endif()

# The MSVC build is refused unless it links everything the MSI leaves out.
if(NOT CMAKE_CROSSCOMPILING)
    add_test(NAME packaging.static_msvc
             COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_LIST_DIR}/packaging/static_msvc_check.cmake)
    set_tests_properties(packaging.static_msvc PROPERTIES LABELS packaging)
endif()
if(VANTREL_PYTHON3 AND NOT CMAKE_CROSSCOMPILING)
    add_test(NAME packaging.dll_check
             COMMAND ${VANTREL_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/packaging/dll_check_test.py)
    set_tests_properties(packaging.dll_check PROPERTIES LABELS packaging)
endif()

# A shipped build knows no test setting, not even by name.
if(TARGET vantrel AND NOT VANTREL_TEST_SETTINGS AND CMAKE_BUILD_TYPE STREQUAL "Release")
    add_test(NAME packaging.no_test_settings
             COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:vantrel>
                     -P ${CMAKE_CURRENT_LIST_DIR}/packaging/no_test_settings_check.cmake)
    set_tests_properties(packaging.no_test_settings PROPERTIES LABELS packaging)
endif()

# The installers, built and checked from the release builds: the Debian
# package of the Linux program, and the MSI of the Windows one under Wine.
# Both need the window program; until it is built there is nothing to test.
if(TARGET vantrel AND VANTREL_PYTHON3 AND CMAKE_BUILD_TYPE STREQUAL "Release")
    if(NOT WIN32)
        add_test(NAME packaging.deb
            COMMAND ${VANTREL_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/packaging/deb_test.py
                --build-dir ${PROJECT_BINARY_DIR}
                --program $<TARGET_FILE:vantrel>
                --scratch ${CMAKE_CURRENT_BINARY_DIR}/packaging-deb
                --maintainer ${VANTREL_PACKAGE_MAINTAINER}
                --lintian-notes ${PROJECT_SOURCE_DIR}/docs/packaging.md)
        set_tests_properties(packaging.deb PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
                                                      LABELS packaging)
    elseif(CMAKE_HOST_UNIX)
        # Its own throwaway prefix: the test compares the whole prefix before
        # and after, which the other tests' prefix would blur.
        add_test(NAME packaging.msi
            COMMAND ${VANTREL_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/packaging/msi_test.py
                --exe $<TARGET_FILE:vantrel>
                --icon ${PROJECT_SOURCE_DIR}/icons/icon.ico
                --build-msi ${PROJECT_SOURCE_DIR}/packaging/windows/build_msi.sh
                --wine-run ${PROJECT_SOURCE_DIR}/cmake/mingw64/wine-run.sh
                --version ${PROJECT_VERSION}
                --scratch ${CMAKE_CURRENT_BINARY_DIR}/packaging-msi)
        set_tests_properties(packaging.msi PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
                                                      LABELS packaging)
    endif()
endif()
