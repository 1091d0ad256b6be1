# The Cook decoder's own tests run it in process: its sources (all but the codec operations,
# which need the server) are built into the test program, and the frames come from the audio
# server tests' fixtures.
file(GLOB cook_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/audioserver/cook/Cook*.cpp)
list(FILTER cook_sources EXCLUDE REGEX "CookOps\\.cpp$")
target_sources(${VIREO_TEST_TARGET} PRIVATE ${cook_sources})
target_include_directories(${VIREO_TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/audioserver)
target_compile_definitions(${VIREO_TEST_TARGET} PRIVATE VIREO_COOK_FIXTURE_DIR="${CMAKE_SOURCE_DIR}/tests/audioserver/data")
# The generated tables are what the script makes from the committed data.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME CookTablesAreCurrent COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/gen_cook_tables.py --check)
