// Other processes through /proc, starting and waiting for programs, libraries and the crash
// handler of StdProcessUtil.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "../client_service.h"
#include "Logger.h"
#include "StdProcessUtil.h"
#include "test_files.h"

namespace {

using Clock = std::chrono::steady_clock;

// The time-out of a wait for a started child to end: one that a loaded machine meets (each wait
// returns as soon as the child has ended), in milliseconds.
constexpr long long kToItsEnd = 120000;

long long ElapsedMs(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// A direct child that exits with `code` after `delayMs`.
pid_t ChildExiting(int code, int delayMs = 0) {
    const pid_t pid = fork();
    if (pid == 0) {
        usleep(delayMs * 1000);
        _exit(code);
    }
    return pid;
}

// A script fixture (its content is fixed by the test, never built from data) that writes its own
// process id to `record` and then sleeps until the test kills it (ten minutes at most), so that it
// still runs when asked about on a loaded machine.
std::string PidRecordingScript(const std::string& dir, const std::string& record) {
    const std::string script = dir + "/record-pid";
    qvtest::WriteFile(script,
                      "#!/bin/sh\necho $$ > '" + record + ".tmp'\nmv '" + record + ".tmp' '" + record +
                          "'\nexec sleep 600\n",
                      0755);
    return script;
}

std::string WaitForFile(const std::string& path) {
    const auto start = Clock::now();
    while (!qvtest::PathExists(path) && ElapsedMs(start) < 60000)
        usleep(10000);
    return qvtest::ReadFile(path);
}

TEST(ProcessRunning, MissingPidEndsAtOnceWithMinusOne) {
    long code = 5;
    EXPECT_FALSE(StdProcessUtil::IsProcessRunning(0, &code, 1000));
    EXPECT_EQ(code, 5);
    const auto start = Clock::now();
    // A wait for a missing process would last a minute; half of it is room for a loaded machine.
    EXPECT_FALSE(StdProcessUtil::IsProcessRunning(4194303, &code, 60000));
    EXPECT_EQ(code, -1);
    EXPECT_LT(ElapsedMs(start), 30000);
}

TEST(ProcessRunning, ExitCodeAndSignalOfADirectChild) {
    const pid_t exiting = ChildExiting(3, 50);
    long code = 0;
    EXPECT_TRUE(StdProcessUtil::WaitToQuit(exiting, kToItsEnd, &code));
    EXPECT_EQ(code, 3);

    const pid_t killed = fork();
    if (killed == 0) {
        pause();
        _exit(0);
    }
    EXPECT_TRUE(StdProcessUtil::IsProcessRunning(killed, &code, 0));
    EXPECT_TRUE(StdProcessUtil::KillProcess(killed, 0));
    EXPECT_FALSE(StdProcessUtil::IsProcessRunning(killed, &code, kToItsEnd));
    EXPECT_EQ(code, -SIGKILL);
}

TEST(ProcessRunning, PositiveTimeOutReturnsWhileTheProcessStillRuns) {
    // The child runs far longer than the time-out (it is killed below): the call ended with its
    // time-out, not with the child.
    const pid_t pid = ChildExiting(0, 120000);
    const auto start = Clock::now();
    EXPECT_TRUE(StdProcessUtil::IsProcessRunning(pid, nullptr, 200));
    EXPECT_GE(ElapsedMs(start), 190);
    EXPECT_LT(ElapsedMs(start), 60000);
    EXPECT_TRUE(StdProcessUtil::KillProcess(pid, kToItsEnd));
}

TEST(ProcessRunning, KillWithTimeOutWaitsForTheEnd) {
    const pid_t pid = ChildExiting(0, 10000);
    EXPECT_TRUE(StdProcessUtil::KillProcess(pid, kToItsEnd));
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);  // already reaped by the wait
    EXPECT_FALSE(StdProcessUtil::KillProcess(0, 0));
    EXPECT_FALSE(StdProcessUtil::KillProcess(4194303, 0));
}

// ---- Launching ----

TEST(LaunchProcess, FoldersAndMissingFilesStartNothing) {
    const std::string dir = qvtest::MakeTempDir();
    EXPECT_EQ(StdProcessUtil::LaunchProcess(dir, {}, 2), 0);
    EXPECT_EQ(StdProcessUtil::LaunchProcess(dir + "/missing", {}, 0), 0);
    EXPECT_EQ(StdProcessUtil::LaunchProcess(std::string(), {}, 2), 0);
}

TEST(LaunchProcess, AddsOnlyTheOwnersExecuteBit) {
    const std::string dir = qvtest::MakeTempDir();
    const std::string program = dir + "/tool";
    qvtest::WriteFile(program, "#!/bin/sh\nexit 0\n", 0640);
    EXPECT_EQ(StdProcessUtil::LaunchProcess(program, {}, 8), 0);  // option 8: nothing starts
    EXPECT_EQ(qvtest::ModeOf(program), 0740u);
    // A program that its owner can run already keeps its mode.
    qvtest::WriteFile(dir + "/other", "#!/bin/sh\n", 0700);
    StdProcessUtil::LaunchProcess(dir + "/other", {}, 8);
    EXPECT_EQ(qvtest::ModeOf(dir + "/other"), 0700u);
}

// A user plants a link to root's private file where a program is to be launched, or links a
// folder on the way: the execute bit is never added through either.
TEST(LaunchProcess, NeverAddsTheExecuteBitThroughALink) {
    const std::string secret = qvtest::MakeTempDir("/opt") + "/private";
    qvtest::WriteFile(secret, "root's", 0600);
    const std::string dir = qvtest::MakeTempDir();
    ASSERT_EQ(symlink(secret.c_str(), (dir + "/tool").c_str()), 0);
    ASSERT_EQ(symlink(Path(secret).Parent().c_str(), (dir + "/folder").c_str()), 0);
    for (const std::string& program : {dir + "/tool", dir + "/folder/private"}) {
        for (unsigned option : {8u, 1u}) {
            StdProcessUtil::LaunchProcess(program, {}, option);
            EXPECT_EQ(qvtest::ModeOf(secret), 0600u) << program << " " << option;
        }
    }
    EXPECT_EQ(qvtest::ReadFile(secret), "root's");
}

TEST(LaunchProcess, DetachedStartReturnsTheProgramsRealProcessId) {
    const std::string dir = qvtest::MakeTempDir();
    const std::string record = dir + "/pid";
    const long long pid = StdProcessUtil::LaunchProcess(PidRecordingScript(dir, record), {}, 0);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(std::stoll(WaitForFile(record)), pid);
    // It is not our child: the intermediate process has ended and was waited for.
    EXPECT_EQ(waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_TRUE(StdProcessUtil::IsProcessRunning(pid, nullptr, 0));
    EXPECT_TRUE(StdProcessUtil::KillProcess(pid, kToItsEnd));
}

TEST(LaunchProcess, DirectChildGetsItsArguments) {
    const std::string dir = qvtest::MakeTempDir();
    const std::string out = dir + "/out";
    // Arguments go to the program as they are: nothing is read by a shell.
    const std::string hostile = dir + "/x;$(touch injected)`touch injected2`";
    ASSERT_EQ(chdir(dir.c_str()), 0);
    const long long pid = StdProcessUtil::LaunchProcess("/usr/bin/touch", {out, hostile, dir + "/a b"}, 2);
    ASSERT_GT(pid, 0);
    long code = -5;
    EXPECT_TRUE(StdProcessUtil::WaitToQuit(pid, kToItsEnd, &code));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(qvtest::PathExists(out));
    EXPECT_TRUE(qvtest::PathExists(hostile));
    EXPECT_TRUE(qvtest::PathExists(dir + "/a b"));
    EXPECT_FALSE(qvtest::PathExists(dir + "/injected"));
    EXPECT_FALSE(qvtest::PathExists(dir + "/injected2"));
}

TEST(LaunchProcess, WideFormConvertsToUtf8) {
    const std::string dir = qvtest::MakeTempDir();
    const long long pid = StdProcessUtil::LaunchProcess(std::wstring(L"/usr/bin/touch"),
                                                        {std::wstring(Path(dir + "/caf\xC3\xA9"))}, 2);
    ASSERT_GT(pid, 0);
    StdProcessUtil::WaitToQuit(pid, kToItsEnd, nullptr);
    EXPECT_TRUE(qvtest::PathExists(dir + "/caf\xC3\xA9"));
}

TEST(RunChildProcess, ReturnsTrimmedOutputWithoutAShell) {
    EXPECT_EQ(StdProcessUtil::RunChildProcessAndReadOutput("printf", "  first\nsecond\n\n", nullptr),
              "first\nsecond");
    const std::string dir = qvtest::MakeTempDir();
    const std::string hostile = "x; touch " + dir + "/pwned $(touch " + dir + "/pwned2)";
    EXPECT_EQ(StdProcessUtil::RunChildProcessAndReadOutput("/bin/echo", hostile.c_str(), nullptr), hostile);
    EXPECT_FALSE(qvtest::PathExists(dir + "/pwned"));
    EXPECT_FALSE(qvtest::PathExists(dir + "/pwned2"));
    EXPECT_EQ(StdProcessUtil::RunChildProcessAndReadOutput("no-such-program-anywhere", nullptr), "");
    EXPECT_EQ(StdProcessUtil::RunChildProcessAndReadOutput("", nullptr), "");
    EXPECT_EQ(StdProcessUtil::RunChildProcessAndReadOutput(nullptr), "");
}

// ---- Other processes ----

TEST(ProcessPath, FollowsTheProgramWhenItsFolderIsRenamedOrItsFileDeleted) {
    EXPECT_EQ(StdProcessUtil::GetProcessPath(getpid()).str(), Path::GetModuleFilePath(nullptr).str());
    EXPECT_TRUE(StdProcessUtil::GetProcessPath(4194303).empty());

    const std::string dir = qvtest::MakeTempDir();
    mkdir((dir + "/bin").c_str(), 0755);
    wexatest::RunningService service(dir + "/bin/WEXAClientService");
    EXPECT_EQ(StdProcessUtil::GetProcessPath(service.Pid()).str(), dir + "/bin/WEXAClientService");
    ASSERT_EQ(rename((dir + "/bin").c_str(), (dir + "/bin1").c_str()), 0);
    EXPECT_EQ(StdProcessUtil::GetProcessPath(service.Pid()).str(), dir + "/bin1/WEXAClientService");
    ASSERT_EQ(unlink((dir + "/bin1/WEXAClientService").c_str()), 0);
    EXPECT_EQ(StdProcessUtil::GetProcessPath(service.Pid()).str(), dir + "/bin1/WEXAClientService");
}

// Processes are listed machine-wide: the copies started here get a name no other test uses.
std::string UniqueName() {
    return "ProbeService" + std::to_string(getpid());
}

TEST(ProcessPath, ExecutablesAreFoundByFileNameInAnyCaseOrByFullPath) {
    const std::string dir = qvtest::MakeTempDir();
    const std::string name = UniqueName();
    mkdir((dir + "/Bin").c_str(), 0755);
    mkdir((dir + "/other").c_str(), 0755);
    wexatest::RunningService first(dir + "/Bin/" + name);
    wexatest::RunningService second(dir + "/other/" + name);

    std::string lower = name;
    for (char& c : lower)
        c = static_cast<char>(tolower(c));
    std::vector<long long> found = StdProcessUtil::GetPidOfExecutable(Path(lower), true, true);
    std::sort(found.begin(), found.end());
    std::vector<long long> expected{first.Pid(), second.Pid()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(StdProcessUtil::GetPidOfExecutable(Path(name), false, true).size(), 1u);
    EXPECT_EQ(StdProcessUtil::GetPidOfExecutable(Path(dir + "/other/" + name), true, true),
              std::vector<long long>{second.Pid()});
    EXPECT_TRUE(StdProcessUtil::GetPidOfExecutable(Path(dir + "/missing/" + name), true, true).empty());

    // The own process is found unless it is excluded. Other copies of this test program (the
    // sandbox's outer copy, other test cases that CTest runs at the same time) may be listed too
    // and may come and go between the two calls, so only this process's own entry is compared.
    const Path self = Path::GetModuleFilePath(nullptr);
    const std::vector<long long> withSelf = StdProcessUtil::GetPidOfExecutable(self, true, false);
    const std::vector<long long> withoutSelf = StdProcessUtil::GetPidOfExecutable(self, true, true);
    EXPECT_NE(std::find(withSelf.begin(), withSelf.end(), getpid()), withSelf.end());
    EXPECT_EQ(std::find(withoutSelf.begin(), withoutSelf.end(), getpid()), withoutSelf.end());
}

TEST(ProcessPath, KillByNameEndsEveryCopy) {
    const std::string dir = qvtest::MakeTempDir();
    mkdir((dir + "/a").c_str(), 0755);
    mkdir((dir + "/b").c_str(), 0755);
    const std::string name = UniqueName();
    wexatest::RunningService first(dir + "/a/" + name);
    wexatest::RunningService second(dir + "/b/" + name);
    // The stand-ins are our children: reap them as they end so they do not linger as zombies.
    std::thread reaper([&] {
        waitpid(first.Pid(), nullptr, 0);
        waitpid(second.Pid(), nullptr, 0);
    });
    EXPECT_TRUE(StdProcessUtil::KillProcess(name, kToItsEnd));
    reaper.join();
    first.Reaped();
    second.Reaped();
    EXPECT_TRUE(StdProcessUtil::GetPidOfExecutable(Path(name), true, true).empty());
}

// Started as another user, the copies of that user cannot be signalled: killing by name passes
// them by, ends the caller's own copies and answers true once those are gone.
TEST(ProcessPath, KillByNamePassesOtherUsersCopies) {
    const std::string dir = qvtest::MakeTempDir();
    chmod(dir.c_str(), 0755);
    mkdir((dir + "/a").c_str(), 0755);
    mkdir((dir + "/b").c_str(), 0755);
    const std::string name = UniqueName();
    qvtest::CopyFile(wexatest::ClientServiceStandin(), dir + "/a/" + name);
    qvtest::CopyFile(wexatest::ClientServiceStandin(), dir + "/b/" + name);
    // Each copy runs detached (not a child of this process, so that it is reaped as it ends) and
    // reports its process id once it runs. The other user's copy starts first, to be listed first.
    auto startAs = [](uid_t uid, const std::string& program) {
        int ends[2];
        if (pipe(ends) != 0)
            return pid_t(-1);
        const pid_t middle = fork();
        if (middle == 0) {
            const pid_t pid = fork();
            if (pid == 0) {
                dup2(ends[1], STDOUT_FILENO);
                if (setgid(uid) != 0 || setuid(uid) != 0)
                    _exit(126);
                execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            _exit(write(ends[1], &pid, sizeof pid) == sizeof pid ? 0 : 1);
        }
        close(ends[1]);
        waitpid(middle, nullptr, 0);
        pid_t pid = -1;
        char ready[6];
        const bool started =
            read(ends[0], &pid, sizeof pid) == sizeof pid && read(ends[0], ready, sizeof ready) > 0;
        close(ends[0]);
        return started ? pid : pid_t(-1);
    };
    const pid_t foreign = startAs(1000, dir + "/a/" + name);
    ASSERT_GT(foreign, 0);
    const pid_t own = startAs(1001, dir + "/b/" + name);
    ASSERT_GT(own, 0);
    const pid_t killer = fork();
    if (killer == 0) {
        if (setgid(1001) != 0 || setuid(1001) != 0)
            _exit(126);
        _exit(StdProcessUtil::KillProcess(name, kToItsEnd) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(killer, &status, 0), killer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(kill(own, 0) != 0 && errno == ESRCH);  // ended by the kill
    EXPECT_EQ(kill(foreign, 0), 0);                    // still running
    kill(foreign, SIGKILL);
    kill(own, SIGKILL);
}

TEST(ProcessPath, StartTimeIsNearNow) {
    const long long now = StdProcessUtil::GetLocalTime(3);
    const long long own = StdProcessUtil::GetProcessStartTime(-1);
    EXPECT_LE(own, now + 1000000000LL);
    EXPECT_GT(own, now - 120 * 1000000000LL);
    EXPECT_NEAR(static_cast<double>(StdProcessUtil::GetProcessStartTime(getpid())), static_cast<double>(own),
                1e3);
}

// ---- Libraries and the crash handler ----

TEST(Libraries, LoadLookUpAndUnload) {
    const char* error = nullptr;
    void* handle = StdProcessUtil::LibraryLoad(Path("libm.so.6"), &error);
    ASSERT_NE(handle, nullptr) << (error ? error : "");
    EXPECT_NE(StdProcessUtil::LibraryGetAddress(handle, "cos"), nullptr);
    EXPECT_EQ(StdProcessUtil::LibraryGetAddress(handle, "no_such_symbol_here"), nullptr);
    EXPECT_EQ(StdProcessUtil::LibraryGetAddress(nullptr, "cos"), nullptr);
    StdProcessUtil::LibraryUnLoad(handle);
    StdProcessUtil::LibraryUnLoad(nullptr);

    EXPECT_EQ(StdProcessUtil::LibraryLoad(Path("/no/such/library.so"), &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find("library.so"), std::string::npos);
}

void ReportSignal(void* const& data, void* userData) {
    const int number = *static_cast<int*>(data);
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(userData));
    const char digits[2] = {static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10)};
    if (write(fd, digits, 2) < 0)
        _exit(99);
}

TEST(CrashHandler, RunsOnceThenAborts) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        StdProcessUtil::SetCrashHandler(STLUtils::TFunction<void, void*, StdProcessUtil>(
            &ReportSignal, reinterpret_cast<void*>(static_cast<intptr_t>(ends[1]))));
        raise(SIGSEGV);
        _exit(0);
    }
    close(ends[1]);
    char buffer[8] = {};
    const ssize_t n = read(ends[0], buffer, sizeof buffer);
    close(ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), "11");
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
}

}  // namespace
