#include "process_utils.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/algorithm/string.hpp>
#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "log_utils.h"
#include "sandbox.h"
#include "sanitizer_scale.h"
#include "standin_records.h"
#include "test_files.h"

namespace {

using namespace Quorvex::HXPUtils;
using std::chrono::milliseconds;

const std::string kProbe = std::string(QV_STANDIN_DIR) + "/proc_probe";
// The limit of a time-limited launch whose program must run to its end: one that a loaded machine
// meets (the launch returns as soon as the program ends, whatever its limit).
constexpr milliseconds kToItsEnd(120000);

// Each test gets a private folder, a record file for the probe program and the library's log lines;
// the environment, the current folder and SIGCHLD are put back afterwards.
class ProcessLaunchTest : public testing::Test {
protected:
    void SetUp() override {
        LogUtils::kLogMessageCallbackFn = [this](int level, const char* text) {
            lines.emplace_back(level, text);
        };
        folder = qvtest::MakeTempDir();
        chmod(folder.c_str(), 0777);
        log = folder + "/probe.log";
        setenv("QV_PROBE_LOG", log.c_str(), 1);
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        savedCwd = cwd;
    }
    void TearDown() override {
        LogUtils::kLogMessageCallbackFn = nullptr;
        for (const char* name : {"QV_PROBE_LOG", "QV_PROBE_EXIT", "QV_PROBE_SIGNAL", "QV_PROBE_SLEEP_MS"}) {
            unsetenv(name);
        }
        signal(SIGCHLD, SIG_DFL);
        EXPECT_EQ(chdir(savedCwd.c_str()), 0);
        // A detached probe still running is this case's own: end it, and reap every child, so the
        // next case starts without one.
        for (const auto& record : Records()) {
            const pid_t pid = static_cast<pid_t>(std::atoi(record.Value("pid").c_str()));
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0)
                kill(pid, SIGKILL);  // still an unreaped child of ours, so the pid is its own
        }
        while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
        }
    }

    std::vector<qvtest::StandinRecord> Records() const { return qvtest::ReadStandinRecords(log); }

    // Waits until the probe has written count records (a detached child runs on its own).
    std::vector<qvtest::StandinRecord> AwaitRecords(size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto records = Records();
        while (records.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(10));
            records = Records();
        }
        return records;
    }

    HXPStatus LaunchWaited(const std::string& program, const std::vector<std::string>& args, int* exitCode) {
        const bool noWait = false;
        return ProcessUtils::LaunchProcessWithSamePrivilege(program, args, true, exitCode, noWait, nullptr,
                                                            "");
    }

    std::vector<std::pair<int, std::string>> lines;
    std::string folder;
    std::string log;
    std::string savedCwd;
};

bool ProcessGone(pid_t pid) {
    return kill(pid, 0) == -1 && errno == ESRCH;
}

// The descriptors of this process that a started program inherits: those not marked close-on-exec.
std::set<std::string> InheritableDescriptors() {
    std::set<std::string> inheritable;
    for (const auto& entry : boost::filesystem::directory_iterator("/proc/self/fd")) {
        const std::string name = entry.path().filename().string();
        const int flags = fcntl(std::stoi(name), F_GETFD);
        if (flags != -1 && (flags & FD_CLOEXEC) == 0)
            inheritable.insert(name);
    }
    return inheritable;
}

std::set<std::string> DescriptorsOf(const qvtest::StandinRecord& record) {
    const auto fds = record.Values("fd");
    return std::set<std::string>(fds.begin(), fds.end());
}

