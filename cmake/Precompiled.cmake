# The Qt headers cost a translation unit more than most of our own code does, so a build
# tree parses them once into a few precompiled headers that the targets share.
#
# GCC takes a shared header only where it was made with the same options and the same
# macros, and where no macro it looks at is defined otherwise. Apart from QtTest's headers
# and QtSql's module header, which stay out, the Qt headers look at none of the QT_*_LIB
# macros that linking a module defines; so a target can take a header made for a subset of
# its Qt modules. A header is made for each set of compile options that targets use (the
# suites build at -O0). A mismatch is a -Winvalid-pch warning, an error where warnings are
# errors.
#
# A precompiled header makes every Qt class visible everywhere: configure with
# -DMURRELIN_PCH=OFF to see a missing #include.
option(MURRELIN_PCH "Share precompiled Qt headers between targets" ON)

# The shared headers: the core's modules, and the windows' with the web engine. Targets
# with other modules (the launcher's widgets alone) take none.
set(_murrelin_pch_kinds core gui)
set(_murrelin_pch_core_LINKS Qt6::Core Qt6::Network Qt6::Sql)
set(_murrelin_pch_core_HEADERS <QtCore> <QtNetwork> <QSqlDatabase> <QSqlError> <QSqlQuery>)
set(_murrelin_pch_gui_LINKS ${_murrelin_pch_core_LINKS} Qt6::Widgets Qt6::WebEngineWidgets
    Qt6::WebChannel)
set(_murrelin_pch_gui_HEADERS ${_murrelin_pch_core_HEADERS} <QtGui> <QtWidgets>
    <QWebEnginePage> <QWebEngineProfile> <QWebEngineScript> <QWebEngineScriptCollection>
    <QWebEngineSettings> <QWebEngineView> <QWebChannel>)

# The Qt modules whose usage requirements come with these links: through the public links
# of our libraries and Qt's own.
function(_murrelin_qt_modules out)
    set(pending ${ARGN})
    set(seen)
    set(modules)
    while(pending)
        list(POP_FRONT pending item)
        string(REGEX REPLACE "^Qt6?::" "Qt6::" item "${item}")
        if(item IN_LIST seen OR NOT TARGET "${item}")
            continue()
        endif()
        list(APPEND seen ${item})
        if(item MATCHES "^Qt6::(.+)$")
            list(APPEND modules ${CMAKE_MATCH_1})
        endif()
        get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
        if(links)
            # Linked only, never compiled against.
            list(FILTER links EXCLUDE REGEX "^\\$<LINK_ONLY:")
            list(APPEND pending ${links})
        endif()
    endwhile()
    set(${out} ${modules} PARENT_SCOPE)
endfunction()

# The Qt modules a target needs to take each kind's header.
foreach(kind IN LISTS _murrelin_pch_kinds)
    _murrelin_qt_modules(_murrelin_pch_${kind}_MODULES ${_murrelin_pch_${kind}_LINKS})
endforeach()

# The holder of a kind's header for targets with these compile options, made on first use.
function(_murrelin_pch_holder kind options out)
    set(name murrelin_pch_${kind})
    if(options)
        string(MD5 hash "${options}")
        string(SUBSTRING ${hash} 0 8 hash)
        string(APPEND name _${hash})
    endif()
    if(NOT TARGET ${name})
        add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
        set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF)
        target_link_libraries(${name} PRIVATE ${_murrelin_pch_${kind}_LINKS} murrelin_warnings)
        target_compile_options(${name} PRIVATE ${options})
        target_precompile_headers(${name} PRIVATE ${_murrelin_pch_${kind}_HEADERS})
    endif()
    set(${out} ${name} PARENT_SCOPE)
endfunction()

# Every target below dir that builds with our warning settings takes the header made for
# the most of its Qt modules, if one fits. record_browser, without Qt, takes none.
function(murrelin_precompile_targets dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        get_target_property(links ${target} LINK_LIBRARIES)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$"
           OR target MATCHES "^murrelin_pch_" OR NOT "murrelin_warnings" IN_LIST links)
            continue()
        endif()
        _murrelin_qt_modules(modules ${links})
        set(best)
        set(best_count 0)
        foreach(kind IN LISTS _murrelin_pch_kinds)
            set(missing ${_murrelin_pch_${kind}_MODULES})
            list(REMOVE_ITEM missing ${modules})
            list(LENGTH _murrelin_pch_${kind}_MODULES count)
            if(NOT missing AND count GREATER best_count)
                set(best ${kind})
                set(best_count ${count})
            endif()
        endforeach()
        if(NOT best)
            continue()
        endif()
        get_target_property(options ${target} COMPILE_OPTIONS)
        if(NOT options)
            set(options)
        endif()
        _murrelin_pch_holder(${best} "${options}" holder)
        target_precompile_headers(${target} REUSE_FROM ${holder})
        # Loading the header costs more than this file, which is empty in most suites: a
        # suite includes its moc output itself.
        get_target_property(binary_dir ${target} BINARY_DIR)
        set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
            TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        murrelin_precompile_targets(${subdir})
    endforeach()
endfunction()
