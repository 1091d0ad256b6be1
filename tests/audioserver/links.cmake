# The audio server tests start the built audiosrv program and talk to it over System V IPC, each
# server on keys of its own test's, so that they may run side by side.
add_dependencies(${VIREO_TEST_TARGET} audiosrv)
target_compile_definitions(${VIREO_TEST_TARGET} PRIVATE VIREO_AUDIOSRV_PATH="$<TARGET_FILE:audiosrv>")
target_include_directories(${VIREO_TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/audioserver)
# The WMA Pro reconstruction units are tested directly, outside the server process.
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE vireo_wmapro)
# The command handling also runs inside the test's own process, for states a server that started
# cannot be in (no output segment).
file(GLOB VIREO_AUDIOSERVER_COMMAND_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/audioserver/*.cpp
     ${CMAKE_SOURCE_DIR}/audioserver/ac3/*.cpp)
list(FILTER VIREO_AUDIOSERVER_COMMAND_SOURCES EXCLUDE REGEX "/audioserver/main\\.cpp$")
target_sources(${VIREO_TEST_TARGET} PRIVATE ${VIREO_AUDIOSERVER_COMMAND_SOURCES})
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE vireo_ac3kit vireo_cook)
