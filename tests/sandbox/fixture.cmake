# sandbox_fixture: the real sandbox program on a free port and a client for it
# (sandboxprocess.h), and plain sockets to it (rawclient.h). The tests include this; so do
# the benchmarks when the tests are off.
add_library(sandbox_fixture STATIC
    ${CMAKE_CURRENT_LIST_DIR}/sandboxprocess.h ${CMAKE_CURRENT_LIST_DIR}/sandboxprocess.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rawclient.h ${CMAKE_CURRENT_LIST_DIR}/rawclient.cpp
    ${CMAKE_CURRENT_LIST_DIR}/childprocess.h
    # What differs by platform, in files named for it.
    ${CMAKE_CURRENT_LIST_DIR}/rawclient_${MURRELIN_PLATFORM}.cpp
    ${CMAKE_CURRENT_LIST_DIR}/childprocess_${MURRELIN_PLATFORM}.cpp)
target_include_directories(sandbox_fixture PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(sandbox_fixture PUBLIC murrelin_core Qt6::Core Qt6::Network
    PRIVATE murrelin_warnings)
target_compile_definitions(sandbox_fixture PRIVATE
    MURRELIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MURRELIN_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(sandbox_fixture sandbox)
