# The Linux host: GTK 3 and WebKitGTK 4.1.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VANTREL_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
target_sources(vantrel_shell PRIVATE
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
