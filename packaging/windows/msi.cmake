# The MSI of the Windows build: `cmake --build --preset win64 --target msi`
# writes packages/vantrel-<version>-x64.msi into the build tree, or
# vantrel-<version>-x64-stand-in.msi where the web engine is the stand-in,
# which shows no page: that package is for tests, and its name says so. Not
# part of the default build, which needs no wixl.
find_program(VANTREL_WIXL wixl)
if(NOT VANTREL_WIXL OR NOT CMAKE_HOST_UNIX)
    return()
endif()
set(vantrel_msi_suffix "")
if(VANTREL_WEB_ENGINE STREQUAL "stand-in")
    set(vantrel_msi_suffix "-stand-in")
endif()
set(VANTREL_MSI
    ${PROJECT_BINARY_DIR}/packages/vantrel-${PROJECT_VERSION}-x64${vantrel_msi_suffix}.msi)
add_custom_command(OUTPUT ${VANTREL_MSI}
    COMMAND ${VANTREL_PACKAGING_DIR}/windows/build_msi.sh ${VANTREL_MSI} $<TARGET_FILE:vantrel>
            ${PROJECT_SOURCE_DIR}/icons/icon.ico ${PROJECT_VERSION}
    DEPENDS vantrel ${VANTREL_PACKAGING_DIR}/windows/vantrel.wxs
            ${VANTREL_PACKAGING_DIR}/windows/build_msi.sh ${PROJECT_SOURCE_DIR}/icons/icon.ico
    VERBATIM)
add_custom_target(msi DEPENDS ${VANTREL_MSI})
