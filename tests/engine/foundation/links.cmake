# The old code pages' line-break tables decode, entry by entry, to single characters.
find_program(VIREO_PYTHON3 python3 REQUIRED)
add_test(NAME OldBreakTablesDecode
         COMMAND ${VIREO_PYTHON3} ${VIREO_TEST_DIR}/check_old_break_tables.py
                 ${PROJECT_SOURCE_DIR}/engine/foundation/ELocalLineBreak.cpp)
