// Starting programs and the questions a program asks about itself: where its executable lies and
// whether it runs as root.
//
// Programs are never started through a shell: the program and its arguments go to the child as an
// argument vector. Every launch first passes the file test of signature_utils.h.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "qv_constants.h"
#include "signature_utils.h"

namespace Quorvex {
namespace HXPUtils {
namespace ProcessUtils {

// Starts programPath with args, in the program's own folder, with this process's environment.
//
// noWait true: the child is detached and never waited for; exitCode is not written.
// noWait false: waits for the child; when exitCode is not null it receives the child's exit status,
// or the number of the signal that ended it.
//
// Results: HXP_STATUS_SUCCESS when the program was started (and, when waiting, has ended);
// HXP_STATUS_FILE_NOT_FOUND / HXP_STATUS_PATH_IS_DIRECTORY from the file test;
// HXP_STATUS_FAILED when the child could not be created or executed, or could not be waited for
// (for example when SIGCHLD is ignored and the system reaps children itself). On failure exitCode is
// not written. A relative programPath is taken relative to the caller's current folder.
// The bool and the trailing int* carry nothing on Linux.
HXPStatus LaunchProcessWithSamePrivilege(const std::string& programPath, const std::vector<std::string>& args,
                                         bool unusedFlag, int* exitCode, const bool& noWait, int* unusedOut,
                                         const std::string& logTag);

// Runs the program of a command line (programPath, a blank and argsText, split into words at blanks
// outside double quotes) and waits at most timeLimit. On time-out the child is killed and reaped and
// HXP_STATUS_FAILED is returned; an empty programPath gives HXP_STATUS_INVALID_FILE_PATH. exitCode is
// written only when the child ended in time. No file test is made. Double quotes in programPath are
// dropped; a path with a folder part is taken relative to the caller's current folder, a bare name
// is looked up on PATH. The wait never touches the SIGCHLD disposition: when the caller ignores
// SIGCHLD the child cannot be waited for and the result is HXP_STATUS_FAILED.
HXPStatus LaunchProcessWithSamePrivilege(const std::string& programPath, const std::string& argsText,
                                         const std::chrono::milliseconds& timeLimit, int& exitCode,
                                         const std::string& logTag);

// As root: starts the program detached under the login user's identity (through an intermediate
// process that changes group and user id); otherwise the same as a detached
// LaunchProcessWithSamePrivilege. The const int& carries nothing on Linux; flag, exitCode and
// unusedOut are passed on unchanged.
HXPStatus LaunchProcessDeElevated(const std::string& programPath, const std::vector<std::string>& args,
                                  const int& unusedValue, bool flag, int* exitCode, int* unusedOut,
                                  const std::string& logTag);

// The program text handed to the child: with no arguments, programPath in double quotes (so that
// the start reads it as one word); otherwise programPath unchanged.
std::string GetQuotedExecutable(const std::string& programPath, const std::vector<std::string>& args,
                                const std::string& logTag);

// Path of this process's executable; empty when it cannot be read.
std::string GetAppPath(const std::string& logTag);

// Folder of this process's executable (GetAppPath up to its last "/").
std::string GetAppParentPath(const std::string& logTag);

// True when the effective user id is 0.
bool IsCurrentProcessRunningAsRoot(const std::string& logTag);

}  // namespace ProcessUtils

// Executable of the process pid, read from /proc; empty when it cannot be read.
std::string GetProcessPathFromPid(const int& pid, const std::string& logTag);

}  // namespace HXPUtils
}  // namespace Quorvex
