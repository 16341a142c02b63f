# The MSI installs vantrel.exe alone, so an MSVC build must need no DLL
# beside it: vcpkg's static triplet (the WebView2 loader linked in) and the
# static C++ runtime. Anything else is refused when the build is configured,
# not found by a person whose installed program cannot start.

# Sets `out` to why this triplet and runtime cannot be packaged, or to "".
function(vantrel_static_msvc_problem triplet runtime out)
    set(problem "")
    if(NOT triplet STREQUAL "x64-windows-static")
        set(problem "VCPKG_TARGET_TRIPLET is \"${triplet}\"; it must be x64-windows-static")
    elseif(runtime STREQUAL "" OR runtime MATCHES "DLL")
        set(problem "CMAKE_MSVC_RUNTIME_LIBRARY is \"${runtime}\"; it must be MultiThreaded "
                    "(or MultiThreaded$<$<CONFIG:Debug>:Debug>)")
    endif()
    set(${out} "${problem}" PARENT_SCOPE)
endfunction()

if(MSVC)
    vantrel_static_msvc_problem("${VCPKG_TARGET_TRIPLET}" "${CMAKE_MSVC_RUNTIME_LIBRARY}" problem)
    if(problem)
        message(FATAL_ERROR
            "${problem}. The installer packages vantrel.exe alone, so the program must link "
            "the WebView2 loader and the C++ runtime statically. Configure with "
            "-DVCPKG_TARGET_TRIPLET=x64-windows-static -DCMAKE_MSVC_RUNTIME_LIBRARY=MultiThreaded.")
    endif()
endif()
