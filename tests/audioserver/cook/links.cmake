# The Cook decoder's own tests run it in process, linked to its library; the frames come from
# the audio server tests' fixtures.
target_link_libraries(${VIREO_TEST_TARGET} PRIVATE vireo_cook)
target_compile_definitions(${VIREO_TEST_TARGET} PRIVATE VIREO_COOK_FIXTURE_DIR="${CMAKE_SOURCE_DIR}/tests/audioserver/data")
# The generated tables are what the script makes from the committed data.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME CookTablesAreCurrent COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/gen_cook_tables.py --check)
