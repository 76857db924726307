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

// The launch that starts the installer uses Boost.Process's vfork start (see the overload of
// LaunchProcessWithSamePrivilege with an argument list). Boost only offers it when the POSIX level
// the headers were asked for still lists vfork; glibc declares it at every level on Linux, so it is
// enabled here before any Boost header.
#ifndef BOOST_POSIX_HAS_VFORK
#define BOOST_POSIX_HAS_VFORK 1
#endif
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <system_error>
#include <thread>

#include <boost/dll/shared_library.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/process/args.hpp>
#include <boost/process/child.hpp>
#include <boost/process/exception.hpp>
#include <boost/process/extend.hpp>
#include <boost/process/posix.hpp>
#include <boost/process/search_path.hpp>
#include <boost/process/start_dir.hpp>

#include "file_system_util.h"
#include "log_utils.h"
#include "process_runner_linux.h"
#include "process_utils.h"
#include "string_utils.h"
#include "unique_fd.h"

extern char** environ;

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
    explicit ChildOwner(bp::child& child) : mChild(child) {}
    ChildOwner(const ChildOwner&) = delete;
    ChildOwner& operator=(const ChildOwner&) = delete;
    ~ChildOwner() {
        if (mOwned && mChild.valid()) {
            ::kill(mChild.id(), SIGKILL);
            int status = 0;
            while (::waitpid(mChild.id(), &status, 0) == -1 && errno == EINTR) {
            }
        }
        // Boost's own destructor must not touch a process id that is no longer ours.
        mChild.detach();
    }
    // The child was reaped (or can no longer be waited for) or runs on independently.
    void Release() { mOwned = false; }

