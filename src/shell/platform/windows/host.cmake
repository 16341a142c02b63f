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
    ${CMAKE_CURRENT_LIST_DIR}/win32_host.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win32_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engine_options.cpp
    ${CMAKE_CURRENT_LIST_DIR}/log_location.cpp
)
target_link_libraries(vantrel_shell PRIVATE user32 shcore shell32 ole32)

if(VANTREL_WEB_ENGINE STREQUAL "webview2")
    find_package(unofficial-webview2 CONFIG REQUIRED)
    target_sources(vantrel_shell PRIVATE ${CMAKE_CURRENT_LIST_DIR}/webview2_engine.cpp)
    target_link_libraries(vantrel_shell PRIVATE unofficial::webview2::webview2)
elseif(VANTREL_WEB_ENGINE STREQUAL "stand-in")
    target_sources(vantrel_shell PRIVATE ${CMAKE_CURRENT_LIST_DIR}/stand_in_engine.cpp)
else()
    message(FATAL_ERROR "VANTREL_WEB_ENGINE must be webview2 or stand-in, not ${VANTREL_WEB_ENGINE}")
endif()
