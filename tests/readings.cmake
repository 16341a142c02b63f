# The readings: parsers and arithmetic on every system, the live readings of
# the system being built for, and the memory hog that the live tests start.
vantrel_test(readings_text_tests
    SOURCES readings/clock_math_test.cpp readings/proc_text_test.cpp
            readings/display_records_test.cpp readings/profile_path_test.cpp
            readings/version_block_test.cpp readings/machine_rules_test.cpp
            readings/package_index_test.cpp readings/pe_certificate_test.cpp
            readings/audio_claims_test.cpp
            readings/activity_table_test.cpp readings/consent_store_test.cpp
            readings/capture_users_test.cpp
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
                readings/video_cameras_test.cpp readings/linux_package_test.cpp
                readings/unix_peers_test.cpp
        LIBS vantrel_readings)
    target_compile_definitions(linux_readings_tests PRIVATE
        MEMORY_HOG_PATH="$<TARGET_FILE:memory_hog>")
    add_dependencies(linux_readings_tests memory_hog)

    # The capture reading live against a sound server and camera nodes of the
    # test's own, with a recorder that stops and goes on (its parsers are in
    # linux_readings_tests).
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(VANTREL_PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
    add_executable(sound_recorder readings/sound_recorder.cpp)
    target_link_libraries(sound_recorder PRIVATE PkgConfig::VANTREL_PULSE_SIMPLE)
    vantrel_warnings(sound_recorder)
    # Labelled: ThreadSanitizer cannot see into Debian's libpulse (its own
    # lock-free lists and atomics), so the tsan preset leaves these out.
    add_executable(linux_capture_tests readings/linux_capture_test.cpp)
    target_link_libraries(linux_capture_tests PRIVATE vantrel_readings vantrel_monitor_system
                                                      vantrel_test_support GTest::gtest_main)
    vantrel_warnings(linux_capture_tests)
    gtest_discover_tests(linux_capture_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS libpulse)
    target_compile_definitions(linux_capture_tests PRIVATE
        MEMORY_HOG_PATH="$<TARGET_FILE:memory_hog>"
        SOUND_RECORDER_PATH="$<TARGET_FILE:sound_recorder>")
    add_dependencies(linux_capture_tests memory_hog sound_recorder)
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
                readings/windows_signature_test.cpp
                readings/windows_capture_sessions_test.cpp
                readings/windows_camera_activity_test.cpp
                readings/windows_consent_store_test.cpp
        LIBS vantrel_readings vantrel_monitor_system)
    target_link_libraries(windows_readings_tests PRIVATE ntdll)  # the handle count
    add_dependencies(windows_readings_tests memory_hog versioned_hog window_owner)
    # Signed copies of the versioned hog beside the tests, under a certificate
    # made afresh by the fixture; without the tools the signature tests skip.
    find_program(VANTREL_OSSLSIGNCODE osslsigncode)
    find_program(VANTREL_OPENSSL openssl)
    if(VANTREL_OSSLSIGNCODE AND VANTREL_OPENSSL)
        add_test(NAME windows.signed_programs
            COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/windows/sign_programs.sh
                    $<TARGET_FILE:versioned_hog> ${CMAKE_CURRENT_BINARY_DIR})
        set_tests_properties(windows.signed_programs PROPERTIES
            FIXTURES_SETUP signed_programs TIMEOUT 120)
        set_property(TEST windows_readings_tests APPEND PROPERTY
            FIXTURES_REQUIRED signed_programs)
    else()
        message(WARNING "no osslsigncode or openssl: the signature tests are skipped")
    endif()
endif()

# The console watcher, run as a child of the test next to the memory hog.
if(TARGET vantrel-watch)
    set(watch_tool_test_sources tools/vantrel_watch_test.cpp tools/vantrel_watch_machine_test.cpp)
    if(VANTREL_PLATFORM STREQUAL "linux")
        list(APPEND watch_tool_test_sources tools/vantrel_watch_display_test.cpp
                                            tools/vantrel_watch_package_test.cpp
                                            tools/vantrel_watch_capture_test.cpp)
    else()
        list(APPEND watch_tool_test_sources tools/vantrel_watch_program_test.cpp
                                            tools/vantrel_watch_consent_test.cpp)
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
    if(TEST windows.signed_programs)
        set_property(TEST vantrel_watch_tests APPEND PROPERTY FIXTURES_REQUIRED signed_programs)
    endif()
    if(NOT WIN32)
        # On Windows the tests find the programs next to themselves.
        target_compile_definitions(vantrel_watch_tests PRIVATE
            TEST_PROGRAMS_DIR="${CMAKE_CURRENT_BINARY_DIR}")
    endif()
endif()
