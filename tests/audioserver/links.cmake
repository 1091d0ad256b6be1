# The audio server tests start the built audiosrv program and talk to it over System V IPC. Its
# keys are fixed, so no two of these tests may run at once.
add_dependencies(${VIREO_TEST_TARGET} audiosrv)
target_compile_definitions(${VIREO_TEST_TARGET} PRIVATE VIREO_AUDIOSRV_PATH="$<TARGET_FILE:audiosrv>")
set(VIREO_TEST_PROPERTIES RESOURCE_LOCK audiosrv_ipc_keys)
target_include_directories(${VIREO_TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/audioserver)
# The WMA Pro reconstruction units are tested directly, outside the server process.
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE vireo_wmapro)
