// Starting programs on Linux, and the process's questions about itself.
//
// Children are started through Boost.Process without a shell: with arguments the program file is
// executed as given; without, the (quoted) program text is read as a one-word command line. The
// child changes to the program's folder before it executes the program, so program paths are made
// absolute first: a relative path always means a file relative to the caller's folder.
//
// Waiting is done here with waitpid rather than by Boost.Process: its timed wait can miss a child
// that has already ended, and its polling reports a child that the system reaped on its own
// (SIGCHLD ignored) as a normal exit with status 0. Here such a child is a failed wait.
#include <pwd.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/process/args.hpp>
#include <boost/process/child.hpp>
#include <boost/process/exception.hpp>
#include <boost/process/extend.hpp>
#include <boost/process/search_path.hpp>
#include <boost/process/start_dir.hpp>

#include "log_utils.h"
#include "process_utils.h"
#include "string_utils.h"

namespace Quorvex {
namespace HXPUtils {
namespace ProcessUtils {

namespace {

namespace bp = boost::process;

// Boost.Process reports a program that cannot be executed but leaves the forked child unreaped;
// this reaps it so that a failed start leaves nothing behind. When given a place for it, it also
// keeps the step that failed, in Boost.Process's own words, for the start's error report.
struct ReapChildOnError : bp::extend::handler {
    const char** failedStep = nullptr;

