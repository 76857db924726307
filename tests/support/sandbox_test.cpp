#include "sandbox.h"

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/procfs.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "process_states.h"
#include "sanitizer_scale.h"
#include "test_files.h"

namespace {

// The machine's own view of a path: through the machine's root folder, held open by the sandbox.
std::string HostView(const std::string& path) {
    const std::string view = qvtest::MachineView(path);
    EXPECT_FALSE(view.empty()) << "the sandbox gave the test program no view of the machine";
    return view;
}

TEST(Sandbox, FixedFoldersAreFreshTmpfs) {
    ASSERT_TRUE(qvtest::InSandbox());
    for (const auto& folder : qvtest::SandboxedFolders()) {
        struct statfs fs {};
        ASSERT_EQ(statfs(folder.c_str(), &fs), 0) << folder;
        EXPECT_EQ(fs.f_type, static_cast<decltype(fs.f_type)>(TMPFS_MAGIC)) << folder;
    }
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(std::string(home).rfind("/tmp/", 0), 0u) << home;
}

TEST(Sandbox, SourceAndBuildTreesStayVisible) {
    // A checkout may itself live under a covered folder such as /tmp.
    EXPECT_TRUE(qvtest::PathExists(std::string(QV_TEST_SOURCE_DIR) + "/support/sandbox.cpp"));
    EXPECT_TRUE(qvtest::PathExists(std::string(QV_BINARY_DIR) + "/CMakeCache.txt"));
}

bool ReadOnly(const std::string& path) {
    struct statvfs fs {};
    return statvfs(path.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0;
}

TEST(Sandbox, SourceAndBuildTreesAreReadOnlyButTheTestOutputFolder) {
    for (const std::string& tree : {std::string(QV_TEST_SOURCE_DIR) + "/..", std::string(QV_BINARY_DIR),
                                    std::string(QV_BINARY_DIR) + "/tests"}) {
        EXPECT_TRUE(ReadOnly(tree)) << tree;
        const std::string probe = tree + "/qvtest-probe-" + std::to_string(getpid());
        EXPECT_NE(mkdir(probe.c_str(), 0755), 0) << probe;
        EXPECT_EQ(errno, EROFS) << probe;
        rmdir(probe.c_str());
    }
    // Nothing in them can be removed or replaced either (asked without trying).
    EXPECT_NE(access(QV_BINARY_DIR, W_OK), 0);
    EXPECT_EQ(errno, EROFS);

    EXPECT_FALSE(ReadOnly(QV_TEST_OUTPUT_DIR));
    const std::string output = std::string(QV_TEST_OUTPUT_DIR) + "/sandbox-probe-" + std::to_string(getpid());
    qvtest::WriteFile(output, "written");
    EXPECT_EQ(qvtest::ReadFile(output), "written");
    qvtest::RemoveTree(output);
}

TEST(Sandbox, ProgramsOfTheBuildStartAsAnotherUser) {
    // Wherever the checkout lies (inside a folder only root may enter, too), another user reaches
    // the programs of the build.
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    qvtest::ChildOptions options;
    options.argv = {std::string(self, static_cast<size_t>(n)), "--gtest_list_tests"};
    options.uid = 4321;
    const auto r = qvtest::RunChild(options);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Sandbox."), std::string::npos) << r.out;
}

// Runs body in a forked child (which may change its namespaces freely) and answers the child's exit
// code: body's answer, 20 when it threw, -1 when the child did not exit.
int ExitCodeInChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        int code = 20;
        try {
            code = body();
        } catch (...) {
        }
        _exit(code);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// In a mount namespace of its own, keeps the tree below base the way the sandbox keeps a checkout
// under "/tmp", then removes everything in "/tmp" as a careless test would; answers 0 when that
// could change nothing in the tree but its output folder, and another user reaches its program.
int EmptyTmpAroundAKeptTree(const std::string& base) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return 10;
    const std::string tree = base + "/clone";
    qvtest::CoverFolder("/tmp", {tree});
    qvtest::KeepTreesWhole({tree}, {tree + "/build/out"});
    for (const auto& entry : std::filesystem::directory_iterator("/tmp")) {
        std::error_code ignored;
        std::filesystem::remove_all(entry.path(), ignored);
    }
    for (const char* inner : {"/src", "/build"}) {
        std::error_code ignored;
        std::filesystem::remove_all(tree + inner, ignored);
    }
    if (qvtest::ReadFile(tree + "/src/file") != "source" || !qvtest::PathExists(tree + "/build/program"))
        return 11;
    qvtest::WriteFile(tree + "/build/out/report", "r");
    qvtest::ChildOptions asOther;
    asOther.argv = {tree + "/build/program"};
    asOther.uid = 4321;
    const auto r = qvtest::RunChild(asOther);
    if (!r.exited || r.exitCode != 0)
        return 12;
    return 0;
}

TEST(Sandbox, ATreeUnderACoveredFolderSurvivesEmptyingIt) {
    // A checkout that only root may enter, lying in "/tmp": the tree's root is private (0700).
    const std::string base = qvtest::MakeTempDir("/tmp");
    const std::string tree = base + "/clone";
    qvtest::WriteFile(tree + "/src/file", "source");
    qvtest::CopyFile("/bin/true", tree + "/build/program");
    ASSERT_EQ(mkdir((tree + "/build/out").c_str(), 0755), 0);
    ASSERT_EQ(chmod(tree.c_str(), 0700), 0);
    EXPECT_EQ(ExitCodeInChild([&] { return EmptyTmpAroundAKeptTree(base); }), 0);
    // The tree is whole, its mode unchanged; only its output folder took the write.
    EXPECT_EQ(qvtest::ReadFile(tree + "/src/file"), "source");
    EXPECT_TRUE(qvtest::PathExists(tree + "/build/program"));
    EXPECT_EQ(qvtest::ReadFile(tree + "/build/out/report"), "r");
    EXPECT_EQ(qvtest::ModeOf(tree), 0700u);
    qvtest::RemoveTree(base);
}

TEST(Sandbox, WritesDoNotReachTheMachine) {
    std::string name = "qvtest-probe-" + std::to_string(getpid());
    qvtest::WriteFile("/opt/Quorvex/" + name + "/file", "x");
    qvtest::WriteFile("/tmp/" + name, "y");
    EXPECT_EQ(qvtest::ReadFile("/opt/Quorvex/" + name + "/file"), "x");
    EXPECT_EQ(qvtest::ReadFile("/tmp/" + name), "y");

    ASSERT_TRUE(qvtest::PathExists(HostView("/")));
    EXPECT_FALSE(qvtest::PathExists(HostView("/opt/Quorvex/" + name)));
    EXPECT_FALSE(qvtest::PathExists(HostView("/tmp/" + name)));
}

TEST(Sandbox, LoginNameAndUserOfAChild) {
    qvtest::AddSandboxUser("qvlogin", 4321, 4321, "/tmp/users/qvlogin");
    qvtest::ChildOptions options;
    options.argv = {"/usr/bin/logname"};
    options.loginUid = 4321;
    auto named = qvtest::RunChild(options);
    ASSERT_TRUE(named.exited);
    EXPECT_EQ(named.exitCode, 0) << named.err;
    EXPECT_EQ(named.out, "qvlogin\n");

    qvtest::ChildOptions asUser;
    asUser.argv = {"/usr/bin/id", "-u"};
    asUser.uid = 4321;
    auto id = qvtest::RunChild(asUser);
    EXPECT_EQ(id.out, "4321\n");
}

std::string OwnMountNamespace() {
    char buffer[256];
    ssize_t n = readlink("/proc/self/ns/mnt", buffer, sizeof(buffer) - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

TEST(Sandbox, NoLoginNameUnlessAChildIsGivenOne) {
    qvtest::ChildOptions options;
    options.argv = {"/usr/bin/logname"};
    auto r = qvtest::RunChild(options);
    EXPECT_NE(r.exitCode, 0) << r.out;
}

TEST(Sandbox, ProgramsStartedInsideShareIt) {
    qvtest::ChildOptions options;
    options.argv = {QV_SANDBOX_PROGRAM, "/bin/readlink", "/proc/self/ns/mnt"};
    auto r = qvtest::RunChild(options);
    EXPECT_EQ(r.out, OwnMountNamespace() + "\n") << r.err;
}

TEST(Sandbox, AStaleStateNeverMountsInTheCurrentNamespace) {
    // A state naming the current namespace as the one being left (as a value leaked into a shell
    // would) must lead to a new namespace, not to mounts over the current one.
    const std::string ns = OwnMountNamespace();
    qvtest::ChildOptions options;
    options.argv = {QV_SANDBOX_PROGRAM, "/bin/readlink", "/proc/self/ns/mnt"};
    options.env["QV_TEST_SANDBOX_ACTIVE"] = "entering:" + ns;
    auto r = qvtest::RunChild(options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out, ns + "\n");
    EXPECT_FALSE(r.out.empty());
}

TEST(Sandbox, ChildStatusAndSignal) {
    qvtest::ChildOptions exitWith;
    exitWith.argv = {"/bin/sh", "-c", "cat; exit 7"};
    exitWith.stdinText = "hello";
    auto r = qvtest::RunChild(exitWith);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 7);
    EXPECT_EQ(r.out, "hello");

    qvtest::ChildOptions killed;
    killed.argv = {"/bin/sh", "-c", "kill -TERM $$"};
    killed.defaultSignals = true;
    auto k = qvtest::RunChild(killed);
    EXPECT_FALSE(k.exited);
    EXPECT_EQ(k.termSignal, 15);

    qvtest::ChildOptions missing;
    missing.argv = {"/nonexistent/program"};
    EXPECT_THROW(qvtest::RunChild(missing), std::runtime_error);
}

TEST(Sandbox, ALargeInputWithALargeReplyNeverBlocks) {
    // cat answers while it still reads: both sides would block on full pipes if the input were
    // written before the reply is read.
    qvtest::ChildOptions echo;
    echo.argv = {"/bin/cat"};
    echo.stdinText.assign(4 << 20, 'q');
    echo.stdinText += "end";
    auto r = qvtest::RunChild(echo);
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.out.size(), echo.stdinText.size());
    EXPECT_TRUE(r.out == echo.stdinText);

    // A child that reads nothing of a large input still ends and is reported.
    qvtest::ChildOptions deaf;
    deaf.argv = {"/bin/sh", "-c", "echo done; exit 3"};
    deaf.stdinText.assign(1 << 20, 'x');
    auto d = qvtest::RunChild(deaf);
    EXPECT_FALSE(d.timedOut);
    EXPECT_EQ(d.exitCode, 3);
    EXPECT_EQ(d.out, "done\n");
}

// Answers 0 when a tmpfs covers "missing" below a folder that did not have it, the folder's own
// entries (a file, a folder, a link) stay as they were, and the tmpfs takes writes.
int CoverAMissingFolderInOwnNamespace(const std::string& base) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return 10;
    const std::string folder = base + "/missing/deeper";
    qvtest::CoverFolder(folder, {});
    struct statfs fs {};
    if (statfs(folder.c_str(), &fs) != 0 || fs.f_type != static_cast<decltype(fs.f_type)>(TMPFS_MAGIC))
        return 11;
    if (qvtest::ReadFile(base + "/file") != "kept" || qvtest::ReadFile(base + "/sub/inner") != "inner" ||
        qvtest::ReadFile(base + "/link") != "kept")
        return 12;
    struct stat st {};
    if (lstat((base + "/link").c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return 13;
    qvtest::WriteFile(folder + "/new", "n");
    // A write through a kept entry reaches the real one.
    qvtest::WriteFile(base + "/sub/written", "w");
    return 0;
}

TEST(Sandbox, AMissingMountPointIsMadeOnlyInsideTheNamespace) {
    const std::string base = qvtest::MakeTempDir("/tmp");
    qvtest::WriteFile(base + "/file", "kept");
    qvtest::WriteFile(base + "/sub/inner", "inner");
    ASSERT_EQ(symlink("file", (base + "/link").c_str()), 0);
    EXPECT_EQ(ExitCodeInChild([&] { return CoverAMissingFolderInOwnNamespace(base); }), 0);
    // Nothing was created outside the child's namespace; the write through a kept entry was real.
    EXPECT_FALSE(qvtest::PathExists(base + "/missing"));
    EXPECT_EQ(qvtest::ReadFile(base + "/sub/written"), "w");
}

TEST(Sandbox, CoveredFoldersWereNotCreatedOnTheMachine) {
    // Each covered folder is either one the machine has, or it was made in the sandbox only.
    for (const auto& folder : qvtest::SandboxedFolders()) {
        std::string parent = folder.substr(0, folder.rfind('/'));
        if (parent.empty())
            parent = "/";
        struct statfs fs {};
        ASSERT_EQ(statfs(parent.c_str(), &fs), 0) << parent;
        if (fs.f_type == static_cast<decltype(fs.f_type)>(TMPFS_MAGIC))
            continue;  // the parent itself is the sandbox's shadow
        EXPECT_TRUE(qvtest::PathExists(HostView(folder))) << folder;
    }
}

// A program run in a new sandbox, as a test runner starts it (the state of this sandbox cleared).
qvtest::ChildOptions InNewSandbox(const std::vector<std::string>& command) {
    qvtest::ChildOptions options;
    options.argv = {QV_SANDBOX_PROGRAM};
    options.argv.insert(options.argv.end(), command.begin(), command.end());
    options.env["QV_TEST_SANDBOX_ACTIVE"] = std::nullopt;
    // Its programs signal themselves, whatever the runner of this test left ignored.
    options.defaultSignals = true;
    return options;
}

// A process outside a sandbox (here: in this test's own sandbox, the machine to the new one) is not
// seen from inside: the sandbox has a PID namespace and a /proc of its own, in which the program
// runs as process 2, child of the namespace's init.
TEST(Sandbox, ProcessesOutsideAreNotSeen) {
    const std::string folder = qvtest::MakeTempDir("/tmp");
    const std::string program = folder + "/qvtest-outside";
    qvtest::CopyFile("/bin/sleep", program);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    const pid_t outside = fork();
    if (outside == 0) {
        execl(program.c_str(), program.c_str(), "600", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(outside, 0);
    qvtest::ChildOptions here;
    here.argv = {"/usr/bin/pgrep", "-x", "qvtest-outside"};
    for (int tries = 0; tries < 2000 && qvtest::RunChild(here).out.empty(); ++tries)
        usleep(10000);
    EXPECT_EQ(qvtest::RunChild(here).out, std::to_string(outside) + "\n");

    const qvtest::ChildResult inside = qvtest::RunChild(InNewSandbox(
        {"/bin/sh", "-c",
         "echo $$ $PPID; readlink /proc/self/ns/pid; /usr/bin/pgrep -x qvtest-outside || echo none"}));
    ASSERT_EQ(inside.exitCode, 0) << inside.err;
    char ownNamespace[256] = {};
    ASSERT_GT(readlink("/proc/self/ns/pid", ownNamespace, sizeof ownNamespace - 1), 0);
    EXPECT_EQ(inside.out.substr(0, 4), "2 1\n") << inside.out;
    EXPECT_EQ(inside.out.find(ownNamespace), std::string::npos) << inside.out;
    EXPECT_EQ(inside.out.substr(inside.out.size() - 5), "none\n") << inside.out;

    kill(outside, SIGKILL);
    waitpid(outside, nullptr, 0);
    qvtest::RemoveTree(folder);
}

// The program in a sandbox ends as it would on the machine: its exit status and the signal that
// ended it (also one it sent itself, which process 1 of a namespace would ignore) reach whoever
// started it; a process orphaned inside is reaped there.
TEST(Sandbox, EndingsPassThroughAndOrphansAreReaped) {
    const qvtest::ChildResult status =
        qvtest::RunChild(InNewSandbox({"/bin/sh", "-c", "echo out; echo err >&2; exit 7"}));
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.exitCode, 7);
    EXPECT_EQ(status.out, "out\n");
    EXPECT_EQ(status.err, "err\n");

    for (const int signalNumber : {SIGTERM, SIGINT, SIGABRT}) {
        const qvtest::ChildResult signalled = qvtest::RunChild(
            InNewSandbox({"/bin/sh", "-c", "kill -" + std::to_string(signalNumber) + " $$"}));
        EXPECT_FALSE(signalled.exited) << signalNumber;
        EXPECT_EQ(signalled.termSignal, signalNumber);
    }

    // The orphan's entry goes once it is reaped; a zombie nobody waits for would keep it.
    const qvtest::ChildResult orphan =
        qvtest::RunChild(InNewSandbox({"/bin/sh", "-c",
                                       "pid=$(sh -c '/bin/true & echo $!'); i=0; while [ -e /proc/$pid ] && "
                                       "[ $i -lt 3000 ]; do sleep 0.01; "
                                       "i=$((i+1)); done; [ ! -e /proc/$pid ]"}));
    EXPECT_EQ(orphan.exitCode, 0) << orphan.err;
}

// A signal sent to the job reaches the program inside, which may handle it; when the program ends,
// what it left running inside ends with it. Killed, the process the runner started takes every
// process of the sandbox with it.
TEST(Sandbox, SignalsReachTheProgramAndAKillEndsTheSandbox) {
    for (const bool handled : {true, false}) {
        SCOPED_TRACE(handled ? "handled" : "killed");
        const std::string folder = qvtest::MakeTempDir("/tmp");
        // Searchable by others, so that the new sandbox binds it back as it is (not a copy).
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        const std::string marker = folder + "/inner";
        // The program inside starts a child that outlives a SIGTERM, tells that it runs, then waits.
        const std::string script = std::string(handled ? "trap 'exit 3' TERM; " : "") +
                                   "(trap '' TERM; exec sleep 600) & echo $! > " + marker + ".tmp; mv " +
                                   marker + ".tmp " + marker + "; wait";
        const pid_t pid = fork();
        if (pid == 0) {
            qvtest::DefaultSignalsInChild();
            setpgid(0, 0);
            unsetenv("QV_TEST_SANDBOX_ACTIVE");
            setenv("QV_SANDBOX_KEEP", folder.c_str(), 1);
            execl(QV_SANDBOX_PROGRAM, QV_SANDBOX_PROGRAM, "/bin/sh", "-c", script.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        setpgid(pid, pid);
        struct Started {
            pid_t pid;
            ~Started() {
                if (pid > 0 && kill(pid, SIGKILL) == 0)
                    waitpid(pid, nullptr, 0);
            }
        } started{pid};
        int tries = 0;
        for (; tries < 3000 && !qvtest::PathExists(marker); ++tries)
            usleep(10000);
        ASSERT_TRUE(qvtest::PathExists(marker));
        int status = 0;
        // SIGTERM to the job, as a shell's kill %1 sends it; SIGKILL to that process alone, as a
        // runner's time-out sends it.
        ASSERT_EQ(handled ? kill(-pid, SIGTERM) : kill(pid, SIGKILL), 0);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        started.pid = -1;
        if (handled) {
            EXPECT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 3);
        } else {
            EXPECT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), SIGKILL);
        }
        // Nothing of the sandbox runs on: no process here is a child of the one that ended.
        qvtest::ChildOptions left;
        left.argv = {"/usr/bin/pgrep", "-f", "sleep 600"};
        std::string running = "?";
        for (tries = 0; tries < 3000 && !(running = qvtest::RunChild(left).out).empty(); ++tries)
            usleep(10000);
        EXPECT_EQ(running, "");
        qvtest::RemoveTree(folder);
    }
}

// ---- Signals and the terminal through a new sandbox ----
//
// A program runs in a new sandbox (qvsandbox, started as a runner or a shell starts a test program)
// or, to compare, plain, and writes into a folder of the test's own, kept visible inside.

// Waits until done() answers true; false at the deadline, far beyond any run on a loaded machine.
template <typename Done>
bool AwaitThat(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

using qvtest::ChildrenOf;
using qvtest::StateOf;

// The /proc/PID/status text of a process; empty when it is gone.
std::string StatusOf(pid_t pid) {
    try {
        return qvtest::ReadFile("/proc/" + std::to_string(pid) + "/status");
    } catch (const std::exception&) {
        return std::string();
    }
}

// A signal mask of a status text ("SigIgn:", "SigBlk:", "ShdPnd:", "SigPnd:").
unsigned long long MaskIn(const std::string& status, const std::string& field) {
    const size_t at = status.find(field);
    return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + field.size(), nullptr, 16);
}

bool HasSignal(unsigned long long mask, int signalNumber) {
    return (mask >> (signalNumber - 1)) & 1ULL;
}

bool Gone(pid_t pid) {
    const char state = StateOf(pid).state;
    return state == 0 || state == 'Z';
}

bool NothingPending(pid_t pid) {
    const std::string status = StatusOf(pid);
    return !status.empty() && MaskIn(status, "ShdPnd:") == 0 && MaskIn(status, "SigPnd:") == 0;
}

// True when the process holds the signal back: it catches it, runs on and has nothing pending.
bool HoldsBack(pid_t pid, int signalNumber) {
    const std::string status = StatusOf(pid);
    return HasSignal(MaskIn(status, "SigCgt:"), signalNumber) && NothingPending(pid) && !Gone(pid);
}

// The processes below pid: its children, theirs, and so on.
std::vector<pid_t> DescendantsOf(pid_t pid) {
    std::vector<pid_t> found;
    std::vector<pid_t> next = {pid};
    while (!next.empty()) {
        const pid_t parent = next.back();
        next.pop_back();
        for (const pid_t child : ChildrenOf(parent)) {
            found.push_back(child);
            next.push_back(child);
        }
    }
    return found;
}

// The argument vector a process runs with; empty when it is gone.
std::vector<std::string> ArgumentsOf(pid_t pid) {
    std::string text;
    try {
        text = qvtest::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    } catch (const std::exception&) {
        return {};
    }
    std::vector<std::string> arguments;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\0', start);
        arguments.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return arguments;
}

enum class Sent {
    kToTheSupervisor,          // kill(pid) of the process the runner started alone
    kToTheRunnersGroup,        // kill(-pgid) of the runner's process group, the job
    kTypedAtItsTerminal,       // typed on the terminal of which the sandbox is the foreground job
    kTypedAtAScriptsTerminal,  // typed on the terminal of which a script running the sandbox is the job
    kByTheProgramToItsGroup,   // the program's own kill(0, ...)
};

// Written whole (a rename), so that the test never reads half of it.
const char kWriteWhole[] = R"(put() { echo "$2" > "$OUT/$1.tmp" && mv "$OUT/$1.tmp" "$OUT/$1"; }
)";

// What an interactive shell of the tests reads first, after put: put exported (for the scripts it
// runs), and the command lines of the program ("${program[@]}": the script in P, run by
// qvsandbox when QVS names it, else plain) and of a reader ("${reader[@]}": the script in R).
const char kShellSetUpAfterPut[] = R"(export -f put
program=(${QVS:+"$QVS"} /bin/bash -c "$P")
reader=(/bin/bash -c "$R")
PS1='$ '
)";

