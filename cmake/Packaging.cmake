# Installation and the Debian package. The programs look for their files beside
# themselves, so everything they read goes side by side into one program folder;
# the desktop entry, the icon, the AppStream data, the manual page and a command on the
# search path go where the desktop and the system look.
include(GNUInstallDirs)

# Folders as Debian expects them, whatever the umask of the one who builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(MURRELIN_INSTALL_PROGRAMDIR "lib/murrelin" CACHE STRING
    "Program folder under the install prefix, relative to it")

foreach(_program main launcher sandbox murrelin-session murrelin-check)
    install(TARGETS ${_program} RUNTIME DESTINATION ${MURRELIN_INSTALL_PROGRAMDIR})
    # They need only the system's libraries; a run path next to themselves would let a
    # stray library in the program folder take the place of Qt's.
    set_target_properties(${_program} PROPERTIES INSTALL_RPATH "")
    # Stripped (CPack strips) as Debian's own packages are: a bare strip keeps the
    # compilers' .comment section.
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND [[${CMAKE_OBJCOPY}]] --remove-section=.comment
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${MURRELIN_INSTALL_PROGRAMDIR}/$<TARGET_FILE_NAME:${_program}>\")
        endif()")
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/data/murrelin.ini DESTINATION ${MURRELIN_INSTALL_PROGRAMDIR})
install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/date.dll
        DESTINATION ${MURRELIN_INSTALL_PROGRAMDIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/categories.csv
        DESTINATION ${MURRELIN_INSTALL_PROGRAMDIR})

install(FILES ${PROJECT_SOURCE_DIR}/data/murrelin.png
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/128x128/apps)

# bin/murrelin: a relative link to the session starter, so the installed tree can move as
# a whole.
file(RELATIVE_PATH _starter_from_bin
     "/${CMAKE_INSTALL_BINDIR}" "/${MURRELIN_INSTALL_PROGRAMDIR}/murrelin-session")
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
file(CREATE_LINK "${_starter_from_bin}" ${CMAKE_BINARY_DIR}/packaging/murrelin SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/packaging/murrelin DESTINATION ${CMAKE_INSTALL_BINDIR})
# bin/murrelin-check the same way, to the checker beside main.
file(RELATIVE_PATH _check_from_bin
     "/${CMAKE_INSTALL_BINDIR}" "/${MURRELIN_INSTALL_PROGRAMDIR}/murrelin-check")
file(CREATE_LINK "${_check_from_bin}" ${CMAKE_BINARY_DIR}/packaging/murrelin-check SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/packaging/murrelin-check DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${PROJECT_SOURCE_DIR}/data/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/murrelin)

# AppStream: software centres list the program by it. The screenshot is docs/main-window.png,
# published under the home page.
set(MURRELIN_APPSTREAM_ID "org.example.murrelin" CACHE STRING
    "AppStream component id, reverse domain name of the maintainer's site")
set(MURRELIN_HOMEPAGE "https://murrelin.example.org/" CACHE STRING
    "Home page named in the AppStream data; it must end in /")
set(MURRELIN_SCREENSHOT_URL "${MURRELIN_HOMEPAGE}screenshots/main-window.png")
configure_file(${PROJECT_SOURCE_DIR}/data/murrelin.metainfo.xml.in
    ${CMAKE_BINARY_DIR}/packaging/${MURRELIN_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${MURRELIN_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)

# The desktop entry and the manual page name installed paths, known only when installing.
find_program(MURRELIN_GZIP gzip)
mark_as_advanced(MURRELIN_GZIP)
install(CODE "
    set(MURRELIN_DESKTOP_TEMPLATE [[${PROJECT_SOURCE_DIR}/data/murrelin.desktop.in]])
    set(MURRELIN_MANPAGE_FOLDER [[${PROJECT_SOURCE_DIR}/data]])
    set(MURRELIN_CHANGELOG [[${PROJECT_SOURCE_DIR}/data/changelog]])
    set(MURRELIN_STAGING [[${CMAKE_BINARY_DIR}/packaging]])
    set(MURRELIN_GZIP [[${MURRELIN_GZIP}]])
    set(MURRELIN_VERSION [[${PROJECT_VERSION}]])
    set(MURRELIN_PROGRAMDIR_IN_PREFIX [[${MURRELIN_INSTALL_PROGRAMDIR}]])
    set(MURRELIN_DATAROOTDIR_IN_PREFIX [[${CMAKE_INSTALL_DATAROOTDIR}]])
    set(MURRELIN_MANDIR_IN_PREFIX [[${CMAKE_INSTALL_MANDIR}]])")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/InstallPrefixedFiles.cmake)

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
    "The package includes sandbox, a local stand-in for the marketplace's services,"
    "and murrelin-check, which tells whether a publisher's settings work.")
set(MURRELIN_PACKAGE_MAINTAINER "Murrelin developers <murrelin@example.org>" CACHE STRING
    "Maintainer named in the Debian package")
set(CPACK_PACKAGE_CONTACT "${MURRELIN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MURRELIN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# Needed at run time but not linked, so no library scan finds them: the SQLite driver, a
# font with Chinese characters, and xdg-open, which every goods or shop link is opened with
# (main/platform/browserstart.cpp).
set(_unlinked_needs "libqt6sql6-sqlite, fonts-wqy-zenhei | fonts-noto-cjk, xdg-utils")
# xdg-open hands the links on to a browser, which a minimal install may lack. As Debian asks
# of a virtual package: real ones first (apt installs the first it can), then www-browser,
# which any installed browser satisfies.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "firefox-esr | chromium | www-browser")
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
        "libqt6network6 (>= 6.4)" "libqt6sql6 (>= 6.4)"
        "libqt6webenginecore6 (>= 6.4)" "libqt6webenginecore6-bin (>= 6.4)"
        "libqt6webenginewidgets6 (>= 6.4)" "libqt6webchannel6 (>= 6.4)"
        "${_unlinked_needs}")
endif()

set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build[^/]*/" "/\\.cache/")
include(CPack)
