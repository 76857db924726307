// scripts/test interrupted while a stage runs: whichever way SIGINT, SIGTERM or SIGHUP reaches it
// (to its pid, to its process group, typed or closing the terminal it leads), it ends at once with
// 128 + the signal's number, removes its log folder and leaves none of the stage's processes behind,
// those that left the stage's process group or session included.
//
// The script runs as it is, copied into a checkout of the test's own beside stand-ins: a
// scripts/install-deps, and "cmake" and "ctest" on PATH. The stand-in that holds the stage sleeps
// for an hour and starts what a test program may start: a child in a session of its own and a
// detached one that outlives its parent there. Every stand-in process carries QV_STANDIN_HOLD (the
// row's folder) in its environment, by which the test finds what is left.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "test_files.h"

namespace {

using std::chrono::milliseconds;

// Far longer than any run of the script on a loaded machine, far shorter than the stand-ins' sleep:
// a script that waited for its stage would still be running at the deadline.
constexpr std::chrono::seconds kDeadline{180};

enum class Delivery {
    kToItsPid,            // kill(pid)
    kToItsGroup,          // kill(-pgid), as a terminal sends Ctrl-C to its foreground group
    kTypedAtItsTerminal,  // ^C typed on the pseudo-terminal it leads
    kTerminalClosed,      // the pseudo-terminal it leads is closed (a dropped ssh -t connection)
};

enum class Held {
    kInstallDeps,  // the first stage, which keeps the script's terminal and process group
    kCtest,        // a ctest pass, in a session of its own, its output through tee
};

struct Row {
    const char* name;
    int signal;
    Delivery delivery;
    Held held;
};

// The row's name, in the listing CTest reads the cases from.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// The stand-in that holds a stage: each of its processes writes its pid into held.<n> when it has
// started, then sleeps.
const char kHolder[] = R"(#!/bin/sh
echo "$0: holding the stage"
# One in a session of its own, still its child.
setsid sh -c 'echo $$ > "$QV_STANDIN_HOLD/held.2.tmp" && mv "$QV_STANDIN_HOLD/held.2.tmp" "$QV_STANDIN_HOLD/held.2"; exec sleep 3600' &
# One in a session of its own whose parent ends: it outlives it, a child of no process of the run.
setsid sh -c 'sh -c '\''echo $$ > "$QV_STANDIN_HOLD/held.3.tmp" && mv "$QV_STANDIN_HOLD/held.3.tmp" "$QV_STANDIN_HOLD/held.3"; exec sleep 3600'\'' & exit 0'
echo $$ > "$QV_STANDIN_HOLD/held.1.tmp" && mv "$QV_STANDIN_HOLD/held.1.tmp" "$QV_STANDIN_HOLD/held.1"
exec sleep 3600
)";

// cmake: a configure writes the cache entry the script reads the case time-out from; a build
// succeeds at once.
const char kCmake[] = R"(#!/bin/sh
if [ "$1" = "-S" ] && [ "$3" = "-B" ]; then
  mkdir -p "$4" && echo "QV_CASE_TIMEOUT:INTERNAL=600" > "$4/CMakeCache.txt"
fi
exit 0
)";

const char kDone[] = "#!/bin/sh\nexit 0\n";

// The processes whose environment holds QV_STANDIN_HOLD=<folder> (zombies hold none).
std::vector<pid_t> MarkedProcesses(const std::string& folder) {
    const std::string mark = "QV_STANDIN_HOLD=" + folder;
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == getpid())
            continue;
        std::ifstream environ("/proc/" + std::string(entry->d_name) + "/environ", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
        for (size_t start = 0; start < text.size();) {
            const size_t stop = std::min(text.find('\0', start), text.size());
            if (text.compare(start, stop - start, mark) == 0) {
                found.push_back(static_cast<pid_t>(pid));
                break;
            }
            start = stop + 1;
        }
    }
    closedir(proc);
    return found;
}

