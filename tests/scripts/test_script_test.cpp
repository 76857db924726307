// scripts/test under a shell, as make and ctest behave there: its stages stay in its process group,
// the terminal's job, so a Ctrl-Z stops them with it and a signal to the group reaches them; and
// whichever way SIGINT, SIGQUIT, SIGTERM or SIGHUP reaches it (to its pid, to its process group,
// typed or closing the terminal it leads, typed at a shell script or an interactive shell that
// called it), it ends at once by that signal, starting no further stage, so that a shell reports
// 128 + the signal's number and a calling script that got the same Ctrl-C stops too, removes its
// log folder and leaves none of the stage's processes behind, those that left the stage's process
// group or session included, and those that ignore SIGTERM within graces measured by the clock.
//
// The script runs as it is, copied into a checkout of the test's own beside stand-ins: a
// scripts/install-deps and scripts/fuzz, and "cmake" and "ctest" on PATH, each noting in the row's
// "stages" file that it ran. The stand-in that holds the stage sleeps for an hour and starts what a
// test program or a build tool may start: a child in a session of its own and a detached one that
// outlives its parent there, or two jobs in its process group. Every stand-in process carries
// QV_STANDIN_HOLD (the row's folder) in its environment, by which the test finds what is left.
//
// Every look at another process (started, stopped, going on, gone, how many) waits for it with the
// deadline of the suite: a process that execs or ends shows no environment for a moment, and a
// signal takes effect some time after it is sent, longer on a loaded machine.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "process_states.h"
#include "sandbox.h"
#include "test_files.h"

namespace {

using std::chrono::milliseconds;

// Far longer than any run of the script on a loaded machine, far shorter than the stand-ins' sleep:
// a script that waited for its stage would still be running at the deadline.
constexpr std::chrono::seconds kDeadline{180};

enum class Delivery {
    kToItsPid,            // kill(pid)
    kToItsGroup,          // kill(-pgid), as a terminal sends Ctrl-C to its foreground group
    kTypedAtItsTerminal,  // ^C or ^\ typed on the pseudo-terminal it (or the shell calling it) leads
    kTerminalClosed,      // the pseudo-terminal it leads is closed (a dropped ssh -t connection)
    kStoppedThenTyped,    // ^Z typed at an interactive shell's terminal, then "fg" and ^C
};

enum class Held {
    kInstallDeps,  // the first stage, run as it is, not through tee
    kBuild,        // the build of the normal suite, its output through tee
    kCtest,        // a ctest pass, its output through tee
};

enum class Holder {
    kLeaving,       // starts a child in a session of its own and a detached one that outlives it there
    kBuildTool,     // runs two jobs in its own process group and waits for them, as a build tool does
    kIgnoringTerm,  // as kLeaving, but every process ignores SIGTERM, and every poll of the script's
                    // takes half a second more, as on a busy machine where a scan of /proc is slow
};

enum class Caller {
    kNone,              // the test starts the script itself
    kScript,            // a bash script runs it, then writes down the status its shell reports
    kInteractiveShell,  // it is typed at an interactive bash (job control on) on a pseudo-terminal
};

struct Row {
    const char* name;
    int signal;
    Delivery delivery;
    Held held;
    Holder holder = Holder::kLeaving;
    Caller caller = Caller::kNone;
};

// The row's name, in the listing CTest reads the cases from.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// The stand-ins that hold a stage: each of their processes writes its pid into held.<n> when it
// has started, then sleeps.
const char kLeavingHolder[] = R"(#!/bin/sh
echo "$0: holding the stage"
# One in a session of its own, still its child.
setsid sh -c 'echo $$ > "$QV_STANDIN_HOLD/held.2.tmp" && mv "$QV_STANDIN_HOLD/held.2.tmp" "$QV_STANDIN_HOLD/held.2"; exec sleep 3600' &
# One in a session of its own whose parent ends: it outlives it, a child of no process of the run.
setsid sh -c 'sh -c '\''echo $$ > "$QV_STANDIN_HOLD/held.3.tmp" && mv "$QV_STANDIN_HOLD/held.3.tmp" "$QV_STANDIN_HOLD/held.3"; exec sleep 3600'\'' & exit 0'
echo $$ > "$QV_STANDIN_HOLD/held.1.tmp" && mv "$QV_STANDIN_HOLD/held.1.tmp" "$QV_STANDIN_HOLD/held.1"
exec sleep 3600
)";