private:
    bp::child& mChild;
    bool mOwned = true;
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

    // The child borrows this process's memory until it has executed the program (vfork): this
    // thread waits until then, as with a fork, but nothing of the parent's memory is copied or
    // marked copy-on-write, which is most of the cost of a start from a program of this size. The
    // child only changes folder and executes; a failure is handed back through the shared memory.
    std::error_code startError;
    bp::child child(programText, bp::args(args), bp::start_dir(StartFolderOf(absolutePath)), startError,
                    bp::posix::use_vfork, ReapChildOnError{});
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

    const std::string prefix = UtilsLogStatementManager::LogStatement("[", "ExecuteProcessInUserMode", "]");
    auto refuse = [&]() {
        LogUtils::Logging(LOGLEVEL_WARNING, prefix, logTag, "Failed to set euid. Process (", programPath,
                          ") is not launched");
        return HXP_STATUS_FAILED;
    };

    // The identity is looked up here, before the fork, so that the intermediate process only has to
    // make the three changes.
    const char* login = ::getlogin();
    if (login == nullptr) {
        return refuse();
    }
    struct passwd entry;
    struct passwd* user = nullptr;
    std::vector<char> entryBuffer(16384);
    if (::getpwnam_r(login, &entry, entryBuffer.data(), entryBuffer.size(), &user) != 0 || user == nullptr) {
        return refuse();
    }
    const uid_t uid = user->pw_uid;
    const gid_t gid = user->pw_gid;
    std::vector<gid_t> groups(64);
    int groupCount = static_cast<int>(groups.size());
    while (::getgrouplist(user->pw_name, gid, groups.data(), &groupCount) == -1) {
        if (groupCount <= static_cast<int>(groups.size())) {
            return refuse();
        }
        groups.resize(static_cast<size_t>(groupCount));
    }
    groups.resize(static_cast<size_t>(groupCount));

    // Everything the two forked processes need is made here, before the fork: between fork and exec
    // they only make system calls (no logging, no allocation, no lock), so another thread holding
    // the logger's or any other lock at the moment of the fork cannot make them wait for ever. The
    // program file is tested here, as the start of a detached program is.
    std::string testedPath = programPath;
    HXPStatus fileStatus = HXP_STATUS_FAILED;
    try {
        fileStatus = VerifyProcessSignature(testedPath, logTag);
    } catch (const boost::filesystem::filesystem_error& error) {
        LogUtils::Logging(LOGLEVEL_WARNING, prefix, logTag, "Exception occurred:", error.what());
    }
    if (fileStatus != HXP_STATUS_SUCCESS) {
        return fileStatus;
    }
    const std::string absolutePath =
        programPath.empty() || programPath[0] == '/' ? programPath : AbsoluteProgramPath(programPath);
    const std::string startFolder = StartFolderOf(absolutePath);
    std::vector<std::string> words;
    words.reserve(args.size() + 1);
    words.push_back(absolutePath);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(&word[0]);
    }
    argv.push_back(nullptr);
    char** const envp = environ;
    const char* const folder = startFolder.empty() ? nullptr : startFolder.c_str();

    // The program's start is reported through a pipe that its execution closes: end of file means
    // it runs, an error number means it could not be started.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return HXP_STATUS_FAILED;
    }
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);

    const pid_t intermediate = ::fork();
    if (intermediate == -1) {
        return refuse();
    }
    if (intermediate == 0) {
        // The intermediate process: take the login user's groups, group and user (each checked, in
        // this order, so that root's supplementary groups are gone and the user change comes last),
        // start the program and end at once. The identity changes are made by the system calls
        // themselves: this process has one thread, and the library's wrappers would take locks.
        if (::syscall(SYS_setgroups, groups.size(), groups.data()) != 0 || ::syscall(SYS_setgid, gid) != 0 ||
            ::syscall(SYS_setuid, uid) != 0) {
            ::_exit(static_cast<int>(HXP_STATUS_FAILED) | 0x80);
        }
        const pid_t program = ::fork();
        if (program == -1) {
            ::_exit(static_cast<int>(HXP_STATUS_FAILED));
        }
        if (program == 0) {
            int error = 0;
            if (folder == nullptr || ::chdir(folder) == 0) {
                ::execve(argv[0], argv.data(), envp);
            }
            error = errno;
            (void)!::write(writeEnd.Get(), &error, sizeof error);
            ::_exit(127);
        }
        ::close(writeEnd.Get());
        int error = 0;
        ssize_t got;
        do {
            got = ::read(readEnd.Get(), &error, sizeof error);
        } while (got == -1 && errno == EINTR);
        ::_exit(static_cast<int>(got == 0 ? HXP_STATUS_SUCCESS : HXP_STATUS_FAILED));
    }
    writeEnd.Reset();
    readEnd.Reset();

    // The intermediate process ends as soon as the program has been started (or could not be), so
    // waiting for it is short, tells the launch's outcome and leaves nothing unreaped.
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(intermediate, &status, 0);
    } while (result == -1 && errno == EINTR);
    if (result != intermediate || !WIFEXITED(status)) {
        return HXP_STATUS_FAILED;
    }
    if (WEXITSTATUS(status) == (static_cast<int>(HXP_STATUS_FAILED) | 0x80)) {
        return refuse();
    }
    return static_cast<HXPStatus>(WEXITSTATUS(status));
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

// ---- Other processes of the machine ------------------------------------------------------------

namespace ProcessUtils {

namespace {

const char kProcFolder[] = "/proc/";

// Owns a directory stream.
class DirStream {
public:
    explicit DirStream(const char* path) : mDir(::opendir(path)) {}
    DirStream(const DirStream&) = delete;
    DirStream& operator=(const DirStream&) = delete;
    ~DirStream() {
        if (mDir != nullptr) {
            ::closedir(mDir);
        }
    }
    DIR* get() const { return mDir; }

private:
    DIR* mDir;
};

// The first word of a process's command line (words separated by NULs and blanks); empty when the
// file cannot be read or holds no word.
std::string ProgramWordOf(const std::string& processFolder) {
    const std::string path = std::string(kProcFolder) + processFolder + "/cmdline";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::string();
    }
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            content.clear();
            break;
        }
        if (count == 0) {
            break;
        }
        content.append(buffer, static_cast<size_t>(count));
        // Only the first word is needed.
        if (content.find_first_of(std::string(" \0", 2), content.find_first_not_of(std::string(" \0", 2))) !=
            std::string::npos) {
            break;
        }
    }
    ::close(fd);
    const std::string separators(" \0", 2);
    const std::string::size_type begin = content.find_first_not_of(separators);
    if (begin == std::string::npos) {
        return std::string();
    }
    const std::string::size_type end = content.find_first_of(separators, begin);
    return content.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Walks the process folders of /proc in the order the system lists them and calls visit with each
