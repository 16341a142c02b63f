# The machine readings against the bare system calls (Linux: the readings
# that the program uses on this machine); on Windows (under Wine) the reading
# of windows hidden from capture against the process reading, with the
# windows of the tests' window_owner, copied beside it.
if(VANTREL_PLATFORM STREQUAL "linux")
    vantrel_bench(readings_bench
        SOURCES readings_bench.cpp readings_bench_support.cpp displays_bench.cpp
                machine_bench.cpp capture_bench.cpp
        LIBS vantrel_readings)
    # The tests' own sound server, for the capture reading's figures.
    target_include_directories(readings_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
elseif(TARGET window_owner)
    add_executable(readings_bench
        ${CMAKE_CURRENT_LIST_DIR}/windows_readings_bench.cpp
        ${CMAKE_CURRENT_LIST_DIR}/windows_bench_harness.cpp
        ${CMAKE_CURRENT_LIST_DIR}/windows_machine_bench.cpp
        ${CMAKE_CURRENT_LIST_DIR}/windows_scan_bench.cpp
        ${CMAKE_CURRENT_LIST_DIR}/windows_window_bench.cpp)
    target_link_libraries(readings_bench PRIVATE vantrel_readings)
    target_include_directories(readings_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    vantrel_warnings(readings_bench)
    add_dependencies(readings_bench window_owner memory_hog)
    add_custom_command(TARGET readings_bench POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:window_owner>
                $<TARGET_FILE:memory_hog> $<TARGET_FILE_DIR:readings_bench>)
endif()
