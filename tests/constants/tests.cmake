# The database texts are executed for real in SQLite, which only the tests need.
find_package(SQLite3 REQUIRED)
qv_add_tests(constants LIBS qvconstants SQLite::SQLite3)
