/*
 * Tests the FileUtils path helpers: joining path parts, finding a parent folder, the fixed
 * locations, creating folders and checking that paths exist. The default log location is worked
 * out in a child process started with a chosen login uid and user. That process reads /etc/passwd,
 * which the sandbox overlays with extra entries, so each case gets the login name and user
 * database it needs.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <boost/filesystem/operations.hpp>

#include <climits>
#include <string>

#include "log_test_guard.h"
#include "plim_file_utils.h"
#include "sandbox.h"
#include "test_files.h"

namespace {

using Quorvex::PlimUtils::FileUtils;

TEST(PlimFileUtils, AppendPathPutsExactlyOneSlashBetween) {
    struct Case {
        std::string base;
        std::string part;
        bool result;
        std::string joined;
    };
    // Leading slashes of the part collapse into the one separator, and its trailing slash is kept.
    // For example "/a" + "//b/c/" gives "/a/b/c/", and "/a" + "///" gives "/a/". An empty base or
    // part returns false and leaves the base unchanged.
    const Case cases[] = {
        {"/a", "//b/c/", true, "/a/b/c/"}, {"/a/", "b", true, "/a/b"},
        {"/a", "///", true, "/a/"},        {"", "b", false, ""},
        {"/a", "", false, "/a"},           {"/", ".quorvex", true, "/.quorvex"},
    };
    for (const Case& c : cases) {
        std::string base = c.base;
        EXPECT_EQ(FileUtils::AppendPath(base, c.part), c.result) << c.base << " + " << c.part;
        EXPECT_EQ(base, c.joined) << c.base << " + " << c.part;
    }
}

TEST(PlimFileUtils, ParentDirectory) {
    struct Case {
        std::string path;
        std::string parent;
    };
    // A trailing slash is ignored, so "/a/b/" gives "/a". A bare name gives ".", and "/" is its
    // own parent.
    for (const Case& c : {Case{"/a/b", "/a"}, Case{"/a/b/", "/a"}, Case{"a", "."}, Case{"/", "/"}}) {
        std::string path = c.path;
        EXPECT_TRUE(FileUtils::GetParentDirectory(path));
        EXPECT_EQ(path, c.parent) << c.path;
    }
    std::string empty;
    // An empty path is the one failing case, and it stays empty.
    EXPECT_FALSE(FileUtils::GetParentDirectory(empty));
    EXPECT_EQ(empty, "");
}

TEST(PlimFileUtils, FixedLocationsAndProgramPath) {
    EXPECT_EQ(FileUtils::GetProgramFilesPath(), "/usr/share");
    EXPECT_EQ(FileUtils::GetRootDefaultLogLocation(), "/opt/Quorvex");
    char buffer[PATH_MAX] = {};
    // readlink writes no terminating NUL, so the zeroed buffer and the size minus one keep the
    // result a valid C string.
    ASSERT_GT(readlink("/proc/self/exe", buffer, sizeof(buffer) - 1), 0);
    const std::string self = buffer;
    EXPECT_EQ(FileUtils::GetAppPath(), self);
    EXPECT_EQ(FileUtils::GetAppParentPath(), self.substr(0, self.rfind('/')));
}

TEST(PlimFileUtils, CreateDirectoryAtPathAndPathExists) {
    const std::string folder = qvtest::MakeTempDir();
    const std::string file = folder + "/file";
    qvtest::WriteFile(file, "x");
    // Only existence is checked, so a plain file at the path also counts as success.
    EXPECT_TRUE(FileUtils::CreateDirectoryAtPath(file));  // existence is enough
    // With a zero umask the created mode is not masked, so the check below sees the helper's own
    // 0775; the old mask is put back straight after.
    const mode_t old = umask(0);
    EXPECT_TRUE(FileUtils::CreateDirectoryAtPath(folder + "/new"));
    umask(old);
    EXPECT_EQ(qvtest::ModeOf(folder + "/new"), 0775u);
    // Missing intermediate folders are not created, so the call fails.
    EXPECT_FALSE(FileUtils::CreateDirectoryAtPath(folder + "/missing/child"));

    ASSERT_EQ(symlink((folder + "/nowhere").c_str(), (folder + "/dangling").c_str()), 0);
    // A symlink to a missing target reports false, so existence is judged by what the link points
    // to.
    EXPECT_FALSE(FileUtils::PathExists(folder + "/dangling"));
    EXPECT_TRUE(FileUtils::PathExists(file));
}

// The default log location depends on the login name and the user database, so it is asked of a
// separate process with the login name and user the case needs.
class DefaultLocationTest : public ::testing::Test {
protected:
    // A failed or nonzero exit is recorded as a test failure, but whatever the probe printed is
    // still returned for comparison.
    std::string Location(const qvtest::ChildOptions& base) {
        qvtest::ChildOptions options = base;
        options.argv = {QV_LOG_SETUP_PROBE, "location"};
        const qvtest::ChildResult result = qvtest::RunChild(options);
        EXPECT_TRUE(result.exited && result.exitCode == 0) << result.err;
        return result.out;
    }
    // Each call reads the already overlaid file, so the added lines build up.
    static void AddPasswdLine(const std::string& line) {
        std::string passwd = qvtest::ReadFile("/etc/passwd");
        qvtest::OverlayFile("/etc/passwd", passwd + line + "\n");
    }
};

TEST_F(DefaultLocationTest, LoginNameWinsOverTheProcessUser) {
    qvtest::AddSandboxUser("ann", 1500, 1500, "/tmp/homes/ann");
    // Bob's home ends in a slash; the expected location still has a single slash before
    // ".quorvex".
    AddPasswdLine("bob:x:1501:1501::/tmp/homes/bob/:/bin/sh");
    // Created because a home only counts when it exists.
    ASSERT_TRUE(boost::filesystem::create_directories("/tmp/homes/bob"));
    AddPasswdLine("eve:x:1502:1502:::/bin/sh");
    // A home that does not exist, and one that is not given from "/".
    AddPasswdLine("gus:x:1503:1503::/tmp/homes/nothere/gus:/bin/sh");
    AddPasswdLine("hal:x:1504:1504::homes/hal:/bin/sh");
    struct Case {
        const char* name;
        qvtest::ChildOptions options;
        std::string expected;
    };
    // Without an explicit login uid a child would inherit the one of the session that ran the tests.
    qvtest::ChildOptions root;
    root.loginUid = qvlogtest::kNoLoginUid;
    qvtest::ChildOptions rootAnn;
    rootAnn.loginUid = 1500;
    qvtest::ChildOptions rootBob;
    rootBob.loginUid = 1501;
    qvtest::ChildOptions rootEve;
    rootEve.loginUid = 1502;
    qvtest::ChildOptions rootGus;
    rootGus.loginUid = 1503;
    qvtest::ChildOptions rootHal;
    rootHal.loginUid = 1504;
    qvtest::ChildOptions gus = root;
    gus.uid = 1503;
    gus.gid = 1503;
    qvtest::ChildOptions hal = root;
    hal.uid = 1504;
    hal.gid = 1504;
    qvtest::ChildOptions rootUnknown;
    // Uid 1600 has no passwd entry, either as a login uid or as the process user.
    rootUnknown.loginUid = 1600;
    qvtest::ChildOptions ann = root;
    ann.uid = 1500;
    ann.gid = 1500;
    qvtest::ChildOptions stranger = root;
    stranger.uid = 1600;
    stranger.gid = 1600;
    // Each expected text has three lines: default, user and logLocation, where logLocation is the
    // default with "TOVR" appended. When the default is empty, logLocation is the bare relative
    // "TOVR". Root with an unusable login falls back to /opt/Quorvex; a non-root user with no
    // usable home gets an empty default.
    const Case cases[] = {
        {"root", root, "default=/opt/Quorvex\nuser=\nlogLocation=/opt/Quorvex/TOVR\n"},
        {"root, login ann", rootAnn,
         "default=/tmp/homes/ann/.quorvex\nuser=\nlogLocation=/tmp/homes/ann/.quorvex/TOVR\n"},
        {"home with slash", rootBob,
         "default=/tmp/homes/bob/.quorvex\nuser=\nlogLocation=/tmp/homes/bob/.quorvex/TOVR\n"},
        {"empty home", rootEve, "default=\nuser=\nlogLocation=TOVR\n"},
        {"login without entry", rootUnknown, "default=/opt/Quorvex\nuser=\nlogLocation=/opt/Quorvex/TOVR\n"},
        {"user ann", ann,
         "default=/tmp/homes/ann/.quorvex\nuser=/tmp/homes/ann/.quorvex\nlogLocation=/tmp/homes/ann/.quorvex/"
         "TOVR\n"},
        {"user without entry", stranger, "default=\nuser=\nlogLocation=TOVR\n"},
        // The log goes only to a home that exists and is given from "/"; root then logs in its own
        // place, a user nowhere.
        {"root, login with a missing home", rootGus,
         "default=/opt/Quorvex\nuser=\nlogLocation=/opt/Quorvex/TOVR\n"},
        {"root, login with a relative home", rootHal,
         "default=/opt/Quorvex\nuser=\nlogLocation=/opt/Quorvex/TOVR\n"},
        {"user with a missing home", gus, "default=\nuser=\nlogLocation=TOVR\n"},
        {"user with a relative home", hal, "default=\nuser=\nlogLocation=TOVR\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Location(c.options), c.expected) << c.name;
    }
}

}  // namespace
