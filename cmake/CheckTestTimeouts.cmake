# cmake -DBUILD_DIR=<build folder> -DCASE_TIMEOUT=<s> -DWHOLE_TIMEOUTS=<s,s,...> -P CheckTestTimeouts.cmake
#
# Fails unless every test CTest knows in the build folder (as "ctest --show-only=json-v1" lists
# them, the cases GoogleTest discovered included) has a TIMEOUT property of its own: the case bound
# for a case, one of the bounds of a program run whole ("<prefix>.<program>.whole") for those. A
# test without one would get whatever --timeout its runner passes, or CTest's default.
cmake_minimum_required(VERSION 3.18)

foreach(variable BUILD_DIR CASE_TIMEOUT WHOLE_TIMEOUTS)
  if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
    message(FATAL_ERROR "CheckTestTimeouts.cmake needs -D${variable}=...")
  endif()
endforeach()

string(REPLACE "," ";" WHOLE_TIMEOUTS "${WHOLE_TIMEOUTS}")

execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --show-only=json-v1
                WORKING_DIRECTORY "${BUILD_DIR}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest --show-only=json-v1 in ${BUILD_DIR} failed (${status}): ${errors}")
endif()
string(JSON tests GET "${listing}" tests)
string(JSON count LENGTH "${tests}")

# Each call of string(JSON) parses its whole text, so the test records are cut out of the array's
# text first and read one by one: as string(JSON) writes an array, its elements are its only
# values at the first level of indentation, and no string holds a line break.
string(REGEX MATCH "^\\[\n( *)\\{" opening "${tests}")
if(opening STREQUAL "")
  if(count EQUAL 0)
    message(FATAL_ERROR "ctest lists no test in ${BUILD_DIR}")
  endif()
  message(FATAL_ERROR "unexpected layout of the test list: ${tests}")
endif()
set(indent "${CMAKE_MATCH_1}")
set(separator "\n${indent}},\n${indent}{")
string(LENGTH "${separator}" separator_length)
string(LENGTH "${indent}" indent_length)
math(EXPR start "${indent_length} + 2")  # past "[\n" and the indentation, at the first "{"
string(SUBSTRING "${tests}" ${start} -1 rest)

set(seen 0)
set(faults "")
while(NOT rest STREQUAL "")
  string(FIND "${rest}" "${separator}" at)
  if(at EQUAL -1)
    string(REGEX REPLACE "\n\\]$" "" record "${rest}")
    set(rest "")
  else()
    math(EXPR record_length "${at} + ${indent_length} + 2")  # the record up to its closing "}"
    string(SUBSTRING "${rest}" 0 ${record_length} record)
    math(EXPR next "${at} + ${separator_length} - 1")  # the next record's opening "{"
    string(SUBSTRING "${rest}" ${next} -1 rest)
  endif()
  math(EXPR seen "${seen} + 1")

  string(JSON name GET "${record}" name)
  set(timeout "")
  string(JSON properties ERROR_VARIABLE no_properties GET "${record}" properties)
  if(NOT no_properties)
    string(JSON property_count LENGTH "${properties}")
    if(property_count GREATER 0)
      math(EXPR last "${property_count} - 1")
      foreach(index RANGE ${last})
        string(JSON property GET "${properties}" ${index} name)
        if(property STREQUAL "TIMEOUT")
          string(JSON timeout GET "${properties}" ${index} value)
        endif()
      endforeach()
    endif()
  endif()
  # CTest keeps the time-out as a number of seconds with a fraction ("600.0").
  string(REGEX REPLACE "\\.0*$" "" timeout "${timeout}")

  if(name MATCHES "\\.whole$")
    set(allowed ${WHOLE_TIMEOUTS})
  else()
    set(allowed ${CASE_TIMEOUT})
  endif()
  if(timeout STREQUAL "")
    list(APPEND faults "${name}: no TIMEOUT (expected ${allowed})")
  elseif(NOT timeout IN_LIST allowed)
    list(APPEND faults "${name}: TIMEOUT ${timeout} (expected ${allowed})")
  endif()
endwhile()

if(NOT seen EQUAL count)
  message(FATAL_ERROR "read ${seen} of the ${count} tests ctest lists; the list's layout was not understood")
endif()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "tests without the case or whole-program bound:\n  ${text}")
endif()
message(STATUS "${count} tests, each with the case bound (${CASE_TIMEOUT} s) or a whole-program bound (${WHOLE_TIMEOUTS} s)")