TEST_F(ProcessLaunchTest, WaitedLaunchReportsExitStatusOrEndingSignal) {
    struct Case {
        const char* variable;
        const char* value;
        int expected;
    };
    const Case cases[] = {
        {"QV_PROBE_EXIT", "0", 0},   {"QV_PROBE_EXIT", "3", 3},     {"QV_PROBE_EXIT", "255", 255},
        {"QV_PROBE_SIGNAL", "9", 9}, {"QV_PROBE_SIGNAL", "15", 15}, {"QV_PROBE_SIGNAL", "6", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        unsetenv("QV_PROBE_EXIT");
        unsetenv("QV_PROBE_SIGNAL");
        setenv(c.variable, c.value, 1);
        int exitCode = -7;
        EXPECT_EQ(LaunchWaited(kProbe, {"x"}, &exitCode), HXP_STATUS_SUCCESS);
        EXPECT_EQ(exitCode, c.expected);
    }
    EXPECT_EQ(Records().size(), 6u);
    EXPECT_TRUE(lines.empty());
}

TEST_F(ProcessLaunchTest, WaitedLaunchWithoutExitCodePointerStillWaits) {
    setenv("QV_PROBE_EXIT", "4", 1);
    setenv("QV_PROBE_SLEEP_MS", "100", 1);
    EXPECT_EQ(LaunchWaited(kProbe, {}, nullptr), HXP_STATUS_SUCCESS);
    // The child has ended: its record is there without any waiting here.
    EXPECT_EQ(Records().size(), 1u);
}

TEST_F(ProcessLaunchTest, ArgumentsArriveExactlyAndTheChildRunsInTheProgramsFolder) {
    const std::vector<std::string> args = {"--install_mode",   "with blank", "quote\"d", "$(touch /tmp/ran)",
                                           "`touch /tmp/ran`", "*",          "a\\b"};
    int exitCode = -7;
    ASSERT_EQ(LaunchWaited(kProbe, args, &exitCode), HXP_STATUS_SUCCESS);
    EXPECT_EQ(exitCode, 0);
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Args(), args);
    EXPECT_EQ(records[0].Value("cwd"), std::string(QV_STANDIN_DIR));
    EXPECT_FALSE(qvtest::PathExists("/tmp/ran"));
}

TEST_F(ProcessLaunchTest, ProgramPathWithBlanksStartsWithAndWithoutArguments) {
    const std::string programFolder = folder + "/my tools";
    const std::string program = programFolder + "/probe prog";
    qvtest::CopyFile(kProbe, program);

    int exitCode = -7;
    ASSERT_EQ(LaunchWaited(program, {}, &exitCode), HXP_STATUS_SUCCESS);
    ASSERT_EQ(LaunchWaited(program, {"one"}, &exitCode), HXP_STATUS_SUCCESS);
    const auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].Args().empty());
    EXPECT_EQ(records[1].Args(), std::vector<std::string>{"one"});
    EXPECT_EQ(records[0].Value("cwd"), programFolder);
    EXPECT_EQ(records[1].Value("cwd"), programFolder);
}

TEST_F(ProcessLaunchTest, RelativeProgramPathNamesTheFileBesideTheCallersFolder) {
    qvtest::CopyFile(kProbe, folder + "/bin/tool");
    ASSERT_EQ(chdir(folder.c_str()), 0);

    int exitCode = -7;
    ASSERT_EQ(LaunchWaited("bin/tool", {"x"}, &exitCode), HXP_STATUS_SUCCESS);
    ASSERT_EQ(LaunchWaited("bin/tool", {}, &exitCode), HXP_STATUS_SUCCESS);
    ASSERT_EQ(LaunchWaited("./bin/../bin/tool", {"y"}, &exitCode), HXP_STATUS_SUCCESS);
    const auto records = Records();
    ASSERT_EQ(records.size(), 3u);
    for (const auto& record : records) {
        EXPECT_EQ(record.Value("cwd"), folder + "/bin");
    }
}

