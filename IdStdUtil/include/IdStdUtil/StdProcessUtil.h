// Process helpers of the identity utility library: the current process's identity, the
// executable's location as narrow text, running a program and reading its output, starting
// programs, finding processes by the file name of their executable, testing, waiting and killing.
//
// Process ids are long long; 0 means no process. Exit codes are -1 when no exit was observed,
// else the exit status of the child. Executable names are compared by their last path element,
// without regard to case; an empty name matches no process. Time-outs are milliseconds.
//
// No function here starts a shell: programs are started from an argument vector.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace Quorvex {
namespace StdUtil {

class StdProcessUtil {
public:
    static long GetCurrentProcessId();
    // True when the effective user id is 0; the three answer alike.
    static bool IsRunningAsAdmin();
    static bool IsRunningAsSystem();
    static bool IsRunningElevated();
    static bool AlwaysTrue();
    static void NoOperation();
    // No process counts as restricted on this platform: always false.
    static bool IsRestrictedProcess();

    // WideToNarrow of the StdGeneralUtil executable functions.
    static std::string GetExecutablePathNarrow();
    static std::string GetExecutableNameNarrow();
    static std::string GetExecutableBaseNameNarrow();
    static std::string GetExecutableDirectoryNarrow();

    // Runs program (a path, or a name looked up on PATH; never through a shell) with the
    // arguments as they are, and appends its standard output to lines in pieces of at most 2047
    // bytes, each line keeping its line feed. The program's exit status is not examined: true
    // whenever a child could be started and read.
    static bool RunCommandAndReadOutput(const std::string& program, const std::vector<std::string>& arguments,
                                        std::vector<std::string>& lines);

    // Starts program (an existing path that is not a folder; no PATH search) with the arguments
    // and the inherited environment. True and *processId = the child's id when a child was
    // started; false and *processId = 0 otherwise. processId may be null. A child whose exec fails
    // ends with exit status 255. The reserved values are not used on this platform.
    static bool StartProcess(const std::wstring& program, const std::vector<std::wstring>& arguments,
                             long long* processId);
    static bool StartProcess(const std::wstring& program, const std::vector<std::wstring>& arguments,
                             long long reserved, long long* processId);
    static bool StartProcess(const std::wstring& program, const std::vector<std::wstring>& arguments,
                             long long reserved1, long long reserved2, long long* processId);
    static bool StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                             long long* processId);
    static bool StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                             long long reserved, long long* processId);
    static bool StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                             long long reserved, const std::string& reservedText, long long* processId);

    // The first process whose executable's file name matches exeName's, 0 when none. Without
    // excludeSelf this process is never answered.
    static long long GetProcessId(const std::wstring& exeName);
    static long long GetProcessId(const std::string& exeName);
    static long long GetProcessId(const std::wstring& exeName, bool excludeSelf);
    static long long GetProcessId(const std::string& exeName, bool excludeSelf);
    static std::vector<long long> GetProcessIds(const std::wstring& exeName);
    static std::vector<long long> GetProcessIds(const std::string& exeName);
    static std::vector<long long> GetProcessIds(const std::wstring& exeName, bool excludeSelf);
    static std::vector<long long> GetProcessIds(const std::string& exeName, bool excludeSelf);

    // Whether the process runs (processId 0: the first process named exeName). A child of this
    // process that ended is collected here and its exit code handed out; a stopped child still
    // runs; a child ended by a signal reports exit code -1. A process that exists but may not be
    // signalled runs. With a non-empty exeName the executable's file name must match as well.
    // exitCode may be null.
    static bool IsProcessRunning(long long processId, const std::wstring& exeName, long long* exitCode);
    static bool IsProcessRunning(long long processId, long long* exitCode);
    static bool IsProcessRunning(long long processId, const std::string& exeName);
    static bool IsProcessRunning(long long processId, const std::string& exeName, long long* exitCode);
    static bool IsProcessRunning(long long processId, const std::wstring& exeName);
    static bool IsProcessRunning(long long processId);
    static bool IsProcessRunning(const std::wstring& exeName);
    static bool IsProcessRunning(const std::string& exeName);

    // Polls every 50 ms until every listed process has ended or timeoutMs has passed (0: one pass).
    // True when all ended. exitCodes (may be null) receives the exit code of every ended process.
    static bool WaitForProcessesToExit(const std::vector<long long>& processIds, long long timeoutMs,
                                       std::map<long long, long long>* exitCodes);
    static bool WaitForProcessesToExit(const std::vector<long long>& processIds, long long timeoutMs);
    static bool WaitForProcessToExit(long long processId, long long timeoutMs, long long* exitCode);
    static bool WaitForProcessToExit(long long processId, long long timeoutMs);

    // SIGKILL; true when it was sent. Ids below 1 are refused (they would name process groups).
    static bool Kill(int processId);
    // SIGKILL, then (timeoutMs > 0) wait for the end.
    static bool KillProcess(long long processId, long long timeoutMs);
    // Kills every process named exeName, one after the other; false when one does not go away.
    static bool KillProcessesByName(const std::wstring& exeName, long long timeoutMs);
    static bool KillProcessesByName(const std::wstring& exeName);
    static bool KillProcessesByName(const std::string& exeName);
    static bool KillProcessesByName(const std::string& exeName, long long timeoutMs);
};

}  // namespace StdUtil
}  // namespace Quorvex
