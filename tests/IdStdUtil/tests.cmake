qv_add_tests(IdStdUtil LIBS idstdutil)