// folder name and program word. False when /proc cannot be opened.
bool ScanProcesses(const std::function<void(const std::string&, const std::string&)>& visit) {
    DirStream proc(kProcFolder);
    if (proc.get() == nullptr) {
        return false;
    }
    while (const struct dirent* entry = ::readdir(proc.get())) {
        const std::string name = entry->d_name;
        if (entry->d_type != DT_DIR || !IsNumeric(name)) {
            continue;
        }
        const std::string word = ProgramWordOf(name);
        if (!word.empty()) {
            visit(name, word);
        }
    }
    return true;
}

// Whether both paths name the same existing file (links followed). A program word that names
// nothing, and a pair of which neither side exists, are simply not the same file.
bool SameFile(const std::string& first, const std::string& second) {
    boost::system::error_code error;
    return boost::filesystem::equivalent(first, second, error) && !error;
}

HXPStatus CountInstances(const char* label, const std::function<bool(const std::string&)>& matches,
                         unsigned int& count, const std::string& logTag) {
    std::vector<std::string> words;
    const HXPStatus status = GetRunningProcessList(words, std::string());
    if (status != HXP_STATUS_SUCCESS) {
        LogUtils::Logging(
            LOGLEVEL_WARNING, UtilsLogStatementManager::LogStatement("[", label, "]"), logTag,
            "Error occurred:", StringUtils::HXPStatusToString(static_cast<int>(status), logTag));
        return status;
    }
    count = 0;
    for (const std::string& word : words) {
        if (matches(word)) {
            ++count;
        }
    }
    return HXP_STATUS_SUCCESS;
}

HXPStatus KillMatching(const std::function<bool(const std::string&)>& matches, const std::string& logTag) {
    bool failed = false;
    const bool scanned = ScanProcesses([&](const std::string& folder, const std::string& word) {
        if (!matches(word)) {
            return;
        }
        int pid = 0;
        if (StringUtils::StringToInt(folder, pid, logTag) && ::kill(pid, SIGKILL) != 0) {
            failed = true;
        }
    });
    return scanned && !failed ? HXP_STATUS_SUCCESS : HXP_STATUS_FAILED;
}

}  // namespace

HXPStatus GetRunningProcessList(std::vector<std::string>& list, const std::string& /*logTag*/) {
    const bool scanned = ScanProcesses(
        [&list](const std::string& /*folder*/, const std::string& word) { list.push_back(word); });
    return scanned ? HXP_STATUS_SUCCESS : HXP_STATUS_FAILED;
}

HXPStatus GetRunningProcessPids(const std::unordered_set<std::string>& programPaths,
                                std::vector<unsigned int>& ids, const std::string& logTag) {
    const bool scanned = ScanProcesses([&](const std::string& folder, const std::string& word) {
        for (const std::string& path : programPaths) {
            if (SameFile(word, path)) {
                int pid = 0;
                if (StringUtils::StringToInt(folder, pid, logTag)) {
                    ids.push_back(static_cast<unsigned int>(pid));
                }
                break;
            }
        }
    });
    return scanned ? HXP_STATUS_SUCCESS : HXP_STATUS_FAILED;
}

HXPStatus GetRunningProcessInstanceCountByPath(const std::string& programPath, unsigned int& count,
                                               const std::string& logTag) {
    return CountInstances(
        "GetRunningProcessInstanceCountByPath",
        [&](const std::string& word) { return FileSystemUtil::IsEquivalent(programPath, word, logTag); },
        count, logTag);
}

