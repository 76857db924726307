// Other processes, libraries, the crash handler and the authenticity test of StdProcessUtil.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "CountTimer.h"
#include "Logger.h"
#include "StdProcessUtil.h"
#include "StdStringUtil.h"
#include "UniqueFd.h"
#include "WexaCompany.h"
#include "WexaUtil.h"

namespace {

// Start nothing: the launch only answers 0.
constexpr unsigned int kLaunchNothing = 8;
// Start the program as a direct child and return at once.
constexpr unsigned int kLaunchDirectChild = 2;

// A read cut short by a signal is tried again, at most this many times in all.
constexpr int kReadAttempts = 6;

// Owns a started child until it has been waited for.
class ChildReaper {
public:
    explicit ChildReaper(pid_t pid) : mPid(pid) {}
    ~ChildReaper() { Wait(); }
    ChildReaper(const ChildReaper&) = delete;
    ChildReaper& operator=(const ChildReaper&) = delete;
    int Wait() {
        int status = -1;
        if (mPid > 0) {
            while (::waitpid(mPid, &status, 0) < 0 && errno == EINTR) {
            }
            mPid = -1;
        }
        return status;
    }

private:
    pid_t mPid;
};

// argv as the exec calls take it; the texts stay owned by `arguments`.
std::vector<char*> MakeArgv(std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    return argv;
}

// The program as the shell would find it: a name without "/" is looked up on PATH. Done before
// forking, so that the child only calls exec.
std::string FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return name;
    const char* searchPath = std::getenv("PATH");
    std::vector<std::string> folders;
    StdStringUtil::SplitString(folders, searchPath ? searchPath : "/usr/local/bin:/usr/bin:/bin", ":", false,
                               -1);
    for (const std::string& folder : folders) {
        const std::string candidate = folder + "/" + name;
        struct stat st;
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

// Reads a small /proc file; at most `limit` bytes.
std::string ReadProcFile(const std::string& path, size_t limit) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    std::string text;
    if (fd.Get() < 0)
        return text;
    char buffer[4096];
    while (text.size() < limit) {
        const ssize_t n = ::read(fd.Get(), buffer, std::min(sizeof buffer, limit - text.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// The crash handler and whether the signal handlers are in place.
STLUtils::TFunction<void, void*, StdProcessUtil> sStdProcessUtil_CurrentCrashHandler;
bool bCrashHandlerIntialized = false;

void CallCrashHandler(int signalNumber) {
    int number = signalNumber;
    sStdProcessUtil_CurrentCrashHandler(&number);
    std::abort();
}

void OnTerminate() {
    CallCrashHandler(-1);
}

}  // namespace

// ---- Child processes ----

// The program and its arguments come as separate texts, ended by a null pointer:
//     RunChildProcessAndReadOutput("lsb_release", "-a", nullptr)
// The program is started directly (found on PATH when it has no "/"), never through a shell, so no
// argument can change what runs. The result is its standard output, trimmed of blanks, tabs and line
// ends at both ends; the empty text when it cannot be started.
std::string StdProcessUtil::RunChildProcessAndReadOutput(const char* format, ...) {
    if (format == nullptr || *format == '\0')
        return std::string();
    std::vector<std::string> arguments{format};
    va_list list;
    va_start(list, format);
    while (const char* argument = va_arg(list, const char*))
        arguments.emplace_back(argument);
    va_end(list);

    const std::string program = FindProgram(arguments[0]);
    if (program.empty())
        return std::string();
    std::vector<char*> argv = MakeArgv(arguments);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::string();
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    UniqueFd input(devNull);

    const pid_t pid = ::fork();
    if (pid < 0)
        return std::string();
    if (pid == 0) {
        ::dup2(writeEnd.Get(), STDOUT_FILENO);
        if (input.Get() >= 0)
            ::dup2(input.Get(), STDIN_FILENO);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ChildReaper child(pid);
    writeEnd.Reset();

    std::string output;
    char buffer[4096];
    int interrupted = 0;
    for (;;) {
        const ssize_t n = ::read(readEnd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR && ++interrupted < kReadAttempts)
            continue;
        if (n <= 0)
            break;
        output.append(buffer, static_cast<size_t>(n));
    }
    readEnd.Reset();
    child.Wait();
    return StdStringUtil::Trim(output, " \t\r\n", true, true);
}

namespace {

// Opens the file for reading, every folder on the way and the file itself without following a
// link; -1 when a step is a link or cannot be opened.
int OpenWithoutLinks(const std::string& path) {
    if (path.empty())
        return -1;
    UniqueFd folder;
    int at = AT_FDCWD;
    size_t start = 0;
    if (path[0] == '/') {
        folder.Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        at = folder.Get();
        start = 1;
    }
    for (;;) {
        const size_t end = path.find('/', start);
        if (end == std::string::npos)
            break;
        const std::string step = path.substr(start, end - start);
        start = end + 1;
        if (step.empty() || step == ".")
            continue;
        UniqueFd next(::openat(at, step.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.Valid())
            return -1;
        folder = std::move(next);
        at = folder.Get();
    }
    const std::string name = path.substr(start);
    if (name.empty())
        return -1;
    return ::openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

}  // namespace

long long StdProcessUtil::LaunchProcess(const std::string& program, const std::vector<std::string>& arguments,
                                        LaunchOption option) {
    // A program that its owner cannot run gets the owner's execute bit, and only that one. The
    // test and the change act on the same open file, reached without following a link at any step:
    // a link (also one to a folder on the way) leaves the file as it is.
    {
        UniqueFd file(OpenWithoutLinks(program));
        struct stat st;
        if (file.Get() >= 0 && ::fstat(file.Get(), &st) == 0 && S_ISREG(st.st_mode) &&
            (st.st_mode & S_IXUSR) == 0)
            ::fchmod(file.Get(), (st.st_mode & 07777) | S_IXUSR);
    }
    if (option & kLaunchNothing)
        return 0;
    const Path programPath(program);
    if (!programPath.Exists() || programPath.IsDir())
        return 0;

    std::vector<std::string> texts{program};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = MakeArgv(texts);

    if (option & kLaunchDirectChild) {
        const pid_t pid = ::fork();
        if (pid < 0)
            return 0;
        if (pid == 0) {
            ::execv(program.c_str(), argv.data());
            ::_exit(255);
        }
        return pid;
    }

    // Detached: an intermediate child starts the program and ends at once, so the program is not
    // our child. The intermediate child passes the program's real process id back through a pipe.
    const Logger* logger = Logger::GetInstance(Singleton::kGetOnly);
    const bool keepOutput = logger != nullptr && logger->IsConsoleLoggingEnabled();
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return 0;
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    const int devNull = keepOutput ? -1 : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    UniqueFd quiet(devNull);

    const pid_t middle = ::fork();
    if (middle < 0)
        return 0;
    if (middle == 0) {
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            if (quiet.Get() >= 0) {
                ::dup2(quiet.Get(), STDOUT_FILENO);
                ::dup2(quiet.Get(), STDERR_FILENO);
            }
            ::execv(program.c_str(), argv.data());
            ::_exit(255);
        }
        const long long reported = grandchild > 0 ? grandchild : 0;
        WriteAll(writeEnd.Get(), &reported, sizeof reported);
        ::_exit(grandchild > 0 ? 0 : 1);
    }
    ChildReaper intermediate(middle);
    writeEnd.Reset();
    long long pid = 0;
    size_t got = 0;
    while (got < sizeof pid) {
        const ssize_t n = ::read(readEnd.Get(), reinterpret_cast<char*>(&pid) + got, sizeof pid - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    intermediate.Wait();
    return got == sizeof pid ? pid : 0;
}

long long StdProcessUtil::LaunchProcess(const std::wstring& program,
                                        const std::vector<std::wstring>& arguments, LaunchOption option) {
    std::vector<std::string> narrow;
    narrow.reserve(arguments.size());
    for (const std::wstring& argument : arguments)
        narrow.push_back(Path(argument).str());
    return LaunchProcess(Path(program).str(), narrow, option);
}

bool StdProcessUtil::IsProcessRunning(long long pid, long* exitCode, long long timeoutMs) {
    if (pid <= 0)
        return false;
    if (exitCode != nullptr)
        *exitCode = -1;
    CountTimer timer(timeoutMs, false, false);
    int status = -1;
    bool gotStatus = false;
    pid_t answered = 0;
    for (;;) {
        bool running;
        int raw = 0;
        answered = ::waitpid(static_cast<pid_t>(pid), &raw, WNOHANG | WUNTRACED);
        if (answered < 0) {
            // Not our child: probe it. A refusal for lack of permission still means it exists.
            running = ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
        } else if (answered == 0) {
            running = true;
        } else {
            status = raw;
            gotStatus = true;
            // A stopped child is still there.
            running = WIFSTOPPED(raw);
        }
        if (!running)
            break;
        if (timeoutMs == 0)
            return true;
        if (timeoutMs > 0 && timer.UpdateTimeDuration(false))
            return true;
        Sleep(timeoutMs >= 0 && timeoutMs <= 999 ? 50 : 1000);
    }
    if (exitCode != nullptr) {
        if (!gotStatus)
            *exitCode = -1;
        else if (WIFSIGNALED(status))
            *exitCode = -static_cast<long>(WTERMSIG(status));
        else if (answered == static_cast<pid_t>(pid))
            *exitCode = WEXITSTATUS(status);
        else
            *exitCode = 0;
    }
    return false;
}

bool StdProcessUtil::WaitToQuit(long long pid, long long timeoutMs, long* exitCode) {
    return !IsProcessRunning(pid, exitCode, timeoutMs);
}

bool StdProcessUtil::KillProcess(long long pid, long long timeoutMs) {
    if (pid <= 0)
        return false;
    const bool sent = ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
    if (timeoutMs == 0 || !sent)
        return sent;
    return !IsProcessRunning(pid, nullptr, timeoutMs);
}

bool StdProcessUtil::KillProcess(const std::wstring& executableName, long long timeoutMs) {
    const Path executable(executableName);
    // A process this one may not signal (another user's, unless running as root) is left alone and
    // does not count; one that could be signalled but did not end is not tried again. The listing
    // is repeated a bounded number of times for copies started meanwhile.
    constexpr int kRounds = 64;
    std::set<long long> failed;
    for (int round = 0; round < kRounds; ++round) {
        bool signalled = false;
        for (long long pid : GetPidOfExecutable(executable, true, true)) {
            if (failed.count(pid) != 0 || ::kill(static_cast<pid_t>(pid), 0) != 0)
                continue;
            signalled = true;
            if (!KillProcess(pid, timeoutMs))
                failed.insert(pid);
        }
        if (!signalled)
            break;
    }
    if (!failed.empty())
        return false;
    if (timeoutMs == 0)
        return true;  // every copy was sent the signal; their end was not waited for
    // False while a copy this process may signal is still running.
    for (long long pid : GetPidOfExecutable(executable, true, true)) {
        if (::kill(static_cast<pid_t>(pid), 0) == 0)
            return false;
    }
    return true;
}

bool StdProcessUtil::KillProcess(const std::string& executableName, long long timeoutMs) {
    return KillProcess(static_cast<std::wstring>(Path(executableName)), timeoutMs);
}

// ---- Other processes through /proc ----

Path StdProcessUtil::GetProcessPath(long long pid) {
    const std::string folder = "/proc/" + std::to_string(pid);
    // The executable link follows renames of the program's folder; the command line does not.
    char target[4096];
    const ssize_t length = ::readlink((folder + "/exe").c_str(), target, sizeof target - 1);
    if (length > 0) {
        std::string text(target, static_cast<size_t>(length));
        static const char kDeleted[] = " (deleted)";
        const size_t suffix = sizeof kDeleted - 1;
        if (text.size() > suffix && text.compare(text.size() - suffix, suffix, kDeleted) == 0)
            text.erase(text.size() - suffix);
        return Path(text);
    }
    const std::string commandLine = ReadProcFile(folder + "/cmdline", 4096);
    const size_t zero = commandLine.find('\0');
    if (commandLine.empty() || zero == std::string::npos)
        return Path();
    return Path(commandLine.substr(0, zero));
}

std::vector<long long> StdProcessUtil::GetPidOfExecutable(const Path& executable, bool all,
                                                          bool excludeSelf) {
    std::vector<long long> pids;
    const bool byName = executable.IsRelativePath();
    const std::string wanted = byName ? executable.FileName().str() : executable.Canonicalize().str();

    UniqueDir proc(::opendir("/proc"));
    if (proc.Get() == nullptr)
        return pids;
    const long long self = GetPid();
    while (const struct dirent* entry = ::readdir(proc.Get())) {
        char* end = nullptr;
        const long long pid = std::strtoll(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid <= 0)
            continue;
        if (excludeSelf && pid == self)
            continue;
        Path program = GetProcessPath(pid);
        if (program.empty())
            continue;
        if (byName)
            program = program.FileName();
        if (::strcasecmp(program.c_str(), wanted.c_str()) != 0)
            continue;
        pids.push_back(pid);
        if (!all)
            break;
    }
    return pids;
}

long long StdProcessUtil::GetProcessStartTime(long long pid) {
    const std::string stat =
        ReadProcFile(pid < 0 ? "/proc/self/stat" : "/proc/" + std::to_string(pid) + "/stat", 4096);
    // The program name in brackets may itself hold blanks: count the fields after its closing bracket.
    long long ticks = 0;
    const size_t close = stat.rfind(')');
    if (close != std::string::npos) {
        std::vector<std::string> fields;
        StdStringUtil::SplitString(fields, stat.substr(close + 1), " \t", false, -1);
        // Field 22 of the whole line is the 20th after the bracket (fields 1 and 2 precede it).
        if (fields.size() >= 20 && !STLUtils::ChangeType(fields[19], ticks))
            ticks = 0;
    }
    long long bootSeconds = 0;
    const std::string system = ReadProcFile("/proc/stat", 1 << 20);
    const size_t btime = system.find("btime");
    if (btime != std::string::npos) {
        size_t digits = system.find_first_of("0123456789", btime);
        if (digits != std::string::npos) {
            const size_t end = system.find_first_not_of("0123456789", digits);
            if (!STLUtils::ChangeType(system.substr(digits, end - digits), bootSeconds))
                bootSeconds = 0;
        }
    }
    const long rate = ::sysconf(_SC_CLK_TCK);
    if (rate <= 0)
        return 0;
    if (rate <= 1000) {
        const long long ms = bootSeconds * 1000 + ticks * (1000 / rate);
        return TimeToOtherTimePrecision(ms, 1, 3);
    }
    if (rate <= 1000000) {
        const long long us = bootSeconds * 1000000 + ticks * (1000000 / rate);
        return TimeToOtherTimePrecision(us, 2, 3);
    }
    return bootSeconds * 1000000000LL + ticks * (1000000000LL / rate);
}

// ---- Libraries ----

void StdProcessUtil::LibrarySetPath(const Path&) {}

void* StdProcessUtil::LibraryLoad(const Path& path, const char** error) {
    void* handle = ::dlopen(path.c_str(), RTLD_LAZY);
    if (handle == nullptr && error != nullptr)
        *error = ::dlerror();
    return handle;
}

void* StdProcessUtil::LibraryGetAddress(void* handle, const char* symbol) {
    if (handle == nullptr || symbol == nullptr)
        return nullptr;
    return ::dlsym(handle, symbol);
}

void StdProcessUtil::LibraryUnLoad(void* handle) {
    if (handle != nullptr)
        ::dlclose(handle);
}

// ---- Crash handler ----

void StdProcessUtil::SetCrashHandler(const STLUtils::TFunction<void, void*, StdProcessUtil>& handler) {
    if (!bCrashHandlerIntialized) {
        bCrashHandlerIntialized = true;
        std::set_terminate(&OnTerminate);
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = &CallCrashHandler;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGFPE, &action, nullptr);
        ::sigaction(SIGSEGV, &action, nullptr);
    }
    sStdProcessUtil_CurrentCrashHandler = handler;
}

// ---- Authenticity ----

bool StdProcessUtil::VerifyCertificate(const std::string& filePath) {
    std::vector<unsigned char> text;
    if (WexaUtil::LoadResourceFromBinary(text, filePath, "_ZL7version", false) == 0)
        return false;
    const char* marker = WexaCompany::kCompanyMarker;
    const size_t length = std::strlen(marker);
    return std::search(text.begin(), text.end(), marker, marker + length) != text.end();
}