TEST_F(ProcessLaunchTest, DetachedLaunchReturnsAtOnceAndLeavesTheExitCodeAlone) {
    // The probe outlives any wait for it by far (the fixture ends it): a launch that waited for
    // the program could not return within half of its run time.
    setenv("QV_PROBE_SLEEP_MS", "60000", 1);
    setenv("QV_PROBE_EXIT", "9", 1);
    int exitCode = -7;
    const bool noWait = true;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(
        ProcessUtils::LaunchProcessWithSamePrivilege(kProbe, {"d"}, true, &exitCode, noWait, nullptr, ""),
        HXP_STATUS_SUCCESS);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(exitCode, -7);
    const auto records = AwaitRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Args(), std::vector<std::string>{"d"});
    EXPECT_EQ(records[0].Value("cwd"), std::string(QV_STANDIN_DIR));
}

TEST_F(ProcessLaunchTest, FilesThatCannotBeStartedGiveTheirStatusAndStartNothing) {
    const std::string noExec = folder + "/data.bin";
    qvtest::WriteFile(noExec, "#!/bin/sh\nexit 0\n", 0644);
    struct Case {
        std::string path;
        bool noWait;
        HXPStatus expected;
    };
    const Case cases[] = {
        {folder + "/missing", false, HXP_STATUS_FILE_NOT_FOUND},
        {folder + "/missing", true, HXP_STATUS_FILE_NOT_FOUND},
        {folder, false, HXP_STATUS_PATH_IS_DIRECTORY},
        {folder, true, HXP_STATUS_PATH_IS_DIRECTORY},
        {noExec, false, HXP_STATUS_FAILED},
        {noExec, true, HXP_STATUS_FAILED},
    };
    for (const Case& c : cases) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{}, std::vector<std::string>{"a"}}) {
            SCOPED_TRACE(c.path + (c.noWait ? " detached" : " waited") +
                         (args.empty() ? "" : " with argument"));
            int exitCode = -7;
            EXPECT_EQ(ProcessUtils::LaunchProcessWithSamePrivilege(c.path, args, true, &exitCode, c.noWait,
                                                                   nullptr, ""),
                      c.expected);
            EXPECT_EQ(exitCode, -7);
        }
    }
    // A failed execution leaves no child behind, not even an unreaped one.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // Only the missing program is reported by a line of its own.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].second, "[ VerifyProcessSignature ]   Path: " + folder + "/missing doesn't exists ");
}

// The child of a start shares this process's memory until it has executed the program, while the
// process's other threads keep running. Starts made while other threads allocate and free memory all
// the time (so that the allocator's locks are often held) must neither hang nor disturb those
// threads, and both outcomes still come back: the program's exit status, or a failed execution.
TEST_F(ProcessLaunchTest, StartsWhileOtherThreadsAllocateNeitherHangNorMixUpOutcomes) {
    const std::string noExec = folder + "/data.bin";
    qvtest::WriteFile(noExec, "#!/bin/sh\nexit 0\n", 0644);
    std::atomic<bool> stop{false};
    std::atomic<long> rounds{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i) {
        workers.emplace_back([&stop, &rounds, i] {
            std::vector<std::string> kept;
            while (!stop.load()) {
                kept.emplace_back(100 + (rounds.load() + i) % 4000, 'x');
                if (kept.size() > 64) {
                    kept.clear();
                }
                rounds.fetch_add(1);
            }
        });
    }
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE("start " + std::to_string(i));
        setenv("QV_PROBE_EXIT", std::to_string(i % 7).c_str(), 1);
        int exitCode = -7;
        ASSERT_EQ(LaunchWaited(kProbe, {"w"}, &exitCode), HXP_STATUS_SUCCESS);
        EXPECT_EQ(exitCode, i % 7);
        exitCode = -7;
        EXPECT_EQ(LaunchWaited(noExec, {"w"}, &exitCode), HXP_STATUS_FAILED);
        EXPECT_EQ(exitCode, -7);
    }
    stop = true;
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_GT(rounds.load(), 0);
    EXPECT_EQ(Records().size(), 40u);
    // Every child was reaped, the failed ones included.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // The children's changes of folder stayed in the children.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), savedCwd);
}

