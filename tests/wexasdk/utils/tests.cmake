qv_add_tests(wexasdk/utils LIBS wexautils)
