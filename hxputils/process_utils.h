// Starting programs and the questions a program asks about itself: where its executable lies and
// whether it runs as root.
//
// Programs are never started through a shell: the program and its arguments go to the child as an
// argument vector. Every launch first passes the file test of signature_utils.h.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include <boost/dll/shared_library.hpp>
#include <boost/filesystem/path.hpp>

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

// As root: starts the program detached under the login user's identity, with that user's groups
// (through an intermediate process that sets the groups, then the group id, then the user id).
// When that identity cannot be taken (no login name or user entry, a failed fork or change) nothing
// is started and HXP_STATUS_FAILED is returned: the program never runs as root by this call.
// Otherwise the same as a detached LaunchProcessWithSamePrivilege. The const int& carries nothing on
// Linux; flag, exitCode and unusedOut are passed on unchanged.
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

// ---- Other processes of the machine ------------------------------------------------------------
//
// Processes are found in /proc: the program word of a process is the first word of its command line
// (words separated by NULs and blanks). Output lists are appended to, never cleared.

// Appends the program word of every process that has a command line.
HXPStatus GetRunningProcessList(std::vector<std::string>& list, const std::string& logTag);

// Appends the id of every process whose program word names the same file as one of the paths.
HXPStatus GetRunningProcessPids(const std::unordered_set<std::string>& programPaths,
                                std::vector<unsigned int>& ids, const std::string& logTag);

// Number of processes whose program word names the same file as programPath / whose program word's
// file name is exactly programName. A failed scan leaves count alone and is returned.
HXPStatus GetRunningProcessInstanceCountByPath(const std::string& programPath, unsigned int& count,
                                               const std::string& logTag);
HXPStatus GetRunningProcessInstanceCountByName(const std::string& programName, unsigned int& count,
                                               const std::string& logTag);

// Sends SIGKILL to every process whose program word names the same file as programPath / whose
// program lies directly in folderPath (the calling process included). HXP_STATUS_BAD_ARGS for an
// empty path; HXP_STATUS_FAILED when a scan or a send failed.
HXPStatus TerminateProcessViaPath(const std::string& programPath, const std::string& logTag);
HXPStatus TerminateProcessesRunningFromDirectory(const std::string& folderPath, const std::string& logTag);

// Sends SIGKILL to pid; an id below 1 gives HXP_STATUS_BAD_ARGS and signals nothing.
HXPStatus TerminateProcessViaPid(const int& pid, const std::string& logTag);
HXPStatus TerminateProcessViaPidImpl(const int& pid, const std::string& logTag);

// Appends the executables of the processes that hold filePath open, as lsof reports them (a
// process that holds it several times is listed several times). Answers 28 when programPaths is not
// empty afterwards, HXP_STATUS_INVALID_FILE_PATH for a missing file, HXP_STATUS_INTERNAL_ERROR when
// lsof cannot be started; lsof finding nothing or failing gives HXP_STATUS_SUCCESS. The path reaches
// lsof as one argument and never passes through a shell.
HXPStatus GetPathsOfProcessesUsingFileAtPath(const std::string& filePath,
                                             std::vector<std::string>& programPaths,
                                             const std::string& logTag);
HXPStatus GetPathsOfProcessesUsingFileAtPathImpl(const std::string& filePath,
                                                 std::vector<std::string>& programPaths,
                                                 const std::string& logTag);

// Worker threads the machine affords: 2 up to 6 hardware threads (or when unknown), otherwise
// ((n + 1) / 2) - 1, at most 10.
int GetMaxThreadCountForSystem();

// ---- Command execution, environment and shared libraries ----------------------------------------

// Runs the program of a command line without a shell (words split at blanks outside double quotes;
// a bare program name is looked up on PATH) with its standard output discarded. Waiting: exitCode
// receives its exit status or ending signal. noWait: the command runs on detached, exitCode is 0.
// HXP_STATUS_BAD_ARGS for an empty command line, HXP_STATUS_FAILED when it cannot be started.
HXPStatus ExecuteCommandSilently(const std::string& commandLine, int& exitCode, const bool& noWait,
                                 const std::string& logTag);

// The file test of the program, then ExecuteCommandSilently of the quoted program path followed by
// the arguments joined by blanks (unquoted, so each argument is split again at its blanks).
HXPStatus ExecuteProcessWithArguments(const std::string& programPath, const std::vector<std::string>& args,
                                      int* exitCode, const bool& noWait, const std::string& logTag);

// Adds every variable of the environment that the map does not hold yet.
void GetSystemEnvironmentVariables(std::map<std::string, std::string>& variables, const std::string& logTag);

// Loads a shared library after the file test; the outputs tell why a library without handle was
// returned (missing file: fileExists false, error 2; failed test: signatureValid false, error the
// status; failed load: the load's error code and text).
boost::dll::shared_library LoadSharedLibrary_Detailed(const boost::filesystem::path& libraryPath,
                                                      bool& fileExists, bool& signatureValid,
                                                      int& errorNumber, std::string& errorText,
                                                      const std::string& logTag);
boost::dll::shared_library LoadSharedLibrary(const boost::filesystem::path& libraryPath,
                                             const std::string& logTag);

// Closes the library's handle when it has one.
void UnloadSharedLibrary(boost::dll::shared_library& library, const std::string& logTag);

// Fixed answers of this platform: true, false and 0.
bool DoesProcessHaveAdminPrivilege(const std::string& ignored, const std::string& logTag);
bool IsRebootRequired(int ignored, const std::string& logTag);
int InitiateSystemRestart(const std::string& logTag);

}  // namespace ProcessUtils

// Executable of the process pid, read from /proc; empty when it cannot be read.
std::string GetProcessPathFromPid(const int& pid, const std::string& logTag);

// True when every character is a digit 0-9 (so also for an empty text).
bool IsNumeric(const std::string& text);

}  // namespace HXPUtils
}  // namespace Quorvex
