# The database texts are executed for real in SQLite, which only the tests need.
find_package(SQLite3 REQUIRED)
qv_add_tests(constants
    TESTS install_db_sql_test
          package_db_sql_test
          status_codes_test
          text_tables_test
    LIBS qvconstants SQLite::SQLite3)
