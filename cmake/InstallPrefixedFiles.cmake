# Runs at install time, when the prefix is known: `cmake --install --prefix` and CPack both
# choose it then. Writes the desktop entry, which names the session starter by its installed
# path, and the manual page, which names the program folder; compresses the changelog and the
# manual page as Debian keeps them (gzip -9n: smallest, and no time stamp or name inside).
# Set before this runs: MURRELIN_DESKTOP_TEMPLATE, MURRELIN_MANPAGE_FOLDER,
# MURRELIN_CHANGELOG, MURRELIN_STAGING, MURRELIN_GZIP, MURRELIN_VERSION,
# MURRELIN_PROGRAMDIR_IN_PREFIX, MURRELIN_DATAROOTDIR_IN_PREFIX, MURRELIN_MANDIR_IN_PREFIX.
get_filename_component(_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(MURRELIN_PROGRAM_FOLDER "${_prefix}/${MURRELIN_PROGRAMDIR_IN_PREFIX}")
set(_starter "${MURRELIN_PROGRAM_FOLDER}/murrelin-session")
set(_readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Exec takes the path in double quotes, with `"`, "`", "$" and "\" escaped by a backslash
# and "%" doubled (it starts field codes); the key file then doubles every backslash.
set(_exec "${_starter}")
string(REPLACE "\\" "\\\\" _exec "${_exec}")
string(REPLACE "\"" "\\\"" _exec "${_exec}")
string(REPLACE "`" "\\`" _exec "${_exec}")
string(REPLACE "$" "\\$" _exec "${_exec}")
string(REPLACE "%" "%%" _exec "${_exec}")
string(REPLACE "\\" "\\\\" _exec "${_exec}")
set(MURRELIN_EXEC "\"${_exec}\"")

configure_file("${MURRELIN_DESKTOP_TEMPLATE}" "${MURRELIN_STAGING}/murrelin.desktop" @ONLY)
file(INSTALL DESTINATION "${_prefix}/${MURRELIN_DATAROOTDIR_IN_PREFIX}/applications"
     TYPE FILE PERMISSIONS ${_readable} FILES "${MURRELIN_STAGING}/murrelin.desktop")

# In roff a backslash starts an escape, "-" is a hyphen rather than the path's minus, and a
# blank would split a macro's argument. The folder always starts with "/", never with a dot.
set(_roff_folder "${MURRELIN_PROGRAM_FOLDER}")
string(REPLACE "\\" "\\e" _roff_folder "${_roff_folder}")
string(REPLACE "-" "\\-" _roff_folder "${_roff_folder}")
string(REPLACE " " "\\ " _roff_folder "${_roff_folder}")
set(MURRELIN_PROGRAM_FOLDER "${_roff_folder}")
foreach(_page murrelin murrelin-check)
    configure_file("${MURRELIN_MANPAGE_FOLDER}/${_page}.1.in" "${MURRELIN_STAGING}/${_page}.1" @ONLY)
endforeach()
configure_file("${MURRELIN_CHANGELOG}" "${MURRELIN_STAGING}/changelog" COPYONLY)

if(NOT MURRELIN_GZIP)
    message(FATAL_ERROR "gzip is needed to install the manual page and the changelog")
endif()
foreach(_file murrelin.1 murrelin-check.1 changelog)
    execute_process(
        COMMAND "${MURRELIN_GZIP}" -9n -c "${MURRELIN_STAGING}/${_file}"
        OUTPUT_FILE "${MURRELIN_STAGING}/${_file}.gz"
        RESULT_VARIABLE _gzipped)
    if(NOT _gzipped EQUAL 0)
        message(FATAL_ERROR "gzip failed on ${MURRELIN_STAGING}/${_file}: ${_gzipped}")
    endif()
endforeach()
file(INSTALL DESTINATION "${_prefix}/${MURRELIN_MANDIR_IN_PREFIX}/man1"
     TYPE FILE PERMISSIONS ${_readable}
     FILES "${MURRELIN_STAGING}/murrelin.1.gz" "${MURRELIN_STAGING}/murrelin-check.1.gz")
file(INSTALL DESTINATION "${_prefix}/${MURRELIN_DATAROOTDIR_IN_PREFIX}/doc/murrelin"
     TYPE FILE PERMISSIONS ${_readable} FILES "${MURRELIN_STAGING}/changelog.gz")