HXPStatus GetRunningProcessInstanceCountByName(const std::string& programName, unsigned int& count,
                                               const std::string& logTag) {
    return CountInstances(
        "GetRunningProcessInstanceCountByName",
        [&](const std::string& word) {
            return boost::filesystem::path(word).filename().string() == programName;
        },
        count, logTag);
}

HXPStatus TerminateProcessViaPath(const std::string& programPath, const std::string& logTag) {
    if (programPath.empty()) {
        return HXP_STATUS_BAD_ARGS;
    }
    return KillMatching([&](const std::string& word) { return SameFile(word, programPath); }, logTag);
}

HXPStatus TerminateProcessesRunningFromDirectory(const std::string& folderPath, const std::string& logTag) {
    if (folderPath.empty()) {
        return HXP_STATUS_BAD_ARGS;
    }
    return KillMatching(
        [&](const std::string& word) {
            const std::string::size_type slash = word.rfind('/');
            const std::string parent = slash == std::string::npos ? std::string() : word.substr(0, slash);
            return SameFile(slash == 0 ? std::string("/") : parent, folderPath);
        },
        logTag);
}

HXPStatus TerminateProcessViaPid(const int& pid, const std::string& /*logTag*/) {
    if (pid < 1) {
        return HXP_STATUS_BAD_ARGS;
    }
    return TerminateProcessViaPidImpl(pid, std::string());
}

HXPStatus TerminateProcessViaPidImpl(const int& pid, const std::string& /*logTag*/) {
    return ::kill(pid, SIGKILL) == 0 ? HXP_STATUS_SUCCESS : HXP_STATUS_FAILED;
}

HXPStatus GetPathsOfProcessesUsingFileAtPath(const std::string& filePath,
                                             std::vector<std::string>& programPaths,
                                             const std::string& logTag) {
    if (!FileSystemUtil::IsFileExists(filePath, logTag)) {
        LogUtils::Logging(
            LOGLEVEL_WARNING,
            UtilsLogStatementManager::LogStatement("[", "GetPathsOfProcessesUsingFileAtPath", "]"), logTag,
            "File path :", filePath, "doesn't exist");
        return HXP_STATUS_INVALID_FILE_PATH;
    }
    return GetPathsOfProcessesUsingFileAtPathImpl(filePath, programPaths, logTag);
}

HXPStatus GetPathsOfProcessesUsingFileAtPathImpl(const std::string& filePath,
                                                 std::vector<std::string>& programPaths,
                                                 const std::string& logTag) {
    const std::string prefix =
        UtilsLogStatementManager::LogStatement("[", "GetPathsOfProcessesUsingFileAtPathImpl", "]");
    // lsof exempts the desktop's virtual file system from its checks (it could hang them); lsof
    // refuses that option when nothing is mounted there, so it is given only when something is. The
    // path is one argument after the end of the options, so no text of it can act as an option or
    // reach a shell.
    std::vector<std::string> command = {ProcessRunner::FindProgram("lsof", false)};
    const char* const kExempt = "/run/user/1000/gvfs";
    struct stat exempt;
    struct stat above;
    if (::stat(kExempt, &exempt) == 0 && ::stat("/run/user/1000", &above) == 0 &&
        exempt.st_dev != above.st_dev) {
        command.push_back("-e");
        command.push_back(kExempt);
    }
    command.push_back("--");
    command.push_back(filePath);
    std::string output;
    if (!command[0].empty()) {
        try {
            ProcessRunner::RunPipeline(
                {command}, [&output](const char* data, size_t size) { output.append(data, size); });
        } catch (const boost::process::process_error& error) {
            // A pipe or a child that cannot be made; a program that cannot run is lsof failing.
            if (std::string(error.what()).rfind("execve failed", 0) != 0) {
                LogUtils::Logging(LOGLEVEL_WARNING, prefix, logTag, "Cannot create pipes...");
                return HXP_STATUS_INTERNAL_ERROR;
            }
        }
    }

    // The second column of every line after the heading is a process id. lsof's exit status is not
    // looked at: it fails when no process uses the file, which means there is nothing to list.
    std::vector<int> ids;
    std::string::size_type lineStart = 0;
    bool heading = true;
    while (lineStart < output.size()) {
        std::string::size_type lineEnd = output.find('\n', lineStart);
        if (lineEnd == std::string::npos) {
            lineEnd = output.size();
        }
        const std::string line = output.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (heading) {
            heading = false;
            continue;
        }
        std::vector<std::string> columns;
        std::string::size_type at = 0;
        while ((at = line.find_first_not_of(" \t", at)) != std::string::npos && columns.size() < 2) {
            const std::string::size_type end = line.find_first_of(" \t", at);
            columns.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end;
        }
        int id = 0;
        if (StringUtils::StringToInt(columns.size() >= 2 ? columns[1] + "\n" : std::string("\n"), id,
                                     logTag)) {
            ids.push_back(id);
        }
    }
    for (const int id : ids) {
        programPaths.push_back(GetProcessPathFromPid(id, logTag));
    }
    return programPaths.empty() ? HXP_STATUS_SUCCESS : static_cast<HXPStatus>(28);
}

