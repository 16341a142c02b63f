# vantrel_shell: the window over wxWidgets' wxWebView. The portable code is
# here; what each system's web view needs beyond wxWebView is in
# platform/<system>/web_view_*.cpp.
find_package(wxWidgets 3.2 REQUIRED COMPONENTS webview core base)

add_library(vantrel_shell STATIC
    ${CMAKE_CURRENT_LIST_DIR}/main_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_app.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_host.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_queries.cpp
)
target_link_libraries(vantrel_shell PUBLIC vantrel_shell_core vantrel_config)
target_include_directories(vantrel_shell SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(vantrel_shell PRIVATE ${wxWidgets_DEFINITIONS})
target_compile_options(vantrel_shell PRIVATE ${wxWidgets_CXX_FLAGS})
target_link_libraries(vantrel_shell PRIVATE ${wxWidgets_LIBRARIES})
vantrel_warnings(vantrel_shell)

if(VANTREL_PLATFORM STREQUAL "linux")
    # The WebKit that Debian's wxWidgets links; 4.1 would load a second one.
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(VANTREL_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.0)
    target_sources(vantrel_shell PRIVATE
        ${CMAKE_CURRENT_LIST_DIR}/platform/linux/web_view_webkit.cpp)
    target_link_libraries(vantrel_shell PRIVATE PkgConfig::VANTREL_WEBKIT)
else()
    target_sources(vantrel_shell PRIVATE
        ${CMAKE_CURRENT_LIST_DIR}/platform/windows/web_view_webview2.cpp)
    # WebView2's headers and loader come with vcpkg's wxwidgets[webview].
    find_package(unofficial-webview2 CONFIG REQUIRED)
    target_link_libraries(vantrel_shell PRIVATE unofficial::webview2::webview2)
endif()
