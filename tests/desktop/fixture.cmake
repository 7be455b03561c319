# screenreader_fixture: a private X display and session bus with at-spi2-core's bus, and a
# client on libatspi reading programs there as a screen reader does (screenreader.h). The
# tests include this; so do the benchmarks when the tests are off.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET GLOBAL atspi-2 gobject-2.0 x11 xtst)
find_package(Qt6 REQUIRED COMPONENTS Core DBus)

add_library(screenreader_fixture STATIC
    ${CMAKE_CURRENT_LIST_DIR}/screenreader.h ${CMAKE_CURRENT_LIST_DIR}/screenreader.cpp)
target_include_directories(screenreader_fixture PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(screenreader_fixture PUBLIC Qt6::Core
    PRIVATE Qt6::DBus PkgConfig::ATSPI murrelin_warnings)