TEST_F(ProcessLaunchTest, WaitThatCannotReapTheChildFailsInsteadOfHanging) {
    signal(SIGCHLD, SIG_IGN);
    setenv("QV_PROBE_EXIT", "3", 1);
    int exitCode = -7;
    EXPECT_EQ(LaunchWaited(kProbe, {"x"}, &exitCode), HXP_STATUS_FAILED);
    // Returning at all shows that it does not hang.
    EXPECT_EQ(exitCode, -7);
    EXPECT_EQ(Records().size(), 1u);
}

TEST_F(ProcessLaunchTest, TimeLimitedLaunchSplitsTheCommandLineAndReportsTheExitCode) {
    setenv("QV_PROBE_EXIT", "4", 1);
    int exitCode = -7;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ProcessUtils::LaunchProcessWithSamePrivilege(kProbe, "\"a b\" c \\\"q\\\"  d",
                                                           milliseconds(60000), exitCode, "tag"),
              HXP_STATUS_SUCCESS);
    // Well before its limit: the launch waited for the program's end, not for the limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(exitCode, 4);
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Args(), (std::vector<std::string>{"a b", "c", "\"q\"", "d"}));
    EXPECT_EQ(records[0].Value("cwd"), std::string(QV_STANDIN_DIR));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, LOGLEVEL_INFO);
    EXPECT_EQ(lines[0].second, "[ LaunchProcessWithSamePrivilege ]  tag To execute command line:  \"" +
                                   kProbe + "\" \"a b\" c \\\"q\\\"  d ");

    setenv("QV_PROBE_SIGNAL", "15", 1);
    EXPECT_EQ(ProcessUtils::LaunchProcessWithSamePrivilege(kProbe, "", kToItsEnd, exitCode, ""),
              HXP_STATUS_SUCCESS);
    EXPECT_EQ(exitCode, 15);
}

TEST_F(ProcessLaunchTest, TimeLimitedLaunchKillsAChildThatOverrunsItsLimit) {
    // The probe would sleep ten minutes: only the limit can end the launch before that.
    setenv("QV_PROBE_SLEEP_MS", "600000", 1);
    int exitCode = -7;
    std::vector<qvtest::StandinRecord> records;
    // The limit counts from the start, and a loaded machine may take longer than a short one to
    // start the probe, which is then killed before it wrote its record. Each try proves the kill;
    // the limit doubles until the probe got as far as its record, which names the child killed.
    for (milliseconds limit(300); records.empty() && limit <= std::chrono::minutes(2); limit *= 2) {
        SCOPED_TRACE("limit " + std::to_string(limit.count()) + " ms");
        lines.clear();
        unlink(log.c_str());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ProcessUtils::LaunchProcessWithSamePrivilege(kProbe, "slow", limit, exitCode, "tag"),
                  HXP_STATUS_FAILED);
        EXPECT_GE(std::chrono::steady_clock::now() - start, limit);
        // The limit ended the wait, not the program: no exit code, and the child was reaped.
        EXPECT_EQ(exitCode, -7);
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1].first, LOGLEVEL_WARNING);
        EXPECT_EQ(lines[1].second, "[ LaunchProcessWithSamePrivilege ]  tag Command line execution:  \"" +
                                       kProbe + "\" slow  timed out ");
        try {
            records = Records();
        } catch (const std::runtime_error&) {
            // Killed while writing its record: as if it had not got so far.
        }
    }
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Args(), std::vector<std::string>{"slow"});
    EXPECT_TRUE(ProcessGone(std::stoi(records[0].Value("pid"))));
}