const char kBuildToolHolder[] = R"(#!/bin/bash
echo "$0: holding the stage"
held() {
  echo "$BASHPID" > "$QV_STANDIN_HOLD/held.$1.tmp" && mv "$QV_STANDIN_HOLD/held.$1.tmp" "$QV_STANDIN_HOLD/held.$1"
}
# Its jobs keep Ctrl-C and quit as a build tool's compile jobs do (a background job of a shell
# script would ignore them).
for job in 2 3; do
  (trap - INT QUIT; held "$job"; exec sleep 3600) &
done
held 1
wait
)";

// A "sleep" that takes half a second more than asked, and notes each call that is not a holder's.
const char kSlowSleep[] = R"(#!/bin/sh
[ "$1" = 3600 ] || echo "$*" >> "$QV_STANDIN_HOLD/polls"
/bin/sleep 0.5
exec /bin/sleep "$@"
)";

// cmake: a configure writes the cache entry the script reads the case time-out from; a build
// succeeds at once, or runs the holder when the row holds the build.
const char kCmake[] = R"(#!/bin/sh
echo "cmake $*" >> "$QV_STANDIN_HOLD/stages"
if [ "$1" = "-S" ] && [ "$3" = "-B" ]; then
  mkdir -p "$4" && echo "QV_CASE_TIMEOUT:INTERNAL=600" > "$4/CMakeCache.txt"
fi
if [ "$1" = "--build" ] && [ -x "$QV_STANDIN_HOLD/holder" ]; then
  exec "$QV_STANDIN_HOLD/holder" "$@"
fi
exit 0
)";

// The stages that succeed at once (install-deps, fuzz, ctest).
const char kDone[] = R"(#!/bin/sh
echo "$0 $*" >> "$QV_STANDIN_HOLD/stages"
exit 0
)";

// A shell script that runs scripts/test as its first command and writes down the status its shell
// reports for it as its second.
const char kCaller[] = R"(#!/bin/bash
bash "$1"
echo "$?" > "$2/after"
)";