struct StartOptions {
    bool onTerminal = false;      // leads a session on a new pseudo-terminal
    bool throughAScript = false;  // a shell script runs it (and goes on after it): the script's job
    bool ownSession = false;      // leads a session of its own without a terminal (an orphaned group)
    bool coreFiles = false;       // may write core files of any size, in the folder (its working one)
    std::vector<int> ignored;     // ignored when it starts
    std::vector<int> blocked;     // blocked when it starts
    // Holds it at each moment of its start-up until the test goes on (NextMoment, GoOn): the
    // sandbox's moments ("holding", "init", "forked"), or "start" just before a plain program's
    // exec.
    bool paused = false;
};

// A program started in a new sandbox (or plain, to compare) as a runner or a shell starts it, with
// a folder of the test's own that the program writes into ($OUT).
class NewRun {
public:
    explicit NewRun(bool sandboxed = true) : sandboxed_(sandboxed) {
        folder_ = qvtest::MakeTempDir("/tmp");
        // Searchable by others, so that the new sandbox binds it back as it is (not a copy).
        chmod(folder_.c_str(), 0755);
    }
    ~NewRun() {
        if (master_ >= 0)
            close(master_);
        if (pauses_ >= 0)
            close(pauses_);
        if (pid_ > 0) {
            // What a failed case left running: a supervisor killed takes its namespace with it.
            for (const pid_t left : DescendantsOf(pid_))
                kill(left, SIGKILL);
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        qvtest::RemoveTree(folder_);
    }

    const std::string& Folder() const { return folder_; }
    pid_t Pid() const { return pid_; }

    // Starts "qvsandbox COMMAND..." (or COMMAND plain) with every signal at its default action and
    // unblocked but those in the options, in a process group of its own unless it leads a session.
    void Start(const std::vector<std::string>& command, const StartOptions& options = {}) {
        std::vector<std::string> arguments;
        if (options.throughAScript)
            arguments = {"/bin/bash", "-c", "\"$0\" \"$@\"; true"};
        if (sandboxed_)
            arguments.emplace_back(QV_SANDBOX_PROGRAM);
        arguments.insert(arguments.end(), command.begin(), command.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        int pauses[2] = {-1, -1};
        if (options.paused) {
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pauses), 0) << std::strerror(errno);
        }
        pid_ = options.onTerminal ? forkpty(&master_, nullptr, nullptr, nullptr) : fork();
        ASSERT_GE(pid_, 0) << std::strerror(errno);
        if (pid_ == 0) {
            qvtest::DefaultSignalsInChild();
            for (const int signalNumber : options.ignored)
                signal(signalNumber, SIG_IGN);
            sigset_t blocked;
            sigemptyset(&blocked);
            for (const int signalNumber : options.blocked)
                sigaddset(&blocked, signalNumber);
            sigprocmask(SIG_BLOCK, &blocked, nullptr);
            if (options.ownSession)
                setsid();
            else if (!options.onTerminal)
                setpgid(0, 0);
            if (options.coreFiles) {
                const struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
                setrlimit(RLIMIT_CORE, &unlimited);
                if (chdir(folder_.c_str()) != 0)
                    _exit(126);
            }
            SetEnvironment();
            if (options.paused) {
                if (sandboxed_) {
                    fcntl(pauses[1], F_SETFD, 0);
                    setenv("QV_SANDBOX_PAUSE_FD", std::to_string(pauses[1]).c_str(), 1);
                } else {
                    // The plain program's start: the moment it gets the signals the runner leaves.
                    char byte = 0;
                    if (write(pauses[1], "start\n", 6) != 6 || read(pauses[1], &byte, 1) != 1)
                        _exit(126);
                }
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (!options.onTerminal && !options.ownSession)
            setpgid(pid_, pid_);
        if (options.paused) {
            close(pauses[1]);
            pauses_ = pauses[0];
        }
    }

    // The next moment of the start-up at which the run waits (a line it wrote), or "" once it has
    // no more (or at the deadline).
    std::string NextMoment() {
        std::string line;
        const bool read = AwaitThat([&] {
            pollfd fd{pauses_, POLLIN, 0};
            if (poll(&fd, 1, 0) <= 0)
                return false;
            char c = 0;
            while (::read(pauses_, &c, 1) == 1) {
                if (c == '\n')
                    return true;
                line += c;
            }
            line.clear();
            return true;  // every holder closed the socket: no more moments
        });
        return read ? line : std::string();
    }

    // Lets the run go on from the moment it waits at. A holder that a signal ended meanwhile (a
    // plain program at its start) no longer reads it.
    void GoOn() {
        const char byte = 'g';
        const ssize_t sent = send(pauses_, &byte, 1, MSG_NOSIGNAL);
        ASSERT_TRUE(sent == 1 || errno == EPIPE || errno == ECONNRESET) << std::strerror(errno);
    }

    // Waits until the started process stops (answering its stop signal) or ends (answering 0 and
    // keeping its wait status for AwaitEnd); -1 at the deadline.
    int AwaitStop() {
        int stopSignal = -1;
        AwaitThat([&] {
            Drain();
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG | WUNTRACED) != pid_)
                return false;
            if (WIFSTOPPED(status)) {
                stopSignal = WSTOPSIG(status);
            } else {
                ended_ = status;
                stopSignal = 0;
            }
            return true;
        });
        return stopSignal;
    }

