#include "sandbox.h"

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "test_files.h"

namespace {

// The machine's own view of a path: through the root folder of the parent process (the test
// runner), which stays in the machine's mount namespace.
std::string HostView(const std::string& path) {
    return "/proc/" + std::to_string(getppid()) + "/root" + path;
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

}  // namespace
