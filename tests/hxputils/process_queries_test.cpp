// Listing, counting and ending processes, the programs that hold a file open, command execution and
// shared libraries. Only processes this test starts are ever signalled.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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
#include <unordered_set>
#include <vector>

#include "file_system_util.h"
#include "log_capture.h"
#include "process_utils.h"
#include "sandbox.h"
#include "standin_records.h"
#include "test_files.h"

// Passing environ to posix_spawn hands each started program the variables this test sets with
// setenv, such as QV_PROBE_SLEEP_MS from SetUp.
extern char** environ;

namespace {

using namespace Quorvex::HXPUtils;
namespace PU = Quorvex::HXPUtils::ProcessUtils;
using std::chrono::milliseconds;

// The tests steer this probe through QV_PROBE_ environment variables: how long it sleeps, where it
// logs its arguments and which signal ends it.
const std::string kProbe = std::string(QV_STANDIN_DIR) + "/proc_probe";

// Starts argv with the given descriptors opened on files (fd, path) and returns its id.
pid_t Start(const std::vector<std::string>& argv,
            const std::vector<std::pair<int, std::string>>& opens = {}) {
    // Each (fd, path) pair is opened read-only in the child before the program runs, so the new
    // process already holds those files when it starts.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const auto& open : opens)
        posix_spawn_file_actions_addopen(&actions, open.first, open.second.c_str(), O_RDONLY, 0);
    // posix_spawn takes a null-terminated array of char*; the pointers stay valid because argv
    // outlives the call.
    std::vector<char*> args;
    for (const std::string& word : argv)
        args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno, and pid is only meaningful
    // when that number is zero; without a PATH search argv[0] must be a usable path.
    const int error = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A failed start gives -1, which Keep then flags with its EXPECT_GT.
    return error == 0 ? pid : -1;
}

// How a child of this test ended: the signal that ended it, or 1000 + its exit status.
int Reap(pid_t pid) {
    int status = 0;
    // Fails with -1 for a pid that is not an unreaped child of this process, for instance one that
    // Running has already reaped.
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    // Signal numbers stay far below 1000, so the two ranges never meet: SIGKILL gives 9, exit
    // status 7 gives 1007.
    return WIFSIGNALED(status) ? WTERMSIG(status) : 1000 + WEXITSTATUS(status);
}

// Waits until the child runs the given program with its argument vector in place, as the process
// queries read it (after posix_spawn returns, the new program's arguments may not be set up yet),
// polling with a generous deadline.
void AwaitProgram(pid_t pid, const std::string& program) {
    // cmdline holds the arguments separated by NUL bytes.
    const std::string cmdline = "/proc/" + std::to_string(pid) + "/cmdline";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string text;
        try {
            // Reading can throw while the process is still being set up; the text then stays empty
            // and the loop tries again.
            text = qvtest::ReadFile(cmdline);
        } catch (const std::exception&) {
        }
        // Compares the program plus its trailing NUL, so argv[0] must equal program exactly:
        // "/x/qvprobe" would not match a cmdline starting "/x/qvprobe16".
        if (text.compare(0, program.size() + 1, program + '\0') == 0)
            return;
        std::this_thread::sleep_for(milliseconds(1));
    }
    // FAIL() only returns from this helper; the calling test goes on, with the failure recorded.
    FAIL() << pid << " never ran " << program;
}

bool Running(pid_t pid) {
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child still runs; a child that has ended is reaped
    // here, so a later Reap on it returns -1.
    return waitpid(pid, &status, WNOHANG) == 0;
}

