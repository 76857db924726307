/*
 * Tests StdProcessUtil's handling of processes. It starts programs from an argument vector without
 * a shell, waits for them and reads their exit codes, and checks whether a process runs. It also
 * finds processes by file name, kills them by id or name, and runs a command whose output is read
 * in pieces. The ProcessTest fixture copies a probe program into a temporary folder under a name
 * that holds this process's id, and points the probe at a log file through QV_PROBE_LOG. The
 * probe's sleep, exit code and ending signal come from QV_PROBE_SLEEP_MS, QV_PROBE_EXIT and
 * QV_PROBE_SIGNAL, which SetUp clears, so each test sets only what it needs before Start. Every id
 * started is kept so that TearDown can kill and collect it. Tests that change user do so inside
 * idstdtest::InChild, and only its answer string returns to the test.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "IdStdUtil/StdGeneralUtil.h"
#include "IdStdUtil/StdProcessUtil.h"
#include "IdStdUtil/StdStringUtil.h"
#include "in_child.h"
#include "sandbox.h"
#include "standin_records.h"
#include "test_files.h"

namespace {

using Quorvex::StdUtil::StdGeneralUtil;
using Quorvex::StdUtil::StdProcessUtil;
using Quorvex::StdUtil::StdStringUtil;

// The time-out of a wait for a started child to end: one that a loaded machine meets (each wait
// returns as soon as the child has ended), in milliseconds.
constexpr long long kToItsEnd = 120000;

bool Contains(const std::vector<long long>& ids, long long id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Every test starts copies of the probe stand-in under a name no other process has, so that the
// searches by name only ever find the children this test started.
class ProcessTest : public testing::Test {
protected:
    void SetUp() override {
        dir = qvtest::MakeTempDir();
        name = "idprobe" + std::to_string(getpid());
        probe = dir + "/" + name;
        // The probe inherits this environment when it is started, so the log variable is set here
        // and settings a former test left behind are cleared.
        qvtest::CopyFile(std::string(QV_STANDIN_DIR) + "/proc_probe", probe);
        log = dir + "/probe.log";
        setenv("QV_PROBE_LOG", log.c_str(), 1);
        unsetenv("QV_PROBE_SLEEP_MS");
        unsetenv("QV_PROBE_EXIT");
        unsetenv("QV_PROBE_SIGNAL");
    }
    void TearDown() override {
        // SIGKILL followed by waitpid ends and collects each started probe, so none outlives the
        // test or stays behind unreaped.
        for (long long pid : started) {
            kill(static_cast<pid_t>(pid), SIGKILL);
            waitpid(static_cast<pid_t>(pid), nullptr, 0);
        }
    }

    long long Start(const std::vector<std::string>& args = {}) {
        // The id starts at -5 so that EXPECT_GT notices a start that reports success but sets no
        // id.
        long long pid = -5;
        EXPECT_TRUE(StdProcessUtil::StartProcess(probe, args, &pid));
        EXPECT_GT(pid, 0);
        started.push_back(pid);
        return pid;
    }

    // Starts the probe and waits until it runs the probe's code: until then the forked child is
    // still a copy of this program.
    long long StartRunning() {
        // The log may already hold records from earlier starts, so the count taken before the
        // start is the base, and the helper waits for one more.
        const size_t before = qvtest::ReadStandinRecords(log).size();
        const long long pid = Start();
        AwaitRecords(before + 1);
        return pid;
    }

    // Polls the log every 10 ms until it holds count records or 60 seconds pass. It returns
    // whatever it read, so each caller checks the size itself.
    std::vector<qvtest::StandinRecord> AwaitRecords(size_t count) {
        std::vector<qvtest::StandinRecord> records;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (records.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            records = qvtest::ReadStandinRecords(log);
        }
        return records;
    }

    std::string dir;
    std::string name;
    std::string probe;
    std::string log;
    std::vector<long long> started;
};

TEST_F(ProcessTest, IdentityAndPlatformAnswers) {
    EXPECT_EQ(StdProcessUtil::GetCurrentProcessId(), getpid());
    // The test runs as root, so the admin, system and elevated answers are true. In the child that
    // became uid 4716, all four privilege answers are false.
    EXPECT_TRUE(StdProcessUtil::IsRunningAsAdmin());
    EXPECT_TRUE(StdProcessUtil::IsRunningAsSystem());
    EXPECT_TRUE(StdProcessUtil::IsRunningElevated());
    EXPECT_FALSE(StdProcessUtil::IsRestrictedProcess());
    EXPECT_TRUE(StdProcessUtil::AlwaysTrue());
    StdProcessUtil::NoOperation();
    qvtest::AddSandboxUser("procuser", 4716, 4716, "/tmp/homes/procuser");
    EXPECT_EQ(idstdtest::InChild([] {
                  idstdtest::BecomeUser(4716);
                  return std::string(
                      StdProcessUtil::IsRunningAsAdmin() || StdProcessUtil::IsRunningAsSystem() ||
                              StdProcessUtil::IsRunningElevated() || StdProcessUtil::IsRestrictedProcess()
                          ? "privileged"
                          : "plain");
              }),
              "plain");
    EXPECT_EQ(StdProcessUtil::GetExecutablePathNarrow(),
              StdStringUtil::WideToNarrow(StdGeneralUtil::GetExecutablePath()));
    EXPECT_EQ(StdProcessUtil::GetExecutableNameNarrow(), "IdStdUtil_process_util_test");
    EXPECT_EQ(StdProcessUtil::GetExecutableBaseNameNarrow(), "IdStdUtil_process_util_test");
    EXPECT_EQ(StdProcessUtil::GetExecutableDirectoryNarrow(), std::string(QV_BINARY_DIR) + "/tests");
}

TEST_F(ProcessTest, StartsOnlyExistingFilesThatAreNotFolders) {
    // A folder, a missing path and the empty path each fail and reset the id to 0. This holds for
    // the narrow form and for the wide form, which takes two more numbers, here 0 and 0.
    for (const std::string& path : {dir, dir + "/missing", std::string()}) {
        long long pid = 99;
        EXPECT_FALSE(StdProcessUtil::StartProcess(path, {}, &pid)) << path;
        EXPECT_EQ(pid, 0) << path;
        pid = 99;
        EXPECT_FALSE(StdProcessUtil::StartProcess(StdStringUtil::NarrowToWide(path), {}, 0, 0, &pid)) << path;
        EXPECT_EQ(pid, 0);
    }
    // A character the system cannot be given starts nothing.
    long long pid = 99;
    // 0x110000 lies past the last Unicode code point, 0x10FFFF. The start fails and the id is 0.
    EXPECT_FALSE(StdProcessUtil::StartProcess(StdStringUtil::NarrowToWide(probe),
                                              {std::wstring(1, wchar_t(0x110000))}, &pid));
    EXPECT_EQ(pid, 0);
}

TEST_F(ProcessTest, ArgumentsReachTheProgramAsGivenWithoutAShell) {
    // The arguments hold a space, quotes, a command substitution, an empty string and a semicolon.
    // The probe records them unchanged, and the touch never runs.
    const std::vector<std::string> args{"two words", "\"quoted\"", "$(touch " + dir + "/pwned)", "", "a;b"};
    const long long pid = Start(args);
    long long exitCode = 5;
    EXPECT_TRUE(StdProcessUtil::WaitForProcessToExit(pid, kToItsEnd, &exitCode));
    EXPECT_EQ(exitCode, 0);
    const auto records = AwaitRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Args(), args);
    EXPECT_EQ(records[0].Value("pid"), std::to_string(pid));
    EXPECT_FALSE(qvtest::PathExists(dir + "/pwned"));

    // The other forms pass the same vector.
    long long second = 0;
    // The wide form with 7, and the narrow form with 7 and a string, each pass their one argument.
    ASSERT_TRUE(StdProcessUtil::StartProcess(StdStringUtil::NarrowToWide(probe), {L"w"}, 7, &second));
    started.push_back(second);
    long long third = 0;
    ASSERT_TRUE(StdProcessUtil::StartProcess(probe, {"n"}, 7, std::string("unused"), &third));
    started.push_back(third);
    EXPECT_TRUE(StdProcessUtil::WaitForProcessesToExit({second, third}, kToItsEnd));
    const auto all = AwaitRecords(3);
    ASSERT_EQ(all.size(), 3u);
    // Only the sum is checked, because the two probes may write their records in either order.
    EXPECT_EQ(all[1].Args().size() + all[2].Args().size(), 2u);
}

TEST_F(ProcessTest, AFileThatCannotRunStartsAChildThatEndsWith255) {
    const std::string data = dir + "/data.txt";
    qvtest::WriteFile(data, "not a program", 0644);
    long long pid = 0;
    // A file without execute permission still starts: a child is made, cannot run the file and
    // ends with 255.
    ASSERT_TRUE(StdProcessUtil::StartProcess(data, {}, &pid));
    started.push_back(pid);
    ASSERT_GT(pid, 0);
    long long exitCode = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // IsProcessRunning answers false once the child has ended and hands out its exit code then.
    while (StdProcessUtil::IsProcessRunning(pid, &exitCode) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(exitCode, 255);
    // The child was collected: a second test finds nothing and hands out no code.
    exitCode = 0;
    // That first call collected the child, so this one finds no process and sets -1.
    EXPECT_FALSE(StdProcessUtil::IsProcessRunning(pid, &exitCode));
    EXPECT_EQ(exitCode, -1);
}

TEST_F(ProcessTest, ExitCodesOfEndedChildren) {
    setenv("QV_PROBE_EXIT", "3", 1);
    const long long three = Start();
    setenv("QV_PROBE_EXIT", "0", 1);
    const long long zero = Start();
    // The stale 99 for three is overwritten, and zero's code is added.
    std::map<long long, long long> codes{{three, 99}};
    EXPECT_TRUE(StdProcessUtil::WaitForProcessesToExit({three, zero}, kToItsEnd, &codes));
    EXPECT_EQ(codes, (std::map<long long, long long>{{three, 3}, {zero, 0}}));
}

TEST_F(ProcessTest, AChildEndedByASignalDoesNotReportSuccess) {
    setenv("QV_PROBE_SIGNAL", "9", 1);
    const long long pid = Start();
    long long exitCode = 0;
    // The wait succeeds, but a child ended by signal 9 reports -1, not 0.
    EXPECT_TRUE(StdProcessUtil::WaitForProcessToExit(pid, kToItsEnd, &exitCode));
    EXPECT_EQ(exitCode, -1);
}

TEST_F(ProcessTest, AStoppedChildHasNotEnded) {
    setenv("QV_PROBE_SLEEP_MS", "600000", 1);  // ended by the fixture
    const long long pid = Start();
    ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGSTOP), 0);
    // Until it has stopped (the state stays to be reported).
    siginfo_t stopped{};
    // WNOWAIT waits for the stop without consuming its report. IsProcessRunning then sees a
    // stopped child that still runs, with no exit code, and a 0 ms wait answers false.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &stopped, WSTOPPED | WNOWAIT), 0);
    long long exitCode = 0;
    EXPECT_TRUE(StdProcessUtil::IsProcessRunning(pid, &exitCode));
    EXPECT_EQ(exitCode, -1);
    EXPECT_FALSE(StdProcessUtil::WaitForProcessToExit(pid, 0));
    ASSERT_TRUE(StdProcessUtil::KillProcess(pid, kToItsEnd));
    EXPECT_FALSE(StdProcessUtil::IsProcessRunning(pid));
}

TEST_F(ProcessTest, AProcessThatMayNotBeSignalledStillRuns) {
    qvtest::AddSandboxUser("procuser", 4716, 4716, "/tmp/homes/procuser");
    setenv("QV_PROBE_SLEEP_MS", "600000", 1);  // ended by the fixture
    // The InChild lambda becomes uid 4716 and is not the probe's parent, so kill is refused.
    // IsProcessRunning still answers running, KillProcess answers false, and the probe survives.
    const long long pid = Start();             // runs as root, not a child of the tester below
    EXPECT_EQ(idstdtest::InChild([pid] {
                  idstdtest::BecomeUser(4716);
                  std::string answer = StdProcessUtil::IsProcessRunning(pid) ? "running" : "not running";
                  answer += StdProcessUtil::KillProcess(pid, 0) ? " killed" : " not killed";
                  return answer;
              }),
              "running not killed");
    EXPECT_TRUE(StdProcessUtil::IsProcessRunning(pid));
}

TEST_F(ProcessTest, NamesAreMatchedByFileNameWithoutCase) {
    setenv("QV_PROBE_SLEEP_MS", "600000", 1);  // ended by the fixture
    // StartRunning waits until the probe has started its own code, so the process carries the
    // probe's file name.
    const long long pid = StartRunning();
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    // Case and any folder in the asked name are ignored, but the whole file name must match, so
    // "other" and name + "x" find nothing.
    EXPECT_TRUE(StdProcessUtil::IsProcessRunning(pid, upper));
    EXPECT_TRUE(StdProcessUtil::IsProcessRunning(pid, std::string("/some/other/folder/") + name));
    EXPECT_FALSE(StdProcessUtil::IsProcessRunning(pid, std::string("other")));
    EXPECT_FALSE(StdProcessUtil::IsProcessRunning(pid, name + "x"));
    EXPECT_TRUE(StdProcessUtil::IsProcessRunning(StdStringUtil::NarrowToWide(upper)));
    EXPECT_FALSE(StdProcessUtil::IsProcessRunning(std::string("no-such-program-anywhere")));

    EXPECT_EQ(StdProcessUtil::GetProcessId(upper), pid);
    const long long second = StartRunning();
    const auto ids = StdProcessUtil::GetProcessIds(StdStringUtil::NarrowToWide(name));
    // Both probes share the name, so both ids are listed.
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_TRUE(Contains(ids, pid) && Contains(ids, second));
}

TEST_F(ProcessTest, ThisProcessIsFoundOnlyWhenAskedFor) {
    const std::string self = StdProcessUtil::GetExecutableNameNarrow();
    // By default, and with true, the caller's own id is left out. Only false includes it.
    EXPECT_FALSE(Contains(StdProcessUtil::GetProcessIds(self), getpid()));
    EXPECT_NE(StdProcessUtil::GetProcessId(self), getpid());
    EXPECT_TRUE(Contains(StdProcessUtil::GetProcessIds(self, false), getpid()));
    EXPECT_FALSE(Contains(StdProcessUtil::GetProcessIds(self, true), getpid()));
}

TEST_F(ProcessTest, AnEmptyNameMatchesNothing) {
    setenv("QV_PROBE_SLEEP_MS", "600000", 1);  // ended by the fixture
    const long long pid = Start();
    // An empty name, or one ending in a slash and so holding an empty file name, matches nothing.
    // KillProcessesByName then has nothing to kill and answers true, and the probe still runs.
    EXPECT_EQ(StdProcessUtil::GetProcessId(std::string()), 0);
    EXPECT_EQ(StdProcessUtil::GetProcessId(std::wstring(), false), 0);
    EXPECT_TRUE(StdProcessUtil::GetProcessIds(std::string(), false).empty());
    EXPECT_TRUE(StdProcessUtil::GetProcessIds(std::string("/some/folder/")).empty());
    EXPECT_FALSE(StdProcessUtil::IsProcessRunning(std::string()));
    EXPECT_TRUE(StdProcessUtil::KillProcessesByName(std::string()));
    EXPECT_TRUE(StdProcessUtil::IsProcessRunning(pid));
}

TEST_F(ProcessTest, WaitingAnswersWhetherEveryProcessEnded) {
    // An empty list has nothing to wait for and answers true at once.
    EXPECT_TRUE(StdProcessUtil::WaitForProcessesToExit({}, 100000));
    setenv("QV_PROBE_SLEEP_MS", "120000", 1);  // ended by the fixture
    const long long sleeper = Start();
    unsetenv("QV_PROBE_SLEEP_MS");
    const long long quick = Start();
    // Wait until the quick one has ended, without collecting it.
    siginfo_t info{};
    // Waiting with WNOWAIT leaves the ended child uncollected, so the call under test is the one
    // that reaps it and reads its code.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(quick), &info, WEXITED | WNOWAIT), 0);
    std::map<long long, long long> codes;
    const auto begin = std::chrono::steady_clock::now();
    // The sleeper still runs, so the answer is false, yet codes holds the quick child's 0.
    EXPECT_FALSE(StdProcessUtil::WaitForProcessesToExit({sleeper, quick}, 0, &codes));
    // Far from the sleeper's end: a time-out of 0 does not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(60));
    EXPECT_EQ(codes, (std::map<long long, long long>{{quick, 0}}));
    // 120 ms is far shorter than the sleeper's 120 seconds.
    EXPECT_FALSE(StdProcessUtil::WaitForProcessToExit(sleeper, 120));
}

TEST_F(ProcessTest, KillingProcesses) {
    setenv("QV_PROBE_SLEEP_MS", "600000", 1);  // ended by the fixture
    const long long pid = Start();
    // A time-out of 0 sends the signal without waiting; the wait that follows finds the signal's
    // code of -1.
    EXPECT_TRUE(StdProcessUtil::KillProcess(pid, 0));
    long long exitCode = 0;
    EXPECT_TRUE(StdProcessUtil::WaitForProcessToExit(pid, kToItsEnd, &exitCode));
    EXPECT_EQ(exitCode, -1);  // ended by a signal

    // An id that names no process.
    pid_t gone = fork();
    if (gone == 0) {
        _exit(0);
    }
    waitpid(gone, nullptr, 0);
    EXPECT_FALSE(StdProcessUtil::KillProcess(gone, 0));
    EXPECT_FALSE(StdProcessUtil::Kill(gone));
    // This value is larger than any pid_t on Linux, where pid_t is 32 bits wide.
    EXPECT_FALSE(StdProcessUtil::KillProcess(0x7fffffffffffLL, 0));

    const long long a = StartRunning();
    const long long b = StartRunning();
    // Both running probes end. The second call finds none left and still answers true.
    EXPECT_TRUE(StdProcessUtil::KillProcessesByName(name, kToItsEnd));
    EXPECT_FALSE(StdProcessUtil::IsProcessRunning(a));
    EXPECT_FALSE(StdProcessUtil::IsProcessRunning(b));
    EXPECT_TRUE(StdProcessUtil::KillProcessesByName(StdStringUtil::NarrowToWide(name)));
}

TEST_F(ProcessTest, IdsThatNameGroupsAreNeverSignalled) {
    // In a child alone in its own process group, as a user that owns no other process: a kill of
    // 0 or -1 would reach that group or every process of the user, and ends the child.
    qvtest::AddSandboxUser("killuser", 4717, 4717, "/tmp/homes/killuser");
    EXPECT_EQ(idstdtest::InChild([] {
                  setpgid(0, 0);
                  idstdtest::BecomeUser(4717);
                  std::string answer;
                  // Each of 0, -1 and -12345 is refused by Kill and by KillProcess and reported as
                  // not running. The child's answer returning at all shows that no signal reached
                  // its group.
                  for (int id : {0, -1, -12345}) {
                      answer += StdProcessUtil::Kill(id) ? "sent " : "refused ";
                      answer += StdProcessUtil::KillProcess(id, 0) ? "sent " : "refused ";
                      answer += StdProcessUtil::IsProcessRunning(id) ? "running " : "not-running ";
                  }
                  return answer;
              }),
              "refused refused not-running refused refused not-running refused refused not-running ");
}

TEST_F(ProcessTest, RunCommandAndReadOutputGivesTheChildThePipeWhateverTheHostClosed) {
    // Each set closes some of descriptors 0, 1 and 2 before the call. Every set must still yield
    // both lines: the output pipe reaches the command, and its descriptors 0 and 2 are open.
    const std::vector<std::vector<int>> closedSets = {{1}, {0, 1}, {1, 2}, {0, 1, 2}, {0}, {2}};
    for (const auto& closed : closedSets) {
        std::string label;
        for (int fd : closed)
            label += std::to_string(fd) + " ";
        const std::string answer = idstdtest::InChild([&] {
            for (int fd : closed)
                close(fd);
            std::vector<std::string> lines;
            const bool ran = StdProcessUtil::RunCommandAndReadOutput(
                "/bin/sh",
                {"-c", "echo hello; test -e /proc/self/fd/0 && test -e /proc/self/fd/2 && echo std-open"},
                lines);
            std::string text = ran ? "ran:" : "failed:";
            for (const auto& line : lines)
                text += line;
            return text;
        });
        EXPECT_EQ(answer, "ran:hello\nstd-open\n") << "closed: " << label;
    }
}

TEST_F(ProcessTest, RunCommandAndReadOutputReadsLinesAsPieces) {
    // Output is appended to what the vector already holds.
    std::vector<std::string> lines{"kept"};
    EXPECT_TRUE(StdProcessUtil::RunCommandAndReadOutput("/usr/bin/printf", {"a\\nb\\n"}, lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"kept", "a\n", "b\n"}));

    lines.clear();
    const std::string longLine(5000, 'x');
    EXPECT_TRUE(StdProcessUtil::RunCommandAndReadOutput("/bin/echo", {longLine}, lines));
    // echo writes 5000 characters plus a newline, 5001 in all. These come back in pieces of at
    // most 2047 characters: 2047 + 2047 + 907, the last piece being 906 x's and the newline.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 2047u);
    EXPECT_EQ(lines[1].size(), 2047u);
    EXPECT_EQ(lines[2], std::string(906, 'x') + "\n");

    // Arguments are never read by a shell.
    lines.clear();
    // The text comes back intact, joined by echo with "x y", and no file is created.
    const std::string hostile = "\"; touch " + dir + "/pwned; echo \"$(id)`id`";
    EXPECT_TRUE(StdProcessUtil::RunCommandAndReadOutput("/bin/echo", {hostile, "x y"}, lines));
    EXPECT_EQ(lines, std::vector<std::string>{hostile + " x y\n"});
    EXPECT_FALSE(qvtest::PathExists(dir + "/pwned"));

    // A name without a folder is looked up on PATH.
    lines.clear();
    // The missing first folder is passed over, and printf is found in /usr/bin.
    setenv("PATH", "/nonexistent:/usr/bin:/bin", 1);
    EXPECT_TRUE(StdProcessUtil::RunCommandAndReadOutput("printf", {"%s|", "a b", "c"}, lines));
    EXPECT_EQ(lines, std::vector<std::string>{"a b|c|"});

    // A failing program still answers true; so does one that cannot be started.
    lines.clear();
    // true does not tell whether the program succeeded or even started, and neither call produced
    // a line.
    EXPECT_TRUE(StdProcessUtil::RunCommandAndReadOutput("/bin/false", {}, lines));
    EXPECT_TRUE(StdProcessUtil::RunCommandAndReadOutput(dir + "/missing", {}, lines));
    EXPECT_TRUE(lines.empty());
}

}  // namespace
