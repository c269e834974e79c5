# Registers a GoogleTest program with ctest, one test per suite: a suite's
# tests share one process (isolation they do not need costs a process start
# each, slow under the sanitizers). Each test of a death-test suite (a suite
# name with "Death" in it) keeps a process of its own.
#
# Run after the program is built:
#   cmake -D TEST_EXECUTABLE=... -D CTEST_FILE=... -D PREFIX=... -D TIMEOUT=...
#         -P gtest_suites.cmake
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "listing the tests of ${TEST_EXECUTABLE} failed: ${rc}\n${listing}")
endif()

set(out "")
macro(register name filter)
  string(APPEND out
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${TIMEOUT})\n")
endmacro()

string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(death FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #]+)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "Death")
      set(death TRUE)
    else()
      set(death FALSE)
      register("${PREFIX}:${suite}" "${suite}.*")
    endif()
  elseif(death AND line MATCHES "^  ([^ #]+)")
    register("${PREFIX}:${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${out}")
