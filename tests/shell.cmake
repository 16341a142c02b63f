# The shell boundary and the configuration: pure parts as unit tests in
# every preset; the real window end to end where the window is built.
vantrel_test(shell_tests
    SOURCES
        shell/access_rules_test.cpp
        shell/app_config_test.cpp
        shell/bridge_message_test.cpp
        shell/engine_roots_test.cpp
        shell/event_relay_test.cpp
        shell/load_error_page_test.cpp
        shell/page_bridge_lost_page_test.cpp
        shell/page_bridge_test.cpp
        shell/reload_limiter_test.cpp
        shell/semantic_version_test.cpp
        shell/start_up_rules_test.cpp
        shell/test_settings_test.cpp
        shell/unresponsive_page_test.cpp
        shell/url_test.cpp
        shell/worker_pool_test.cpp
        # Death by signal and the stack of a pthread: POSIX only.
        $<$<STREQUAL:${VANTREL_PLATFORM},linux>:shell/fatal_test.cpp>
        $<$<STREQUAL:${VANTREL_PLATFORM},linux>:shell/stack_size_test.cpp>
    LIBS vantrel_config vantrel_shell_core)

# Xvfb, and so the end-to-end suite, exists on Linux only.
if(VANTREL_BUILD_WINDOW AND VANTREL_PLATFORM STREQUAL "linux")
    include(${CMAKE_CURRENT_LIST_DIR}/e2e/e2e.cmake)
endif()
if(VANTREL_BUILD_FUZZ)
    include(${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz.cmake)
endif()

# The bridge script itself, in a stand-in document under node.
if(VANTREL_NODE AND NOT CMAKE_CROSSCOMPILING)
    add_executable(bridge_script_dump shell/bridge_script_dump.cpp)
    target_link_libraries(bridge_script_dump PRIVATE vantrel_shell_core)
    vantrel_warnings(bridge_script_dump)
    add_test(NAME shell.bridge_script
        COMMAND ${VANTREL_NODE} ${CMAKE_CURRENT_LIST_DIR}/shell/bridge_script_test.js
                $<TARGET_FILE:bridge_script_dump>)
endif()