// The processes whose environment holds QV_STANDIN_HOLD=<folder> (zombies hold none).
std::vector<pid_t> MarkedProcesses(const std::string& folder) {
    const std::string mark = "QV_STANDIN_HOLD=" + folder;
    std::vector<pid_t> found;
    for (const pid_t pid : qvtest::ProcessIds()) {
        std::ifstream environ("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
        for (size_t start = 0; start < text.size();) {
            const size_t stop = std::min(text.find('\0', start), text.size());
            if (text.compare(start, stop - start, mark) == 0) {
                found.push_back(pid);
                break;
            }
            start = stop + 1;
        }
    }
    return found;
}

using qvtest::ProcessState;
using qvtest::StateOf;

// True while pid names a process that has not ended (a zombie has).
bool Running(pid_t pid) {
    const char state = StateOf(pid).state;
    return state != 0 && state != 'Z';
}

// Every process but this one and zombies, with its state.
std::map<pid_t, ProcessState> LiveProcesses() {
    std::map<pid_t, ProcessState> found;
    for (const pid_t pid : qvtest::ProcessIds()) {
        const ProcessState state = StateOf(pid);
        if (state.state != 0 && state.state != 'Z')
            found[pid] = state;
    }
    return found;
}

bool Contains(const std::vector<pid_t>& pids, pid_t pid) {
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// "pid:state" of each process given, for a failure's message.
std::string States(const std::vector<pid_t>& pids) {
    std::string text;
    for (pid_t pid : pids) {
        const char state = StateOf(pid).state;
        text += " " + std::to_string(pid) + ":" + (state != 0 ? std::string(1, state) : std::string("gone"));
    }
    return text;
}

// The status a shell reports for a child that ended with the wait status given.
int ShellStatus(int status) {
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

std::vector<std::string> LogFolders(const std::string& tmp) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(tmp.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (std::strncmp(entry->d_name, "qv-test-logs.", 13) == 0)
                names.emplace_back(entry->d_name);
        }
        closedir(dir);
    }
    return names;
}

// A checkout of the test's own with the script and stand-ins that do nothing, and its runs.
class ScriptRun : public testing::Test {
protected:
    void SetUp() override {
        folder = qvtest::MakeTempDir();
        tmp = folder + "/tmp";
        qvtest::WriteFile(tmp + "/.keep", "");
        checkout = folder + "/checkout";
        for (const char* name : {"test", "build-env"})
            qvtest::CopyFile(std::string(QV_SCRIPTS_DIR) + "/" + name, checkout + "/scripts/" + name);
        script = checkout + "/scripts/test";
        qvtest::WriteFile(checkout + "/scripts/install-deps", kDone, 0755);
        qvtest::WriteFile(checkout + "/scripts/fuzz", kDone, 0755);
        qvtest::WriteFile(folder + "/bin/cmake", kCmake, 0755);
        qvtest::WriteFile(folder + "/bin/ctest", kDone, 0755);
    }

    void TearDown() override {
        if (master >= 0)
            close(master);
        // Whatever the script left (a failed case): ended here, so that no process outlives the case.
        if (child > 0) {
            kill(-child, SIGKILL);
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            child = -1;
        }
        for (pid_t pid : Others())
            kill(pid, SIGKILL);
        qvtest::RemoveTree(folder);
    }

    // Starts "bash ARGUMENTS...", in a process group of its own or leading a session on a new
    // pseudo-terminal, with the stand-ins first on PATH. It gets every signal at its default action
    // whatever this program inherited (nohup's SIGHUP, the SIGINT and SIGQUIT ignored by a
    // background command), so that the signals the test sends are delivered under any runner. It
    // writes no core file (the stand-ins a SIGQUIT ends would) unless coreFiles allows it as far as
    // this program may.
    void Start(bool onTerminal, std::vector<std::string> arguments, bool coreFiles = false) {
        std::vector<std::string> env;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const std::string text = *variable;
            if (text.rfind("PATH=", 0) != 0 && text.rfind("TMPDIR=", 0) != 0 &&
                text.rfind("QV_TEST_RUN=", 0) != 0 && text.rfind("HISTFILE=", 0) != 0)
                env.push_back(text);
        }
        const char* path = getenv("PATH");
        env.push_back("PATH=" + folder + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin"));
        env.push_back("TMPDIR=" + tmp);
        env.push_back("QV_STANDIN_HOLD=" + folder);
        env.push_back("QV_BUILD_JOBS=1");
        // An interactive shell keeps its history in the row's folder.
        env.push_back("HISTFILE=" + folder + "/history");
        std::vector<char*> envp;
        for (std::string& text : env)
            envp.push_back(text.data());
        envp.push_back(nullptr);
        arguments.insert(arguments.begin(), "/bin/bash");
        std::vector<char*> argv;
        for (std::string& text : arguments)
            argv.push_back(text.data());
        argv.push_back(nullptr);
        rlimit core{};
        getrlimit(RLIMIT_CORE, &core);
        core.rlim_cur = coreFiles ? core.rlim_max : 0;

        if (onTerminal) {
            child = forkpty(&master, nullptr, nullptr, nullptr);
            ASSERT_GE(child, 0) << std::strerror(errno);
        } else {
            const int output =
                open((folder + "/output").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(output, 0);
            child = fork();
            ASSERT_GE(child, 0) << std::strerror(errno);
            if (child == 0) {
                setpgid(0, 0);
                const int devNull = open("/dev/null", O_RDONLY);
                dup2(devNull, 0);
                dup2(output, 1);
                dup2(output, 2);
            }
            if (child > 0) {
                setpgid(child, child);
                close(output);
            }
        }
        if (child == 0) {
            qvtest::DefaultSignalsInChild();
            setrlimit(RLIMIT_CORE, &core);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }

    // What the script wrote to its terminal so far (read without blocking; the terminal's buffer
    // must not fill while it runs).
    void Drain() {
        if (master < 0)
            return;
        char buffer[4096];
        pollfd fd{master, POLLIN, 0};
        while (poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            output.append(buffer, static_cast<size_t>(n));
        }
    }

    std::string Output() {
        Drain();
        return qvtest::PathExists(folder + "/output") ? qvtest::ReadFile(folder + "/output") : output;
    }

    // Types text at the terminal.
    void Type(const std::string& text) {
        ASSERT_EQ(write(master, text.data(), text.size()), static_cast<ssize_t>(text.size()))
            << std::strerror(errno);
    }

    // Waits until every process of the holder has started (or the child has ended).
    bool AwaitHeld() {
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (std::chrono::steady_clock::now() < deadline) {
            Drain();
            bool all = true;
            for (const char* name : {"held.1", "held.2", "held.3"})
                all = all && qvtest::PathExists(folder + "/" + name);
            if (all)
                return true;
            if (waitpid(child, &status, WNOHANG) == child) {
                child = -1;
                return false;
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
        return false;
    }

    // Waits until done() answers true, reading the terminal meanwhile; false at the deadline.
    template <typename Done>
    bool AwaitThat(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (std::chrono::steady_clock::now() < deadline) {
            Drain();
            if (done())
                return true;
            std::this_thread::sleep_for(milliseconds(20));
        }
        return false;
    }

    // Waits for the child's end; false when it is still running at the deadline.
    bool AwaitEnd() {
        return AwaitThat([this] {
            if (waitpid(child, &status, WNOHANG) != child)
                return false;
            child = -1;
            return true;
        });
    }

    // The pids the holder's processes wrote down (held.1 to held.3), those written so far.
    std::vector<pid_t> HeldPids() {
        std::vector<pid_t> pids;
        for (const char* name : {"held.1", "held.2", "held.3"}) {
            const std::string path = folder + "/" + name;
            if (!qvtest::PathExists(path))
                continue;
            const pid_t pid = static_cast<pid_t>(std::atoi(qvtest::ReadFile(path).c_str()));
            if (pid > 0)
                pids.push_back(pid);
        }
        return pids;
    }

    // The processes of the run other than the test's child (a calling shell) that have not ended,
    // in pid order: the child's descendants, the held processes and whatever carries the row's
    // mark. The mark alone would miss a process for the moment it execs or ends, when its
    // environment cannot be read; its parent and its pid can.
    std::vector<pid_t> Others() {
        const std::vector<pid_t> marked = MarkedProcesses(folder);
        const std::vector<pid_t> heldPids = HeldPids();
        const std::map<pid_t, ProcessState> live = LiveProcesses();
        std::vector<pid_t> others;
        for (const auto& [pid, state] : live) {
            if (pid == child)
                continue;
            bool ours = Contains(marked, pid) || Contains(heldPids, pid);
            pid_t up = state.parent;
            for (int steps = 0; !ours && child > 0 && up > 1 && steps < 4096; ++steps) {
                ours = up == child;
                const auto parent = live.find(up);
                up = parent != live.end() ? parent->second.parent : 0;
            }
            if (ours)
                others.push_back(pid);
        }
        return others;
    }

    // Waits until none of the run is left: no process of it (Others) and none of the pids given
    // but as a zombie. A process that is ending loses its mark (its memory goes first) some time
    // before it becomes a zombie, so the processes the test knew of are watched by pid.
    bool AwaitGone(const std::vector<pid_t>& pids) {
        return AwaitThat([this, &pids] {
            return Others().empty() &&
                   std::none_of(pids.begin(), pids.end(), [](pid_t pid) { return Running(pid); });
        });
    }

    // What the stand-ins of the stages noted so far, one line for each that ran.
    std::string Stages() {
        return qvtest::PathExists(folder + "/stages") ? qvtest::ReadFile(folder + "/stages") : "";
    }

    // Once the run has ended, asks the interactive shell that ran it for the status it reported
    // ("$?"), then ends the shell.
    void AskTheShell(int& reported) {
        ASSERT_TRUE(AwaitThat([this] { return Others().empty(); }))
            << "the run still goes on:" << States(Others()) << "\n"
            << Output();
        Type("echo \"status:$?\"\n");
        // The line the shell wrote, not the command's echo ("status:$?").
        ASSERT_TRUE(AwaitThat([this, &reported] {
            for (size_t at = output.find("status:"); at != std::string::npos;
                 at = output.find("status:", at + 1)) {
                char* end = nullptr;
                const long value = std::strtol(output.c_str() + at + 7, &end, 10);
                if (end != output.c_str() + at + 7 && (*end == '\r' || *end == '\n')) {
                    reported = static_cast<int>(value);
                    return true;
                }
            }
            return false;
        })) << Output();
        Type("exit\n");
    }

    std::string folder;
    std::string tmp;
    std::string checkout;
    std::string script;
    pid_t child = -1;
    int master = -1;
    int status = 0;
    std::string output;
};

// A run to its end: the summary, the exit status and the log folder as before stages ran as
// children (all passed: removed; anything failed: kept and named).
TEST_F(ScriptRun, ARunToItsEndSumsUpEveryStage) {
    const struct {
        const char* ctest;
        int status;
        const char* lastLine;
        bool logsKept;
    } cases[] = {
        {"#!/bin/sh\necho '100% tests passed, 0 tests failed out of 3'\n", 0, "20 passed, 0 failed", false},
        {"#!/bin/sh\necho '67% tests passed, 1 tests failed out of 3'\nexit 8\n", 1, "14 passed, 6 failed",
         true},
    };
    qvtest::WriteFile(checkout + "/scripts/fuzz", "#!/bin/sh\necho 'fuzz targets: 2 passed, 0 failed'\n",
                      0755);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastLine);
        qvtest::WriteFile(folder + "/bin/ctest", c.ctest, 0755);
        qvtest::WriteFile(folder + "/stages", "");
        Start(false, {script});
        ASSERT_GT(child, 0);
        ASSERT_TRUE(AwaitEnd()) << Output();
        const std::string text = Output();
        ASSERT_TRUE(WIFEXITED(status)) << text;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << text;
        EXPECT_NE(text.find("\n== Summary\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\n" + std::string(c.lastLine) + "\n"), std::string::npos) << text;
        const std::vector<std::string> logs = LogFolders(tmp);
        ASSERT_EQ(logs.size(), c.logsKept ? 1u : 0u) << text;
        if (c.logsKept) {
            EXPECT_NE(text.find("logs kept in " + tmp + "/" + logs[0]), std::string::npos) << text;
            EXPECT_TRUE(qvtest::PathExists(tmp + "/" + logs[0] + "/build_test-ctest.log"));
            qvtest::RemoveTree(tmp + "/" + logs[0]);
        }
        // Every stage's stand-in noted its run: the package install, then a configure and a build
        // for each of the three suites.
        const std::string stages = Stages();
        const auto count = [&stages](const std::string& line) {
            size_t n = 0;
            for (size_t at = stages.find(line); at != std::string::npos; at = stages.find(line, at + 1))
                ++n;
            return n;
        };
        EXPECT_EQ(count("scripts/install-deps \n"), 1u) << stages;
        EXPECT_EQ(count("cmake -S . -B "), 3u) << stages;
        EXPECT_EQ(count("cmake --build "), 3u) << stages;
    }
}

// Without the temporary folder its logs go into, the run stops at once and says why: no stage
// runs and nothing is written.
TEST_F(ScriptRun, AMissingTemporaryFolderStopsTheRunWithAMessage) {
    qvtest::RemoveTree(tmp);
    Start(false, {script});
    ASSERT_GT(child, 0);
    ASSERT_TRUE(AwaitEnd()) << Output();
    const std::string text = Output();
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;
    EXPECT_NE(text.find("scripts/test: cannot make a folder for the logs under " + tmp + "\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(Stages(), "") << "a stage ran";
    EXPECT_FALSE(qvtest::PathExists(tmp));
    EXPECT_FALSE(qvtest::PathExists(checkout + "/build"));
}

// A process of the stage that was stopped (SIGSTOP) when the run is interrupted gets SIGTERM all
// the same: it is made to go on, so that it can act on it rather than be killed after the graces.
TEST_F(ScriptRun, AStoppedProcessOfTheStageActsOnSigterm) {
    // Its output goes nowhere: the tee that reads it gets SIGTERM too, and a write into the pipe
    // would end it by SIGPIPE first.
    qvtest::WriteFile(folder + "/bin/ctest", R"(#!/bin/sh
exec >/dev/null 2>&1
trap 'echo ended > "$QV_STANDIN_HOLD/ended"; exit 0' TERM
echo $$ > "$QV_STANDIN_HOLD/held.1.tmp" && mv "$QV_STANDIN_HOLD/held.1.tmp" "$QV_STANDIN_HOLD/held.1"
while :; do sleep 1; done
)",
                      0755);
    Start(false, {script});
    ASSERT_GT(child, 0);
    ASSERT_TRUE(AwaitThat([this] { return qvtest::PathExists(folder + "/held.1"); })) << Output();
    const pid_t holder = static_cast<pid_t>(std::atoi(qvtest::ReadFile(folder + "/held.1").c_str()));
    ASSERT_EQ(kill(holder, SIGSTOP), 0);
    ASSERT_TRUE(AwaitThat([holder] { return StateOf(holder).state == 'T'; }));
    ASSERT_EQ(kill(child, SIGTERM), 0);
    ASSERT_TRUE(AwaitEnd()) << Output();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(qvtest::PathExists(folder + "/ended")) << "the stopped process never acted on SIGTERM";
    EXPECT_TRUE(AwaitGone({holder})) << "left:" << States(Others()) << States({holder});
    EXPECT_FALSE(Running(holder));
    EXPECT_TRUE(MarkedProcesses(folder).empty());
}

// The interrupted runs: the stand-in named by the row holds its stage.
class TestScriptInterrupted : public ScriptRun, public testing::WithParamInterface<Row> {
protected:
    void SetUp() override {
        ScriptRun::SetUp();
        const Row& row = GetParam();
        std::string holder = row.holder == Holder::kBuildTool ? kBuildToolHolder : kLeavingHolder;
        if (row.holder == Holder::kIgnoringTerm) {
            holder.insert(holder.find('\n') + 1, "trap '' TERM\n");
            qvtest::WriteFile(folder + "/bin/sleep", kSlowSleep, 0755);
        }
        switch (row.held) {
            case Held::kInstallDeps:
                qvtest::WriteFile(checkout + "/scripts/install-deps", holder, 0755);
                break;
            case Held::kBuild:
                qvtest::WriteFile(folder + "/holder", holder, 0755);
                break;
            case Held::kCtest:
                qvtest::WriteFile(folder + "/bin/ctest", holder, 0755);
                break;
        }
        if (row.caller == Caller::kScript)
            qvtest::WriteFile(folder + "/caller", kCaller, 0755);
    }

    // The script's pid: the test's child, or the child of the shell that runs it.
    pid_t ScriptPid() {
        if (GetParam().caller == Caller::kNone)
            return child;
        for (pid_t pid : Others()) {
            if (StateOf(pid).parent == child)
                return pid;
        }
        return -1;
    }

    // Ctrl-Z at the interactive shell: every process of the run stops, the script with its stage;
    // "fg" goes on with all of them, in the terminal's job again; then Ctrl-C ends the run, and the
    // shell reports the status it got. going: the script and the held processes.
    void StopThenInterrupt(pid_t scriptPid, const std::vector<pid_t>& going, int& reported) {
        Type("\x1a");
        // The processes of the run stop one after another: the stopped ones are those of the look
        // that saw all of them stopped.
        std::vector<pid_t> stoppedOnes;
        std::string states;
        const bool stopped = AwaitThat([this, &going, &stoppedOnes, &states] {
            stoppedOnes = Others();
            states = States(stoppedOnes);
            return stoppedOnes.size() >= 4u &&
                   std::all_of(going.begin(), going.end(),
                               [&stoppedOnes](pid_t pid) { return Contains(stoppedOnes, pid); }) &&
                   std::all_of(stoppedOnes.begin(), stoppedOnes.end(),
                               [](pid_t pid) { return StateOf(pid).state == 'T'; });
        });
        ASSERT_TRUE(stopped) << "not every process of the run stopped:" << states << "\n" << Output();
        ASSERT_GE(stoppedOnes.size(), 4u) << states;
        Type("fg\n");
        std::vector<pid_t> after;
        ASSERT_TRUE(AwaitThat([this, &going, &after, &states] {
            after = Others();
            states = States(after);
            return std::all_of(going.begin(), going.end(),
                               [&after](pid_t pid) { return Contains(after, pid); }) &&
                   std::none_of(after.begin(), after.end(),
                                [](pid_t pid) { return StateOf(pid).state == 'T'; });
        })) << "the run did not go on after fg:"
            << states << "\n"
            << Output();
        // The stage was held, not cut short: its processes and the script go on, and nothing new
        // started (a stage after it would); the terminal's foreground group is the run's.
        for (pid_t pid : going) {
            EXPECT_TRUE(Contains(stoppedOnes, pid)) << pid;
            EXPECT_TRUE(Contains(after, pid)) << pid;
        }
        EXPECT_TRUE(std::includes(stoppedOnes.begin(), stoppedOnes.end(), after.begin(), after.end()))
            << states;
        EXPECT_EQ(tcgetpgrp(master), getpgid(scriptPid));
        Type("\x03");
        AskTheShell(reported);
    }
};

TEST_P(TestScriptInterrupted, EndsAtOnceByTheSignalAndLeavesNothing) {
    const Row& row = GetParam();
    const bool onTerminal = row.delivery == Delivery::kTypedAtItsTerminal ||
                            row.delivery == Delivery::kTerminalClosed ||
                            row.caller == Caller::kInteractiveShell;
    // A signal sent to the script alone ends no stand-in by it: there the run may write core files
    // (as far as this program may), so that one written by the default action of SIGQUIT shows.
    const bool coreFiles = row.delivery == Delivery::kToItsPid;
    switch (row.caller) {
        case Caller::kNone:
            Start(onTerminal, {script}, coreFiles);
            break;
        case Caller::kScript:
            Start(onTerminal, {folder + "/caller", script, folder}, coreFiles);
            break;
        case Caller::kInteractiveShell:
            Start(true, {"--norc", "--noprofile", "--noediting", "-i"});
            ASSERT_GE(master, 0);
            Type("/bin/bash " + script + "\n");
            break;
    }
    ASSERT_GT(child, 0);
    ASSERT_TRUE(AwaitHeld()) << "the stage was never held; the script wrote:\n" << Output();
    // What the stages noted so far: a stage that started after the signal would add to it.
    const std::string stagesWhenHeld = Stages();
    pid_t scriptPid = -1;
    ASSERT_TRUE(AwaitThat([this, &scriptPid] {
        scriptPid = ScriptPid();
        return scriptPid > 0;
    })) << Output();
    // The held processes, each written down once it has started, and the script when a shell runs
    // it (the test's own child is not among the others).
    std::vector<pid_t> going = HeldPids();
    ASSERT_EQ(going.size(), 3u);
    if (scriptPid != child)
        going.insert(going.begin(), scriptPid);
    // The run's log folder is there while it runs.
    ASSERT_EQ(LogFolders(tmp).size(), 1u);
    // Everything of the run, taken once the script and the held processes are all seen going.
    std::vector<pid_t> held;
    ASSERT_TRUE(AwaitThat([this, &going, &held] {
        held = Others();
        return std::all_of(going.begin(), going.end(), [&held](pid_t pid) { return Contains(held, pid); });
    })) << "the run is not all there:"
        << States(held) << " of" << States(going);
    ASSERT_GE(held.size(), 3u);

    const auto signalled = std::chrono::steady_clock::now();
    int reported = -1;  // the status a shell reported for the script
    switch (row.delivery) {
        case Delivery::kToItsPid:
            ASSERT_EQ(kill(scriptPid, row.signal), 0);
            break;
        case Delivery::kToItsGroup:
            ASSERT_EQ(kill(-getpgid(scriptPid), row.signal), 0);
            break;
        case Delivery::kTypedAtItsTerminal:
            ASSERT_TRUE(row.signal == SIGINT || row.signal == SIGQUIT) << row.signal;
            Type(row.signal == SIGINT ? "\x03" : "\x1c");
            if (row.caller == Caller::kInteractiveShell) {
                AskTheShell(reported);
                if (HasFatalFailure())
                    return;
            }
            break;
        case Delivery::kTerminalClosed:
            ASSERT_EQ(row.signal, SIGHUP);
            Drain();
            close(master);
            master = -1;
            break;
        case Delivery::kStoppedThenTyped:
            ASSERT_EQ(row.signal, SIGINT);
            StopThenInterrupt(scriptPid, going, reported);
            if (HasFatalFailure())
                return;
            break;
    }

    ASSERT_TRUE(AwaitEnd()) << "the script still runs its stage; it wrote:\n" << Output();
    const auto ended = std::chrono::steady_clock::now();
    switch (row.caller) {
        case Caller::kNone:
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal)
                << "status " << status << "; the script wrote:\n"
                << Output();
            EXPECT_FALSE(WIFSIGNALED(status) && WCOREDUMP(status)) << "the script left a core file";
            reported = ShellStatus(status);
            break;
        case Caller::kScript:
            if (row.delivery == Delivery::kTypedAtItsTerminal) {
                // The calling script got the Ctrl-C too: it stops rather than go on with its next
                // command.
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT)
                    << "status " << status << "; the calling script wrote:\n"
                    << Output();
                EXPECT_FALSE(qvtest::PathExists(folder + "/after")) << "the calling script went on";
                reported = 128 + row.signal;
            } else {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                reported = std::atoi(qvtest::ReadFile(folder + "/after").c_str());
            }
            break;
        case Caller::kInteractiveShell:
            EXPECT_TRUE(WIFEXITED(status)) << status;
            break;
    }
    EXPECT_EQ(reported, 128 + row.signal) << Output();
    // Nothing can act on SIGKILL: the log folder stays, and the processes of the group end each on
    // its own, after the script. Any other signal ends the run, whose processes then end in their
    // own time (a process the script saw ending may not be a zombie yet).
    if (row.signal != SIGKILL) {
        EXPECT_TRUE(LogFolders(tmp).empty());
    }
    EXPECT_TRUE(AwaitGone(held)) << "left:" << States(Others()) << "; of those held:" << States(held);
    EXPECT_TRUE(MarkedProcesses(folder).empty());
    for (pid_t pid : held) {
        EXPECT_FALSE(Running(pid)) << "stand-in " << pid << " is still there";
    }
    EXPECT_EQ(Stages(), stagesWhenHeld) << "a stage started after the signal";

    if (row.holder == Holder::kIgnoringTerm) {
        // SIGKILL came only after both graces of 3 s, measured by the clock: the polls of the
        // script, slowed as on a busy machine, did not lengthen them. Each poll takes half a
        // second at least here, so a load can only make them fewer; the two graces counted in 30
        // polls each would have taken 60 of them.
        EXPECT_GE(ended - signalled, std::chrono::milliseconds(5900));
        const std::string polls =
            qvtest::PathExists(folder + "/polls") ? qvtest::ReadFile(folder + "/polls") : "";
        const auto count = std::count(polls.begin(), polls.end(), '\n');
        EXPECT_GT(count, 0);
        EXPECT_LT(count, 30) << polls;
    }
}

INSTANTIATE_TEST_SUITE_P(
    SignalByDelivery, TestScriptInterrupted,
    testing::Values(
        Row{"IntToItsPid", SIGINT, Delivery::kToItsPid, Held::kCtest},
        Row{"IntToItsGroup", SIGINT, Delivery::kToItsGroup, Held::kCtest},
        Row{"IntTypedAtItsTerminal", SIGINT, Delivery::kTypedAtItsTerminal, Held::kCtest},
        Row{"TermToItsPid", SIGTERM, Delivery::kToItsPid, Held::kCtest},
        Row{"TermToItsGroup", SIGTERM, Delivery::kToItsGroup, Held::kCtest},
        Row{"HupToItsPid", SIGHUP, Delivery::kToItsPid, Held::kCtest},
        Row{"HupToItsGroup", SIGHUP, Delivery::kToItsGroup, Held::kCtest},
        Row{"HupItsTerminalClosed", SIGHUP, Delivery::kTerminalClosed, Held::kCtest},
        // Ctrl-\, which bash ignores in a script that does not trap it.
        Row{"QuitToItsPid", SIGQUIT, Delivery::kToItsPid, Held::kCtest},
        Row{"QuitToItsGroup", SIGQUIT, Delivery::kToItsGroup, Held::kCtest},
        Row{"QuitTypedAtItsTerminal", SIGQUIT, Delivery::kTypedAtItsTerminal, Held::kCtest},
        Row{"QuitTypedAtItsTerminalDuringTheBuild", SIGQUIT, Delivery::kTypedAtItsTerminal, Held::kBuild,
            Holder::kBuildTool},
        // The first stage, run without tee.
        Row{"InstallIntToItsGroup", SIGINT, Delivery::kToItsGroup, Held::kInstallDeps},
        Row{"InstallIntTypedAtItsTerminal", SIGINT, Delivery::kTypedAtItsTerminal, Held::kInstallDeps},
        Row{"InstallTermToItsPid", SIGTERM, Delivery::kToItsPid, Held::kInstallDeps},
        Row{"InstallHupItsTerminalClosed", SIGHUP, Delivery::kTerminalClosed, Held::kInstallDeps},
        Row{"InstallQuitTypedAtItsTerminal", SIGQUIT, Delivery::kTypedAtItsTerminal, Held::kInstallDeps},
        // Ctrl-Z at an interactive shell stops every process of the run, as it stops make's.
        Row{"StopTypedThenFgAndIntDuringTheBuild", SIGINT, Delivery::kStoppedThenTyped, Held::kBuild,
            Holder::kBuildTool, Caller::kInteractiveShell},
        Row{"StopTypedThenFgAndIntDuringInstall", SIGINT, Delivery::kStoppedThenTyped, Held::kInstallDeps,
            Holder::kBuildTool, Caller::kInteractiveShell},
        // SIGKILL to the group (a runner cancelling the job) reaches every process of the stage.
        Row{"KillToItsGroupDuringTheBuild", SIGKILL, Delivery::kToItsGroup, Held::kBuild, Holder::kBuildTool},
        Row{"KillToItsGroupDuringCtest", SIGKILL, Delivery::kToItsGroup, Held::kCtest, Holder::kBuildTool},
        // A shell script that runs scripts/test: a Ctrl-C stops it too; a signal to the script alone
        // gives its shell the signal's status.
        Row{"IntTypedAtACallingScript", SIGINT, Delivery::kTypedAtItsTerminal, Held::kCtest, Holder::kLeaving,
            Caller::kScript},
        Row{"IntToItsPidUnderACallingScript", SIGINT, Delivery::kToItsPid, Held::kCtest, Holder::kLeaving,
            Caller::kScript},
        Row{"TermToItsPidUnderACallingScript", SIGTERM, Delivery::kToItsPid, Held::kBuild, Holder::kBuildTool,
            Caller::kScript},
        Row{"HupToItsPidUnderACallingScript", SIGHUP, Delivery::kToItsPid, Held::kCtest, Holder::kLeaving,
            Caller::kScript},
        Row{"QuitToItsPidUnderACallingScript", SIGQUIT, Delivery::kToItsPid, Held::kCtest, Holder::kLeaving,
            Caller::kScript},
        // Ctrl-\ typed at an interactive shell that runs it: the shell reports 131.
        Row{"QuitTypedAtAnInteractiveShell", SIGQUIT, Delivery::kTypedAtItsTerminal, Held::kCtest,
            Holder::kLeaving, Caller::kInteractiveShell},
        // Every process of the stage ignores SIGTERM: SIGKILL after the graces.
        Row{"TermToItsGroupIgnoredByTheStage", SIGTERM, Delivery::kToItsGroup, Held::kCtest,
            Holder::kIgnoringTerm}),
    [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
