# The installers: a Debian package made by CPack on Linux (cpack -G DEB in
# the build tree, after building vantrel) and, in the Windows build, an MSI
# made by wixl from windows/vantrel.wxs (target msi). Both package the window
# program, so without it there is nothing to package.
set(VANTREL_PACKAGE_MAINTAINER "you <you@kestrova.example>" CACHE STRING
    "Maintainer of the Debian package: \"Name <address>\"")

set(VANTREL_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VANTREL_APP_ID com.mirovane.app)

if(NOT TARGET vantrel)
    return()
endif()

if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/windows/msi.cmake)
    return()
endif()

include(GNUInstallDirs)
install(TARGETS vantrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VANTREL_PACKAGING_DIR}/linux/${VANTREL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VANTREL_PACKAGING_DIR}/linux/${VANTREL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The hicolor theme's directory for each icon; 128x128@2 holds the 256-pixel
# image drawn for 128 pixels at scale 2.
foreach(icon 32x32 128x128 128x128@2)
    string(REPLACE "@2" "@2x" file ${icon})
    install(FILES ${PROJECT_SOURCE_DIR}/icons/${file}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${icon}/apps
            RENAME ${VANTREL_APP_ID}.png)
endforeach()
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/kestrova)
install(FILES ${VANTREL_PACKAGING_DIR}/linux/copyright DESTINATION ${doc_dir})
install(FILES ${VANTREL_PACKAGING_DIR}/linux/kestrova.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kestrova)
# Debian wants the changelog and the manual page compressed by gzip -9n (no
# name, no time), made when configuring so that packaging needs nothing
# built but the program.
find_program(VANTREL_GZIP gzip REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packaging)
foreach(page changelog vantrel.1)
    execute_process(COMMAND ${VANTREL_GZIP} -9nc ${VANTREL_PACKAGING_DIR}/linux/${page}
                    OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/packaging/${page}.gz
                    COMMAND_ERROR_IS_FATAL ANY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${VANTREL_PACKAGING_DIR}/linux/${page})
endforeach()
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${doc_dir})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/vantrel.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrova)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR mirovane)
set(CPACK_PACKAGE_CONTACT "${VANTREL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kestrova Desktop App")
set(CPACK_PACKAGE_DESCRIPTION
    "The window of a remote job interview: it shows the interview page and\n"
    "tells the page about programs started during the interview and about\n"
    "displays that are connected or disconnected.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VANTREL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
include(CPack)
