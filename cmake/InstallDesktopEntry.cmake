# Runs at install time: writes the desktop entry with the launcher's installed path.
# Set before this runs: MURRELIN_DESKTOP_TEMPLATE, MURRELIN_DESKTOP_STAGING,
# MURRELIN_LAUNCHER_IN_PREFIX, MURRELIN_APPLICATIONS_IN_PREFIX.
get_filename_component(_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(_launcher "${_prefix}/${MURRELIN_LAUNCHER_IN_PREFIX}")

# Exec takes the path in double quotes, with `"`, "`", "$" and "\" escaped by a backslash
# and "%" doubled (it starts field codes); the key file then doubles every backslash.
set(_exec "${_launcher}")
string(REPLACE "\\" "\\\\" _exec "${_exec}")
string(REPLACE "\"" "\\\"" _exec "${_exec}")
string(REPLACE "`" "\\`" _exec "${_exec}")
string(REPLACE "$" "\\$" _exec "${_exec}")
string(REPLACE "%" "%%" _exec "${_exec}")
string(REPLACE "\\" "\\\\" _exec "${_exec}")
set(MURRELIN_EXEC "\"${_exec}\"")

configure_file("${MURRELIN_DESKTOP_TEMPLATE}" "${MURRELIN_DESKTOP_STAGING}" @ONLY)
file(INSTALL DESTINATION "${_prefix}/${MURRELIN_APPLICATIONS_IN_PREFIX}" TYPE FILE
     FILES "${MURRELIN_DESKTOP_STAGING}")