// True while pid names a process that has not ended (a zombie has).
bool Running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const size_t close = line.rfind(") ");
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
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
        }
        for (pid_t pid : MarkedProcesses(folder))
            kill(pid, SIGKILL);
        qvtest::RemoveTree(folder);
    }

    // Starts the script, in a process group of its own or leading a session on a new
    // pseudo-terminal.
    void Start(bool onTerminal) {
        std::vector<std::string> env;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const std::string text = *variable;
            if (text.rfind("PATH=", 0) != 0 && text.rfind("TMPDIR=", 0) != 0 &&
                text.rfind("QV_TEST_RUN=", 0) != 0)
                env.push_back(text);
        }
        const char* path = getenv("PATH");
        env.push_back("PATH=" + folder + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin"));
        env.push_back("TMPDIR=" + tmp);
        env.push_back("QV_STANDIN_HOLD=" + folder);
        env.push_back("QV_BUILD_JOBS=1");
        std::vector<char*> envp;
        for (std::string& text : env)
            envp.push_back(text.data());
        envp.push_back(nullptr);
        std::string bash = "/bin/bash";
        std::vector<char*> argv = {bash.data(), script.data(), nullptr};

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

    // Waits until every process of the holder has started (or the script has ended).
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

    // Waits for the script's end; false when it is still running at the deadline.
    bool AwaitEnd() {
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (std::chrono::steady_clock::now() < deadline) {
            Drain();
            const pid_t ended = waitpid(child, &status, WNOHANG);
            if (ended == child) {
                child = -1;
                return true;
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
        return false;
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
        Start(false);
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
    }
}

// The interrupted runs: the stand-in named by the row holds its stage.
class TestScriptInterrupted : public ScriptRun, public testing::WithParamInterface<Row> {
protected:
    void SetUp() override {
        ScriptRun::SetUp();
        const bool holdInstall = GetParam().held == Held::kInstallDeps;
        qvtest::WriteFile(holdInstall ? checkout + "/scripts/install-deps" : folder + "/bin/ctest", kHolder,
                          0755);
    }
};

TEST_P(TestScriptInterrupted, EndsAtOnceWithTheSignalsStatusAndLeavesNothing) {
    const Row& row = GetParam();
    const bool onTerminal =
        row.delivery == Delivery::kTypedAtItsTerminal || row.delivery == Delivery::kTerminalClosed;
    Start(onTerminal);
    ASSERT_GT(child, 0);
    const pid_t script = child;
    ASSERT_TRUE(AwaitHeld()) << "the stage was never held; the script wrote:\n" << Output();
    // The run's log folder is there while it runs.
    ASSERT_EQ(LogFolders(tmp).size(), 1u);
    const std::vector<pid_t> held = MarkedProcesses(folder);
    ASSERT_GE(held.size(), 3u);

    switch (row.delivery) {
        case Delivery::kToItsPid:
            ASSERT_EQ(kill(script, row.signal), 0);
            break;
        case Delivery::kToItsGroup:
            ASSERT_EQ(kill(-script, row.signal), 0);
            break;
        case Delivery::kTypedAtItsTerminal: {
            ASSERT_EQ(row.signal, SIGINT);
            const char interrupt = '\x03';
            ASSERT_EQ(write(master, &interrupt, 1), 1);
            break;
        }
        case Delivery::kTerminalClosed:
            ASSERT_EQ(row.signal, SIGHUP);
            Drain();
            close(master);
            master = -1;
            break;
    }

    ASSERT_TRUE(AwaitEnd()) << "the script still runs its stage; it wrote:\n" << Output();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status << "; the script wrote:\n" << Output();
    EXPECT_EQ(WEXITSTATUS(status), 128 + row.signal) << Output();
    EXPECT_TRUE(LogFolders(tmp).empty());
    EXPECT_TRUE(MarkedProcesses(folder).empty());
    for (pid_t pid : held) {
        EXPECT_FALSE(Running(pid)) << "stand-in " << pid << " is still there";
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
        // The first stage shares the script's process group and terminal.
        Row{"InstallIntToItsGroup", SIGINT, Delivery::kToItsGroup, Held::kInstallDeps},
        Row{"InstallIntTypedAtItsTerminal", SIGINT, Delivery::kTypedAtItsTerminal, Held::kInstallDeps},
        Row{"InstallTermToItsPid", SIGTERM, Delivery::kToItsPid, Held::kInstallDeps},
        Row{"InstallHupItsTerminalClosed", SIGHUP, Delivery::kTerminalClosed, Held::kInstallDeps}),
    [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
