#include "os_utils.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <linux/magic.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "log_utils.h"
#include "sandbox.h"
#include "test_files.h"

namespace {

namespace OS = Quorvex::HXPUtils::OSUtils;
using Quorvex::HXPUtils::IsCentOS;
using Quorvex::HXPUtils::IsRedhat;

TEST(OSUtils, GetLocaleFollowsLcCtypeThenLcAllThenLang) {
    struct Case {
        std::map<std::string, std::string> variables;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{{"LANG", "en_US.UTF-8"}}, "en-US"},
        {{{"LC_CTYPE", "de_DE.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "de-DE"},
        {{{"LC_CTYPE", "de_DE.UTF-8"}, {"LC_ALL", "it_IT.UTF-8"}}, "de-DE"},
        {{{"LC_ALL", "it_IT.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "it-IT"},
        {{{"LC_CTYPE", ""}, {"LC_ALL", ""}, {"LANG", "en_US.UTF-8"}}, "en-US"},
        {{{"LANG", "fr"}}, "fr-"},
        {{{"LANG", "EN_us"}}, "en-US"},
        {{{"LANG", "es_419.UTF-8"}}, "es-"},
        {{{"LANG", "C"}}, "c-"},
        {{{"LANG", "C.UTF-8"}}, "c-"},
        {{}, "c-"},
        {{{"LANG", "POSIX"}}, "posix-"},
        {{{"LANG", "x1_US"}}, "C-"},
        {{{"LANG", "xx_YY"}}, "xx-YY"},
        {{{"LANG", "pt_BR@euro"}}, "pt-BR"},
    };
    // Each test case runs in its own process, so changing the environment here touches no other.
    for (const Case& c : cases) {
        for (const char* name : {"LC_CTYPE", "LC_ALL", "LANG"}) {
            ::unsetenv(name);
        }
        std::string shown;
        for (const auto& variable : c.variables) {
            ::setenv(variable.first.c_str(), variable.second.c_str(), 1);
            shown += variable.first + "=" + variable.second + " ";
        }
        EXPECT_EQ(OS::GetLocale("tag"), c.expected) << shown;
    }
}

// Whatever the environment holds, the answer follows the same rule and nothing crashes: a name
// whose language part is not letters gives "C", a country that is not letters is left out.
TEST(OSUtils, GetLocaleWithHostileValues) {
    const std::string longLanguage(100000, 'a');
    struct Case {
        std::string value;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"aaaaaaaaaaaa_XX", "aaaaaaaaaaaa-XX"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", std::string(60, 'a') + "-"},
        {longLanguage + "_BB", longLanguage + "-BB"},
        {"en_" + std::string(5000, 'Z') + ".UTF-8", "en-" + std::string(5000, 'Z')},
        {"/etc/passwd", "C-"},
        {"../../x", "C-"},
        {"/usr/lib/locale/../../../tmp/Bootrun", "C-"},
        {"de_DE/../../x", "de-"},
        {"\xc3\xa9_FR.UTF-8", "C-"},
        {"fr_\xc3\x89", "fr-"},
        {"en\x01_US", "C-"},
        {"en_US\n", "en-"},
        {"en_U\x7fS", "en-"},
        {"_US", "C-"},
        {"@euro", "C-"},
        {"%s%n%x", "C-"},
    };
    for (const char* variable : {"LC_CTYPE", "LC_ALL", "LANG"}) {
        for (const Case& c : cases) {
            for (const char* name : {"LC_CTYPE", "LC_ALL", "LANG"}) {
                ::unsetenv(name);
            }
            ::setenv(variable, c.value.c_str(), 1);
            EXPECT_EQ(OS::GetLocale(""), c.expected) << variable << "=" << c.value.substr(0, 80);
        }
    }
}

TEST(OSUtils, FixedAnswersOfThisPlatform) {
    EXPECT_EQ(OS::GetOSType(""), "OSTYPE_LIN");
    EXPECT_EQ(OS::GetOSArchitecture("x"), "");
    EXPECT_TRUE(OS::Is64BitWindows(""));
    EXPECT_EQ(redhatReleaseFile, "/etc/redhat-release");
    EXPECT_EQ(centosReleaseFile, "/etc/centos-release");
}

// Gives the test a private, empty /etc (a tmpfs visible only in this sandbox's mount namespace), so
// release files can be planted and removed without touching the machine.
class ReleaseFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(qvtest::InSandbox());
        ASSERT_EQ(::mount("tmpfs", "/etc", "tmpfs", 0, "mode=0755"), 0) << "cannot mount a private /etc";
        mounted_ = true;
        struct statfs info {};
        ASSERT_EQ(::statfs("/etc", &info), 0);
        ASSERT_EQ(static_cast<unsigned long>(info.f_type), static_cast<unsigned long>(TMPFS_MAGIC));
        std::vector<std::pair<int, std::string>>* lines = &lines_;
        Quorvex::HXPUtils::LogUtils::SetupLog(
            "test", [lines](int level, const char* text) { lines->emplace_back(level, text); });
    }
    void TearDown() override {
        Quorvex::HXPUtils::LogUtils::SetupLog("test", nullptr);
        if (mounted_) {
            ::umount2("/etc", MNT_DETACH);
        }
    }

    bool mounted_ = false;
    std::vector<std::pair<int, std::string>> lines_;
};

TEST_F(ReleaseFiles, NoReleaseFileGivesEmptyVersion) {
    EXPECT_EQ(OS::GetOSVersion(""), "");
    EXPECT_FALSE(IsRedhat());
    EXPECT_FALSE(IsCentOS());
    EXPECT_TRUE(lines_.empty());
}

TEST_F(ReleaseFiles, VersionIsTheFirstRunOfDigitsAndDots) {
    struct Case {
        std::string text, expected;
    };
    const std::vector<Case> cases = {
        {"CentOS Linux release 7.9.2009 (Core)\n", "7.9.2009"},
        {"Red Hat Enterprise Linux Server release 7.9 (Maipo)\n", "7.9"},
        {"Red Hat Enterprise Linux release 8.10 (Ootpa)\n", "8.10"},
        {"Rel. 9\n", "."},
        {"first line without any\nthen 8.6 here\n", "8.6"},
        {"no digits at all\n", ""},
        {"", ""},
        {std::string(600, 'x') + " 9.2", "9.2"},
    };
    for (const Case& c : cases) {
        qvtest::WriteFile(redhatReleaseFile, c.text);
        EXPECT_EQ(OS::GetOSVersion("tag"), c.expected) << c.text;
        EXPECT_TRUE(IsRedhat());
    }
    EXPECT_TRUE(lines_.empty());
}

// A release file made to exhaust the reader: one long run of digits is the version, found
// without recursion; a named pipe or a device in the file's place is not read and gives nothing.
TEST_F(ReleaseFiles, HostileReleaseFiles) {
    const std::string digits(200000, '7');
    qvtest::WriteFile(redhatReleaseFile, "release " + digits + " (x)\n");
    EXPECT_EQ(OS::GetOSVersion(""), digits);
    const std::string mixed = std::string(300000, '.') + "1" + std::string(300000, '.');
    qvtest::WriteFile(redhatReleaseFile, "x" + mixed + "y 2.0");
    EXPECT_EQ(OS::GetOSVersion(""), mixed);

    ASSERT_EQ(::unlink(redhatReleaseFile.c_str()), 0);
    ASSERT_EQ(::mkfifo(redhatReleaseFile.c_str(), 0644), 0);
    EXPECT_TRUE(IsRedhat());
    EXPECT_EQ(OS::GetOSVersion(""), "");
    ASSERT_EQ(::unlink(redhatReleaseFile.c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", redhatReleaseFile.c_str()), 0);
    EXPECT_EQ(OS::GetOSVersion(""), "");
}

TEST_F(ReleaseFiles, RedhatFileWinsAndIsTheOnlyOneRead) {
    // The file is read by the library itself: no program is looked up.
    ::setenv("PATH", "/nonexistent", 1);
    qvtest::WriteFile(centosReleaseFile, "CentOS Linux release 7.9.2009 (Core)\n");
    EXPECT_EQ(OS::GetOSVersion(""), "7.9.2009");
    EXPECT_TRUE(IsCentOS());
    EXPECT_FALSE(IsRedhat());

    qvtest::WriteFile(redhatReleaseFile, "Red Hat Enterprise Linux release 8.10 (Ootpa)\n");
    EXPECT_EQ(OS::GetOSVersion(""), "8.10");

    // Existence alone decides: a red hat file without a version does not lead to the other one.
    qvtest::WriteFile(redhatReleaseFile, "");
    EXPECT_EQ(OS::GetOSVersion(""), "");
    ASSERT_EQ(::unlink(redhatReleaseFile.c_str()), 0);
    ASSERT_EQ(::mkdir(redhatReleaseFile.c_str(), 0755), 0);
    EXPECT_TRUE(IsRedhat());
    EXPECT_EQ(OS::GetOSVersion(""), "");
    ASSERT_EQ(::rmdir(redhatReleaseFile.c_str()), 0);

    // One release file linked to the other, as on some systems.
    ASSERT_EQ(::symlink("centos-release", redhatReleaseFile.c_str()), 0);
    EXPECT_TRUE(IsRedhat());
    EXPECT_EQ(OS::GetOSVersion(""), "7.9.2009");
}

TEST_F(ReleaseFiles, DanglingRedhatLinkCountsAsAbsent) {
    ASSERT_EQ(::symlink("/etc/nowhere", redhatReleaseFile.c_str()), 0);
    EXPECT_FALSE(IsRedhat());
    EXPECT_EQ(OS::GetOSVersion(""), "");
    qvtest::WriteFile(centosReleaseFile, "CentOS Stream release 9\n");
    EXPECT_EQ(OS::GetOSVersion(""), "9");
}

TEST_F(ReleaseFiles, UnreadableRedhatFileGivesEmptyVersion) {
    qvtest::WriteFile(redhatReleaseFile, "Red Hat Enterprise Linux release 8.10 (Ootpa)\n", 0600);
    qvtest::WriteFile(centosReleaseFile, "CentOS Linux release 7.9.2009 (Core)\n", 0644);
    // Read as another user, for whom the red hat file is there but closed.
    ASSERT_EQ(::seteuid(65534), 0);
    const std::string version = OS::GetOSVersion("");
    ASSERT_EQ(::seteuid(0), 0);
    EXPECT_EQ(version, "");
}

}  // namespace
