#include "sandbox.h"

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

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

}  // namespace
