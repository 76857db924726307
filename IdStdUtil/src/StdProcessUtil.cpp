/*
 * Finds, starts, watches and kills processes through POSIX calls and /proc. FindProcesses scans
 * the numeric /proc entries and compares the last element of each exe link with a wanted name,
 * ignoring case. ForkExec starts children for StartProcess and RunCommandAndReadOutput.
 * IsProcessRunning reaps its own children with waitpid and probes other processes with kill(pid,
 * 0). The wait and kill helpers build on it by polling, and the narrow overloads convert their
 * texts and forward.
 */
#include "IdStdUtil/StdProcessUtil.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <thread>

#include "FileDescriptor.h"
#include "IdStdUtil/StdGeneralUtil.h"
#include "IdStdUtil/StdStringUtil.h"

namespace Quorvex {
namespace StdUtil {

namespace {

// The last path element of a name ("/usr/bin/app" -> "app").
std::wstring FileNameOf(const std::wstring& path) {
    const size_t slash = path.rfind(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Compares equal-length names character by character, upper-cased in the global locale, so "App"
// equals "APP".
bool SameFileName(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) {
        return false;
    }
    const std::locale locale;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(a[i], locale) != std::toupper(b[i], locale)) {
            return false;
        }
    }
    return true;
}

// Reads the target of /proc/<pid>/exe. Callers treat an empty result as an executable that cannot
// be read and skip the process.
std::string ExeLinkOf(long long pid) {
    return ReadLinkText("/proc/" + std::to_string(pid) + "/exe");
}

// Ids that name one process: kill() and waitpid() give 0 and negative ids other meanings.
bool IsSingleProcessId(long long pid) {
    return pid >= 1 && pid <= INT_MAX;
}

// With all false, the search stops at the first match in readdir order, which is not sorted by id.
std::vector<long long> FindProcesses(const std::wstring& exeName, bool all, bool excludeSelf) {
    std::vector<long long> found;
    const std::wstring wanted = FileNameOf(exeName);
    // An empty name would match every process whose executable cannot be read.
    if (wanted.empty()) {
        return found;
    }
    UniqueDir dir(::opendir("/proc/"));
    if (dir.Get() == nullptr) {
        return found;
    }
    const long long self = ::getpid();
    while (const dirent* entry = ::readdir(dir.Get())) {
        const char* name = entry->d_name;
        if (*name == '\0') {
            continue;
        }
        long long pid = 0;
        bool numeric = true;
        // Only names made solely of digits are kept, so ".", ".." and "self" drop out. Parsing
        // stops once the value passes INT_MAX, before it could overflow.
        for (const char* p = name; *p != '\0'; ++p) {
            if (*p < '0' || *p > '9' || pid > INT_MAX) {
                numeric = false;
                break;
            }
            pid = pid * 10 + (*p - '0');
        }
        if (!numeric || pid > INT_MAX || (excludeSelf && pid == self)) {
            continue;
        }
        const std::string link = ExeLinkOf(pid);
        if (link.empty()) {
            continue;
        }
        // Only final elements are compared, so a wanted "/usr/bin/app" matches any running
        // executable named "app", in whatever folder it lives.
        if (SameFileName(FileNameOf(StdStringUtil::NarrowToWide(link)), wanted)) {
            found.push_back(pid);
            if (!all) {
                break;
            }
        }
    }
    return found;
}

// Starts a child that runs path with argv; the vectors are complete before the fork, so the child
// only calls async-signal-safe functions. stdoutFd >= 0 becomes the child's standard output.
// searchPath: a name without '/' is looked up on PATH, as a shell would.
// fd moved to a number above the standard descriptors (0 to 2), close-on-exec: a host that closed
// one of them would otherwise get the pipe there. -1 when it cannot be moved.
int MoveAboveStandard(int fd) {
    if (fd > STDERR_FILENO) {
        return fd;
    }
    // Takes the lowest free number above 2. The original is closed even when the copy fails, so
    // the caller gets -1 and has nothing left to close.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

// argv points into the strings of args, which must not change until exec. The parent gets the
// child's pid, or -1 when fork fails. failureStatus becomes the child's exit code if exec fails,
// and _exit skips exit handlers and the stdio buffers copied from the parent.
pid_t ForkExec(const std::string& path, std::vector<std::string>& args, int stdoutFd, int failureStatus,
               bool searchPath) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& arg : args) {
        argv.push_back(&arg[0]);
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (stdoutFd >= 0) {
            // stdoutFd is above 2 (see MoveAboveStandard), so the copy on 1 is always a new one,
            // and dup2 leaves it open across exec.
            ::dup2(stdoutFd, STDOUT_FILENO);
            // A standard descriptor the host had closed is given /dev/null, so that the program
            // never mistakes a file it opens for its input or error output.
            for (int fd : {STDIN_FILENO, STDERR_FILENO}) {
                // F_GETFD fails only for a descriptor that is not open.
                if (::fcntl(fd, F_GETFD) < 0) {
                    const int null = ::open("/dev/null", O_RDWR);
                    // When open lands on the closed slot itself, that slot already holds /dev/null
                    // and is kept.
                    if (null >= 0 && null != fd) {
                        ::dup2(null, fd);
                        ::close(null);
                    }
                }
            }
        }
        if (searchPath) {
            ::execvp(path.c_str(), argv.data());
        } else {
            ::execv(path.c_str(), argv.data());
        }
        ::_exit(failureStatus);
    }
    return pid;
}

}  // namespace

