# Platform code lives in files of its own, named for the platform (*_posix.cpp, *_posix.h),
# so that a port is a matter of writing those files. This guard fails when a POSIX header
# or call turns up anywhere else in the programs and libraries (main/, load/, check/,
# sandbox/) or in the helpers the test suites share (every file under tests/ that is not
# a suite, tst_*.cpp).
#
#   cmake -DROOT=<source tree> -P PosixGuard.cmake
#       lists each finding as file:line and fails if there is one.
#   cmake -DPLANT=<scratch folder> -P PosixGuard.cmake
#       checks the guard itself: plants a POSIX call in a copy of main/ and a POSIX
#       include in a shared test helper, and fails unless the guard finds both and passes
#       a *_posix.cpp file and a suite that use them.
cmake_minimum_required(VERSION 3.24)

# Headers that only POSIX systems have.
set(_headers "unistd\\.h|sys/[A-Za-z0-9_/]+\\.h|signal\\.h|fcntl\\.h|pwd\\.h|grp\\.h|netinet/[A-Za-z0-9_]+\\.h|arpa/[A-Za-z0-9_]+\\.h|poll\\.h|dirent\\.h|termios\\.h|spawn\\.h|netdb\\.h")
set(_header_rule "#[ \t]*include[ \t]*<(${_headers})>")
# Calls whose names are POSIX alone, and calls to the global namespace whose names are
# common words elsewhere (a QProcess has kill(), a QFile open()).
set(_posix_only "getuid|geteuid|getgid|getegid|getpid|getppid|fork|vfork|waitpid|wait3|wait4|execv|execve|execvp|execl|execlp|fstat|lstat|fchmod|chmod|chown|fchown|sigaction|sigprocmask|sigemptyset|sigaddset|setsockopt|getsockopt|prctl|isatty|umask|setsid|setpgid|mkfifo|signalfd|pipe2|dup2|ioctl|fcntl")
set(_global_only "kill|open|close|read|write|stat|send|recv|socket|shutdown|pipe|poll|dup|unlink|signal|connect|bind|listen|accept")
set(_call_rule "(^|[^A-Za-z0-9_.>:])(::)?(${_posix_only})[ \t]*\\(|(^|[^A-Za-z0-9_>:])::(${_global_only})[ \t]*\\(")
# Signals that standard C++ does not name.
set(_signal_rule "(^|[^A-Za-z0-9_])SIG(PIPE|KILL|CHLD|HUP|QUIT|ALRM|USR1|USR2|STOP|CONT)([^A-Za-z0-9_]|$)")

# Appends "file:line: text" for every finding in one file to the list named by out.
function(_scan_file path shown out)
    file(READ "${path}" content)
    # One list element a line: protect what CMake's lists would split or group on.
    string(REPLACE "\\" "<bs>" content "${content}")
    string(REPLACE ";" "<sc>" content "${content}")
    string(REPLACE "[" "<lb>" content "${content}")
    string(REPLACE "]" "<rb>" content "${content}")
    string(REPLACE "\n" ";" lines "${content}")
    set(found "${${out}}")
    set(number 0)
    foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        string(REGEX REPLACE "//.*$" "" code "${line}")
        if(code MATCHES "${_header_rule}" OR code MATCHES "${_call_rule}"
            OR code MATCHES "${_signal_rule}")
            string(STRIP "${line}" text)
            list(APPEND found "${shown}:${number}: ${text}")
        endif()
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The findings as lines of text, as they stand in the files.
function(_listed found out)
    list(JOIN found "\n  " text)
    string(REPLACE "<sc>" ";" text "${text}")
    string(REPLACE "<lb>" "[" text "${text}")
    string(REPLACE "<rb>" "]" text "${text}")
    string(REPLACE "<bs>" "\\" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The findings in the tree at root.
function(_scan_tree root out)
    set(files)
    foreach(folder main load check sandbox)
        file(GLOB_RECURSE some RELATIVE "${root}" "${root}/${folder}/*.cpp" "${root}/${folder}/*.h")
        list(APPEND files ${some})
    endforeach()
    file(GLOB_RECURSE helpers RELATIVE "${root}" "${root}/tests/*.cpp" "${root}/tests/*.h")
    list(FILTER helpers EXCLUDE REGEX "(^|/)tst_[^/]*\\.cpp$")
    list(APPEND files ${helpers})
    list(FILTER files EXCLUDE REGEX "_posix\\.(cpp|h)$")
    list(SORT files)
    set(found)
    foreach(file IN LISTS files)
        _scan_file("${root}/${file}" "${file}" found)
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

if(DEFINED ROOT)
    _scan_tree("${ROOT}" found)
    if(found)
        list(LENGTH found count)
        _listed("${found}" listed)
        message(FATAL_ERROR "POSIX code outside the *_posix files (${count}):\n  ${listed}\n"
            "Move it into a file named *_posix.cpp (or *_posix.h) that CMake chooses.")
    endif()
    message(STATUS "no POSIX code outside the *_posix files")
elseif(DEFINED PLANT)
    file(REMOVE_RECURSE "${PLANT}")
    file(WRITE "${PLANT}/main/platform/portable.cpp" "int Portable()\n{\n    return 1;\n}\n")
    file(WRITE "${PLANT}/main/platform/planted.cpp"
        "// fork( in a comment is no call\nint Planted()\n{\n    return int(::getuid());\n}\n")
    file(WRITE "${PLANT}/main/platform/allowed_posix.cpp"
        "#include <unistd.h>\nint Allowed()\n{\n    return int(::geteuid());\n}\n")
    file(WRITE "${PLANT}/tests/sandbox/helper.cpp" "#include <sys/socket.h>\n")
    file(WRITE "${PLANT}/tests/sandbox/tst_suite.cpp" "#include <sys/socket.h>\n")
    _scan_tree("${PLANT}" found)
    set(expected "main/platform/planted.cpp:4: return int(::getuid())<sc>"
        "tests/sandbox/helper.cpp:1: #include <sys/socket.h>")
    if(NOT found STREQUAL expected)
        _listed("${found}" listed)
        message(FATAL_ERROR "the guard found, on the planted tree:\n  ${listed}")
    endif()
    message(STATUS "the guard finds the planted POSIX code and passes the rest")
else()
    message(FATAL_ERROR "usage: cmake -DROOT=<source tree> | -DPLANT=<scratch folder> -P PosixGuard.cmake")
endif()
