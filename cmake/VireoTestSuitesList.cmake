# Run after a test program is linked (see VireoTestSuites.cmake): asks PROGRAM for its tests and
# writes OUTPUT, a CTest file with one test per suite, NAME.SUITE, that runs PROGRAM with
# --gtest_filter=SUITE.* and carries TIMEOUT and PROPERTIES (CTest properties, names and values
# alternately, joined by "|"); a suite whose name matches LOCKED_SUITES (a regular expression, if
# given) also holds the resource lock SUITE_LOCK.
cmake_minimum_required(VERSION 3.20)

execute_process(COMMAND ${PROGRAM} --gtest_list_tests
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status
  TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}\n${errors}")
endif()

# A suite line starts in the first column and ends with a dot, perhaps followed by a comment
# naming a typed test's parameter: "Suite.", "Prefix/Suite.", "Suite/0.  # TypeParam = int".
string(REPLACE ";" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
    set(suite ${CMAKE_MATCH_1})
    # Disabled suites stay disabled, as GoogleTest leaves them out of a plain run.
    if(NOT suite MATCHES "^DISABLED_")
      list(APPEND suites ${suite})
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES suites)

set(script "")
foreach(suite IN LISTS suites)
  set(test "${NAME}.${suite}")
  string(APPEND script
    "add_test([==[${test}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${test}]==] PROPERTIES TIMEOUT ${TIMEOUT}")
  string(REPLACE "|" ";" properties "${PROPERTIES}")
  foreach(item IN LISTS properties)
    string(APPEND script " [==[${item}]==]")
  endforeach()
  if(LOCKED_SUITES AND suite MATCHES "${LOCKED_SUITES}")
    string(APPEND script " RESOURCE_LOCK [==[${SUITE_LOCK}]==]")
  endif()
  string(APPEND script ")\n")
endforeach()
if(NOT suites)
  string(APPEND script "add_test([==[${NAME}_HAS_NO_TESTS]==] [==[${NAME}_HAS_NO_TESTS]==])\n")
endif()
file(WRITE "${OUTPUT}" "${script}")
