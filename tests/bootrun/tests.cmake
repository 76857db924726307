qv_add_tests(bootrun LIBS bootruncore)
