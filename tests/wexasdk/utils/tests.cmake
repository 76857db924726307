# The tests that start client services share Tidyhook's lock: Tidyhook finds services machine-wide,
# and a service running anywhere keeps a planted link to "/" in place.
qv_add_tests(wexasdk/utils LIBS wexautils
             LOCK wexa_sdk_folder LOCKED sdk_folder_test process_launch_test)
