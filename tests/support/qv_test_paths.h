// The folders and programs of the build that the tests use, looked up when the program runs rather
// than compiled in, so that a test program's objects are the same in every checkout and build
// folder and the compiler cache serves them to any other clone.
//
// CMake writes the table ("qv_test_paths", one KEY=VALUE a line) beside the test programs; the
// tests' path macros (QV_BINARY_DIR, QV_STANDIN_DIR, QV_TIDYHOOK_PROGRAM, ...) expand to a lookup
// in it (see qv_test_definitions in tests/CMakeLists.txt). Every test program gets this header
// through the test support library, before its own first line.
#pragma once

namespace qvtest {

// The value of key in the build's table of test paths, found beside the running program (the folder
// of /proc/self/exe), as when CTest runs it or when it is run by hand. The text lives as long as the
// process. A missing or unreadable table, an unknown key or an empty value ends the process
// (abort) with a message naming the key and the table: a test never runs with an empty path.
const char* TestPath(const char* key);

}  // namespace qvtest
