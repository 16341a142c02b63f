# cmake -P: which MSVC settings the configuration refuses.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/VantrelStaticMsvc.cmake)

# triplet | runtime | refused
set(cases
    "x64-windows-static|MultiThreaded|no"
    "x64-windows-static|MultiThreaded$<$<CONFIG:Debug>:Debug>|no"
    "x64-windows|MultiThreaded|yes"
    "|MultiThreaded|yes"
    "x64-windows-static-md|MultiThreaded|yes"
    "x64-windows-static||yes"
    "x64-windows-static|MultiThreadedDLL|yes"
    "x64-windows-static|MultiThreaded$<$<CONFIG:Debug>:Debug>DLL|yes")
set(failures 0)
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 triplet)
    list(GET fields 1 runtime)
    list(GET fields 2 refused)
    vantrel_static_msvc_problem("${triplet}" "${runtime}" problem)
    if((problem AND refused STREQUAL "no") OR (NOT problem AND refused STREQUAL "yes"))
        message(SEND_ERROR "triplet \"${triplet}\", runtime \"${runtime}\": expected refused=${refused}, got \"${problem}\"")
        math(EXPR failures "${failures} + 1")
    endif()
endforeach()
if(failures EQUAL 0)
    message(STATUS "passed: the static MSVC check refuses what cannot be packaged alone")
endif()