    // Starts an interactive bash (job control on) leading a session on a new pseudo-terminal, with
    // the variables given (P: the program's script, R: a reader's) and put and kShellSetUpAfterPut read
    // first.
    void StartShell(const std::map<std::string, std::string>& variables) {
        const std::string setUp = folder_ + "/shell-set-up";
        qvtest::WriteFile(setUp, std::string(kWriteWhole) + kShellSetUpAfterPut);
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        ASSERT_GE(pid_, 0) << std::strerror(errno);
        if (pid_ == 0) {
            qvtest::DefaultSignalsInChild();
            SetEnvironment();
            setenv("HISTFILE", (folder_ + "/history").c_str(), 1);
            for (const auto& [name, value] : variables)
                setenv(name.c_str(), value.c_str(), 1);
            execl("/bin/bash", "/bin/bash", "--rcfile", setUp.c_str(), "--noprofile", "--noediting", "-i",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    // Starts an interactive shell and types the program (the script, run by bash) at it.
    // With throughAScript, a shell script runs the program, which is then in the script's job.
    void StartAtAShell(const std::string& script, bool throughAScript = false) {
        StartShell({{"P", kWriteWhole + script}});
        // The script's last command is not its only one, so that it waits for the program.
        Type(throughAScript ? "/bin/bash -c '\"$@\"; true' script \"${program[@]}\"\n"
                            : "\"${program[@]}\"\n");
    }

    // Waits until the program wrote the file name (written whole: a rename).
    bool AwaitFile(const std::string& name) {
        return AwaitThat([&] {
            Drain();
            return qvtest::PathExists(folder_ + "/" + name);
        });
    }

    std::string Read(const std::string& name) const { return qvtest::ReadFile(folder_ + "/" + name); }

    void Type(const std::string& text) {
        ASSERT_EQ(write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // Waits until the terminal's foreground is the shell's own group (its prompt is back), or,
    // with shellsTurn false, a job's.
    bool AwaitTurnOf(bool shellsTurn) {
        return AwaitThat([&] {
            Drain();
            const pid_t foreground = tcgetpgrp(master_);
            return foreground > 0 && (foreground == pid_) == shellsTurn;
        });
    }

    // Waits until the terminal showed text.
    bool AwaitScreen(const std::string& text) {
        return AwaitThat([&] {
            Drain();
            return screen_.find(text) != std::string::npos;
        });
    }

    // The processes below the started one, each with its state and arguments, to show what went
    // wrong.
    std::string Processes() const {
        std::string text;
        for (const pid_t pid : DescendantsOf(pid_)) {
            text += std::to_string(pid) + " " + StateOf(pid).state;
            for (const std::string& argument : ArgumentsOf(pid))
                text += " " + argument.substr(0, 40);
            text += "\n";
        }
        return text;
    }

    // What the terminal showed so far (read by Drain).
    const std::string& Screen() const { return screen_; }

    // The program's process: the one running bash on the script in P.
    pid_t ProgramOf(const std::string& script) const { return Running({"/bin/bash", "-c", script}); }

    // The process below the started one that runs with these arguments; -1 when there is none.
    pid_t Running(const std::vector<std::string>& arguments) const {
        for (const pid_t pid : DescendantsOf(pid_)) {
            if (ArgumentsOf(pid) == arguments)
                return pid;
        }
        return -1;
    }

    // Closes the terminal, as closing its window does: the shell and its session get a hang-up.
    void CloseTerminal() {
        close(master_);
        master_ = -1;
    }

    // Waits for the started process's end and answers its wait status (-1 at the deadline).
    int AwaitEnd() {
        int status = -1;
        if (ended_) {
            status = *ended_;
            ended_.reset();
            pid_ = -1;
            return status;
        }
        const bool ended = AwaitThat([&] {
            Drain();
            return waitpid(pid_, &status, WNOHANG) == pid_;
        });
        if (!ended)
            return -1;
        pid_ = -1;
        return status;
    }

    // The terminal's output is read as it comes, so that its buffer never fills.
    void Drain() {
        if (master_ < 0)
            return;
        char buffer[4096];
        pollfd fd{master_, POLLIN, 0};
        ssize_t got = 0;
        while (poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0 &&
               (got = read(master_, buffer, sizeof buffer)) > 0)
            screen_.append(buffer, static_cast<size_t>(got));
    }

private:
    // In the child, before exec: the new sandbox's own state, the folder kept visible and writable
    // in it, and QVS naming qvsandbox when the program runs in a sandbox.
    void SetEnvironment() const {
        unsetenv("QV_TEST_SANDBOX_ACTIVE");
        setenv("QV_SANDBOX_KEEP", folder_.c_str(), 1);
        setenv("OUT", folder_.c_str(), 1);
        if (sandboxed_)
            setenv("QVS", QV_SANDBOX_PROGRAM, 1);
        else
            unsetenv("QVS");
    }

    bool sandboxed_;
    std::string folder_;
    pid_t pid_ = -1;
    int master_ = -1;
    int pauses_ = -1;
    std::optional<int> ended_;  // a wait status AwaitStop took
    std::string screen_;
};

struct SignalRow {
    const char* name;
    int signal;
    Sent sent;
    int expectedCount;
};

void PrintTo(const SignalRow& row, std::ostream* out) {
    *out << row.name;
}

// The program counts the deliveries of one signal (the stand-in signal_counter); SIGUSR2 sent to it
// then makes it write down its count and end.
class SandboxSignalOnce : public testing::TestWithParam<SignalRow> {};

// A signal sent to the job reaches the program in the sandbox once, directly: the supervisor, in
// the same job, holds it back and passes nothing on, and init drops it. A signal sent to the
// supervisor alone stays there.
TEST_P(SandboxSignalOnce, ReachesTheProgramOnceWhenSentToTheJob) {
    const SignalRow& row = GetParam();
    NewRun sandbox;
    std::vector<std::string> counter = {std::string(QV_STANDIN_DIR) + "/signal_counter", sandbox.Folder(),
                                        std::to_string(row.signal)};
    if (row.sent == Sent::kByTheProgramToItsGroup)
        counter.emplace_back("own-group");
    StartOptions options;
    options.throughAScript = row.sent == Sent::kTypedAtAScriptsTerminal;
    options.onTerminal = row.sent == Sent::kTypedAtItsTerminal || options.throughAScript;
    sandbox.Start(counter, options);
    ASSERT_GT(sandbox.Pid(), 0);
    std::vector<pid_t> supervisor = {sandbox.Pid()};
    if (options.throughAScript) {
        ASSERT_TRUE(AwaitThat([&] { return (supervisor = ChildrenOf(sandbox.Pid())).size() == 1; }));
    }
    ASSERT_TRUE(sandbox.AwaitFile("ready"));
    std::vector<pid_t> init;
    std::vector<pid_t> program;
    ASSERT_TRUE(AwaitThat([&] {
        return (init = ChildrenOf(supervisor[0])).size() == 1 && (program = ChildrenOf(init[0])).size() == 1;
    }));
    switch (row.sent) {
        case Sent::kToTheSupervisor:
            ASSERT_EQ(kill(supervisor[0], row.signal), 0);
            break;
        case Sent::kToTheRunnersGroup:
            ASSERT_EQ(kill(-sandbox.Pid(), row.signal), 0);
            break;
        case Sent::kTypedAtItsTerminal:
        case Sent::kTypedAtAScriptsTerminal:
            ASSERT_TRUE(row.signal == SIGINT || row.signal == SIGQUIT);
            sandbox.Type(row.signal == SIGINT ? "\x03" : "\x1c");
            break;
        case Sent::kByTheProgramToItsGroup:
            break;
    }
    if (row.expectedCount > 0) {
        ASSERT_TRUE(sandbox.AwaitFile("count")) << "the program never got the signal";
    }
    // The supervisor got it too and keeps it (caught, nothing pending); init drops it.
    EXPECT_TRUE(AwaitThat([&] { return HoldsBack(supervisor[0], row.signal); }))
        << "the supervisor does not hold the signal back: " << StatusOf(supervisor[0]);
    EXPECT_TRUE(AwaitThat([&] { return NothingPending(init[0]); })) << StatusOf(init[0]);
    ASSERT_EQ(kill(program[0], SIGUSR2), 0);
    const int status = sandbox.AwaitEnd();
    ASSERT_NE(status, -1) << "the program never ended";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ASSERT_TRUE(sandbox.AwaitFile("final"));
    EXPECT_EQ(sandbox.Read("final"), std::to_string(row.expectedCount) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Sandbox, SandboxSignalOnce,
    testing::Values(SignalRow{"TermToTheSupervisorAloneStaysThere", SIGTERM, Sent::kToTheSupervisor, 0},
                    SignalRow{"IntToTheSupervisorAloneStaysThere", SIGINT, Sent::kToTheSupervisor, 0},
                    SignalRow{"HupToTheRunnersGroup", SIGHUP, Sent::kToTheRunnersGroup, 1},
                    SignalRow{"Usr1ToTheRunnersGroup", SIGUSR1, Sent::kToTheRunnersGroup, 1},
                    SignalRow{"IntTypedAtItsTerminal", SIGINT, Sent::kTypedAtItsTerminal, 1},
                    SignalRow{"QuitTypedAtItsTerminal", SIGQUIT, Sent::kTypedAtItsTerminal, 1},
                    SignalRow{"IntTypedAtAScriptsTerminal", SIGINT, Sent::kTypedAtAScriptsTerminal, 1},
                    SignalRow{"QuitTypedAtAScriptsTerminal", SIGQUIT, Sent::kTypedAtAScriptsTerminal, 1},
                    SignalRow{"Usr1ByTheProgramToItsGroup", SIGUSR1, Sent::kByTheProgramToItsGroup, 1},
                    SignalRow{"TermByTheProgramToItsGroup", SIGTERM, Sent::kByTheProgramToItsGroup, 1}),
    [](const testing::TestParamInfo<SignalRow>& info) { return std::string(info.param.name); });

// A signal ignored when the sandbox starts (nohup's SIGHUP, the SIGINT a shell lets a background
// command ignore) stays ignored in the supervisor, init, the program and what the program starts,
// as it would under nohup without a sandbox; a hang-up to the runner's group leaves the run going.
// What the runner blocked stays blocked for the program, and what the supervisor holds back does
// not reach it.
TEST(SandboxIgnoredSignals, StayIgnoredAndTheProgramGetsTheRunnersMask) {
    const std::string script =
        std::string(kWriteWhole) + "fenced=\ntrap 'fenced=1' USR2\n" +
        "put program \"$(grep SigIgn /proc/$$/status)\"\n" + "put init \"$(grep SigIgn /proc/1/status)\"\n" +
        "put child \"$(grep -E 'SigIgn|SigBlk' /proc/self/status)\"\n" +
        "put ready ready\nwhile [ -z \"$fenced\" ]; do sleep 0.05; done\nput final done\n";
    NewRun sandbox;
    StartOptions options;
    options.ignored = {SIGHUP, SIGINT};
    options.blocked = {SIGALRM};
    sandbox.Start({"/bin/bash", "-c", script}, options);
    ASSERT_GT(sandbox.Pid(), 0);
    ASSERT_TRUE(sandbox.AwaitFile("ready"));
    const std::string supervisor = StatusOf(sandbox.Pid());
    const std::vector<std::pair<std::string, std::string>> seen = {
        {"supervisor", supervisor},
        {"init", sandbox.Read("init")},
        {"program", sandbox.Read("program")},
        {"a child of the program", sandbox.Read("child")}};
    for (const auto& [who, status] : seen) {
        const unsigned long long ignored = MaskIn(status, "SigIgn:");
        EXPECT_TRUE(HasSignal(ignored, SIGHUP)) << who << ": " << status;
        EXPECT_TRUE(HasSignal(ignored, SIGINT)) << who << ": " << status;
        EXPECT_FALSE(HasSignal(ignored, SIGTERM)) << who << ": " << status;
    }
    const unsigned long long childBlocked = MaskIn(sandbox.Read("child"), "SigBlk:");
    EXPECT_EQ(childBlocked, 1ULL << (SIGALRM - 1)) << sandbox.Read("child");
    // The supervisor catches every other signal that would end or stop it.
    for (const int held : {SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGSEGV, SIGRTMIN, SIGRTMAX,
                           SIGTSTP, SIGTTIN, SIGTTOU})
        EXPECT_TRUE(HasSignal(MaskIn(supervisor, "SigCgt:"), held)) << held << ": " << supervisor;
    // What closing the terminal sends, and a hang-up to the supervisor alone: the run goes on and
    // ends as the program decides.
    ASSERT_EQ(kill(-sandbox.Pid(), SIGHUP), 0);
    ASSERT_EQ(kill(sandbox.Pid(), SIGHUP), 0);
    ASSERT_EQ(kill(-sandbox.Pid(), SIGUSR2), 0);
    const int status = sandbox.AwaitEnd();
    ASSERT_NE(status, -1) << "the program never ended";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(sandbox.Read("final"), "done\n");
}

// ---- Signals while the sandbox starts ----

// True once no process is left in the process group (the run's processes all ended).
bool GroupGone(pid_t group) {
    return AwaitThat([&] { return kill(-group, 0) != 0 && errno == ESRCH; });
}

struct StartUpRow {
    const char* moment;     // "start": the plain program, just before its exec; else the sandbox's
    std::vector<int> sent;  // sent to the job at that moment in this order, each once the one before
                            // took effect
    int ignored = 0;        // left ignored by the runner
    int blocked = 0;        // left blocked by the runner
    int stopsBy = 0;        // the job stops by it before the program runs; SIGCONT lets it go on
    int endsBy = 0;         // the run ends by it before the program runs (0: the program exits 5)
};

void PrintTo(const StartUpRow& row, std::ostream* out) {
    for (const int signalNumber : row.sent)
        *out << sigabbrev_np(signalNumber) << " ";
    *out << "at " << row.moment;
    if (row.ignored != 0)
        *out << ", " << sigabbrev_np(row.ignored) << " ignored";
    if (row.blocked != 0)
        *out << ", " << sigabbrev_np(row.blocked) << " blocked";
}

// True once no live process of the run has signalNumber pending where it does not block it: each
// one handled it, was stopped or ended by it, or dropped it (a zombie shows what was pending when
// it ended).
bool TookEffect(const NewRun& run, int signalNumber) {
    std::vector<pid_t> processes = DescendantsOf(run.Pid());
    processes.push_back(run.Pid());
    for (const pid_t pid : processes) {
        if (Gone(pid))
            continue;
        const std::string status = StatusOf(pid);
        const unsigned long long pending = MaskIn(status, "ShdPnd:") | MaskIn(status, "SigPnd:");
        if (HasSignal(pending, signalNumber) && !HasSignal(MaskIn(status, "SigBlk:"), signalNumber))
            return false;
    }
    return true;
}

class SandboxStartUp : public testing::TestWithParam<StartUpRow> {};

// Signals sent to the job at each moment of the sandbox's start-up (the supervisor starts holding
// signals back; init exists; the program is forked) reach the program as it starts, before it runs
// any code of its own, and take effect in the order they came, as they do for the plain program
// sent the same just before its exec: SIGINT, SIGTERM, SIGHUP and SIGQUIT end the run and leave
// nothing, SIGTSTP stops the job before the program runs and SIGCONT lets it go on, an ending
// signal after a stop ends the run only then, one the runner left ignored stays ignored, and one
// it left blocked stops nothing.
TEST_P(SandboxStartUp, SignalsSentToTheJobReachTheProgramAsItStartsInTheirOrder) {
    const StartUpRow& row = GetParam();
    const bool sandboxed = std::string(row.moment) != "start";
    const std::vector<std::string> moments =
        sandboxed ? std::vector<std::string>{"holding", "init", "forked"} : std::vector<std::string>{"start"};
    const int rounds = qvtest::SanitizerScaled(3, 3);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        NewRun run(sandboxed);
        StartOptions options;
        options.paused = true;
        if (row.ignored != 0)
            options.ignored = {row.ignored};
        if (row.blocked != 0)
            options.blocked = {row.blocked};
        run.Start({"/bin/bash", "-c", std::string(kWriteWhole) + "put ran yes; exit 5"}, options);
        ASSERT_GT(run.Pid(), 0);
        const pid_t group = run.Pid();
        // Each moment in turn; after the last one the program's process may stop before its exec,
        // holding the socket open.
        for (const std::string& expected : moments) {
            ASSERT_EQ(run.NextMoment(), expected);
            if (expected == row.moment) {
                for (size_t i = 0; i < row.sent.size(); ++i) {
                    if (i > 0) {
                        ASSERT_TRUE(AwaitThat([&] { return TookEffect(run, row.sent[i - 1]); }))
                            << run.Processes();
                    }
                    ASSERT_EQ(kill(-group, row.sent[i]), 0);
                }
            }
            run.GoOn();
        }
        if (row.stopsBy != 0) {
            ASSERT_EQ(run.AwaitStop(), row.stopsBy) << run.Processes();
            EXPECT_FALSE(qvtest::PathExists(run.Folder() + "/ran"))
                << "the program ran before its job went on";
            ASSERT_EQ(kill(-group, SIGCONT), 0);
        }
        const int status = run.AwaitEnd();
        ASSERT_NE(status, -1) << "the run never ended";
        if (row.endsBy != 0) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.endsBy) << "status " << status;
            EXPECT_FALSE(qvtest::PathExists(run.Folder() + "/ran")) << "the program ran";
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5) << "status " << status;
        }
        EXPECT_TRUE(GroupGone(group)) << "a process of the run is left";
    }
}

std::vector<StartUpRow> StartUpRows() {
    std::vector<StartUpRow> rows;
    for (const char* moment : {"start", "holding", "init", "forked"}) {
        for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            rows.push_back({moment, {signalNumber}, 0, 0, 0, signalNumber});
        rows.push_back({moment, {SIGTSTP}, 0, 0, SIGTSTP, 0});
        rows.push_back({moment, {SIGINT}, SIGINT, 0, 0, 0});
        // A stop first: the ending signal waits for the job to go on. An ending signal first ends
        // the run at once.
        rows.push_back({moment, {SIGTSTP, SIGINT}, 0, 0, SIGTSTP, SIGINT});
        rows.push_back({moment, {SIGINT, SIGTSTP}, 0, 0, 0, SIGINT});
        // A stop the runner blocked stops nothing; the next one does, and SIGCONT drops both.
        rows.push_back({moment, {SIGTSTP, SIGTTIN}, 0, SIGTSTP, SIGTTIN, 0});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Sandbox, SandboxStartUp, testing::ValuesIn(StartUpRows()),
                         [](const testing::TestParamInfo<StartUpRow>& info) {
                             std::string name;
                             for (const int signalNumber : info.param.sent)
                                 name += std::string(sigabbrev_np(signalNumber)) + "_";
                             name += std::string("At_") + info.param.moment;
                             if (info.param.ignored != 0)
                                 name += std::string("_") + sigabbrev_np(info.param.ignored) +
                                         "IgnoredByTheRunner";
                             if (info.param.blocked != 0)
                                 name += std::string("_") + sigabbrev_np(info.param.blocked) +
                                         "BlockedByTheRunner";
                             return name;
                         });

// Sent to the job at a random moment of its first 10 ms (most of the sandbox's start-up), a signal
// ends the run, every round, and leaves nothing.
TEST(SandboxStartUpRace, ASignalAtAnyMomentOfTheStartEndsTheRun) {
    std::mt19937 random(std::random_device{}());
    const int rounds = qvtest::SanitizerScaled(25, 5);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        for (int round = 0; round < rounds; ++round) {
            const auto delay = std::chrono::microseconds(random() % 10000);
            SCOPED_TRACE(std::string(strsignal(signalNumber)) + ", round " + std::to_string(round) + ", after " +
                         std::to_string(delay.count()) + " us");
            NewRun run;
            run.Start({"/bin/sleep", "600"});
            ASSERT_GT(run.Pid(), 0);
            const pid_t group = run.Pid();
            // A racer: the signal is meant to land anywhere in the start-up, not after an event.
            std::this_thread::sleep_for(delay);
            ASSERT_EQ(kill(-group, signalNumber), 0);
            const int status = run.AwaitEnd();
            ASSERT_NE(status, -1) << "the run never ended";
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << "status " << status;
            ASSERT_TRUE(GroupGone(group)) << "a process of the run is left";
        }
    }
}

// Every signal whose default action ends a process, trapped by the program and sent to its own
// process group: the program handles it once and the run ends as the program decides, as without
// the sandbox.
TEST(SandboxHandledSignals, ASignalTheProgramHandlesNeverEndsTheRun) {
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS, SIGFPE,
                                SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM, SIGSTKFLT,
                                SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
    for (int realTime = SIGRTMIN; realTime <= SIGRTMAX; ++realTime)
        signals.push_back(realTime);
    for (const bool sandboxed : {false, true}) {
        for (const int signalNumber : signals) {
            const std::string number = std::to_string(signalNumber);
            SCOPED_TRACE(std::string(sandboxed ? "in the sandbox: " : "plain: ") + strsignal(signalNumber));
            NewRun run(sandboxed);
            run.Start({"/bin/bash", "-c",
                       std::string(kWriteWhole) + "n=0; trap 'n=$((n+1))' " + number + "; kill -" + number +
                           " 0; put count $n; exit 4"});
            ASSERT_GT(run.Pid(), 0);
            const int status = run.AwaitEnd();
            ASSERT_NE(status, -1) << "the run never ended";
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << "status " << status;
            ASSERT_TRUE(qvtest::PathExists(run.Folder() + "/count"));
            EXPECT_EQ(run.Read("count"), "1\n");
        }
    }
}

struct OwnStopRow {
    const char* name;
    int signal;         // by which the program stops itself
    bool programAlone;  // SIGCONT to the program's own process, not to the job
    bool sandboxed;
};

void PrintTo(const OwnStopRow& row, std::ostream* out) {
    *out << row.name;
}

class SandboxOwnStop : public testing::TestWithParam<OwnStopRow> {};

// A program that stops itself stops its job by the same signal; when it goes on, by SIGCONT to
// the job or to its own process alone, the job goes on with it and ends as it ends.
TEST_P(SandboxOwnStop, TheJobStopsAndGoesOnWithTheProgram) {
    const OwnStopRow& row = GetParam();
    NewRun run(row.sandboxed);
    const std::string script = std::string(kWriteWhole) + "kill -" + std::to_string(row.signal) +
                               " $$; put finished yes; exit 3";
    run.Start({"/bin/bash", "-c", script});
    ASSERT_GT(run.Pid(), 0);
    ASSERT_EQ(run.AwaitStop(), row.signal) << run.Processes();
    EXPECT_FALSE(qvtest::PathExists(run.Folder() + "/finished"));
    pid_t program = run.Pid();
    if (row.sandboxed) {
        ASSERT_TRUE(AwaitThat([&] { return (program = run.Running({"/bin/bash", "-c", script})) > 0; }));
    }
    ASSERT_EQ(row.programAlone ? kill(program, SIGCONT) : kill(-run.Pid(), SIGCONT), 0);
    const int status = run.AwaitEnd();
    ASSERT_NE(status, -1) << "the run never ended: " << run.Processes();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "status " << status;
    EXPECT_TRUE(qvtest::PathExists(run.Folder() + "/finished"));
}

std::vector<OwnStopRow> OwnStopRows() {
    std::vector<OwnStopRow> rows;
    for (const bool sandboxed : {false, true}) {
        rows.push_back({sandboxed ? "TstpGoesOnByTheJob_InTheSandbox" : "TstpGoesOnByTheJob_Plain", SIGTSTP, false,
                        sandboxed});
        rows.push_back({sandboxed ? "StopGoesOnByTheJob_InTheSandbox" : "StopGoesOnByTheJob_Plain", SIGSTOP, false,
                        sandboxed});
        rows.push_back({sandboxed ? "TtinGoesOnByTheProgramAlone_InTheSandbox" : "TtinGoesOnByTheProgramAlone_Plain",
                        SIGTTIN, true, sandboxed});
        rows.push_back({sandboxed ? "StopGoesOnByTheProgramAlone_InTheSandbox" : "StopGoesOnByTheProgramAlone_Plain",
                        SIGSTOP, true, sandboxed});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Sandbox, SandboxOwnStop, testing::ValuesIn(OwnStopRows()),
                         [](const testing::TestParamInfo<OwnStopRow>& info) { return std::string(info.param.name); });

class SandboxJobControl : public testing::TestWithParam<bool> {};

// Ctrl-Z at an interactive shell stops the job: the supervisor, the program and what it started
// (init, which reaps, goes on); fg makes them all go on. Typed at the shell, the sandbox is a job
// of its own; run by a script, it is in the script's job.
TEST_P(SandboxJobControl, CtrlZStopsTheProgramWithItsJobAndFgMakesItGoOn) {
    const bool throughAScript = GetParam();
    const std::string script = std::string(kWriteWhole) + "fenced=\ntrap 'fenced=1' USR2\nsleep 600 &\n" +
                               "put ready ready\nwhile [ -z \"$fenced\" ]; do wait; done\nput final done\n";
    NewRun sandbox;
    sandbox.StartAtAShell(script, throughAScript);
    ASSERT_GT(sandbox.Pid(), 0);
    ASSERT_TRUE(sandbox.AwaitFile("ready"));
    std::vector<pid_t> caller = {sandbox.Pid()};
    std::vector<pid_t> supervisor;
    std::vector<pid_t> init;
    std::vector<pid_t> program;
    std::vector<pid_t> sleeper;
    ASSERT_TRUE(AwaitThat([&] {
        return (!throughAScript || (caller = ChildrenOf(sandbox.Pid())).size() == 1) &&
               (supervisor = ChildrenOf(caller[0])).size() == 1 &&
               (init = ChildrenOf(supervisor[0])).size() == 1 &&
               (program = ChildrenOf(init[0])).size() == 1 && (sleeper = ChildrenOf(program[0])).size() == 1;
    }));
    std::vector<pid_t> job = {supervisor[0], program[0], sleeper[0]};
    if (throughAScript)
        job.push_back(caller[0]);
    const auto all = [](const std::vector<pid_t>& pids, bool stopped) {
        for (const pid_t pid : pids) {
            if ((StateOf(pid).state == 'T') != stopped)
                return false;
        }
        return true;
    };
    sandbox.Type("\x1a");
    EXPECT_TRUE(AwaitThat([&] { return all(job, true); })) << "not every process of the job stopped";
    EXPECT_NE(StateOf(init[0]).state, 'T');
    sandbox.Type("fg\n");
    EXPECT_TRUE(AwaitThat([&] { return all(job, false); })) << "the job did not go on after fg";
    ASSERT_EQ(kill(program[0], SIGUSR2), 0);
    ASSERT_TRUE(sandbox.AwaitFile("final")) << "the program never went on";
    EXPECT_TRUE(AwaitThat([&] { return Gone(supervisor[0]); }));
    sandbox.Type("exit\n");
    const int status = sandbox.AwaitEnd();
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
}

INSTANTIATE_TEST_SUITE_P(Sandbox, SandboxJobControl, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "RunByAScript" : "TypedAtTheShell");
                         });

// Typed at an interactive shell, the program in the sandbox reads the terminal as it would without
// a sandbox (an interactive shell inside included); the terminal's Ctrl-C reaches it, and the shell
// gets its terminal and the program's status back.
TEST(SandboxTerminal, AProgramTypedAtAShellReadsTheTerminal) {
    const std::string script = std::string(kWriteWhole) + "read -r line; put line \"$line\"\n" +
                               "trap 'put interrupted yes; exit 5' INT\nput ready ready\n" +
                               "while :; do sleep 0.05; done 2>/dev/null\n";
    NewRun sandbox;
    sandbox.StartAtAShell(script);
    ASSERT_GT(sandbox.Pid(), 0);
    // The line is typed once the shell started the sandbox: before, the shell would read it.
    std::vector<pid_t> supervisor;
    ASSERT_TRUE(AwaitThat([&] { return (supervisor = ChildrenOf(sandbox.Pid())).size() == 1; }));
    std::vector<pid_t> init;
    std::vector<pid_t> program;
    ASSERT_TRUE(AwaitThat([&] {
        return (init = ChildrenOf(supervisor[0])).size() == 1 &&
               (program = ChildrenOf(init[0])).size() == 1 && StateOf(program[0]).state == 'S';
    }));
    sandbox.Type("typed in the sandbox\n");
    ASSERT_TRUE(sandbox.AwaitFile("ready")) << "the program never read its line";
    EXPECT_EQ(sandbox.Read("line"), "typed in the sandbox\n");
    sandbox.Type("\x03");
    ASSERT_TRUE(sandbox.AwaitFile("interrupted"));
    EXPECT_TRUE(AwaitThat([&] { return Gone(supervisor[0]); }));
    ASSERT_TRUE(sandbox.AwaitTurnOf(true));
    sandbox.Type("put status \"$?\"\n");
    ASSERT_TRUE(sandbox.AwaitFile("status"));
    EXPECT_EQ(sandbox.Read("status"), "5\n");
    sandbox.Type("exit\n");
    const int status = sandbox.AwaitEnd();
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
}

// ---- Rows typed at an interactive shell, with the program plain and in the sandbox ----
//
// Each row types command lines at an interactive bash on a pseudo-terminal and checks the outcome;
// the same row runs with the program plain and in a new sandbox, and both must end alike.

struct TypedRow {
    const char* name;
    const char* program;  // the program's script (P): "${program[@]}" runs it
    const char* reader;   // a reader's script (R): "${reader[@]}" runs it
    std::function<void(NewRun&, const std::string& program)> steps;
};

void PrintTo(const TypedRow& row, std::ostream* out) {
    *out << row.name;
}

// The shell's prompt is back: the job stopped or ended and the shell took its terminal back. The
// command's status is then read at the prompt.
std::string StatusAtThePrompt(NewRun& run, const std::string& name) {
    EXPECT_TRUE(run.AwaitTurnOf(true)) << "the shell never got its terminal back:\n"
                                       << run.Screen() << "\n"
                                       << run.Processes();
    run.Type("put " + name + " \"$?\"\n");
    if (!run.AwaitFile(name))
        return "(the shell never read the command)";
    return run.Read(name);
}

// Waits until the program runs "sleep 600" in its place (exec), so that a Ctrl-C then ends it. A
// Ctrl-C that a bash script gets while its child ends by itself would be taken for one that the
// child handled, and the script would go on.
void AwaitTheSleep(NewRun& run) {
    ASSERT_TRUE(AwaitThat([&] {
        run.Drain();
        return run.Running({"sleep", "600"}) > 0;
    })) << run.Screen()
        << "\n"
        << run.Processes();
}

// Ctrl-Z once the program is ready: the shell gets its prompt back and reports the stop (148); fg
// then brings the program back, which finishes once "go" is there.
void CtrlZThenFg(NewRun& run) {
    ASSERT_TRUE(run.AwaitFile("ready"));
    run.Type("\x1a");
    EXPECT_EQ(StatusAtThePrompt(run, "stopped"), "148\n");
    run.Type("touch \"$OUT/go\"; fg\n");
    ASSERT_TRUE(run.AwaitFile("finished")) << "the program never went on:\n"
                                           << run.Screen() << "\n"
                                           << run.Processes();
}

// The state the shell gives the program's job ("jobs -l", its process id left out), read at the
// prompt once the shell has reported the job's stop.
std::string JobState(NewRun& run, const std::string& name) {
    EXPECT_TRUE(run.AwaitTurnOf(true)) << "the shell never got its terminal back:\n" << run.Screen();
    run.Type("jobs -l > \"$OUT/" + name + ".tmp\"; mv \"$OUT/" + name + ".tmp\" \"$OUT/" + name + "\"\n");
    if (!run.AwaitFile(name))
        return "(the shell never read the command)";
    const std::string jobs = run.Read(name);
    std::smatch state;
    static const std::regex kJob(R"(\[1\][-+ ] +[0-9]+ (.*[^ ]) +"\$\{program\[@\]\}")");
    return std::regex_search(jobs, state, kJob) ? state[1].str() : "(no such job: " + jobs + ")";
}

// The program stops itself (the script's first line sends its stop signal to its own process):
// the shell gets its prompt back with the status and state of that stop, and fg finishes the run.
void StopsItself(NewRun& run, const std::string& status, const std::string& state) {
    run.Type("\"${program[@]}\"\n");
    EXPECT_EQ(StatusAtThePrompt(run, "stopped"), status) << run.Screen() << "\n" << run.Processes();
    EXPECT_EQ(JobState(run, "jobs"), state);
    EXPECT_FALSE(qvtest::PathExists(run.Folder() + "/finished"));
    run.Type("fg\n");
    ASSERT_TRUE(run.AwaitFile("finished")) << "the program never went on:\n" << run.Screen() << "\n"
                                           << run.Processes();
    EXPECT_EQ(StatusAtThePrompt(run, "ended"), "3\n");
}

const std::vector<TypedRow>& TypedRows() {
    static const std::vector<TypedRow> rows = {
        {"APipelineIntoTeeThenCtrlZGivesThePromptBack",
         "echo first line; put ready ready; while [ ! -e \"$OUT/go\" ]; do sleep 0.05; done; echo finished; "
         "put finished yes",
         "",
         [](NewRun& run, const std::string&) {
             run.Type("\"${program[@]}\" 2>&1 | tee \"$OUT/log\" >/dev/null\n");
             CtrlZThenFg(run);
             EXPECT_EQ(StatusAtThePrompt(run, "ended"), "0\n");
             EXPECT_EQ(run.Read("log"), "first line\nfinished\n");
         }},
        {"APipeIntoAReaderOfTheTerminalKeepsTheJobRunning",
         "echo first; while [ ! -e \"$OUT/go\" ]; do sleep 0.05; done",
         // As a pager does: the terminal is set up (from the background, SIGTTOU would stop it) and read.
         "read -r first; exec 3<>/dev/tty; stty -echo <&3; put asking \"$first\"; read -r line <&3; "
         "stty echo <&3; put line \"$line\"; touch \"$OUT/go\"; cat >/dev/null",
         [](NewRun& run, const std::string&) {
             run.Type("\"${program[@]}\" | \"${reader[@]}\"\n");
             ASSERT_TRUE(run.AwaitFile("asking")) << "the reader never used the terminal";
             EXPECT_EQ(run.Read("asking"), "first\n");
             run.Type("typed for the reader\n");
             ASSERT_TRUE(run.AwaitFile("line"));
             EXPECT_EQ(run.Read("line"), "typed for the reader\n");
             EXPECT_EQ(StatusAtThePrompt(run, "ended"), "0\n");
         }},
        {"StartedWithAnAmpersandThenFgReadsATypedLine", "put started yes; read -r line; put line \"$line\"",
         "",
         [](NewRun& run, const std::string&) {
             // set -b: the shell reports the job's stop at once, as a prompt would show it before
             // anyone types fg (typed before the shell saw the stop, fg would take it for a new one).
             run.Type("set -b; \"${program[@]}\" &\n");
             ASSERT_TRUE(run.AwaitFile("started"));
             ASSERT_TRUE(run.AwaitScreen("Stopped")) << "reading in the background did not stop the job:\n"
                                                     << run.Screen() << "\n"
                                                     << run.Processes();
             EXPECT_EQ(JobState(run, "jobs"), "Stopped (tty input)");
             run.Type("fg\n");
             ASSERT_TRUE(run.AwaitTurnOf(false)) << "fg gave the job no terminal:\n"
                                                 << run.Screen() << "\n"
                                                 << run.Processes();
             run.Type("typed after fg\n");
             ASSERT_TRUE(run.AwaitFile("line")) << "the program never read its line";
             EXPECT_EQ(run.Read("line"), "typed after fg\n");
             EXPECT_EQ(StatusAtThePrompt(run, "ended"), "0\n");
         }},
        {"StartedWithAnAmpersandAndTostopAWriteStopsIt", "echo out; put wrote yes", "",
         [](NewRun& run, const std::string&) {
             run.Type("stty tostop; set -b; \"${program[@]}\" &\n");
             ASSERT_TRUE(run.AwaitScreen("Stopped")) << "writing in the background did not stop the job:\n"
                                                     << run.Screen() << "\n"
                                                     << run.Processes();
             EXPECT_EQ(JobState(run, "jobs"), "Stopped (tty output)");
             EXPECT_FALSE(qvtest::PathExists(run.Folder() + "/wrote"));
             run.Type("fg\n");
             ASSERT_TRUE(run.AwaitFile("wrote")) << "the program never went on:\n" << run.Screen();
             EXPECT_EQ(StatusAtThePrompt(run, "ended"), "0\n");
             run.Type("stty -tostop\n");
             EXPECT_TRUE(run.AwaitScreen("out\r\n"));
         }},
        {"AProgramThatStopsItselfWithSigtstop", "kill -TSTP $$; put finished yes; exit 3", "",
         [](NewRun& run, const std::string&) { StopsItself(run, "148\n", "Stopped"); }},
        {"AProgramThatStopsItselfWithSigstop", "kill -STOP $$; put finished yes; exit 3", "",
         [](NewRun& run, const std::string&) { StopsItself(run, "147\n", "Stopped (signal)"); }},
        {"AProgramThatIgnoresSigtstopRunsOnThroughCtrlZ",
         // It waits with a builtin, so that no process it starts meets the Ctrl-Z halfway through
         // its own start.
         "mkfifo \"$OUT/tick\"; exec 3<>\"$OUT/tick\"; trap '' TSTP; put ready yes; "
         "until [ -e \"$OUT/go\" ]; do read -r -t 0.05 -u 3 _; done; put finished yes; exit 3",
         "",
         [](NewRun& run, const std::string&) {
             run.Type("\"${program[@]}\"\n");
             ASSERT_TRUE(run.AwaitFile("ready"));
             run.Type("\x1a");
             // The terminal echoes ^Z once it sent SIGTSTP to the job.
             ASSERT_TRUE(run.AwaitScreen("^Z")) << run.Screen();
             qvtest::WriteFile(run.Folder() + "/go", "");
             EXPECT_EQ(StatusAtThePrompt(run, "ended"), "3\n") << run.Screen();
             EXPECT_EQ(run.Screen().find("Stopped"), std::string::npos) << run.Screen();
         }},
        {"AScriptsJobReadsALineAndCtrlCEndsIt", "read -r line; put line \"$line\"; exec sleep 600", "",
         [](NewRun& run, const std::string&) {
             run.Type("/bin/bash -c '\"$@\"; put after \"$?\"' script \"${program[@]}\"\n");
             ASSERT_TRUE(run.AwaitTurnOf(false));
             run.Type("typed in a script's job\n");
             ASSERT_TRUE(run.AwaitFile("line")) << "the program never read its line";
             EXPECT_EQ(run.Read("line"), "typed in a script's job\n");
             AwaitTheSleep(run);
             run.Type("\x03");
             EXPECT_EQ(StatusAtThePrompt(run, "ended"), "130\n");
             // The script got the same Ctrl-C and stopped too.
             EXPECT_FALSE(qvtest::PathExists(run.Folder() + "/after"));
         }},
        {"WithTostopAScriptsJobWritesItsLines", "printf 'out%s\\n' 1 2; put written yes", "",
         [](NewRun& run, const std::string&) {
             run.Type(
                 "stty tostop; /bin/bash -c '\"$@\"; put after \"$?\"' script \"${program[@]}\"; stty "
                 "-tostop\n");
             ASSERT_TRUE(run.AwaitFile("after")) << "the program stopped on its output";
             EXPECT_EQ(run.Read("after"), "0\n");
             EXPECT_EQ(run.Read("written"), "yes\n");
             EXPECT_TRUE(run.AwaitScreen("out1\r\nout2\r\n"));
         }},
        {"CtrlCGives130", "exec sleep 600", "",
         [](NewRun& run, const std::string&) {
             run.Type("\"${program[@]}\"\n");
             AwaitTheSleep(run);
             run.Type("\x03");
             EXPECT_EQ(StatusAtThePrompt(run, "ended"), "130\n");
         }},
        {"CtrlZThenFgFinishesTheRun",
         "put ready yes; while [ ! -e \"$OUT/go\" ]; do sleep 0.05; done; put finished yes; exit 3", "",
         [](NewRun& run, const std::string&) {
             run.Type("\"${program[@]}\"\n");
             CtrlZThenFg(run);
             EXPECT_EQ(StatusAtThePrompt(run, "ended"), "3\n");
         }},
        {"ClosingTheTerminalEndsAJobStoppedOnReadingIt", "put started yes; read -r line; put line \"$line\"",
         "",
         [](NewRun& run, const std::string& program) {
             run.Type("\"${program[@]}\" &\n");
             ASSERT_TRUE(run.AwaitFile("started"));
             // The program stops on reading the terminal from the background.
             ASSERT_TRUE(AwaitThat([&] {
                 const pid_t pid = run.ProgramOf(program);
                 return pid > 0 && StateOf(pid).state == 'T';
             })) << "the program never stopped on reading the terminal";
             const std::vector<pid_t> job = DescendantsOf(run.Pid());
             ASSERT_FALSE(job.empty());
             run.CloseTerminal();
             const int status = run.AwaitEnd();
             EXPECT_NE(status, -1) << "the shell did not end";
             for (const pid_t pid : job)
                 EXPECT_TRUE(AwaitThat([&] { return Gone(pid); })) << pid << " runs on";
             EXPECT_FALSE(qvtest::PathExists(run.Folder() + "/line"));
         }},
    };
    return rows;
}

class SandboxTypedAtAShell : public testing::TestWithParam<std::tuple<TypedRow, bool>> {};

TEST_P(SandboxTypedAtAShell, EndsAsThePlainProgramDoes) {
    const auto& [row, sandboxed] = GetParam();
    NewRun run(sandboxed);
    const std::string program = kWriteWhole + std::string(row.program);
    run.StartShell({{"P", program}, {"R", kWriteWhole + std::string(row.reader)}});
    ASSERT_GT(run.Pid(), 0);
    row.steps(run, program);
}

INSTANTIATE_TEST_SUITE_P(Sandbox, SandboxTypedAtAShell,
                         testing::Combine(testing::ValuesIn(TypedRows()), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<TypedRow, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_InTheSandbox" : "_Plain");
                         });

class SandboxOrphanedGroup : public testing::TestWithParam<bool> {};

// In a session of its own (a process group no shell controls, which the kernel keeps from stopping
// on SIGTSTP), SIGTSTP then SIGTERM to the group ends the program every round, plain and in the
// sandbox alike.
TEST_P(SandboxOrphanedGroup, AStopThenATermToTheGroupEndTheRun) {
    const bool sandboxed = GetParam();
    const int rounds = qvtest::SanitizerScaled(40, 4);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        NewRun run(sandboxed);
        StartOptions options;
        options.ownSession = true;
        run.Start({"/bin/bash", "-c", std::string(kWriteWhole) + "put ready yes; exec /bin/sleep 600"},
                  options);
        ASSERT_GT(run.Pid(), 0);
        ASSERT_TRUE(run.AwaitFile("ready"));
        ASSERT_EQ(kill(-run.Pid(), SIGTSTP), 0);
        ASSERT_EQ(kill(-run.Pid(), SIGTERM), 0);
        const int status = run.AwaitEnd();
        ASSERT_NE(status, -1) << "the run did not end";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    }
}

