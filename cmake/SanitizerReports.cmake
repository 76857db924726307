# cmake -DREPORT_DIR=<folder> -DMODE=clear|check -P SanitizerReports.cmake
# clear: empties the folder the sanitizers write their reports into (writable by the ordinary users
#        the tests run programs as).
# check: fails, printing every report, when any program wrote one since the folder was cleared.
#        A file that holds nothing but the leak checker's notices that it could not read the
#        registers of a thread ending at that moment (it goes on and checks the rest) is printed
#        but is no finding.
if(MODE STREQUAL "clear")
  file(REMOVE_RECURSE "${REPORT_DIR}")
  file(MAKE_DIRECTORY "${REPORT_DIR}")
  # Sticky, so that one user's report cannot be removed by another (file(CHMOD) cannot set that).
  execute_process(COMMAND chmod 1777 "${REPORT_DIR}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot make ${REPORT_DIR} writable for every test user")
  endif()
elseif(MODE STREQUAL "check")
  file(GLOB reports "${REPORT_DIR}/*")
  set(count 0)
  foreach(report IN LISTS reports)
    file(READ "${report}" text)
    message("==== ${report}\n${text}")
    string(REGEX REPLACE "==[0-9]+==Unable to get registers from thread [0-9]+\\.\n?" "" rest "${text}")
    string(STRIP "${rest}" rest)
    if(NOT rest STREQUAL "")
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  if(count GREATER 0)
    message(FATAL_ERROR "${count} sanitizer report(s) with findings written while the tests ran (above)")
  endif()
  message("no sanitizer reports")
else()
  message(FATAL_ERROR "MODE must be clear or check")
endif()