TEST_F(ProcessLaunchTest, TimeLimitedLaunchFailuresAreReportedByLogLines) {
    int exitCode = -7;
    // A path of quotes alone leaves a command line without any word: nothing to start either.
    const std::pair<std::string, std::string> empties[] = {{"", "x"}, {"\"\"", ""}, {"\"\"", "  "}};
    for (const auto& [path, argsText] : empties) {
        SCOPED_TRACE(path + "|" + argsText);
        lines.clear();
        EXPECT_EQ(
            ProcessUtils::LaunchProcessWithSamePrivilege(path, argsText, milliseconds(1000), exitCode, "tag"),
            HXP_STATUS_INVALID_FILE_PATH);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].first, LOGLEVEL_ERROR);
        EXPECT_EQ(lines[0].second, "[ LaunchProcessWithSamePrivilege ]  tag Empty file path not allowed. ");
    }

    // A start that fails is reported in Boost.Process's own words, and leaves no child behind.
    const std::string noExec = folder + "/data.bin";
    qvtest::WriteFile(noExec, "#!/bin/sh\nexit 0\n", 0644);
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {folder + "/missing", "execve failed: No such file or directory"},
        {noExec, "execve failed: Permission denied"},
        {"qv-no-such-program", "execve failed: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        lines.clear();
        EXPECT_EQ(ProcessUtils::LaunchProcessWithSamePrivilege(c.path, "", milliseconds(1000), exitCode, ""),
                  HXP_STATUS_FAILED);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1].first, LOGLEVEL_ERROR);
        EXPECT_EQ(lines[1].second,
                  "[ LaunchProcessWithSamePrivilege ]   Exception caught() " + c.reason + " ");
        EXPECT_EQ(exitCode, -7);
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    }
}

TEST_F(ProcessLaunchTest, TimeLimitedWaitThatCannotReapTheChildFailsInsteadOfHanging) {
    signal(SIGCHLD, SIG_IGN);
    setenv("QV_PROBE_EXIT", "3", 1);
    int exitCode = -7;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ProcessUtils::LaunchProcessWithSamePrivilege(kProbe, "x", milliseconds(60000), exitCode, ""),
              HXP_STATUS_FAILED);
    // Well before its limit: the failed wait was noticed, not sat out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(exitCode, -7);
    EXPECT_EQ(Records().size(), 1u);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].first, LOGLEVEL_ERROR);
    EXPECT_EQ(lines[1].second,
              "[ LaunchProcessWithSamePrivilege ]   Exception caught() wait_for error: No child processes ");
}

TEST_F(ProcessLaunchTest, TimeLimitedLaunchTakesAQuotedProgramPath) {
    const std::string programFolder = folder + "/my tools";
    const std::string program = programFolder + "/probe prog";
    qvtest::CopyFile(kProbe, program);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    struct Case {
        std::string path;
        std::string logged;
    };
    const Case cases[] = {
        {"\"" + program + "\"", "\"" + program + "\""},
        {program, "\"" + program + "\""},
        {"\"my tools/probe prog\"", "\"my tools/probe prog\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        lines.clear();
        int exitCode = -7;
        EXPECT_EQ(ProcessUtils::LaunchProcessWithSamePrivilege(c.path, "a", kToItsEnd, exitCode, ""),
                  HXP_STATUS_SUCCESS);
        EXPECT_EQ(exitCode, 0);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].second,
                  "[ LaunchProcessWithSamePrivilege ]   To execute command line:  " + c.logged + " a ");
    }
    const auto records = Records();
    ASSERT_EQ(records.size(), 3u);
    for (const auto& record : records) {
        EXPECT_EQ(record.Args(), std::vector<std::string>{"a"});
        EXPECT_EQ(record.Value("cwd"), programFolder);
    }
}