class ProcessQueriesTest : public qvtest::LogCaptureTest {
protected:
    void SetUp() override {
        LogCaptureTest::SetUp();
        folder = qvtest::MakeTempDir();
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        // Set before any Start so that every probe inherits it: 600000 ms is ten minutes.
        setenv("QV_PROBE_SLEEP_MS", "600000", 1);  // ended by the test or its TearDown
    }
    void TearDown() override {
        // Whatever a test left running of ours (the probes sleep until ended).
        for (const pid_t pid : started) {
            // Only children still running are killed; pids already reaped by Running or Reap are
            // skipped.
            if (Running(pid)) {
                kill(pid, SIGKILL);
                // Reaping right after the kill leaves no zombie for the next test; while unreaped,
                // the pid cannot have been reused by another process.
                Reap(pid);
            }
        }
        LogCaptureTest::TearDown();
    }
    // A copy of the probe under a name of this test, kept sleeping.
    std::string ProbeCopy(const std::string& relative) {
        const std::string path = folder + "/" + relative;
        qvtest::WriteFile(path, "");
        qvtest::CopyFile(kProbe, path);
        return path;
    }
    pid_t Keep(pid_t pid) {
        EXPECT_GT(pid, 0);
        // Recorded before anything can fail, so TearDown ends the process even when the test stops
        // early.
        started.push_back(pid);
        return pid;
    }
    std::string folder;
    std::vector<pid_t> started;
};

TEST(ProcessNumbers, IsNumericAcceptsOnlyDigits) {
    // An empty string counts as numeric; only the digits 0 to 9 pass, with no sign or blank.
    EXPECT_TRUE(IsNumeric(""));
    EXPECT_TRUE(IsNumeric("123"));
    EXPECT_FALSE(IsNumeric("12a"));
    EXPECT_FALSE(IsNumeric(" 1"));
    EXPECT_FALSE(IsNumeric("-1"));
}

TEST(ProcessNumbers, ThreadBudgetFollowsTheHardwareThreads) {
    struct Case {
        const char* online;
        int budget;
    };
    // "0-5" names processors 0 through 5, six in all. The expected budgets fit (processors - 1) /
    // 2 kept between 2 and 10: "0-11" is 12 processors, (12 - 1) / 2 = 5, while "0-63" gives 31,
    // held at 10.
    const Case cases[] = {{"0\n", 2},    {"0-5\n", 2},  {"0-6\n", 3},   {"0-7\n", 3},
                          {"0-11\n", 5}, {"0-19\n", 9}, {"0-20\n", 10}, {"0-63\n", 10}};
    for (const Case& c : cases) {
        // The count of online processors that the C library reports comes from this file.
        qvtest::OverlayFile("/sys/devices/system/cpu/online", c.online);
        EXPECT_EQ(PU::GetMaxThreadCountForSystem(), c.budget) << c.online;
    }
}

