# The Linux host: GTK 3 and WebKitGTK 4.1.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VANTREL_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
target_sources(vantrel_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/capture_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engine_helpers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gtk_host.cpp
    ${CMAKE_CURRENT_LIST_DIR}/input_guard.cpp
    ${CMAKE_CURRENT_LIST_DIR}/log_location.cpp
    ${CMAKE_CURRENT_LIST_DIR}/media_permission.cpp
    ${CMAKE_CURRENT_LIST_DIR}/one_instance.cpp
    ${CMAKE_CURRENT_LIST_DIR}/page_recovery.cpp
    ${CMAKE_CURRENT_LIST_DIR}/webkit_policies.cpp
    ${CMAKE_CURRENT_LIST_DIR}/webkit_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_setup.cpp
)
target_link_libraries(vantrel_shell PRIVATE PkgConfig::VANTREL_GTK)

# WebKitGTK's folder of helper programs (its PKGLIBEXECDIR): Debian puts it
# under libdir, other systems under libexec. The pkg-config file names
# neither, so look for the web process itself.
pkg_get_variable(VANTREL_WEBKIT_LIBDIR webkit2gtk-4.1 libdir)
pkg_get_variable(VANTREL_WEBKIT_PREFIX webkit2gtk-4.1 prefix)
find_path(VANTREL_WEBKIT_HELPER_FOLDER WebKitWebProcess
    PATHS ${VANTREL_WEBKIT_LIBDIR}/webkit2gtk-4.1 ${VANTREL_WEBKIT_PREFIX}/libexec/webkit2gtk-4.1
    NO_DEFAULT_PATH)
if(NOT VANTREL_WEBKIT_HELPER_FOLDER)
    message(FATAL_ERROR "WebKitWebProcess not found under ${VANTREL_WEBKIT_LIBDIR}/webkit2gtk-4.1 "
        "or ${VANTREL_WEBKIT_PREFIX}/libexec/webkit2gtk-4.1; set VANTREL_WEBKIT_HELPER_FOLDER")
endif()
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/engine_helpers.cpp PROPERTIES
    COMPILE_DEFINITIONS "VANTREL_WEBKIT_HELPER_FOLDER=\"${VANTREL_WEBKIT_HELPER_FOLDER}\"")