TEST_F(ProcessLaunchTest, ChildGetsExactlyTheDescriptorsNotMarkedCloseOnExec) {
    const int inherited = open("/dev/null", O_RDONLY);
    const int closedOnExec = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(inherited, 0);
    ASSERT_GE(closedOnExec, 0);
    const std::set<std::string> expected = InheritableDescriptors();
    ASSERT_EQ(expected.count(std::to_string(inherited)), 1u);

    int exitCode = -7;
    EXPECT_EQ(LaunchWaited(kProbe, {"x"}, &exitCode), HXP_STATUS_SUCCESS);
    EXPECT_EQ(LaunchWaited(kProbe, {}, &exitCode), HXP_STATUS_SUCCESS);
    EXPECT_EQ(ProcessUtils::LaunchProcessWithSamePrivilege(kProbe, "y", kToItsEnd, exitCode, ""),
              HXP_STATUS_SUCCESS);
    const bool noWait = true;
    EXPECT_EQ(ProcessUtils::LaunchProcessWithSamePrivilege(kProbe, {"z"}, true, nullptr, noWait, nullptr, ""),
              HXP_STATUS_SUCCESS);
    const auto records = AwaitRecords(4);
    close(inherited);
    close(closedOnExec);
    ASSERT_EQ(records.size(), 4u);
    for (const auto& record : records) {
        EXPECT_EQ(DescriptorsOf(record), expected);
    }
    // Nothing the launches opened stays open here either.
    EXPECT_EQ(InheritableDescriptors().count(std::to_string(inherited)), 0u);
}

TEST_F(ProcessLaunchTest, TimeLimitedLaunchOfARelativePathUsesTheCallersFolder) {
    qvtest::CopyFile(kProbe, folder + "/bin/tool");
    ASSERT_EQ(chdir(folder.c_str()), 0);
    int exitCode = -7;
    EXPECT_EQ(ProcessUtils::LaunchProcessWithSamePrivilege("bin/tool", "r", kToItsEnd, exitCode, ""),
              HXP_STATUS_SUCCESS);
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Args(), std::vector<std::string>{"r"});
    EXPECT_EQ(records[0].Value("cwd"), folder + "/bin");
    // The command line names the program as the caller gave it.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second,
              "[ LaunchProcessWithSamePrivilege ]   To execute command line:  \"bin/tool\" r ");
}

// Runs body in a forked child of the test and returns its exit status (the child's own failures
// show as a non-zero status).
template <typename Body>
int RunForked(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool SetLoginUid(uid_t uid) {
    std::ofstream out("/proc/self/loginuid");
    out << uid;
    out.close();
    return !out.fail();
}

TEST_F(ProcessLaunchTest, DeElevatedLaunchAsRootRunsTheProgramAsTheLoginUserWithItsGroups) {
    ASSERT_EQ(geteuid(), 0u) << "the sandbox runs tests as root";
    qvtest::AddSandboxUser("qvlogin", 4321, 4322, "/tmp/qvlogin-home");
    qvtest::OverlayFile("/etc/group", qvtest::ReadFile("/etc/group") + "qvextra:x:4400:qvlogin\n");
    const int status = RunForked([&] {
        if (!SetLoginUid(4321))
            return 100;
        // Root's own supplementary groups must not reach the program.
        const gid_t rootGroups[] = {0, 27, 4500};
        if (setgroups(3, rootGroups) != 0)
            return 101;
        return static_cast<int>(
            ProcessUtils::LaunchProcessDeElevated(kProbe, {"as-user"}, 0, true, nullptr, nullptr, ""));
    });
    EXPECT_EQ(status, 0);
    const auto records = AwaitRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Args(), std::vector<std::string>{"as-user"});
    EXPECT_EQ(records[0].Value("uid"), "4321");
    EXPECT_EQ(records[0].Value("gid"), "4322");
    std::vector<std::string> groups;
    boost::split(groups, records[0].Value("groups"), boost::is_any_of(","));
    EXPECT_EQ(std::set<std::string>(groups.begin(), groups.end()), (std::set<std::string>{"4322", "4400"}));
}

