# The readings: parsers and arithmetic on every system, the live readings of
# the system being built for, and the memory hog that the live tests start.
vantrel_test(readings_text_tests
    SOURCES readings/clock_math_test.cpp readings/proc_text_test.cpp
            readings/display_records_test.cpp readings/profile_path_test.cpp
            readings/version_block_test.cpp readings/machine_rules_test.cpp
            readings/listing_plan_test.cpp readings/system_process_list_test.cpp
    LIBS vantrel_readings)

# Named with capitals so that the snapshot's lower-casing shows.
add_executable(memory_hog readings/memory_hog.cpp)
set_target_properties(memory_hog PROPERTIES OUTPUT_NAME Memory_Hog)
vantrel_warnings(memory_hog)

if(VANTREL_PLATFORM STREQUAL "linux")
    vantrel_test(linux_readings_tests
        SOURCES readings/linux_live_test.cpp readings/linux_process_table_test.cpp
                readings/drm_connectors_test.cpp
                readings/randr_monitors_test.cpp readings/display_names_test.cpp
                readings/video_cameras_test.cpp
        LIBS vantrel_readings)
    target_compile_definitions(linux_readings_tests PRIVATE
        MEMORY_HOG_PATH="$<TARGET_FILE:memory_hog>")
    add_dependencies(linux_readings_tests memory_hog)
else()
    # Another process's windows for the window reading (and its benchmark).
    add_executable(window_owner readings/window_owner.cpp)
    vantrel_warnings(window_owner)
    # The tests find the memory hog and the window owner next to themselves.
    # The memory hog with a version record, for the program's reading.
    add_executable(versioned_hog readings/memory_hog.cpp readings/versioned_hog.rc)
    vantrel_warnings(versioned_hog)
    vantrel_test(windows_readings_tests
        SOURCES readings/windows_live_test.cpp readings/windows_window_list_test.cpp
                readings/windows_program_test.cpp readings/windows_cameras_test.cpp
        LIBS vantrel_readings vantrel_monitor_system)
    target_link_libraries(windows_readings_tests PRIVATE ntdll)  # the handle count
    add_dependencies(windows_readings_tests memory_hog versioned_hog window_owner)
endif()

# The console watcher, run as a child of the test next to the memory hog.
if(TARGET vantrel-watch)
    set(watch_tool_test_sources tools/vantrel_watch_test.cpp tools/vantrel_watch_machine_test.cpp)
    if(VANTREL_PLATFORM STREQUAL "linux")
        list(APPEND watch_tool_test_sources tools/vantrel_watch_display_test.cpp)
    else()
        list(APPEND watch_tool_test_sources tools/vantrel_watch_program_test.cpp)
    endif()
    vantrel_test(vantrel_watch_tests SOURCES ${watch_tool_test_sources} LIBS vantrel_watch)
    # A copy beside the tests, made again whenever the tool is rebuilt (not only
    # when the tests are), so that the tests never run a stale tool.
    set(watch_tool_copy ${CMAKE_CURRENT_BINARY_DIR}/$<TARGET_FILE_NAME:vantrel-watch>)
    add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/vantrel-watch.copied
        COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:vantrel-watch>
                ${watch_tool_copy}
        COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_CURRENT_BINARY_DIR}/vantrel-watch.copied
        DEPENDS vantrel-watch
        VERBATIM)
    add_custom_target(vantrel_watch_copy DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/vantrel-watch.copied)
    add_dependencies(vantrel_watch_tests vantrel_watch_copy memory_hog)
    if(TARGET window_owner)
        add_dependencies(vantrel_watch_tests window_owner)  # the overlay's windows
    endif()
    if(TARGET versioned_hog)
        add_dependencies(vantrel_watch_tests versioned_hog)
    endif()
    if(NOT WIN32)
        # On Windows the tests find the programs next to themselves.
        target_compile_definitions(vantrel_watch_tests PRIVATE
            TEST_PROGRAMS_DIR="${CMAKE_CURRENT_BINARY_DIR}")
    endif()
endif()
