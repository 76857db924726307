#include "sandbox.h"

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "process_states.h"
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

// A signal sent to the process the test runner started reaches the program inside, which may
// handle it; killed, that process takes every process of the sandbox with it.
TEST(Sandbox, SignalsReachTheProgramAndAKillEndsTheSandbox) {
    for (const bool handled : {true, false}) {
        SCOPED_TRACE(handled ? "handled" : "killed");
        const std::string folder = qvtest::MakeTempDir("/tmp");
        // Searchable by others, so that the new sandbox binds it back as it is (not a copy).
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        const std::string marker = folder + "/inner";
        // The program inside starts a child, tells that it runs, then waits.
        const std::string script = std::string(handled ? "trap 'exit 3' TERM; " : "") +
                                   "sleep 600 & echo $! > " + marker + ".tmp; mv " + marker + ".tmp " +
                                   marker + "; wait";
        const pid_t pid = fork();
        if (pid == 0) {
            qvtest::DefaultSignalsInChild();
            unsetenv("QV_TEST_SANDBOX_ACTIVE");
            setenv("QV_SANDBOX_KEEP", folder.c_str(), 1);
            execl(QV_SANDBOX_PROGRAM, QV_SANDBOX_PROGRAM, "/bin/sh", "-c", script.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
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
        ASSERT_EQ(kill(pid, handled ? SIGTERM : SIGKILL), 0);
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

// ---- Signals through a new sandbox ----
//
// A program runs in a new sandbox (qvsandbox, started as a runner starts a test program) and
// writes into a folder of the test's own, kept visible inside.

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

// The mask of ignored signals in a /proc/PID/status text (its "SigIgn:" line).
unsigned long long IgnoredIn(const std::string& status) {
    const size_t at = status.find("SigIgn:");
    return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + 7, nullptr, 16);
}

bool IgnoresSignal(unsigned long long mask, int signalNumber) {
    return (mask >> (signalNumber - 1)) & 1ULL;
}

enum class Sent {
    kToTheSupervisor,          // kill(pid) of the process the runner started, as a time-out sends it
    kToTheRunnersGroup,        // kill(-pgid) of the runner's process group, the job
    kTypedAtItsTerminal,       // typed on the terminal of which the sandbox is the foreground job
    kTypedAtAScriptsTerminal,  // typed on the terminal of which a script running the sandbox is the job
    kByTheProgramToItsGroup,   // the program's own kill(0, ...)
};

class NewSandbox {
public:
    NewSandbox() {
        folder_ = qvtest::MakeTempDir("/tmp");
        // Searchable by others, so that the new sandbox binds it back as it is (not a copy).
        chmod(folder_.c_str(), 0755);
    }
    ~NewSandbox() {
        if (master_ >= 0)
            close(master_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        qvtest::RemoveTree(folder_);
    }

    const std::string& Folder() const { return folder_; }
    pid_t Pid() const { return pid_; }

    // Starts "qvsandbox COMMAND..." in a process group of its own, or leading a session on a new
    // pseudo-terminal, with every signal at its default action but those in ignored.
    // With throughAScript, a shell script runs it (and goes on after it), so that the sandbox runs in
    // the script's job.
    void Start(const std::vector<std::string>& command, bool onTerminal, const std::vector<int>& ignored = {},
               bool throughAScript = false) {
        std::vector<std::string> arguments = {QV_SANDBOX_PROGRAM};
        if (throughAScript)
            arguments.insert(arguments.begin(), {"/bin/bash", "-c", "\"$0\" \"$@\"; true"});
        arguments.insert(arguments.end(), command.begin(), command.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_ = onTerminal ? forkpty(&master_, nullptr, nullptr, nullptr) : fork();
        ASSERT_GE(pid_, 0) << std::strerror(errno);
        if (pid_ == 0) {
            qvtest::DefaultSignalsInChild();
            for (const int signalNumber : ignored)
                signal(signalNumber, SIG_IGN);
            if (!onTerminal)
                setpgid(0, 0);
            unsetenv("QV_TEST_SANDBOX_ACTIVE");
            setenv("QV_SANDBOX_KEEP", folder_.c_str(), 1);
            setenv("OUT", folder_.c_str(), 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (!onTerminal)
            setpgid(pid_, pid_);
    }

    // Starts an interactive bash (job control on) leading a session on a new pseudo-terminal, and
    // types "qvsandbox /bin/bash -c script" at it.
    // With throughAScript, a shell script types it, so that the sandbox runs in the script's job.
    void StartAtAShell(const std::string& script, bool throughAScript = false) {
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        ASSERT_GE(pid_, 0) << std::strerror(errno);
        if (pid_ == 0) {
            qvtest::DefaultSignalsInChild();
            unsetenv("QV_TEST_SANDBOX_ACTIVE");
            setenv("QV_SANDBOX_KEEP", folder_.c_str(), 1);
            setenv("OUT", folder_.c_str(), 1);
            setenv("SCRIPT", script.c_str(), 1);
            setenv("HISTFILE", (folder_ + "/history").c_str(), 1);
            execl("/bin/bash", "/bin/bash", "--norc", "--noprofile", "--noediting", "-i",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        const std::string command = std::string(QV_SANDBOX_PROGRAM) + " /bin/bash -c \"$SCRIPT\"";
        // The script's last command is not its only one, so that it waits for the sandbox.
        Type(throughAScript ? "/bin/bash -c '" + command + "; true'\n" : command + "\n");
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

    // Waits for the supervisor's end and answers its wait status (-1 at the deadline).
    int AwaitEnd() {
        int status = -1;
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
        while (poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0 &&
               read(master_, buffer, sizeof buffer) > 0) {
        }
    }

private:
    std::string folder_;
    pid_t pid_ = -1;
    int master_ = -1;
};

// Written whole (a rename), so that the test never reads half of it.
const char kWriteWhole[] = R"(put() { echo "$2" > "$OUT/$1.tmp" && mv "$OUT/$1.tmp" "$OUT/$1"; }
)";

struct SignalRow {
    const char* name;
    int signal;
    Sent sent;
};

void PrintTo(const SignalRow& row, std::ostream* out) {
    *out << row.name;
}

// True when the process waits (for its child, or for what init reports through a pipe) with no
// signal pending: it passes nothing on now, and has handed on whatever it got.
bool IdleInWait(pid_t pid) {
    std::string status;
    std::string wchan;
    try {
        status = qvtest::ReadFile("/proc/" + std::to_string(pid) + "/status");
        wchan = qvtest::ReadFile("/proc/" + std::to_string(pid) + "/wchan");
    } catch (const std::exception&) {
        return false;
    }
    for (const char* field : {"SigPnd:", "ShdPnd:"}) {
        const size_t at = status.find(field);
        if (at == std::string::npos || std::strtoull(status.c_str() + at + 7, nullptr, 16) != 0)
            return false;
    }
    return wchan == "do_wait" || wchan == "pipe_read" || wchan == "anon_pipe_read";
}

// The program counts the deliveries of one signal (the stand-in signal_counter). Once it counted
// one and the supervisor and init are idle (waiting for their child, nothing pending), anything
// either of them passed on has reached it; SIGUSR2 sent to the supervisor then makes it write down
// its count and end.
class SandboxSignalOnce : public testing::TestWithParam<SignalRow> {};

// Whoever sends it, a signal reaches the program in the sandbox once: the supervisor and init are
// in no group with it, and what reaches the supervisor is passed on once.
TEST_P(SandboxSignalOnce, ReachesTheProgramOnce) {
    const SignalRow& row = GetParam();
    NewSandbox sandbox;
    std::vector<std::string> counter = {std::string(QV_STANDIN_DIR) + "/signal_counter", sandbox.Folder(),
                                        std::to_string(row.signal)};
    if (row.sent == Sent::kByTheProgramToItsGroup)
        counter.emplace_back("own-group");
    const bool throughAScript = row.sent == Sent::kTypedAtAScriptsTerminal;
    sandbox.Start(counter, row.sent == Sent::kTypedAtItsTerminal || throughAScript, {}, throughAScript);
    ASSERT_GT(sandbox.Pid(), 0);
    std::vector<pid_t> supervisor = {sandbox.Pid()};
    if (throughAScript) {
        ASSERT_TRUE(AwaitThat([&] { return (supervisor = ChildrenOf(sandbox.Pid())).size() == 1; }));
    }
    ASSERT_TRUE(sandbox.AwaitFile("ready"));
    switch (row.sent) {
        case Sent::kToTheSupervisor:
            ASSERT_EQ(kill(sandbox.Pid(), row.signal), 0);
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
    ASSERT_TRUE(sandbox.AwaitFile("count")) << "the program never got the signal";
    std::vector<pid_t> init;
    ASSERT_TRUE(AwaitThat([&] { return (init = ChildrenOf(supervisor[0])).size() == 1; }));
    ASSERT_TRUE(AwaitThat([&] { return IdleInWait(supervisor[0]) && IdleInWait(init[0]); }));
    ASSERT_EQ(kill(supervisor[0], SIGUSR2), 0);
    const int status = sandbox.AwaitEnd();
    ASSERT_NE(status, -1) << "the program never ended";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ASSERT_TRUE(sandbox.AwaitFile("final"));
    EXPECT_EQ(sandbox.Read("final"), "1\n");
}

INSTANTIATE_TEST_SUITE_P(
    Sandbox, SandboxSignalOnce,
    testing::Values(SignalRow{"TermToTheSupervisor", SIGTERM, Sent::kToTheSupervisor},
                    SignalRow{"IntToTheSupervisor", SIGINT, Sent::kToTheSupervisor},
                    SignalRow{"HupToTheRunnersGroup", SIGHUP, Sent::kToTheRunnersGroup},
                    SignalRow{"Usr1ToTheRunnersGroup", SIGUSR1, Sent::kToTheRunnersGroup},
                    SignalRow{"IntTypedAtItsTerminal", SIGINT, Sent::kTypedAtItsTerminal},
                    SignalRow{"QuitTypedAtItsTerminal", SIGQUIT, Sent::kTypedAtItsTerminal},
                    SignalRow{"IntTypedAtAScriptsTerminal", SIGINT, Sent::kTypedAtAScriptsTerminal},
                    SignalRow{"QuitTypedAtAScriptsTerminal", SIGQUIT, Sent::kTypedAtAScriptsTerminal},
                    SignalRow{"Usr1ByTheProgramToItsGroup", SIGUSR1, Sent::kByTheProgramToItsGroup},
                    SignalRow{"TermByTheProgramToItsGroup", SIGTERM, Sent::kByTheProgramToItsGroup}),
    [](const testing::TestParamInfo<SignalRow>& info) { return std::string(info.param.name); });

// A signal ignored when the sandbox starts (nohup's SIGHUP, the SIGINT a shell lets a background
// command ignore) stays ignored in the supervisor, init, the program and what the program starts,
// as it would under nohup without a sandbox; a hang-up to the runner's group leaves the run going.
TEST(SandboxIgnoredSignals, StayIgnoredInEveryProcessAndAHangUpLeavesTheRunGoing) {
    const std::string script =
        std::string(kWriteWhole) + "fenced=\ntrap 'fenced=1' USR2\n" +
        "put program \"$(grep SigIgn /proc/$$/status)\"\n" + "put init \"$(grep SigIgn /proc/1/status)\"\n" +
        "put child \"$(sh -c 'grep SigIgn /proc/$$/status')\"\n" +
        "put ready ready\nwhile [ -z \"$fenced\" ]; do sleep 0.05; done\nput final done\n";
    NewSandbox sandbox;
    sandbox.Start({"/bin/bash", "-c", script}, false, {SIGHUP, SIGINT});
    ASSERT_GT(sandbox.Pid(), 0);
    ASSERT_TRUE(sandbox.AwaitFile("ready"));
    const std::vector<std::pair<std::string, std::string>> seen = {
        {"supervisor", qvtest::ReadFile("/proc/" + std::to_string(sandbox.Pid()) + "/status")},
        {"init", sandbox.Read("init")},
        {"program", sandbox.Read("program")},
        {"a child of the program", sandbox.Read("child")}};
    for (const auto& [who, status] : seen) {
        const unsigned long long ignored = IgnoredIn(status);
        EXPECT_TRUE(IgnoresSignal(ignored, SIGHUP)) << who << ": " << status;
        EXPECT_TRUE(IgnoresSignal(ignored, SIGINT)) << who << ": " << status;
        EXPECT_FALSE(IgnoresSignal(ignored, SIGTERM)) << who << ": " << status;
    }
    // What closing the terminal sends, and a hang-up to the supervisor alone: the run goes on and
    // ends as the program decides.
    ASSERT_EQ(kill(-sandbox.Pid(), SIGHUP), 0);
    ASSERT_EQ(kill(sandbox.Pid(), SIGHUP), 0);
    ASSERT_EQ(kill(sandbox.Pid(), SIGUSR2), 0);
    const int status = sandbox.AwaitEnd();
    ASSERT_NE(status, -1) << "the program never ended";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(sandbox.Read("final"), "done\n");
}

class SandboxJobControl : public testing::TestWithParam<bool> {};

// Ctrl-Z at an interactive shell stops the sandbox with its job, the program and what it started
// in its group too (init, which reaps, goes on); fg makes them all go on. Typed at the shell, the
// sandbox is a job of its own and its program holds the terminal; run by a script, it is in the
// script's job, whose processes stop and go on together.
TEST_P(SandboxJobControl, CtrlZStopsTheProgramWithItsJobAndFgMakesItGoOn) {
    const bool throughAScript = GetParam();
    const std::string script = std::string(kWriteWhole) + "fenced=\ntrap 'fenced=1' USR2\nsleep 600 &\n" +
                               "put ready ready\nwhile [ -z \"$fenced\" ]; do wait; done\nput final done\n";
    NewSandbox sandbox;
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
    // Init passed the stop on and goes on reaping.
    EXPECT_NE(StateOf(init[0]).state, 'T');
    sandbox.Type("fg\n");
    EXPECT_TRUE(AwaitThat([&] { return all(job, false); })) << "the job did not go on after fg";
    ASSERT_EQ(kill(supervisor[0], SIGUSR2), 0);
    ASSERT_TRUE(sandbox.AwaitFile("final")) << "the program never went on";
    EXPECT_TRUE(
        AwaitThat([&] { return StateOf(supervisor[0]).state == 0 || StateOf(supervisor[0]).state == 'Z'; }));
    sandbox.Type("exit\n");
    const int status = sandbox.AwaitEnd();
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
}

INSTANTIATE_TEST_SUITE_P(Sandbox, SandboxJobControl, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "RunByAScript" : "TypedAtTheShell");
                         });

// Typed at an interactive shell, the sandbox hands its terminal to the program, which reads it as
// it would without a sandbox (an interactive shell inside included); the terminal's Ctrl-C then
// reaches the program's group directly.
TEST(SandboxTerminal, AProgramTypedAtAShellReadsTheTerminal) {
    const std::string script = std::string(kWriteWhole) + "read -r line; put line \"$line\"\n" +
                               "trap 'put interrupted yes; exit 5' INT\nput ready ready\n" +
                               "while :; do sleep 0.05; done 2>/dev/null\n";
    NewSandbox sandbox;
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
    EXPECT_TRUE(
        AwaitThat([&] { return StateOf(supervisor[0]).state == 0 || StateOf(supervisor[0]).state == 'Z'; }));
    // The shell has its terminal back and reports the program's status.
    sandbox.Type("echo \"status:$?\" > \"$OUT/status.tmp\"; mv \"$OUT/status.tmp\" \"$OUT/status\"\n");
    ASSERT_TRUE(sandbox.AwaitFile("status"));
    EXPECT_EQ(sandbox.Read("status"), "status:5\n");
    sandbox.Type("exit\n");
    const int status = sandbox.AwaitEnd();
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
}

}  // namespace
