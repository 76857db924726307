# End-to-end tests of the real programs: each test copies the built program (and the data it ships
# with) into a folder of its own inside the sandbox and runs it there.
qv_add_tests(e2e
    TESTS bootrun_test
          dialog_test
    DEPENDS Bootrun
    DEFINES QV_BOOTRUN_PROGRAM="$<TARGET_FILE:Bootrun>"
            QV_BOOTRUN_SETUPRES="${CMAKE_SOURCE_DIR}/bootrun/SetupRes")
