// Small file helpers for tests.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace qvtest {

// Writes text to a file, creating missing parent folders. Throws std::runtime_error on failure.
void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644);

// Reads a whole file. Throws std::runtime_error when it cannot be read.
std::string ReadFile(const std::string& path);

// True when something exists at path (without following a final symbolic link).
bool PathExists(const std::string& path);

// Creates a new empty folder under base (default: the temporary folder) and returns its path.
std::string MakeTempDir(const std::string& base = "/tmp");

// Copies a file and keeps its mode bits.
void CopyFile(const std::string& from, const std::string& to);

// The mode bits (07777) of a path, without following a final symbolic link.
mode_t ModeOf(const std::string& path);

// Removes path and everything below it without following links and without entering another file
// system mounted below it; a missing path is no error.
void RemoveTree(const std::string& path);

// The process that holds a write lock (fcntl) on the file at path, 0 when none does, -1 when the
// file cannot be opened or asked.
pid_t WriteLockHolder(const std::string& path);

// Runs undo after every test case of the program (passed or failed), so a case leaves nothing in
// the process or the sandbox for the next one when the program runs whole. Meant for a
// file-level static: static const bool registered = qvtest::AfterEachTest([] { ... });
bool AfterEachTest(std::function<void()> undo);

// For a case that needs a process in which nothing has run yet (state read or set once per process):
// starts this test program again for this case alone, in the same sandbox, and answers true after
// checking that it passed there (its output is shown when it failed); the caller then returns.
// In that new process it answers false, and the caller goes on with the case itself:
//     if (qvtest::RunInFreshProcess()) return;
bool RunInFreshProcess();

}  // namespace qvtest
