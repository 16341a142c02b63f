# The host for the window benchmarks (bench/window_bench.py): the real shell
# and monitoring iteration on a benchmark page. Not a Google Benchmark: the
# driver measures it from outside, through the real web view.
if(TARGET vantrel_shell AND TARGET vantrel_monitor_system)
    add_executable(window_bench_host ${CMAKE_CURRENT_LIST_DIR}/window_bench_host.cpp)
    target_link_libraries(window_bench_host PRIVATE vantrel_shell vantrel_config
                                                    vantrel_monitor_system)
    vantrel_warnings(window_bench_host)
endif()