// Each of the three privilege checks below is the same test of an effective user id of 0.
long StdProcessUtil::GetCurrentProcessId() {
    return static_cast<long>(::getpid());
}
bool StdProcessUtil::IsRunningAsAdmin() {
    return ::geteuid() == 0;
}
bool StdProcessUtil::IsRunningAsSystem() {
    return ::geteuid() == 0;
}
bool StdProcessUtil::IsRunningElevated() {
    return ::geteuid() == 0;
}
bool StdProcessUtil::AlwaysTrue() {
    return true;
}
void StdProcessUtil::NoOperation() {}
bool StdProcessUtil::IsRestrictedProcess() {
    return false;
}

// Each narrow getter converts the wide StdGeneralUtil result with WideToNarrow.
std::string StdProcessUtil::GetExecutablePathNarrow() {
    return StdStringUtil::WideToNarrow(StdGeneralUtil::GetExecutablePath());
}
std::string StdProcessUtil::GetExecutableNameNarrow() {
    return StdStringUtil::WideToNarrow(StdGeneralUtil::GetExecutableName());
}
std::string StdProcessUtil::GetExecutableBaseNameNarrow() {
    return StdStringUtil::WideToNarrow(StdGeneralUtil::GetExecutableBaseName());
}
std::string StdProcessUtil::GetExecutableDirectoryNarrow() {
    return StdStringUtil::WideToNarrow(StdGeneralUtil::GetExecutableDirectory());
}

// Runs program, searched on PATH, and appends its standard output to lines, each with its newline.
// A line longer than 2047 characters is split over several entries. The result is true once the
// child was started, whatever its exit status.
bool StdProcessUtil::RunCommandAndReadOutput(const std::string& program,
                                             const std::vector<std::string>& arguments,
                                             std::vector<std::string>& lines) {
    int fds[2];
    // With O_CLOEXEC, neither pipe end reaches the program except the copy that dup2 places on its
    // standard output.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    UniqueFd readEnd(MoveAboveStandard(fds[0]));
    UniqueFd writeEnd(MoveAboveStandard(fds[1]));
    if (!readEnd.Valid() || !writeEnd.Valid()) {
        return false;
    }
    std::vector<std::string> args;
    args.reserve(arguments.size() + 1);
    args.push_back(program);
    args.insert(args.end(), arguments.begin(), arguments.end());
    // 127 is what a shell answers for a program it cannot run; the status is not examined.
    const pid_t pid = ForkExec(program, args, writeEnd.Get(), 127, true);
    if (pid < 0) {
        return false;
    }
    // Closes the parent's write end. Otherwise fgets would never see end of file, because the pipe
    // would still have a writer after the child exits.
    writeEnd.Reset();

    FILE* stream = ::fdopen(readEnd.Get(), "r");
    if (stream != nullptr) {
        // The FILE now owns the descriptor, so fclose closes it and UniqueFd must not close it a
        // second time.
        readEnd.Release();
        char buffer[2048];
        while (std::fgets(buffer, sizeof buffer, stream) != nullptr) {
            lines.emplace_back(buffer);
        }
        std::fclose(stream);
    } else {
        readEnd.Reset();
    }
    int status = 0;
    // Reaps the child and retries when a signal interrupts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

// processId is set to 0 before anything can fail. The path must name an existing non-directory,
// since no PATH search is done. A failed exec shows only as the child exiting with 255 while this
// still returns true. The child is not reaped here; IsProcessRunning's waitpid does that later.
bool StdProcessUtil::StartProcess(const std::wstring& program, const std::vector<std::wstring>& arguments,
                                  long long* processId) {
    if (processId != nullptr) {
        *processId = 0;
    }
    std::string path;
    std::vector<std::string> args;
    try {
        path = StdStringUtil::ToUtf8(program);
        args.reserve(arguments.size() + 1);
        args.push_back(path);
        for (const auto& argument : arguments) {
            args.push_back(StdStringUtil::ToUtf8(argument));
        }
    } catch (const std::range_error&) {
        // A text the system cannot be given: nothing is started.
        return false;
    }
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return false;
    }
    const pid_t pid = ForkExec(path, args, -1, 255, false);
    if (pid < 0) {
        return false;
    }
    if (processId != nullptr) {
        *processId = pid;
    }
    return true;
}