TEST_F(ProcessLaunchTest, DeElevatedLaunchWithoutTheLoginUsersIdentityStartsNothing) {
    const std::string warnings = folder + "/warnings";
    const std::string expected = "3 [ ExecuteProcessInUserMode ]  tag Failed to set euid. Process ( " +
                                 kProbe + " ) is not launched \n";
    // Whatever the forked launcher leaves running becomes a child of this process, which can then
    // wait for all of them to end before looking for their records.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // No login name at all (the sandbox cleared the login uid), and a login uid without a user entry.
    for (const bool setLogin : {false, true}) {
        SCOPED_TRACE(setLogin ? "login uid without a user" : "no login uid");
        ::unlink(warnings.c_str());
        const int status = RunForked([&] {
            if (setLogin && !SetLoginUid(54321))
                return 100;
            LogUtils::kLogMessageCallbackFn = [&](int level, const char* text) {
                std::ofstream(warnings, std::ios::app) << level << ' ' << text << '\n';
            };
            return static_cast<int>(
                ProcessUtils::LaunchProcessDeElevated(kProbe, {"as-root"}, 0, true, nullptr, nullptr, "tag"));
        });
        EXPECT_EQ(status, HXP_STATUS_FAILED);
        EXPECT_EQ(qvtest::ReadFile(warnings), expected);
    }
    // A wrongly started program has written its record once it has ended.
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_TRUE(Records().empty());
}

TEST_F(ProcessLaunchTest, DeElevatedLaunchByAnOrdinaryUserIsADetachedLaunch) {
    const int status = RunForked([&] {
        if (setgid(4322) != 0 || setuid(4321) != 0)
            return 100;
        if (ProcessUtils::IsCurrentProcessRunningAsRoot(""))
            return 101;
        // Without root the status of the launch itself is returned.
        if (ProcessUtils::LaunchProcessDeElevated("/nonexistent/x", {}, 0, true, nullptr, nullptr, "") !=
            HXP_STATUS_FILE_NOT_FOUND)
            return 102;
        return static_cast<int>(
            ProcessUtils::LaunchProcessDeElevated(kProbe, {"plain"}, 0, true, nullptr, nullptr, ""));
    });
    EXPECT_EQ(status, 0);
    const auto records = AwaitRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Value("uid"), "4321");
}

// 300 de-elevated launches while another thread logs the whole time through a callback that takes
// a lock: a reachable program and one the login user may not reach (whose failure used to be
// logged in the forked process), alternately.
void LaunchWhileAnotherThreadLogs(const std::string& closedProgram) {
    std::mutex logLock;
    std::atomic<bool> stop{false};
    long logged = 0;
    LogUtils::kLogMessageCallbackFn = [&](int, const char*) {
        std::lock_guard<std::mutex> hold(logLock);
        ++logged;
    };
    std::thread logger([&] {
        while (!stop)
            LogUtils::Logging(LOGLEVEL_INFO, "[ logger ]", "", "a line");
    });
    // Launches alternate between a program the user may run and one in a folder closed to them;
    // every launch meets the logging thread, so a fifth of them under the sanitizers still races.
    const int launches = qvtest::SanitizerScaled(300, 5);
    for (int i = 0; i < launches; ++i) {
        const bool reachable = i % 2 == 0;
        EXPECT_EQ(ProcessUtils::LaunchProcessDeElevated(reachable ? kProbe : closedProgram, {"x"}, 0, true,
                                                        nullptr, nullptr, ""),
                  reachable ? HXP_STATUS_SUCCESS : HXP_STATUS_FAILED)
            << i;
    }
    stop = true;
    logger.join();
    LogUtils::kLogMessageCallbackFn = nullptr;
}

TEST_F(ProcessLaunchTest, DeElevatedLaunchesFinishWhileAnotherThreadLogs) {
    // The launches run in a fresh process of this program that has the login user's identity.
    if (const char* closedProgram = getenv("QV_TEST_CLOSED_PROGRAM")) {
        LaunchWhileAnotherThreadLogs(closedProgram);
        return;
    }
    ASSERT_EQ(geteuid(), 0u) << "the sandbox runs tests as root";
    qvtest::AddSandboxUser("qvlogin", 4321, 4322, "/tmp/qvlogin-home");
    const std::string closed = qvtest::MakeTempDir();
    ASSERT_EQ(chmod(closed.c_str(), 0700), 0);
    qvtest::CopyFile(kProbe, closed + "/probe");
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    qvtest::ChildOptions options;
    options.argv = {std::string(self, static_cast<size_t>(length)),
                    "--gtest_filter=ProcessLaunchTest.DeElevatedLaunchesFinishWhileAnotherThreadLogs"};
    options.loginUid = 4321;
    options.env["QV_TEST_CLOSED_PROGRAM"] = closed + "/probe";
    options.env["QV_PROBE_LOG"] = std::nullopt;
    // A hang is CTest's to end: no bound of its own that a loaded machine could reach first.
    options.timeout = std::chrono::hours(24);
    const qvtest::ChildResult result = qvtest::RunChild(options);
    EXPECT_TRUE(result.exited && result.exitCode == 0) << result.out << result.err;
}

