# QV_SANITIZE: builds everything (libraries, programs, stand-ins and tests) with the named
# sanitizers, so that the programs the tests start are checked as well as the tests themselves.
#   -DQV_SANITIZE=address,undefined   AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer
#   -DQV_SANITIZE=thread              ThreadSanitizer
# Every check halts the process on its first report. The run-time options the tests get from CTest
# are in QV_SANITIZER_TEST_ENVIRONMENT (see tests/CMakeLists.txt).
set(QV_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined, thread, or empty for none")
set_property(CACHE QV_SANITIZE PROPERTY STRINGS "" "address,undefined" "thread")

set(QV_SANITIZER_TEST_ENVIRONMENT "")
if(QV_SANITIZE STREQUAL "")
  return()
endif()
if(NOT QV_SANITIZE MATCHES "^(address,undefined|undefined,address|address|undefined|thread)$")
  message(FATAL_ERROR "QV_SANITIZE=${QV_SANITIZE}: use \"address,undefined\" or \"thread\"")
endif()

set(QV_SANITIZE_FLAGS -fsanitize=${QV_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # The instrumentation hides initialisations from GCC's flow analysis: its "may be used
  # uninitialized" warnings are false alarms in this build (the normal build keeps them).
  list(APPEND QV_SANITIZE_FLAGS -Wno-maybe-uninitialized)
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # clang reports rapidjson's internal stack offsetting its still-empty (null) buffer; see the
  # ignore list, which turns off exactly that check in exactly that header. GCC does not report it.
  list(APPEND QV_SANITIZE_FLAGS -fsanitize-ignorelist=${CMAKE_CURRENT_LIST_DIR}/rapidjson-stack.ignorelist)
endif()
add_compile_options(${QV_SANITIZE_FLAGS})
add_link_options(-fsanitize=${QV_SANITIZE})

# Memory errors and leaks are written to files under the build tree: a test captures the standard
# error of the programs it starts, where a report could go unseen. The "sanitizer_reports" test
# runs last and fails, printing them, when any report was written. UndefinedBehaviorSanitizer
# writes to standard error only; its reports (like all others) end the process with status 86,
# which no test expects of a program.
set(QV_SANITIZER_REPORT_DIR "${CMAKE_BINARY_DIR}/sanitizer-reports")
set(qv_common_options "halt_on_error=1:abort_on_error=0:exitcode=86")
if(QV_SANITIZE MATCHES "thread")
  set(QV_SANITIZER_TEST_ENVIRONMENT
      "TSAN_OPTIONS=${qv_common_options}:log_path=${QV_SANITIZER_REPORT_DIR}/report:second_deadlock_stack=1")
else()
  set(QV_SANITIZER_TEST_ENVIRONMENT
      "ASAN_OPTIONS=${qv_common_options}:log_path=${QV_SANITIZER_REPORT_DIR}/report:detect_leaks=1:check_initialization_order=1:strict_init_order=1"
      "UBSAN_OPTIONS=${qv_common_options}:print_stacktrace=1")
endif()
