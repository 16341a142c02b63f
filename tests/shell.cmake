# The shell boundary and the configuration: pure parts as unit tests in
# every preset; the real window end to end where the window is built.
vantrel_test(shell_tests
    SOURCES
        shell/access_rules_test.cpp
        shell/app_config_test.cpp
        shell/bridge_message_test.cpp
        shell/event_relay_test.cpp
        shell/page_bridge_test.cpp
        shell/semantic_version_test.cpp
        shell/start_up_rules_test.cpp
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
