qv_add_tests(hxputils LIBS hxputils)
