# A program that runs the launcher's log set-up; the tests copy it into a folder of their own with
# its "SetupRes/qv.logconfig", as the launcher is shipped.
add_executable(qvlog_setup_probe ${CMAKE_CURRENT_SOURCE_DIR}/QvLog/log_setup_probe.cpp)
target_link_libraries(qvlog_setup_probe PRIVATE hxputils)

qv_add_tests(QvLog
    TESTS checked_log_lock_test
          hxp_log_helper_test
          log_setup_test
          plim_file_utils_test
          qvlog_facade_test
          read_file_test
    LIBS hxputils
    DEPENDS qvlog_setup_probe
    DEFINES QV_LOG_SETUP_PROBE="$<TARGET_FILE:qvlog_setup_probe>")
