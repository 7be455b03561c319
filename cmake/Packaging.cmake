# Installation and the Debian package. The programs look for their files beside
# themselves, so everything they read goes side by side into one program folder;
# the desktop entry, the icon and a command on the search path go where the desktop looks.
include(GNUInstallDirs)

set(MURRELIN_INSTALL_PROGRAMDIR "lib/murrelin" CACHE STRING
    "Program folder under the install prefix, relative to it")

foreach(_program main launcher sandbox murrelin-check)
    if(TARGET ${_program})
        install(TARGETS ${_program} RUNTIME DESTINATION ${MURRELIN_INSTALL_PROGRAMDIR})
        # They need only the system's libraries; a run path next to themselves would let a
        # stray library in the program folder take the place of Qt's.
        set_target_properties(${_program} PROPERTIES INSTALL_RPATH "")
    endif()
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/data/murrelin.ini DESTINATION ${MURRELIN_INSTALL_PROGRAMDIR})
if(TARGET categorydb)
    install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/date.dll
            DESTINATION ${MURRELIN_INSTALL_PROGRAMDIR})
endif()
if(TARGET sandbox)
    install(FILES ${PROJECT_SOURCE_DIR}/data/categories.csv
            DESTINATION ${MURRELIN_INSTALL_PROGRAMDIR})
endif()

install(FILES ${PROJECT_SOURCE_DIR}/data/murrelin.png
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/128x128/apps)

# bin/murrelin: a relative link to the launcher, so the installed tree can move as a whole.
file(RELATIVE_PATH _launcher_from_bin
     "/${CMAKE_INSTALL_BINDIR}" "/${MURRELIN_INSTALL_PROGRAMDIR}/launcher")
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
file(CREATE_LINK "${_launcher_from_bin}" ${CMAKE_BINARY_DIR}/packaging/murrelin SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/packaging/murrelin DESTINATION ${CMAKE_INSTALL_BINDIR})
# bin/murrelin-check the same way, to the checker beside main.
if(TARGET murrelin-check)
    file(RELATIVE_PATH _check_from_bin
         "/${CMAKE_INSTALL_BINDIR}" "/${MURRELIN_INSTALL_PROGRAMDIR}/murrelin-check")
    file(CREATE_LINK "${_check_from_bin}" ${CMAKE_BINARY_DIR}/packaging/murrelin-check SYMBOLIC)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/murrelin-check DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The desktop entry names the launcher by its absolute path, which is only known when
# installing: `cmake --install --prefix` and CPack both choose the prefix then.
install(CODE "
    set(MURRELIN_DESKTOP_TEMPLATE [[${PROJECT_SOURCE_DIR}/data/murrelin.desktop.in]])
    set(MURRELIN_DESKTOP_STAGING [[${CMAKE_BINARY_DIR}/packaging/murrelin.desktop]])
    set(MURRELIN_LAUNCHER_IN_PREFIX [[${MURRELIN_INSTALL_PROGRAMDIR}/launcher]])
    set(MURRELIN_APPLICATIONS_IN_PREFIX [[${CMAKE_INSTALL_DATAROOTDIR}/applications]])")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/InstallDesktopEntry.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME murrelin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Murrelin")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop shopping assistant with affiliate links")
# Lines of the package's long description, as dpkg shows them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Murrelin browses an online marketplace's category tree, searches its goods"
    "by keyword, by seller or with filters, and shows them as a grid of pictures,"
    "prices, sales and seller reputation. Every goods or shop link opens in the"
    "web browser through the publisher's affiliate click address."
    "The package includes sandbox, a local stand-in for the marketplace's services.")
set(MURRELIN_PACKAGE_MAINTAINER "Murrelin developers <murrelin@example.org>" CACHE STRING
    "Maintainer named in the Debian package")
set(CPACK_PACKAGE_CONTACT "${MURRELIN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MURRELIN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# Needed at run time but not linked, so no library scan finds them: the SQLite driver and
# a font with Chinese characters.
set(_unlinked_needs "libqt6sql6-sqlite, fonts-wqy-zenhei | fonts-noto-cjk")
find_program(MURRELIN_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(MURRELIN_DPKG_SHLIBDEPS)
if(MURRELIN_DPKG_SHLIBDEPS)
    # The linked libraries, with versions, read from the installed programs themselves
    # (WebEngine's libraries bring their helper process, libqt6webenginecore6-bin).
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_unlinked_needs}")
else()
    string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS
        "libqt6core6 (>= 6.4)" "libqt6gui6 (>= 6.4)" "libqt6widgets6 (>= 6.4)"
        "libqt6network6 (>= 6.4)" "libqt6sql6 (>= 6.4)" "libqt6xml6 (>= 6.4)"
        "libqt6webenginecore6 (>= 6.4)" "libqt6webenginecore6-bin (>= 6.4)"
        "libqt6webenginewidgets6 (>= 6.4)" "libqt6webchannel6 (>= 6.4)"
        "${_unlinked_needs}")
endif()

set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build[^/]*/" "/\\.cache/")
include(CPack)