    template <typename Executor>
    void on_fork_error(Executor& /*exec*/, const std::error_code& /*error*/) const {
        if (failedStep != nullptr)
            *failedStep = "fork() failed";
    }
    template <typename Executor>
    void on_error(Executor& exec, const std::error_code& /*error*/) const {
        if (exec.pid > 0) {
            // The child was forked, so it is the execution that failed.
            if (failedStep != nullptr && *failedStep == nullptr)
                *failedStep = "execve failed";
            int status = 0;
            while (::waitpid(exec.pid, &status, 0) == -1 && errno == EINTR) {
            }
        }
    }
};

// Owns a started child until it has been reaped or deliberately detached. A child that is still
// owned when the owner goes away (time-out, exception) is killed and reaped.
class ChildOwner {
public:
    explicit ChildOwner(bp::child& child) : child_(child) {}
    ChildOwner(const ChildOwner&) = delete;
    ChildOwner& operator=(const ChildOwner&) = delete;
    ~ChildOwner() {
        if (owned_ && child_.valid()) {
            ::kill(child_.id(), SIGKILL);
            int status = 0;
            while (::waitpid(child_.id(), &status, 0) == -1 && errno == EINTR) {
            }
        }
        // Boost's own destructor must not touch a process id that is no longer ours.
        child_.detach();
    }
    // The child was reaped (or can no longer be waited for) or runs on independently.
    void Release() { owned_ = false; }

private:
    bp::child& child_;
    bool owned_ = true;
};

enum class WaitOutcome { kEnded, kTimedOut, kFailed };

// Waits until pid exits or is ended by a signal. With a deadline, gives up when it has passed
// (the child then still runs). kFailed carries the waitpid error, for example ECHILD when the
// system reaped the child itself because SIGCHLD is ignored.
WaitOutcome WaitForChild(pid_t pid, const std::optional<std::chrono::steady_clock::time_point>& deadline,
                         int& status, int& error) {
    if (!deadline) {
        for (;;) {
            const pid_t result = ::waitpid(pid, &status, 0);
            if (result == -1) {
                if (errno == EINTR)
                    continue;
                error = errno;
                return WaitOutcome::kFailed;
            }
            if (WIFEXITED(status) || WIFSIGNALED(status))
                return WaitOutcome::kEnded;
        }
    }
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        const pid_t result = ::waitpid(pid, &status, WNOHANG);
        if (result == -1) {
            if (errno == EINTR)
                continue;
            error = errno;
            return WaitOutcome::kFailed;
        }
        if (result == pid && (WIFEXITED(status) || WIFSIGNALED(status)))
            return WaitOutcome::kEnded;
        const auto now = std::chrono::steady_clock::now();
        if (now >= *deadline)
            return WaitOutcome::kTimedOut;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, *deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

int ExitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
}

// The folder a program is started in: the text before the path's last separator ("/" for a file
// in the root folder, empty for a bare file name).
std::string StartFolderOf(const std::string& programPath) {
    return boost::filesystem::path(programPath).parent_path().string();
}

// programPath relative to the caller's current folder, made absolute so that the child's change of
// folder cannot change which file it names.
std::string AbsoluteProgramPath(const std::string& programPath) {
    boost::system::error_code error;
    const boost::filesystem::path current = boost::filesystem::current_path(error);
    if (error) {
        // Without a current folder there is nothing to anchor the path to; the start then fails.
        return programPath;
    }
    return (current / programPath).string();
}

}  // namespace

HXPStatus LaunchProcessWithSamePrivilege(const std::string& programPath, const std::vector<std::string>& args,
                                         bool /*unusedFlag*/, int* exitCode, const bool& noWait,
                                         int* /*unusedOut*/, const std::string& logTag) {
    std::string testedPath = programPath;
    const HXPStatus fileStatus = VerifyProcessSignature(testedPath, logTag);
    if (fileStatus != HXP_STATUS_SUCCESS) {
        return fileStatus;
    }

    // The file test looked relative to the caller's folder; keep naming that same file.
    const std::string absolutePath =
        programPath.empty() || programPath[0] == '/' ? programPath : AbsoluteProgramPath(programPath);
    const std::string programText = GetQuotedExecutable(absolutePath, args, logTag);

    std::error_code startError;
    bp::child child(programText, bp::args(args), bp::start_dir(StartFolderOf(absolutePath)), startError,
                    ReapChildOnError{});
    if (startError || !child.valid()) {
        child.detach();
        return HXP_STATUS_FAILED;
    }
    ChildOwner owner(child);

    if (noWait) {
        // Runs on independently; never waited for by this process.
        owner.Release();
        return HXP_STATUS_SUCCESS;
    }

    int status = 0;
    int error = 0;
    const WaitOutcome outcome = WaitForChild(child.id(), std::nullopt, status, error);
    // Either reaped, or already gone from this process's children: nothing is left to clean up.
    owner.Release();
    if (outcome != WaitOutcome::kEnded) {
        return HXP_STATUS_FAILED;
    }
    if (exitCode != nullptr) {
        *exitCode = ExitCodeOf(status);
    }
    return HXP_STATUS_SUCCESS;
}

HXPStatus LaunchProcessWithSamePrivilege(const std::string& programPath, const std::string& argsText,
                                         const std::chrono::milliseconds& timeLimit, int& exitCode,
                                         const std::string& logTag) {
    const std::string prefix =
        UtilsLogStatementManager::LogStatement("[", "LaunchProcessWithSamePrivilege", "]");
    // A path that is nothing but quotes is empty too when no argument can stand in as the program:
    // a command line without a single word cannot be started at all.
    if (programPath.empty() || (StringUtils::UnQuoteFilePath(programPath, logTag).empty() &&
                                argsText.find_first_not_of(' ') == std::string::npos)) {
        LogUtils::Logging(LOGLEVEL_ERROR, prefix, logTag, "Empty file path not allowed.");
        return HXP_STATUS_INVALID_FILE_PATH;
    }

    // The command line names the program as the caller gave it.
    std::string commandLine = StringUtils::QuoteFilePath(programPath, logTag);
    if (!argsText.empty()) {
        commandLine += " " + argsText;
    }
    LogUtils::Logging(LOGLEVEL_INFO, prefix, logTag, "To execute command line: ", commandLine);

    // The program file is the path without its quotes. A path with a folder part is made absolute
    // so that the child's change of folder cannot change which file it names; a bare program name
    // is looked up on PATH here, because Boost.Process's own search never looks in the first folder
    // of PATH.
    std::string program = StringUtils::UnQuoteFilePath(programPath, logTag);
    if (program.find('/') != std::string::npos && program[0] != '/') {
        program = AbsoluteProgramPath(program);
    }
    // A bare name has no folder to start in: the child stays in the caller's folder.
    const std::string startFolder = StartFolderOf(program);
    if (program.find('/') == std::string::npos && ::access(program.c_str(), X_OK) != 0) {
        const boost::filesystem::path found = bp::search_path(program);
        if (!found.empty()) {
            program = found.string();
        }
    }
    std::string startLine = StringUtils::QuoteFilePath(program, logTag);
    if (!argsText.empty()) {
        startLine += " " + argsText;
    }

    try {
        std::error_code startError;
        const char* failedStep = nullptr;
        ReapChildOnError reaper;
        reaper.failedStep = &failedStep;
        bp::child child(startLine, bp::start_dir(startFolder), startError, reaper);
        if (startError || !child.valid()) {
            child.detach();
            // The only step that fails without a report of its own is the creation of the pipe.
            throw bp::process_error(startError, failedStep != nullptr ? failedStep : "pipe(2) failed");
        }
        ChildOwner owner(child);
        const auto deadline = std::chrono::steady_clock::now() + timeLimit;

        int status = 0;
        int error = 0;
        switch (WaitForChild(child.id(), deadline, status, error)) {
            case WaitOutcome::kEnded:
                owner.Release();
                exitCode = ExitCodeOf(status);
                return HXP_STATUS_SUCCESS;
            case WaitOutcome::kTimedOut:
                // The owner kills and reaps the child on the way out.
                LogUtils::Logging(LOGLEVEL_WARNING, prefix, logTag, "Command line execution: ", commandLine,
                                  " timed out");
                return HXP_STATUS_FAILED;
            case WaitOutcome::kFailed:
                owner.Release();
                throw bp::process_error(std::error_code(error, std::system_category()), "wait_for error");
        }
        return HXP_STATUS_FAILED;
    } catch (const std::exception& exception) {
        LogUtils::Logging(LOGLEVEL_ERROR, prefix, logTag, "Exception caught()", exception.what());
        return HXP_STATUS_FAILED;
    } catch (...) {
        LogUtils::Logging(LOGLEVEL_ERROR, prefix, logTag, "Some exception occured during command execution");
        return HXP_STATUS_FAILED;
    }
}

HXPStatus LaunchProcessDeElevated(const std::string& programPath, const std::vector<std::string>& args,
                                  const int& /*unusedValue*/, bool flag, int* exitCode, int* unusedOut,
                                  const std::string& logTag) {
    const bool detached = true;
    if (!IsCurrentProcessRunningAsRoot(logTag)) {
        return LaunchProcessWithSamePrivilege(programPath, args, flag, exitCode, detached, unusedOut, logTag);
    }

    const pid_t intermediate = ::fork();
    if (intermediate == -1) {
        return LaunchProcessWithSamePrivilege(programPath, args, flag, exitCode, detached, unusedOut, logTag);
    }
    if (intermediate == 0) {
        // The intermediate process: become the login user, start the program, and end at once
        // without running the parent's exit handlers.
        bool switched = false;
        if (const char* login = ::getlogin()) {
            if (const struct passwd* user = ::getpwnam(login)) {
                switched = ::setgid(user->pw_gid) == 0 && ::setuid(user->pw_uid) == 0;
            }
        }
        if (!switched) {
            const std::string prefix =
                UtilsLogStatementManager::LogStatement("[", "ExecuteProcessInUserMode", "]");
            LogUtils::Logging(LOGLEVEL_WARNING, prefix, logTag, "Failed to set euid. Launching process (",
                              programPath, ") with same priveleges");
        }
        const HXPStatus status =
            LaunchProcessWithSamePrivilege(programPath, args, flag, exitCode, detached, unusedOut, logTag);
        ::_exit(static_cast<int>(status));
    }

    // One look only: an intermediate process that has already ended tells how the launch went;
    // one still running (or already reaped by the system) has handed the launch off.
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(intermediate, &status, WNOHANG);
    } while (result == -1 && errno == EINTR);
    if (result == intermediate) {
        if (WIFEXITED(status))
            return static_cast<HXPStatus>(WEXITSTATUS(status));
        if (WIFSIGNALED(status))
            return HXP_STATUS_FAILED;
    }
    return HXP_STATUS_SUCCESS;
}

std::string GetAppPath(const std::string& logTag) {
    return GetProcessPathFromPid(::getpid(), logTag);
}

std::string GetAppParentPath(const std::string& logTag) {
    const std::string appPath = GetAppPath(logTag);
    const std::string::size_type slash = appPath.rfind('/');
    return slash == std::string::npos ? appPath : appPath.substr(0, slash);
}

bool IsCurrentProcessRunningAsRoot(const std::string& /*logTag*/) {
    return ::geteuid() == 0;
}

}  // namespace ProcessUtils

std::string GetProcessPathFromPid(const int& pid, const std::string& /*logTag*/) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[4096];
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (length <= 0) {
        return std::string();
    }
    // Same limit as a NUL-terminated buffer of this size would give.
    return std::string(buffer, std::min<size_t>(static_cast<size_t>(length), sizeof buffer - 1));
}

}  // namespace HXPUtils
}  // namespace Quorvex
