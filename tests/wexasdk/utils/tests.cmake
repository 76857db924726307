# The tests that start client services share Tidyhook's lock: Tidyhook finds services machine-wide,
# and a service running anywhere keeps a planted link to "/" in place.
qv_add_tests(wexasdk/utils
    TESTS count_timer_test
          finder_test
          ini_reader_test
          locks_test
          logger_test
          md5_test
          path_file_ops_test
          path_metadata_test
          path_test
          process_launch_test
          process_mutex_test
          process_util_test
          sdk_folder_test
          singleton_test
          stl_utils_test
          string_util_test
          thread_test
          time_texts_test
          timer_test
          version_texts_test
          wexa_util_general_test
    LIBS wexautils
    LOCK wexa_sdk_folder LOCKED sdk_folder_test process_launch_test)
