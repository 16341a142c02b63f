# The commands and the loop, on scripted readings and a shell without a window.
if(NOT WIN32)
    vantrel_test(monitor_tests
        SOURCES monitor/commands_test.cpp monitor/monitoring_loop_test.cpp monitor/concurrency_test.cpp
                monitor/page_call_order_test.cpp
        LIBS vantrel_monitor)
endif()