// The reserved values are ignored, as in the overloads below that take them.
bool StdProcessUtil::StartProcess(const std::wstring& program, const std::vector<std::wstring>& arguments,
                                  long long /*reserved*/, long long* processId) {
    return StartProcess(program, arguments, processId);
}

bool StdProcessUtil::StartProcess(const std::wstring& program, const std::vector<std::wstring>& arguments,
                                  long long /*reserved1*/, long long /*reserved2*/, long long* processId) {
    return StartProcess(program, arguments, processId);
}

bool StdProcessUtil::StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                                  long long* processId) {
    return StartProcess(StdStringUtil::NarrowToWide(program), StdStringUtil::NarrowToWide(arguments),
                        processId);
}

bool StdProcessUtil::StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                                  long long /*reserved*/, long long* processId) {
    return StartProcess(program, arguments, processId);
}

bool StdProcessUtil::StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                                  long long /*reserved*/, const std::string& /*reservedText*/,
                                  long long* processId) {
    return StartProcess(program, arguments, processId);
}

// A lookup by name without the flag never answers this process's own id.
long long StdProcessUtil::GetProcessId(const std::wstring& exeName) {
    return GetProcessId(exeName, true);
}
long long StdProcessUtil::GetProcessId(const std::string& exeName) {
    return GetProcessId(exeName, true);
}
long long StdProcessUtil::GetProcessId(const std::wstring& exeName, bool excludeSelf) {
    const auto found = FindProcesses(exeName, false, excludeSelf);
    return found.empty() ? 0 : found.front();
}
long long StdProcessUtil::GetProcessId(const std::string& exeName, bool excludeSelf) {
    return GetProcessId(StdStringUtil::NarrowToWide(exeName), excludeSelf);
}

std::vector<long long> StdProcessUtil::GetProcessIds(const std::wstring& exeName) {
    return GetProcessIds(exeName, true);
}
std::vector<long long> StdProcessUtil::GetProcessIds(const std::string& exeName) {
    return GetProcessIds(exeName, true);
}
std::vector<long long> StdProcessUtil::GetProcessIds(const std::wstring& exeName, bool excludeSelf) {
    return FindProcesses(exeName, true, excludeSelf);
}
std::vector<long long> StdProcessUtil::GetProcessIds(const std::string& exeName, bool excludeSelf) {
    return GetProcessIds(StdStringUtil::NarrowToWide(exeName), excludeSelf);
}

// An id of 0 first looks the process up by name. Ids below 1 or above INT_MAX are refused. For an
// ended child, waitpid reaps it and gives its exit code; later calls on the same id see no child
// and fall back to kill. If exeName is given, the process's executable must also match it, but a
// name that is empty or a link that cannot be read is not checked.
bool StdProcessUtil::IsProcessRunning(long long processId, const std::wstring& exeName, long long* exitCode) {
    if (exitCode != nullptr) {
        *exitCode = -1;
    }
    if (processId == 0) {
        processId = GetProcessId(exeName);
    }
    if (!IsSingleProcessId(processId)) {
        return false;
    }
    const pid_t pid = static_cast<pid_t>(processId);
    // Without WUNTRACED a stopped child is not reported: it has not ended.
    int status = 0;
    const pid_t waited = ::waitpid(pid, &status, WNOHANG);
    bool running;
    if (waited < 0) {
        // Not a child of this process: it runs while it exists, also when it may not be signalled.
        running = ::kill(pid, 0) == 0 || errno == EPERM;
    } else if (waited == 0) {
        running = true;
    } else {
        running = false;
        // A child ended by a signal has no exit status to hand out.
        if (WIFEXITED(status) && exitCode != nullptr) {
            *exitCode = WEXITSTATUS(status);
        }
    }
    if (!running) {
        return false;
    }
    const std::wstring wanted = FileNameOf(exeName);
    if (wanted.empty()) {
        return true;
    }
    const std::string link = ExeLinkOf(processId);
    if (link.empty()) {
        return true;
    }
    return SameFileName(FileNameOf(StdStringUtil::NarrowToWide(link)), wanted);
}

