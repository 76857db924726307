# cmake -DREPORT_DIR=<folder> -DMODE=clear|check -P SanitizerReports.cmake
# clear: empties the folder the sanitizers write their reports into (writable by the ordinary users
#        the tests run programs as).
# check: fails, printing every report, when any program wrote one since the folder was cleared.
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
  if(reports)
    foreach(report IN LISTS reports)
      file(READ "${report}" text)
      message("==== ${report}\n${text}")
    endforeach()
    list(LENGTH reports count)
    message(FATAL_ERROR "${count} sanitizer report(s) written while the tests ran (above)")
  endif()
  message("no sanitizer reports")
else()
  message(FATAL_ERROR "MODE must be clear or check")
endif()
