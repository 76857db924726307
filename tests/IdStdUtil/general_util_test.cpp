/*
 * Tests for StdGeneralUtil on a Linux sandbox: home and XDG folder lookup, executable and module
 * paths, canonical paths, and a search through a list of folders. Before each test the fixture
 * registers a sandbox user and clears XDG_CONFIG_HOME, so the settings file is looked up under the
 * home folder unless a test sets that variable. Tests that need another user run their body
 * through AsUser. It forks with InChild, switches the child to that uid and sets or unsets HOME
 * there, so the root test process stays unchanged. Results come back as narrow text, and a thrown
 * error arrives as "throw: " plus its message.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <string>
#include <vector>

#include "IdStdUtil/StdGeneralUtil.h"
#include "IdStdUtil/StdStringUtil.h"
#include "in_child.h"
#include "sandbox.h"
#include "test_files.h"

namespace {

using Quorvex::StdUtil::StdGeneralUtil;
using Quorvex::StdUtil::StdStringUtil;

// The sandbox user gets this value as both its uid and its gid, matching BecomeUser, which sets
// the group to the uid.
constexpr uid_t kUserUid = 4711;
const char kUserHome[] = "/tmp/homes/ida";

// Converts wide results to narrow text so that they can be compared with std::string literals and
// travel back through the child's pipe.
std::string N(const std::wstring& text) {
    return StdStringUtil::WideToNarrow(text);
}
std::wstring Wd(const std::string& text) {
    return StdStringUtil::NarrowToWide(text);
}

// Home and XDG answers of a child running as the sandbox user with the given HOME (nullptr: unset).
std::string AsUser(uid_t uid, const char* home, const std::function<std::string()>& body) {
    // The fork keeps the uid change and the HOME edit inside the child, so later tests still run
    // as root with the parent's environment.
    return idstdtest::InChild([&] {
        // The uid is switched before HOME is touched, so the body sees both the new user and the
        // new HOME, and a failed switch comes back as a "throw: " answer.
        idstdtest::BecomeUser(uid);
        if (home != nullptr) {
            setenv("HOME", home, 1);
        } else {
            unsetenv("HOME");
        }
        return body();
    });
}

class GeneralUtilTest : public testing::Test {
protected:
    // Clearing XDG_CONFIG_HOME makes the settings file default to <home>/.config/user-dirs.dirs,
    // which the settings-file test relies on.
    void SetUp() override {
        qvtest::AddSandboxUser("ida", kUserUid, kUserUid, kUserHome);
        unsetenv("XDG_CONFIG_HOME");
    }
};

// As root, HOME is ignored whether it is set or unset, and the user database entry wins both
// times.
TEST_F(GeneralUtilTest, RootAlwaysTakesTheUserDatabaseHome) {
    ASSERT_EQ(getuid(), 0u) << "the sandbox runs tests as root";
    setenv("HOME", "/tmp/elsewhere", 1);
    EXPECT_EQ(StdGeneralUtil::GetHomeDirectory(), L"/root");
    unsetenv("HOME");
    EXPECT_EQ(StdGeneralUtil::GetHomeDirectory(), L"/root");
}

TEST_F(GeneralUtilTest, AUserTakesHomeFromTheEnvironmentElseFromTheUserDatabase) {
    const auto home = [] { return N(StdGeneralUtil::GetHomeDirectory()); };
    EXPECT_EQ(AsUser(kUserUid, "/srv/custom", home), "/srv/custom");
    // A HOME that is set but empty is returned as it is and does not fall back to the user
    // database.
    EXPECT_EQ(AsUser(kUserUid, "", home), "");
    EXPECT_EQ(AsUser(kUserUid, "/srv/\xFF", home), "");  // not UTF-8: the empty home folder
    // Only an unset HOME falls back to the user database entry.
    EXPECT_EQ(AsUser(kUserUid, nullptr, home), kUserHome);
    // A user the database does not know, without HOME.
    EXPECT_EQ(AsUser(54321, nullptr, home), "throw: passwd struct invalid.");
}

TEST_F(GeneralUtilTest, AUserDatabaseEntryWithoutHomeFolderIsAnError) {
    std::string passwd = qvtest::ReadFile("/etc/passwd");
    // Adds an entry whose home field is empty, so the database lookup succeeds and then fails on
    // the home value itself.
    passwd += "nohome:x:4712:4712::::/bin/sh\n";
    qvtest::OverlayFile("/etc/passwd", passwd);
    EXPECT_EQ(AsUser(4712, nullptr, [] { return N(StdGeneralUtil::GetHomeDirectory()); }),
              "throw: Home invalid");
}

TEST_F(GeneralUtilTest, XdgFoldersDefaultWithoutASettingsFile) {
    const auto folders = [] {
        return N(StdGeneralUtil::GetUserDataDirectory()) + "|" +
               N(StdGeneralUtil::GetDefaultInstallDirectory());
    };
    // Without a settings file the data folder is <home>/.local/share and the install folder is
    // /usr/bin.
    EXPECT_EQ(AsUser(kUserUid, kUserHome, folders), std::string(kUserHome) + "/.local/share|/usr/bin");
    // An empty HOME is joined as it is, which leaves a path that starts at the root.
    EXPECT_EQ(AsUser(kUserUid, "", folders), "/.local/share|/usr/bin");
    // The empty name reads nothing, so it needs no home folder.
    EXPECT_EQ(AsUser(54321, nullptr, [] { return N(StdGeneralUtil::GetXdgUserDirectory("")) + "."; }), ".");
    // The data folder needs the home folder, so an unknown user without HOME throws.
    EXPECT_EQ(AsUser(54321, nullptr, [] { return N(StdGeneralUtil::GetUserDataDirectory()); }),
              "throw: passwd struct invalid.");
}

TEST_F(GeneralUtilTest, SettingsFileLinesAreTakenAsWritten) {
    // The expected values below show that a line's value loses its first and last character
    // whether or not they are quotes: /srv/data gives srv/dat, "v"\r gives v", and a lone quote
    // gives nothing. The last line has no line feed and is still read.
    qvtest::WriteFile(std::string(kUserHome) + "/.config/user-dirs.dirs",
                      "# comment\n"
                      "\n"
                      "XDG_DATA_HOME=\"$HOME/data\"\n"
                      "XDG_MUSIC_DIR=/srv/data\n"
                      "XDG_TWICE=\"first\"\n"
                      "XDG_TWICE=\"second\"\n"
                      "#XDG_DEFAULT_INSTALLPATH=\"/nope\"\n"
                      " #XDG_BLANK=\"x\"\n"
                      "NOEQUALS\n"
                      "XDG_CR=\"v\"\r\n"
                      "XDG_EMPTY=\n"
                      "XDG_QUOTE=\"\n"
                      "XDG_LAST=\"end\"");
    // The child reads this file as the sandbox user, so the .config folder is handed to that user.
    chown((std::string(kUserHome) + "/.config").c_str(), kUserUid, kUserUid);
    const struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"XDG_DATA_HOME", "$HOME/data"},
        {"XDG_MUSIC_DIR", "srv/dat"},
        {"XDG_TWICE", "second"},
        {"XDG_DEFAULT_INSTALLPATH", "/usr/bin"},
        {" #XDG_BLANK", "x"},
        {"NOEQUALS", "OEQUAL"},
        {"XDG_CR", "v\""},
        {"XDG_EMPTY", ""},
        {"XDG_QUOTE", ""},
        {"XDG_LAST", "end"},
        {"XDG_data_home", ""},
        {"XDG_UNKNOWN", ""},
    };
    // Each lookup runs in its own child as the sandbox user. The cases show four rules. The later
    // of two equal names wins. A leading # turns the line into a comment, so the default applies.
    // A name that starts with a space is not a comment. Name matching is case-sensitive.
    for (const auto& c : cases) {
        EXPECT_EQ(AsUser(kUserUid, kUserHome, [&] { return N(StdGeneralUtil::GetXdgUserDirectory(c.name)); }),
                  c.value)
            << c.name;
    }
}

TEST_F(GeneralUtilTest, SettingsFileLocationFollowsXdgConfigHome) {
    const std::string config = qvtest::MakeTempDir();
    qvtest::WriteFile(config + "/user-dirs.dirs", "XDG_DATA_HOME=\"/from/config\"\n");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // This runs in the root test process, so XDG_CONFIG_HOME is honoured for root as well.
    EXPECT_EQ(StdGeneralUtil::GetUserDataDirectory(), L"/from/config");
    // An empty value names "/user-dirs.dirs", which does not exist in the sandbox.
    setenv("XDG_CONFIG_HOME", "", 1);
    // Falls back to root's home folder with the default suffix.
    EXPECT_EQ(StdGeneralUtil::GetUserDataDirectory(), L"/root/.local/share");
}

TEST_F(GeneralUtilTest, HostileSettingsFilesAreNotRead) {
    const std::string config = qvtest::MakeTempDir();
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const std::string file = config + "/user-dirs.dirs";

    // A FIFO with no writer would block a reader that waits for one.
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    // The call returns instead of hanging, and the FIFO is treated as if no file were there.
    EXPECT_EQ(StdGeneralUtil::GetUserDataDirectory(), L"/root/.local/share");
    unlink(file.c_str());

    // A folder in its place.
    ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
    EXPECT_EQ(StdGeneralUtil::GetUserDataDirectory(), L"/root/.local/share");
    rmdir(file.c_str());

    // Far larger than a settings file: ignored.
    {
        std::string big = "XDG_DATA_HOME=\"/big\"\n";
        // Padding with '#' keeps the first line valid, so only the 2 MiB size can explain the
        // fallback.
        big.resize(2 * 1024 * 1024, '#');
        qvtest::WriteFile(file, big);
    }
    EXPECT_EQ(StdGeneralUtil::GetUserDataDirectory(), L"/root/.local/share");

    // Binary garbage and bytes the C locale cannot decode: the lines before them still count.
    qvtest::WriteFile(file,
                      std::string("XDG_DATA_HOME=\"/ok\"\nXDG_X=\"\xC3\xA9\"\nXDG_DATA_HOME=\"/later\"\n") +
                          std::string("\0\x01\x02", 3));
    // It is /ok and not /later, although a repeated name normally takes the last value, so reading
    // stops at the line with undecodable bytes.
    EXPECT_EQ(StdGeneralUtil::GetUserDataDirectory(), L"/ok");
}

TEST_F(GeneralUtilTest, ExecutableResultsComeFromProc) {
    // QV_BINARY_DIR is supplied by the build; the expected path is this test binary itself.
    const std::string self = std::string(QV_BINARY_DIR) + "/tests/IdStdUtil_general_util_test";
    EXPECT_EQ(N(StdGeneralUtil::GetExecutablePath()), self);
    EXPECT_EQ(StdGeneralUtil::GetExecutableName(), L"IdStdUtil_general_util_test");
    EXPECT_EQ(StdGeneralUtil::GetExecutableBaseName(), L"IdStdUtil_general_util_test");
    EXPECT_EQ(N(StdGeneralUtil::GetExecutableDirectory()), std::string(QV_BINARY_DIR) + "/tests");
    // The call is expected to answer false on this platform.
    EXPECT_FALSE(StdGeneralUtil::IsWow64Process());
    EXPECT_EQ(StdGeneralUtil::GetBuildConfiguration(), "x64-Release");
}

TEST_F(GeneralUtilTest, ModulePathNamesTheFileThatHoldsTheLibraryWithoutLinks) {
    const std::string real = std::string(QV_BINARY_DIR) + "/tests/libidstdutil_module_probe.so";
    const std::string dir = qvtest::MakeTempDir();
    const std::string link = dir + "/probe-link.so";
    // The library is opened through a symlink so that the result can be shown to name the resolved
    // file.
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    void* handle = dlopen(link.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    using Probe = const wchar_t* (*)(const wchar_t*);
    auto modulePath = reinterpret_cast<Probe>(dlsym(handle, "IdStdUtilProbeModulePath"));
    auto moduleDir = reinterpret_cast<Probe>(dlsym(handle, "IdStdUtilProbeModuleDirPath"));
    ASSERT_NE(modulePath, nullptr);
    ASSERT_NE(moduleDir, nullptr);
    const std::string canonical = boost::filesystem::canonical(real).string();
    // The argument makes no difference: any text and the empty string give the same canonical
    // path.
    EXPECT_EQ(N(modulePath(L"anything")), canonical);
    EXPECT_EQ(N(modulePath(L"")), canonical);
    EXPECT_EQ(N(moduleDir(L"x")), boost::filesystem::path(canonical).parent_path().string());
    dlclose(handle);

    // Linked into a program, the program is the file.
    EXPECT_EQ(N(StdGeneralUtil::GetModulePath(L"")), boost::filesystem::canonical("/proc/self/exe").string());
    EXPECT_TRUE(StdGeneralUtil::HasModulePath());
}

TEST_F(GeneralUtilTest, CanonicalPaths) {
    const std::string dir = qvtest::MakeTempDir();
    qvtest::WriteFile(dir + "/sub/file", "x");
    ASSERT_EQ(symlink((dir + "/sub").c_str(), (dir + "/link").c_str()), 0);
    // Relative paths below are resolved from this working folder. The process keeps it after the
    // test.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // The link and the "." are resolved to the real folder.
    EXPECT_EQ(N(StdGeneralUtil::GetCanonicalPath(L"link/./file")), dir + "/sub/file");
    EXPECT_EQ(N(StdGeneralUtil::GetCanonicalPath(L"sub/../sub")), dir + "/sub");
    // A path that does not exist comes back unchanged, including its "." and ".." parts.
    EXPECT_EQ(StdGeneralUtil::GetCanonicalPath(L"missing/../x/."), L"missing/../x/.");
    EXPECT_EQ(StdGeneralUtil::GetCanonicalPath(L""), L"");
}

TEST_F(GeneralUtilTest, FindFileInPathsTakesTheFirstFolderThatHoldsTheName) {
    const std::string a = qvtest::MakeTempDir();
    const std::string b = qvtest::MakeTempDir();
    const std::string c = qvtest::MakeTempDir();
    qvtest::WriteFile(b + "/app.config", "b");
    qvtest::WriteFile(c + "/app.config", "c");
    // Starting from a non-empty value shows that a failed search clears the out parameter.
    std::wstring found = L"stale";
    // Folder a holds no app.config, so the first hit is in b. The trailing slash on b does not
    // lead to a doubled slash.
    EXPECT_TRUE(StdGeneralUtil::FindFileInPaths(L"app.config", {Wd(a), Wd(b + "/"), Wd(c)}, found));
    EXPECT_EQ(N(found), b + "/app.config");

    // A folder of that name counts; a link to nothing is absent (its target's status is asked).
    qvtest::WriteFile(a + "/app.config/inner", "x");
    // Once a holds a folder named app.config, a comes before b and wins.
    EXPECT_TRUE(StdGeneralUtil::FindFileInPaths(L"app.config", {Wd(a), Wd(b)}, found));
    EXPECT_EQ(N(found), a + "/app.config");
    ASSERT_EQ(symlink("/nonexistent", (c + "/dangling").c_str()), 0);
    EXPECT_FALSE(StdGeneralUtil::FindFileInPaths(L"dangling", {Wd(c)}, found));
    EXPECT_EQ(found, L"");

    // An empty folder list finds nothing.
    EXPECT_FALSE(StdGeneralUtil::FindFileInPaths(L"app.config", {}, found));
    found = L"stale";
    EXPECT_FALSE(StdGeneralUtil::FindFileInPaths(L"none", {Wd(a), Wd(b)}, found));
    EXPECT_EQ(found, L"");
}

}  // namespace