TEST_F(ProcessQueriesTest, ProcessesAreListedCountedAndFoundByTheirProgram) {
    // A name no other test uses: counts by name see every process of the machine, and other
    // test cases run at the same time.
    const std::string program = ProbeCopy("bin/qvlisted16");
    const pid_t first = Keep(Start({program, "one"}));
    const pid_t second = Keep(Start({program, "two words"}));
    AwaitProgram(first, program);
    AwaitProgram(second, program);

    // The preset entry shows that the call appends to the list instead of clearing it.
    std::vector<std::string> list{"kept"};
    EXPECT_EQ(PU::GetRunningProcessList(list, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(list[0], "kept");
    // Entries are full program paths, so both started copies appear.
    EXPECT_EQ(std::count(list.begin(), list.end(), program), 2);

    // Preset to 99 so that each call must write the count itself.
    unsigned int count = 99;
    EXPECT_EQ(PU::GetRunningProcessInstanceCountByPath(program, count, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(count, 2u);
    // Counting by path through a symbolic link still finds both instances of the program it points
    // to.
    ASSERT_EQ(symlink(program.c_str(), (folder + "/link").c_str()), 0);
    EXPECT_EQ(PU::GetRunningProcessInstanceCountByPath(folder + "/link", count, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(PU::GetRunningProcessInstanceCountByName("qvlisted16", count, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(count, 2u);
    // A prefix of the name matches nothing: names are compared whole.
    EXPECT_EQ(PU::GetRunningProcessInstanceCountByName("qvlisted1", count, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(count, 0u);

    std::vector<unsigned int> ids{7};
    // A path that names no file adds nothing and is not an error.
    EXPECT_EQ(PU::GetRunningProcessPids({program, "/nonexistent/x"}, ids, ""), HXP_STATUS_SUCCESS);
    // Only the found ids are sorted, since their order is not fixed; the preset 7 stays first.
    std::sort(ids.begin() + 1, ids.end());
    std::vector<unsigned int> expected{7, static_cast<unsigned int>(std::min(first, second)),
                                       static_cast<unsigned int>(std::max(first, second))};
    EXPECT_EQ(ids, expected);
}

TEST_F(ProcessQueriesTest, TerminationByPathFolderAndId) {
    const std::string program = ProbeCopy("a/qvprobe16");
    const std::string other = ProbeCopy("b/qvprobe16");
    const pid_t first = Keep(Start({program}));
    const pid_t second = Keep(Start({program}));
    const pid_t elsewhere = Keep(Start({other}));
    for (const pid_t pid : {first, second})
        AwaitProgram(pid, program);
    AwaitProgram(elsewhere, other);

    // An empty path is refused, while a path that no process runs from is a success that ends
    // nothing.
    EXPECT_EQ(PU::TerminateProcessViaPath("", ""), HXP_STATUS_BAD_ARGS);
    EXPECT_EQ(PU::TerminateProcessViaPath(folder + "/none", ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(PU::TerminateProcessViaPath(program, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(Reap(first), SIGKILL);
    EXPECT_EQ(Reap(second), SIGKILL);
    // The same file name in another folder survives, so matching goes by the full path.
    EXPECT_TRUE(Running(elsewhere));

    const pid_t third = Keep(Start({program}));
    AwaitProgram(third, program);
    EXPECT_EQ(PU::TerminateProcessesRunningFromDirectory("", ""), HXP_STATUS_BAD_ARGS);
    // Ends only processes whose program lies under folder/a; the one from folder/b keeps running.
    EXPECT_EQ(PU::TerminateProcessesRunningFromDirectory(folder + "/a", ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(Reap(third), SIGKILL);
    EXPECT_TRUE(Running(elsewhere));

    // Zero and negative ids are refused before any signal is sent.
    EXPECT_EQ(PU::TerminateProcessViaPid(0, ""), HXP_STATUS_BAD_ARGS);
    EXPECT_EQ(PU::TerminateProcessViaPid(-1, ""), HXP_STATUS_BAD_ARGS);
    // An ordinary user may not end root's process.
    const pid_t user = fork();
    if (user == 0) {
        // The child exits 0 only when dropping to uid 4321 worked and the call reported a failure;
        // _exit skips the test framework's exit handlers in the fork.
        _exit(setuid(4321) == 0 && PU::TerminateProcessViaPid(elsewhere, "") == HXP_STATUS_FAILED ? 0 : 1);
    }
    EXPECT_EQ(Reap(user), 1000);
    EXPECT_TRUE(Running(elsewhere));
    EXPECT_EQ(PU::TerminateProcessViaPid(elsewhere, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(Reap(elsewhere), SIGKILL);
    // Its id names no process any more.
    EXPECT_EQ(PU::TerminateProcessViaPid(elsewhere, ""), HXP_STATUS_FAILED);
}

TEST_F(ProcessQueriesTest, ProgramsHoldingAFileAreFoundWithoutAShell) {
    // A name that a shell would run commands from.
    const std::string cwd = qvtest::MakeTempDir();
    // Any shell that ran the file name's commands would create the pwned files in this folder,
    // which is checked below.
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    const std::string file = folder + "/it's \"$(touch pwned)\" `touch pwned2` -x; touch pwned3";
    qvtest::WriteFile(file, "data");
    const std::string sleep = "/bin/sleep";
    // Held open twice by one process.
    const pid_t holder = Keep(Start({sleep, "600"}, {{0, file}, {5, file}}));
    AwaitProgram(holder, sleep);
    // The expected path is the one the library itself reports for the holder, not the literal
    // /bin/sleep.
    const std::string sleepExecutable = GetProcessPathFromPid(holder, "");
    ASSERT_FALSE(sleepExecutable.empty());

    std::vector<std::string> paths{"kept"};
    EXPECT_EQ(PU::GetPathsOfProcessesUsingFileAtPath(file, paths, ""), static_cast<HXPStatus>(28));
    // One entry per open descriptor, appended after the preset one.
    EXPECT_EQ(paths, (std::vector<std::string>{"kept", sleepExecutable, sleepExecutable}));
    for (const char* name : {"pwned", "pwned2", "pwned3"})
        EXPECT_FALSE(qvtest::PathExists(cwd + "/" + name)) << name;

    // Nobody holds it: nothing found.
    qvtest::WriteFile(folder + "/free", "");
    paths.clear();
    EXPECT_EQ(PU::GetPathsOfProcessesUsingFileAtPath(folder + "/free", paths, ""), HXP_STATUS_SUCCESS);
    EXPECT_TRUE(paths.empty());

    // lsof missing: the same as finding nothing.
    const std::string savedPath = getenv("PATH");
    // With no usable folder on PATH, lsof cannot be found.
    setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(PU::GetPathsOfProcessesUsingFileAtPath(file, paths, ""), HXP_STATUS_SUCCESS);
    setenv("PATH", savedPath.c_str(), 1);
    EXPECT_TRUE(paths.empty());

    // Cleared so that only this call's log line is compared.
    lines.clear();
    EXPECT_EQ(PU::GetPathsOfProcessesUsingFileAtPath(folder + "/missing", paths, "tag"),
              HXP_STATUS_INVALID_FILE_PATH);
    EXPECT_EQ(lines, std::vector<std::string>{"[ GetPathsOfProcessesUsingFileAtPath ]  tag File path : " +
                                              folder + "/missing doesn't exist "});

    // A move that fails names the programs that hold the source.
    const std::string target = folder + "/target";
    // The target becomes a folder holding a file, so moving the file onto it fails.
    qvtest::WriteFile(target + "/inside", "");
    paths.clear();
    EXPECT_EQ(FileSystemUtil::RenameFilePath(file, target, paths, ""), static_cast<HXPStatus>(28));
    EXPECT_EQ(paths, (std::vector<std::string>{sleepExecutable, sleepExecutable}));
    // The failed move left the source and its content in place.
    EXPECT_EQ(qvtest::ReadFile(file), "data");
}

TEST_F(ProcessQueriesTest, CommandsRunWithoutAShellAndReportTheirExitCode) {
    int exitCode = -5;
    EXPECT_EQ(PU::ExecuteCommandSilently("", exitCode, false, "tag"), HXP_STATUS_BAD_ARGS);
    // Bad arguments leave the exit code untouched.
    EXPECT_EQ(exitCode, -5);
    EXPECT_EQ(lines, std::vector<std::string>{"[ ExecuteCommandSilently ]  tag Input command is empty! "});

    // The call succeeds even though the command failed; ls reports the missing folder through its
    // exit status.
    EXPECT_EQ(PU::ExecuteCommandSilently("ls /no-such-folder", exitCode, false, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(exitCode, 2);

    const std::string log = folder + "/probe.log";
    setenv("QV_PROBE_LOG", log.c_str(), 1);
    // Without a sleep the probe records its arguments and ends at once.
    unsetenv("QV_PROBE_SLEEP_MS");
    const std::string spaced = ProbeCopy("my dir/probe");
    // Double quotes group words and \" yields a plain quote, while | and $(id) reach the program
    // as ordinary words, since no shell runs.
    EXPECT_EQ(PU::ExecuteCommandSilently("\"" + spaced + "\" a | cat \"two words\" x\\\"y\\\"z $(id)",
                                         exitCode, false, ""),
              HXP_STATUS_SUCCESS);
    EXPECT_EQ(exitCode, 0);
    auto records = qvtest::ReadStandinRecords(log);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Args(),
              (std::vector<std::string>{"a", "|", "cat", "two words", "x\"y\"z", "$(id)"}));

    // A program ended by signal 9 is reported with 9 as its exit code.
    setenv("QV_PROBE_SIGNAL", "9", 1);
    EXPECT_EQ(PU::ExecuteCommandSilently(kProbe, exitCode, false, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(exitCode, 9);
    unsetenv("QV_PROBE_SIGNAL");

    // Much output after an empty line is read to its end.
    EXPECT_EQ(
        PU::ExecuteCommandSilently("sh -c \"echo; head -c 200000 /dev/zero; exit 4\"", exitCode, false, ""),
        HXP_STATUS_SUCCESS);
    // The exit status 4 shows that the wait lasted until the command's real end, after all its
    // output.
    EXPECT_EQ(exitCode, 4);

    lines.clear();
    exitCode = -5;
    EXPECT_EQ(PU::ExecuteCommandSilently("/nonexistent/program x", exitCode, false, "tag"),
              HXP_STATUS_FAILED);
    // An execution that never started leaves the exit code untouched.
    EXPECT_EQ(exitCode, -5);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[ ExecuteCommandSilently ]  tag Executing command:  /nonexistent/program x ");
    EXPECT_EQ(lines[1].rfind("[ ExecuteCommandSilently ]  tag Exception caught() execve failed", 0), 0u)
        << lines[1];

    // A caller that ignores SIGCHLD cannot wait: a failure, never a hang.
    signal(SIGCHLD, SIG_IGN);
    EXPECT_EQ(PU::ExecuteCommandSilently("true", exitCode, false, ""), HXP_STATUS_FAILED);
    signal(SIGCHLD, SIG_DFL);
}

TEST_F(ProcessQueriesTest, DetachedCommandRunsOnAndIsNeitherKilledNorCutOff) {
    const std::string pidFile = folder + "/pid";
    int exitCode = -5;
    // It writes to its output after the call has returned.
    EXPECT_EQ(PU::ExecuteCommandSilently("sh -c \"echo $$ > " + pidFile + "; sleep 0.3; echo late; exit 7\"",
                                         exitCode, true, ""),
              HXP_STATUS_SUCCESS);
    // A detached launch reports 0, not the program's later status.
    EXPECT_EQ(exitCode, 0);
    // The detached program writes its pid when it gets to run; the bound only ends a hang.
    pid_t pid = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The file can exist but still be empty while the shell is writing it, so only non-empty text
    // is parsed.
    while (pid <= 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(10));
        if (qvtest::PathExists(pidFile) && !qvtest::ReadFile(pidFile).empty())
            pid = std::stoi(qvtest::ReadFile(pidFile));
    }
    ASSERT_GT(pid, 0);
    // 1007 means the shell ran on to its own exit 7 after printing "late", so returning from the
    // call neither killed it nor cut off its output.
    EXPECT_EQ(Reap(pid), 1007);
}

TEST_F(ProcessQueriesTest, ProgramWithArgumentsIsTestedFirstAndItsArgumentsSplitAgain) {
    const std::string log = folder + "/probe.log";
    setenv("QV_PROBE_LOG", log.c_str(), 1);
    unsetenv("QV_PROBE_SLEEP_MS");
    int exitCode = -5;
    EXPECT_EQ(PU::ExecuteProcessWithArguments(kProbe, {"two words", "x"}, &exitCode, false, ""),
              HXP_STATUS_SUCCESS);
    EXPECT_EQ(exitCode, 0);
    const auto records = qvtest::ReadStandinRecords(log);
    ASSERT_EQ(records.size(), 1u);
    // The arguments are joined into one command line and split again, so "two words" arrives as
    // two arguments.
    EXPECT_EQ(records[0].Args(), (std::vector<std::string>{"two", "words", "x"}));

    lines.clear();
    EXPECT_EQ(PU::ExecuteProcessWithArguments(folder + "/missing", {}, &exitCode, false, "tag"),
              HXP_STATUS_FILE_NOT_FOUND);
    ASSERT_EQ(lines.size(), 2u);
    // The missing program is reported in the second log line, with the status by name.
    EXPECT_EQ(lines[1], "[ ExecuteProcessWithArguments ]  tag Error occured in verifying process ( " +
                            folder + "/missing ). Error code: HXP_STATUS_FILE_NOT_FOUND ");
}

TEST(ProcessEnvironment, VariablesAlreadyInTheMapKeepTheirValue) {
    setenv("QV_ENV_TEST", "a=b", 1);
    std::map<std::string, std::string> variables{{"PATH", "mine"}};
    PU::GetSystemEnvironmentVariables(variables, "");
    EXPECT_EQ(variables.at("PATH"), "mine");
    // A value containing '=' is kept whole.
    EXPECT_EQ(variables.at("QV_ENV_TEST"), "a=b");
    EXPECT_EQ(variables.at("HOME"), getenv("HOME"));
}

TEST(SharedLibraries, LoadReportsWhyNoHandleWasGiven) {
    bool exists = false;
    bool valid = false;
    int number = -1;
    std::string text = "x";
    const std::string missing = "/nonexistent/libx.so";
    auto library = PU::LoadSharedLibrary_Detailed(missing, exists, valid, number, text, "");
    EXPECT_FALSE(library.is_loaded());
    EXPECT_FALSE(exists);
    EXPECT_TRUE(valid);
    // With no file, exists is false while valid stays true.
    EXPECT_EQ(number, 2);
    EXPECT_EQ(text, "file does not exist: " + missing);

    const std::string folder = qvtest::MakeTempDir();
    library = PU::LoadSharedLibrary_Detailed(folder, exists, valid, number, text, "");
    EXPECT_TRUE(exists);
    EXPECT_FALSE(valid);
    // A folder exists but is not valid, and the number reports it as a directory.
    EXPECT_EQ(number, HXP_STATUS_PATH_IS_DIRECTORY);
    EXPECT_EQ(text, "cannot verify the digital signature for this file: " + folder);

    qvtest::WriteFile(folder + "/text.so", "not a library");
    library = PU::LoadSharedLibrary_Detailed(folder + "/text.so", exists, valid, number, text, "");
    EXPECT_FALSE(library.is_loaded());
    EXPECT_TRUE(exists && valid);
    EXPECT_NE(number, 0);
    // " :: " is 4 characters and "/text.so" is 8, so the text must end with exactly the separator
    // and the file's path.
    EXPECT_EQ(text.substr(text.size() - (4 + folder.size() + 8)), " :: " + folder + "/text.so");

    // A pipe in a library's place would block the loader: it is refused at once.
    ASSERT_EQ(mkfifo((folder + "/pipe.so").c_str(), 0644), 0);
    library = PU::LoadSharedLibrary_Detailed(folder + "/pipe.so", exists, valid, number, text, "");
    EXPECT_FALSE(library.is_loaded());
    EXPECT_NE(number, 0);

    // The path follows the x86_64 Debian-style library layout.
    auto real = PU::LoadSharedLibrary("/lib/x86_64-linux-gnu/libm.so.6", "");
    ASSERT_TRUE(real.is_loaded());
    EXPECT_TRUE(real.has("cos"));
    PU::UnloadSharedLibrary(real, "");
    EXPECT_FALSE(real.is_loaded());
    // Unloading a library that is no longer loaded changes nothing.
    PU::UnloadSharedLibrary(real, "");
    EXPECT_FALSE(real.is_loaded());
}

TEST(PlatformAnswers, AreFixed) {
    // These answers do not depend on their arguments.
    EXPECT_TRUE(PU::DoesProcessHaveAdminPrivilege("anything", ""));
    EXPECT_FALSE(PU::IsRebootRequired(3, ""));
    EXPECT_EQ(PU::InitiateSystemRestart(""), 0);
}

}  // namespace