INSTANTIATE_TEST_SUITE_P(Sandbox, SandboxOrphanedGroup, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "InTheSandbox" : "Plain");
                         });

// The command name in the process information note of a core file; empty when the file is no core
// file or has no such note.
std::string CoreFileCommand(const std::string& path) {
    const std::string data = qvtest::ReadFile(path);
    Elf64_Ehdr header{};
    if (data.size() < sizeof header)
        return std::string();
    std::memcpy(&header, data.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_type != ET_CORE)
        return std::string();
    for (size_t index = 0; index < header.e_phnum; ++index) {
        const size_t at = header.e_phoff + index * header.e_phentsize;
        Elf64_Phdr segment{};
        if (at + sizeof segment > data.size())
            return std::string();
        std::memcpy(&segment, data.data() + at, sizeof segment);
        if (segment.p_type != PT_NOTE || segment.p_offset + segment.p_filesz > data.size())
            continue;
        size_t note = segment.p_offset;
        const size_t end = segment.p_offset + segment.p_filesz;
        while (note + sizeof(Elf64_Nhdr) <= end) {
            Elf64_Nhdr noteHeader{};
            std::memcpy(&noteHeader, data.data() + note, sizeof noteHeader);
            const size_t description = note + sizeof noteHeader + ((noteHeader.n_namesz + 3) & ~3u);
            note = description + ((noteHeader.n_descsz + 3) & ~3u);
            if (note > end)
                break;
            if (noteHeader.n_type == NT_PRPSINFO && noteHeader.n_descsz >= sizeof(prpsinfo_t)) {
                prpsinfo_t info{};
                std::memcpy(&info, data.data() + description, sizeof info);
                return std::string(info.pr_fname, strnlen(info.pr_fname, sizeof info.pr_fname));
            }
        }
    }
    return std::string();
}

