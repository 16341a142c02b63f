# End-to-end tests of the real window under Xvfb, against pages that the
# driver serves on loopback. Each case runs its own X server, web server,
# HOME and data folders.
add_executable(shell_test_host ${CMAKE_CURRENT_LIST_DIR}/shell_test_host.cpp)
target_link_libraries(shell_test_host PRIVATE vantrel_shell vantrel_config vantrel_shell_core)
vantrel_warnings(shell_test_host)

if(NOT VANTREL_PYTHON3)
    message(FATAL_ERROR "the end-to-end tests need python3")
endif()

set(VANTREL_E2E_CASES
    user_agent window_queries window_changers invoke events listeners foreign_origin navigation
    iframe new_windows browsing_data malformed_messages tls_errors fatal_thread fatal_command fatal_setup_hook
    fatal_no_display dev_program page_lost keys_and_menus stays_on_page load_error
    media_and_one_window media_question page_lost_before_ready page_hang_short
    page_hang_before_ready)
foreach(case IN LISTS VANTREL_E2E_CASES)
    add_test(NAME e2e.${case}
        COMMAND ${VANTREL_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/shell_e2e.py
            --host $<TARGET_FILE:shell_test_host>
            --program $<TARGET_FILE:vantrel>
            --artifacts ${CMAKE_BINARY_DIR}/e2e
            --case ${case})
    set_tests_properties(e2e.${case} PROPERTIES TIMEOUT 90 SKIP_RETURN_CODE 77 LABELS e2e)
endforeach()
set_tests_properties(e2e.dev_program PROPERTIES RESOURCE_LOCK dev_port_3000)

# The driver's table of cases against the list above.
string(REPLACE ";" "," vantrel_e2e_case_names "${VANTREL_E2E_CASES}")
add_test(NAME e2e.case_list
    COMMAND ${CMAKE_COMMAND} -DPYTHON=${VANTREL_PYTHON3} -DDRIVER=${CMAKE_CURRENT_LIST_DIR}/shell_e2e.py
        -DEXPECTED=${vantrel_e2e_case_names} -P ${CMAKE_CURRENT_LIST_DIR}/case_list.cmake)
set_tests_properties(e2e.case_list PROPERTIES LABELS e2e)

# The whole program on the development address: commands, loop and events.
set(VANTREL_WATCH_E2E_CASES findings engine_restart machine own_microphone page_scan_camera)
foreach(case IN LISTS VANTREL_WATCH_E2E_CASES)
    add_test(NAME e2e.watch_${case}
        COMMAND ${VANTREL_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/watch_e2e.py
            --program $<TARGET_FILE:vantrel>
            --hog $<TARGET_FILE:memory_hog>
            --artifacts ${CMAKE_BINARY_DIR}/e2e
            --case ${case})
    set_tests_properties(e2e.watch_${case} PROPERTIES
        TIMEOUT 120 SKIP_RETURN_CODE 77 LABELS e2e RESOURCE_LOCK dev_port_3000)
endforeach()
string(REPLACE ";" "," vantrel_watch_e2e_case_names "${VANTREL_WATCH_E2E_CASES}")
add_test(NAME e2e.watch_case_list
    COMMAND ${CMAKE_COMMAND} -DPYTHON=${VANTREL_PYTHON3} -DDRIVER=${CMAKE_CURRENT_LIST_DIR}/watch_e2e.py
        -DEXPECTED=${vantrel_watch_e2e_case_names} -P ${CMAKE_CURRENT_LIST_DIR}/case_list.cmake)
set_tests_properties(e2e.watch_case_list PROPERTIES LABELS e2e)
