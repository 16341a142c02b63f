# vantrel_readings: the machine readings of the system being built for, and
# system_machine() bound to them. The parsers and the arithmetic that the
# readings use are system-independent, so every build compiles and tests them.
add_library(vantrel_readings STATIC
    ${CMAKE_CURRENT_LIST_DIR}/system_machine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../readings/activity_table.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../readings/audio_claims.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../readings/capture_users.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../readings/clock_math.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../readings/consent_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../readings/machine_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../readings/home_path.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../readings/listing_plan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../readings/package_index.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../readings/pe_certificate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../readings/proc_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../readings/profile_path.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../readings/signature_codes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../readings/system_process_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../readings/version_block.cpp
)
target_link_libraries(vantrel_readings PUBLIC vantrel_watch)
vantrel_warnings(vantrel_readings)

if(VANTREL_PLATFORM STREQUAL "windows")
    target_sources(vantrel_readings PRIVATE
        ${CMAKE_CURRENT_LIST_DIR}/windows/audio_watch.cpp
        ${CMAKE_CURRENT_LIST_DIR}/windows/camera_activity.cpp
        ${CMAKE_CURRENT_LIST_DIR}/windows/capture_sessions.cpp
        ${CMAKE_CURRENT_LIST_DIR}/windows/capture_use.cpp
        ${CMAKE_CURRENT_LIST_DIR}/windows/catalog_check.cpp
        ${CMAKE_CURRENT_LIST_DIR}/windows/clock.cpp
        ${CMAKE_CURRENT_LIST_DIR}/windows/consent_store_watch.cpp
        ${CMAKE_CURRENT_LIST_DIR}/windows/core_audio_engine.cpp
        ${CMAKE_CURRENT_LIST_DIR}/windows/display_list.cpp
        ${CMAKE_CURRENT_LIST_DIR}/windows/executable_path.cpp
        ${CMAKE_CURRENT_LIST_DIR}/windows/window_list.cpp
        ${CMAKE_CURRENT_LIST_DIR}/windows/machine_reading.cpp
        ${CMAKE_CURRENT_LIST_DIR}/windows/process_snapshot.cpp
        ${CMAKE_CURRENT_LIST_DIR}/windows/session.cpp
        ${CMAKE_CURRENT_LIST_DIR}/windows/signature_check.cpp
        ${CMAKE_CURRENT_LIST_DIR}/windows/signed_data.cpp
        ${CMAKE_CURRENT_LIST_DIR}/windows/video_inputs.cpp
        ${CMAKE_CURRENT_LIST_DIR}/windows/path_processes.cpp
        ${CMAKE_CURRENT_LIST_DIR}/windows/program_info.cpp
        ${CMAKE_CURRENT_LIST_DIR}/windows/round_thread.cpp
        ${CMAKE_CURRENT_LIST_DIR}/windows/start_time.cpp
        ${CMAKE_CURRENT_LIST_DIR}/windows/process_measure.cpp
        ${CMAKE_CURRENT_LIST_DIR}/windows/system_process_list.cpp
    )
    # Windows 8 and later: GetSystemTimePreciseAsFileTime (and
    # GetWindowDisplayAffinity, Windows 7).
    target_compile_definitions(vantrel_readings PRIVATE _WIN32_WINNT=0x0602 WIN32_LEAN_AND_MEAN)
    # GetFileVersionInfoW from the version library; DirectShow's device
    # enumerator for the cameras; WinVerifyTrust and the certificate calls
    # for the program's signature; Core Audio (MMDevAPI) through COM alone, so
    # no import library of its own. Media Foundation's sensor activity monitor
    # is loaded with GetProcAddress: mfsensorgroup.dll is Windows 10 1703 and
    # later, and Wine has none.
    target_link_libraries(vantrel_readings PUBLIC psapi version ole32 oleaut32 strmiids uuid
                                                  wintrust crypt32)
    # mingw-w64's Core Audio headers and dshow.h cannot share a translation
    # unit (ddraw.h's and strmif.h's structures are defined twice).
    set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/windows/core_audio_engine.cpp
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(VANTREL_XCB_RANDR REQUIRED IMPORTED_TARGET xcb xcb-randr)
    # The sound server's client library (Debian's libpulse-dev), which speaks
    # to PulseAudio and to PipeWire's pulse server alike.
    pkg_check_modules(VANTREL_PULSE REQUIRED IMPORTED_TARGET libpulse)
    target_sources(vantrel_readings PRIVATE
        ${CMAKE_CURRENT_LIST_DIR}/linux/camera_holders.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/capture_reading.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/clock.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/display_list.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/drm_connectors.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/fd_links.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/window_list.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/machine_reading.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/package_lists.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/proc_files.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/process_snapshot.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/process_table.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/program_info.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/pulse_watch.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/start_time.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/unix_peers.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/randr_monitors.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/video_cameras.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/process_measure.cpp
    )
    target_link_libraries(vantrel_readings PRIVATE PkgConfig::VANTREL_XCB_RANDR
                                                   PkgConfig::VANTREL_PULSE)
endif()