// ---- Command execution, environment and shared libraries ----------------------------------------

HXPStatus ExecuteCommandSilently(const std::string& commandLine, int& exitCode, const bool& noWait,
                                 const std::string& logTag) {
    const std::string prefix = UtilsLogStatementManager::LogStatement("[", "ExecuteCommandSilently", "]");
    if (commandLine.empty()) {
        LogUtils::Logging(LOGLEVEL_WARNING, prefix, logTag, "Input command is empty!");
        return HXP_STATUS_BAD_ARGS;
    }
    try {
        LogUtils::Logging(LOGLEVEL_DEBUG, prefix, logTag, "Executing command: ", commandLine);
        std::vector<std::string> words = ProcessRunner::SplitCommandLine(commandLine);
        const std::string program =
            words.empty() ? std::string() : ProcessRunner::FindProgram(words[0], true);
        if (program.empty()) {
            throw bp::process_error(std::error_code(ENOENT, std::system_category()), "execve failed");
        }
        words[0] = program;
        if (noWait) {
            // The command runs on by itself, its output going nowhere; it is neither killed nor
            // waited for.
            ProcessRunner::StartDetached(words);
            exitCode = 0;
            return HXP_STATUS_SUCCESS;
        }
        const auto results = ProcessRunner::RunPipeline({words}, [](const char*, size_t) {});
        if (!results[0].reaped) {
            throw bp::process_error(std::error_code(ECHILD, std::system_category()), "waitpid(2) failed");
        }
        exitCode = ExitCodeOf(results[0].waitStatus);
        return HXP_STATUS_SUCCESS;
    } catch (const std::exception& exception) {
        LogUtils::Logging(LOGLEVEL_WARNING, prefix, logTag, "Exception caught()",
                          std::string(exception.what()));
    } catch (...) {
        LogUtils::Logging(LOGLEVEL_WARNING, prefix, logTag,
                          "Some exception occured during command execution");
    }
    return HXP_STATUS_FAILED;
}

HXPStatus ExecuteProcessWithArguments(const std::string& programPath, const std::vector<std::string>& args,
                                      int* exitCode, const bool& noWait, const std::string& logTag) {
    std::string testedPath = programPath;
    const HXPStatus fileStatus = VerifyProcessSignature(testedPath, std::string());
    if (fileStatus != HXP_STATUS_SUCCESS) {
        LogUtils::Logging(
            LOGLEVEL_WARNING, UtilsLogStatementManager::LogStatement("[", "ExecuteProcessWithArguments", "]"),
            logTag, "Error occured in verifying process (", programPath,
            "). Error code:", StringUtils::HXPStatusToString(static_cast<int>(fileStatus), logTag));
        return fileStatus;
    }
    std::string commandLine = StringUtils::QuoteFilePath(programPath, logTag);
    if (!args.empty()) {
        commandLine += " " + StringUtils::GetCommandLineArgsString(args, logTag);
    }
    return ExecuteCommandSilently(commandLine, *exitCode, noWait, logTag);
}