// True when the machine writes core files as files in the dumping process's working folder (no
// handler program, no folder of its own).
bool CoreFilesLandInTheWorkingFolder() {
    std::string pattern;
    try {
        pattern = qvtest::ReadFile("/proc/sys/kernel/core_pattern");
    } catch (const std::exception&) {
        return false;
    }
    return !pattern.empty() && pattern[0] != '|' && pattern.find('/') == std::string::npos;
}

class SandboxCoreFile : public testing::TestWithParam<bool> {};

// A program that dumps core leaves its own core file where it ran, plain and in the sandbox: the
// supervisor, ending by the same signal, writes none of its own over it.
TEST_P(SandboxCoreFile, IsTheProgramsOwn) {
    const bool sandboxed = GetParam();
    NewRun run(sandboxed);
    StartOptions options;
    options.coreFiles = true;
    run.Start({"/bin/bash", "-c", "ulimit -c unlimited; kill -SEGV $$"}, options);
    ASSERT_GT(run.Pid(), 0);
    const int status = run.AwaitEnd();
    ASSERT_NE(status, -1) << "the program never ended";
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    if (sandboxed) {
        EXPECT_FALSE(WCOREDUMP(status)) << "the supervisor dumped core";
    }
    if (!CoreFilesLandInTheWorkingFolder())
        return;  // the machine sends core files elsewhere: the statuses are what can be seen here
    std::vector<std::string> cores;
    for (const auto& entry : std::filesystem::directory_iterator(run.Folder())) {
        if (entry.is_regular_file())
            cores.push_back(entry.path());
    }
    ASSERT_EQ(cores.size(), 1u) << "one core file, the program's";
    EXPECT_EQ(CoreFileCommand(cores[0]), "bash");
}

INSTANTIATE_TEST_SUITE_P(Sandbox, SandboxCoreFile, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "InTheSandbox" : "Plain");
                         });

}  // namespace
