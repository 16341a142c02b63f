# The Windows host: a plain Win32 window, and the web engine behind its own
# seam (web_engine.hpp). VANTREL_WEB_ENGINE picks the engine: WebView2 where
# its SDK is found (MSVC with vcpkg's webview2 port), otherwise a stand-in
# that shows no page, for the cross build whose tests run under Wine.
if(MSVC)
    set(vantrel_default_engine webview2)
else()
    set(vantrel_default_engine stand-in)
endif()
set(VANTREL_WEB_ENGINE ${vantrel_default_engine} CACHE STRING
    "The Windows web engine: webview2 (the product) or stand-in (no page; for tests)")
set_property(CACHE VANTREL_WEB_ENGINE PROPERTY STRINGS webview2 stand-in)

target_sources(vantrel_shell PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/engine_helpers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win32_host.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win32_placement.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win32_one_instance.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engine_supervisor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/media_consent_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win32_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engine_options.cpp
    ${CMAKE_CURRENT_LIST_DIR}/log_location.cpp
)
# The readings tell the engine's processes apart (start time, executable).
target_link_libraries(vantrel_shell PRIVATE vantrel_readings user32 shcore shell32 ole32)

set(vantrel_webview2_sources
    ${CMAKE_CURRENT_LIST_DIR}/webview2_engine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/webview2_page_events.cpp
    ${CMAKE_CURRENT_LIST_DIR}/webview2_permissions.cpp
)
if(VANTREL_WEB_ENGINE STREQUAL "webview2")
    find_package(unofficial-webview2 CONFIG REQUIRED)
    target_sources(vantrel_shell PRIVATE ${vantrel_webview2_sources})
    target_link_libraries(vantrel_shell PRIVATE unofficial::webview2::webview2)
elseif(VANTREL_WEB_ENGINE STREQUAL "stand-in")
    target_sources(vantrel_shell PRIVATE
        ${CMAKE_CURRENT_LIST_DIR}/stand_in_engine.cpp
        ${CMAKE_CURRENT_LIST_DIR}/stand_in_script.cpp)
else()
    message(FATAL_ERROR "VANTREL_WEB_ENGINE must be webview2 or stand-in, not ${VANTREL_WEB_ENGINE}")
endif()

# A compile check of the WebView2 engine's files wherever a WebView2 SDK header can
# be given but not linked (the mingw-w64 build: no WebView2Loader here).
# VANTREL_WEBVIEW2_INCLUDE names the folder that holds WebView2.h and
# WebView2EnvironmentOptions.h, outside the repository; webview2_mingw/
# supplies the little that mingw-w64 lacks (WRL's Callback, EventToken.h).
set(VANTREL_WEBVIEW2_INCLUDE "" CACHE PATH
    "Folder with WebView2.h: compile (never link) webview2_engine.cpp against it")
if(VANTREL_WEBVIEW2_INCLUDE AND NOT VANTREL_WEB_ENGINE STREQUAL "webview2")
    if(NOT EXISTS "${VANTREL_WEBVIEW2_INCLUDE}/WebView2.h")
        message(FATAL_ERROR "VANTREL_WEBVIEW2_INCLUDE: no WebView2.h in ${VANTREL_WEBVIEW2_INCLUDE}")
    endif()
    add_library(vantrel_webview2_compile_check OBJECT ${vantrel_webview2_sources})
    target_include_directories(vantrel_webview2_compile_check SYSTEM PRIVATE
        ${VANTREL_WEBVIEW2_INCLUDE})
    if(NOT MSVC)
        target_include_directories(vantrel_webview2_compile_check PRIVATE
            ${CMAKE_CURRENT_LIST_DIR}/webview2_mingw)
    endif()
    # The shell's headers and their include folders; nothing is linked.
    target_link_libraries(vantrel_webview2_compile_check PRIVATE vantrel_shell_core)
    vantrel_warnings(vantrel_webview2_compile_check)
endif()