void GetSystemEnvironmentVariables(std::map<std::string, std::string>& variables, const std::string& logTag) {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string::size_type equals = text.find('=');
        const std::string name = text.substr(0, equals);
        if (name.empty()) {
            continue;
        }
        const std::string value = equals == std::string::npos ? std::string() : text.substr(equals + 1);
        variables.emplace(StringUtils::OSStringToString(name, logTag),
                          StringUtils::OSStringToString(value, logTag));
    }
}

boost::dll::shared_library LoadSharedLibrary_Detailed(const boost::filesystem::path& libraryPath,
                                                      bool& fileExists, bool& signatureValid,
                                                      int& errorNumber, std::string& errorText,
                                                      const std::string& logTag) {
    const std::string prefix = UtilsLogStatementManager::LogStatement("[", "LoadSharedLibrary_Detailed", "]");
    fileExists = true;
    signatureValid = true;
    errorNumber = 0;
    errorText.clear();
    boost::dll::shared_library library;
    boost::system::error_code loadError;
    const std::string path = libraryPath.string();
    try {
        const std::string osPath = StringUtils::PathToOSString(libraryPath, logTag);
        if (!FileSystemUtil::IsFileExists(osPath, logTag)) {
            LogUtils::Logging(LOGLEVEL_WARNING, prefix, logTag, "File doesn't exist:", path);
            fileExists = false;
            errorNumber = 2;
            errorText = "file does not exist: " + path;
            return library;
        }
        const HXPStatus trust = SignatureUtils::IsSignatureValid(path, false, logTag);
        if (trust != HXP_STATUS_SUCCESS) {
            LogUtils::Logging(
                LOGLEVEL_WARNING, prefix, logTag, "Error occurred while loading library:", path,
                ".Error code:", StringUtils::HXPStatusToString(static_cast<int>(trust), logTag));
            signatureValid = false;
            errorNumber = static_cast<int>(trust);
            errorText = "cannot verify the digital signature for this file: " + path;
            return library;
        }
        // Loading opens the file by its path: a pipe or device there would block the load or feed it
        // endless bytes, so only a regular file is handed to the loader.
        struct stat info;
        if (::stat(osPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            loadError = boost::system::error_code(EINVAL, boost::system::system_category());
        } else {
            library.load(libraryPath, loadError, boost::dll::load_mode::default_mode);
        }
        if (loadError) {
            errorNumber = loadError.value();
            errorText = loadError.message() + " :: " + path;
            LogUtils::Logging(LOGLEVEL_ERROR, prefix, logTag, "Error code: ", errorNumber, " (", errorText,
                              ") ", "occurred while loading shared library:", path);
        }
        return library;
    } catch (const std::exception& exception) {
        LogUtils::Logging(LOGLEVEL_ERROR, prefix, logTag,
                          "Exception: ", boost::diagnostic_information(exception),
                          "occurred while loading shared library:", path);
        errorNumber = loadError.value() != 0 ? loadError.value() : 99001;
        errorText = loadError.message() + " - " + exception.what() + " :: " + path;
        library.unload();
        return boost::dll::shared_library();
    }
}

boost::dll::shared_library LoadSharedLibrary(const boost::filesystem::path& libraryPath,
                                             const std::string& logTag) {
    bool fileExists = false;
    bool signatureValid = false;
    int errorNumber = 0;
    std::string errorText;
    return LoadSharedLibrary_Detailed(libraryPath, fileExists, signatureValid, errorNumber, errorText,
                                      logTag);
}

void UnloadSharedLibrary(boost::dll::shared_library& library, const std::string& /*logTag*/) {
    if (library.is_loaded()) {
        library.unload();
    }
}

bool DoesProcessHaveAdminPrivilege(const std::string& /*ignored*/, const std::string& /*logTag*/) {
    return true;
}

bool IsRebootRequired(int /*ignored*/, const std::string& /*logTag*/) {
    return false;
}

int InitiateSystemRestart(const std::string& /*logTag*/) {
    return 0;
}

}  // namespace ProcessUtils

bool IsNumeric(const std::string& text) {
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace HXPUtils
}  // namespace Quorvex