bool StdProcessUtil::IsProcessRunning(long long processId, long long* exitCode) {
    return IsProcessRunning(processId, std::wstring(), exitCode);
}
bool StdProcessUtil::IsProcessRunning(long long processId, const std::string& exeName) {
    return IsProcessRunning(processId, StdStringUtil::NarrowToWide(exeName), nullptr);
}
bool StdProcessUtil::IsProcessRunning(long long processId, const std::string& exeName, long long* exitCode) {
    return IsProcessRunning(processId, StdStringUtil::NarrowToWide(exeName), exitCode);
}
bool StdProcessUtil::IsProcessRunning(long long processId, const std::wstring& exeName) {
    return IsProcessRunning(processId, exeName, nullptr);
}
bool StdProcessUtil::IsProcessRunning(long long processId) {
    return IsProcessRunning(processId, std::wstring(), nullptr);
}
bool StdProcessUtil::IsProcessRunning(const std::wstring& exeName) {
    return IsProcessRunning(0, exeName, nullptr);
}
bool StdProcessUtil::IsProcessRunning(const std::string& exeName) {
    return IsProcessRunning(0, StdStringUtil::NarrowToWide(exeName), nullptr);
}

// Polls every 50 ms until every id has ended or timeoutMs has passed. A timeout of 0 or less still
// makes one pass. Ended ids go into exitCodes, with -1 for processes that are not children or were
// ended by a signal. The result is true only if none is left.
bool StdProcessUtil::WaitForProcessesToExit(const std::vector<long long>& processIds, long long timeoutMs,
                                            std::map<long long, long long>* exitCodes) {
    std::vector<long long> pending(processIds);
    const auto start = std::chrono::steady_clock::now();
    while (!pending.empty()) {
        for (auto it = pending.begin(); it != pending.end();) {
            long long exitCode = -1;
            if (!IsProcessRunning(*it, std::wstring(), &exitCode)) {
                if (exitCodes != nullptr) {
                    (*exitCodes)[*it] = exitCode;
                }
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        if (elapsed >= timeoutMs) {
            return pending.empty();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool StdProcessUtil::WaitForProcessesToExit(const std::vector<long long>& processIds, long long timeoutMs) {
    return WaitForProcessesToExit(processIds, timeoutMs, nullptr);
}

bool StdProcessUtil::WaitForProcessToExit(long long processId, long long timeoutMs, long long* exitCode) {
    if (exitCode != nullptr) {
        *exitCode = -1;
    }
    std::map<long long, long long> codes;
    // The process counts as ended only when it is gone within the timeout; exitCode comes from the
    // map if one was recorded.
    const bool ended = WaitForProcessesToExit({processId}, timeoutMs, &codes);
    const auto it = codes.find(processId);
    if (it != codes.end() && exitCode != nullptr) {
        *exitCode = it->second;
    }
    return ended;
}

bool StdProcessUtil::WaitForProcessToExit(long long processId, long long timeoutMs) {
    return WaitForProcessToExit(processId, timeoutMs, nullptr);
}

bool StdProcessUtil::Kill(int processId) {
    // Ids below 1 are refused, because kill() gives 0 and -1 the meaning of whole groups. SIGKILL
    // cannot be caught or ignored.
    return processId >= 1 && ::kill(processId, SIGKILL) == 0;
}

bool StdProcessUtil::KillProcess(long long processId, long long timeoutMs) {
    if (!IsSingleProcessId(processId) || !Kill(static_cast<int>(processId))) {
        return false;
    }
    // With no timeout, the call returns true as soon as the signal is sent, before the process has
    // gone.
    if (timeoutMs <= 0) {
        return true;
    }
    return WaitForProcessToExit(processId, timeoutMs);
}

// Kills one match at a time until the name is no longer found, which gives true. If the same id
// comes back right after it was killed, for example when timeoutMs is 0 and it has not gone yet,
// the loop stops with false rather than signalling it again.
bool StdProcessUtil::KillProcessesByName(const std::wstring& exeName, long long timeoutMs) {
    long long previous = 0;
    for (;;) {
        const long long pid = GetProcessId(exeName);
        if (pid <= 0) {
            return true;
        }
        if (pid == previous) {
            return false;
        }
        if (!IsSingleProcessId(pid) || !Kill(static_cast<int>(pid))) {
            return false;
        }
        if (timeoutMs > 0 && !WaitForProcessToExit(pid, timeoutMs)) {
            return false;
        }
        previous = pid;
    }
}

bool StdProcessUtil::KillProcessesByName(const std::wstring& exeName) {
    return KillProcessesByName(exeName, 0);
}
bool StdProcessUtil::KillProcessesByName(const std::string& exeName) {
    return KillProcessesByName(StdStringUtil::NarrowToWide(exeName), 0);
}
bool StdProcessUtil::KillProcessesByName(const std::string& exeName, long long timeoutMs) {
    return KillProcessesByName(StdStringUtil::NarrowToWide(exeName), timeoutMs);
}

}  // namespace StdUtil
}  // namespace Quorvex
