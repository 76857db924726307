# The custom action: its argument map on its own, and the real Tidyhook program run in the sandbox.
# Tidyhook finds client services machine-wide through /proc, so the tests that start services in
# "/opt/Quorvex/WexaDesktopSDK" (in their own sandboxes) must not run at the same time: they share
# one resource lock.
qv_add_tests(wexasdk/customaction
    TESTS command_line_argument_test
          tidyhook_test
    LIBS tidyhookcore wexautils
    DEPENDS Tidyhook
    DEFINES QV_TIDYHOOK_PROGRAM="$<TARGET_FILE:Tidyhook>"
    LOCK wexa_sdk_folder
    LOCKED command_line_argument_test tidyhook_test)
