qv_add_tests(bootrun
    TESTS manifest_test
    LIBS bootruncore)
