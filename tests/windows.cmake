# The Windows window: the Win32 host in process, and vantrel.exe itself
# probed from another process, with the stand-in web engine (its page is
# scripted by the tests); under Wine with the X display of the cross tests'
# fixture. The test program sits beside vantrel.exe and the memory hog,
# which it starts.
if(NOT (WIN32 AND TARGET vantrel AND VANTREL_WEB_ENGINE STREQUAL "stand-in"))
    return()
endif()
if(CMAKE_CROSSCOMPILING AND NOT VANTREL_XVFB)
    message(WARNING "no Xvfb: the Windows window tests are left out (scripts/setup.sh win64)")
    return()
endif()
vantrel_test(win32_window_tests
    SOURCES windows/host_test.cpp windows/host_events_test.cpp windows/page_not_answering_test.cpp
            windows/start_failure_test.cpp windows/program_window_test.cpp
            windows/page_capture_test.cpp
    LIBS vantrel_shell vantrel_config)
# The product's resources too, for the window icons.
target_link_libraries(win32_window_tests PRIVATE vantrel_windows_resources)
set_target_properties(win32_window_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:vantrel>)
add_dependencies(win32_window_tests vantrel memory_hog)
add_custom_command(TARGET win32_window_tests POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:memory_hog>
            $<TARGET_FILE_DIR:vantrel>)

# The engines' document script under node, written out by a Windows program.
if(VANTREL_NODE)
    add_executable(document_script_dump windows/document_script_dump.cpp)
    target_link_libraries(document_script_dump PRIVATE vantrel_shell vantrel_config)
    vantrel_warnings(document_script_dump)
    add_test(NAME windows.document_script
        COMMAND ${VANTREL_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/windows/document_script_test.js
                ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:document_script_dump>)
    set_tests_properties(windows.document_script PROPERTIES
        FIXTURES_REQUIRED wine_prefix TIMEOUT 120 RESOURCE_LOCK wine_prefix)
endif()