TEST(ProcessSelf, ExecutablePathsComeFromProc) {
    EXPECT_TRUE(ProcessUtils::IsCurrentProcessRunningAsRoot(""));
    const std::string appPath = ProcessUtils::GetAppPath("");
    const std::string parent = ProcessUtils::GetAppParentPath("");
    EXPECT_EQ(parent, std::string(QV_BINARY_DIR) + "/tests");
    EXPECT_EQ(appPath, parent + "/hxputils_process_utils_test");

    // Another process: the probe, kept running until it has been asked about (a loaded machine may
    // take its time between the probe's start and the question), then ended here.
    setenv("QV_PROBE_SLEEP_MS", "600000", 1);
    const std::string folder = qvtest::MakeTempDir();
    const std::string log = folder + "/probe.log";
    setenv("QV_PROBE_LOG", log.c_str(), 1);
    const bool noWait = true;
    const HXPStatus launched =
        ProcessUtils::LaunchProcessWithSamePrivilege(kProbe, {}, true, nullptr, noWait, nullptr, "");
    unsetenv("QV_PROBE_SLEEP_MS");
    unsetenv("QV_PROBE_LOG");
    ASSERT_EQ(launched, HXP_STATUS_SUCCESS);
    std::vector<qvtest::StandinRecord> records;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (records.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(10));
        records = qvtest::ReadStandinRecords(log);
    }
    ASSERT_EQ(records.size(), 1u);
    const pid_t probe = static_cast<pid_t>(std::stoi(records[0].Value("pid")));
    EXPECT_EQ(GetProcessPathFromPid(probe, ""), kProbe);
    // Still an unreaped child of ours, so the pid is its own.
    kill(probe, SIGKILL);
    waitpid(probe, nullptr, 0);
    qvtest::RemoveTree(folder);
    EXPECT_EQ(GetProcessPathFromPid(0x3ffffff0, ""), "");
    EXPECT_EQ(GetProcessPathFromPid(-1, ""), "");
}

TEST(ProcessSelf, QuotedExecutableOnlyWithoutArguments) {
    EXPECT_EQ(ProcessUtils::GetQuotedExecutable("/opt/my \"dir\"/x", {}, ""), "\"/opt/my dir/x\"");
    EXPECT_EQ(ProcessUtils::GetQuotedExecutable("/opt/my dir/x", {"a"}, ""), "/opt/my dir/x");
    EXPECT_EQ(ProcessUtils::GetQuotedExecutable("", {}, ""), "");
}

TEST_F(ProcessLaunchTest, TimeLimitedLaunchLooksUpABareProgramNameOnPath) {
    const std::string savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    // The first folder of PATH counts like every other one.
    setenv("PATH", (std::string(QV_STANDIN_DIR) + ":/usr/bin:/bin").c_str(), 1);
    setenv("QV_PROBE_EXIT", "6", 1);
    int exitCode = -7;
    const HXPStatus status =
        ProcessUtils::LaunchProcessWithSamePrivilege("proc_probe", "p", kToItsEnd, exitCode, "");
    setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(status, HXP_STATUS_SUCCESS);
    EXPECT_EQ(exitCode, 6);
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Args(), std::vector<std::string>{"p"});
    // No folder part: the child stays in the caller's folder.
    EXPECT_EQ(records[0].Value("cwd"), savedCwd);
}

}  // namespace
