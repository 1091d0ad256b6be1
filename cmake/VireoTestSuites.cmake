# Registers a GoogleTest program with CTest as one test per test suite (TestSuite.*), named
# PROGRAM.SUITE, instead of one per test: each test costs a process start (about a second under
# the sanitizers), and a suite's tests run in one process in turn. The program lists its suites
# right after it is linked (as gtest_discover_tests does), so that a new suite needs no configure
# step. A failing suite's output (ctest --output-on-failure) names each failing test on its
# "[  FAILED  ]" lines.
#
#   vireo_add_test_suites(TARGET [TIMEOUT seconds] [PROPERTIES name value ...]
#                         [LOCKED_SUITES regex LOCK name])
#
# PROPERTIES are CTest properties for every suite of the program (RESOURCE_LOCK, RUN_SERIAL ...);
# the suites whose names match LOCKED_SUITES also hold the resource lock LOCK.
set(VIREO_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/VireoTestSuitesList.cmake)

function(vireo_add_test_suites target)
  cmake_parse_arguments(SUITES "" "TIMEOUT;LOCKED_SUITES;LOCK" "PROPERTIES" ${ARGN})
  if(NOT SUITES_TIMEOUT)
    set(SUITES_TIMEOUT 600)
  endif()
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  # The properties travel to the listing script as one argument, the list's items joined by "|".
  string(REPLACE ";" "|" properties "${SUITES_PROPERTIES}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
            -D PROGRAM=$<TARGET_FILE:${target}>
            -D NAME=${target}
            -D OUTPUT=${list_file}
            -D TIMEOUT=${SUITES_TIMEOUT}
            "-D PROPERTIES=${properties}"
            "-D LOCKED_SUITES=${SUITES_LOCKED_SUITES}"
            "-D SUITE_LOCK=${SUITES_LOCK}"
            -P ${VIREO_TEST_SUITES_SCRIPT}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    VERBATIM)
  # CTest reads the list when it exists; a program not built yet shows up as one failing test.
  file(WRITE ${include_file}
    "if(EXISTS \"${list_file}\")\n"
    "  include(\"${list_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
