// Root's calls against a second name (a hard link) of a root-only file that a user put in a folder
// of their own: the file behind it keeps its mode and content, and the call says so.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "file_system_util.h"
#include "log_capture.h"
#include "sandbox.h"
#include "test_files.h"

namespace {

namespace FSU = Quorvex::HXPUtils::FileSystemUtil;

const uid_t kUser = 4242;
const char kLeftAlone[] = "Left unchanged: a file with more than one name in a folder others may write: ";

// Runs body in a child process as the user and gives its exit status.
int AsUser(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(kUser) != 0 || ::setuid(kUser) != 0) {
            ::_exit(100);
        }
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class SecondNameTest : public qvtest::LogCaptureTest {
public:
    void SetUp() override {
        LogCaptureTest::SetUp();
        ASSERT_TRUE(qvtest::InSandbox());
        ASSERT_EQ(::geteuid(), 0u) << "the sandbox runs tests as root";
        Prepare();
    }
    void TearDown() override {
        if (!base.empty()) {
            qvtest::RemoveTree(base);
        }
        LogCaptureTest::TearDown();
    }

    void Prepare() {
        // A hard link stays on one file system: root's file and the user's folder share it.
        base = qvtest::MakeTempDir("/tmp");
        ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((base + "/root").c_str(), 0700), 0);
        secret = base + "/root/secret";
        qvtest::WriteFile(secret, "root's", 0600);
        home = base + "/home";
        ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
        ASSERT_EQ(::chown(home.c_str(), kUser, kUser), 0);
        // Made by root for the fixture: a user can make it where links to other users' files are
        // allowed, which root's own calls cannot rely on.
        link = home + "/link";
        ASSERT_EQ(::link(secret.c_str(), link.c_str()), 0);
        // A file of the user's beside it, which the calls do change.
        own = home + "/own";
        qvtest::WriteFile(own, "user's", 0600);
        ASSERT_EQ(::chown(own.c_str(), kUser, kUser), 0);
        // What the copies bring.
        source = base + "/source";
        qvtest::WriteFile(source + "/link", "copied", 0644);
        qvtest::WriteFile(source + "/own", "copied", 0644);
    }

    void ExpectSecretUntouched() {
        struct stat info {};
        ASSERT_EQ(::stat(secret.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(info.st_uid, 0u);
        EXPECT_EQ(qvtest::ReadFile(secret), "root's");
    }

    std::string base;
    std::string secret;
    std::string home;
    std::string link;
    std::string own;
    std::string source;
};

TEST_F(SecondNameTest, EveryCallLeavesTheFileBehindASecondNameAlone) {
    struct Case {
        const char* name;
        std::function<HXPStatus(SecondNameTest&)> call;
        HXPStatus expected;
        const char* label;  // of the line that reports the file; empty: no line
        bool ownChanged;    // whether the user's own file beside it was changed
    };
    const Case cases[] = {
        {"SetUserPermission of the folder",
         [](SecondNameTest& t) { return FSU::SetUserPermission(t.home, "tag"); }, HXP_STATUS_FILE_NOT_FOUND,
         "SetUserPermission", true},
        {"SetUserPermission of the name",
         [](SecondNameTest& t) { return FSU::SetUserPermission(t.link, "tag"); }, HXP_STATUS_FILE_NOT_FOUND,
         "SetUserPermission", false},
        {"SetUserReadWritePermissions of the folder",
         [](SecondNameTest& t) { return FSU::SetUserReadWritePermissions(t.home, true, "tag"); },
         HXP_STATUS_SUCCESS, "SetUserReadWritePermissionsHelper", true},
        {"SetUserReadWritePermissions of the name",
         [](SecondNameTest& t) { return FSU::SetUserReadWritePermissions(t.link, false, "tag"); },
         HXP_STATUS_SUCCESS, "SetUserReadWritePermissionsHelper", false},
        {"SetUserReadWritePermissionsHelper",
         [](SecondNameTest& t) { return FSU::SetUserReadWritePermissionsHelper(t.link, "tag"); },
         HXP_STATUS_FAILED, "SetUserReadWritePermissionsHelper", false},
        {"MergeFolder", [](SecondNameTest& t) { return FSU::MergeFolder(t.source, t.home, {}, "tag"); },
         HXP_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER, "MergeFolder", true},
        {"CopyFileToPath with overwrite",
         [](SecondNameTest& t) { return FSU::CopyFileToPath(t.source + "/link", t.link, true, "tag"); },
         HXP_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER, "CopyFileToPath", false},
        {"CopyFolder of a file with overwrite",
         [](SecondNameTest& t) { return FSU::CopyFolder(t.source + "/link", t.link, true, "tag"); },
         HXP_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER, "CopyFolder", false},
        {"CreateFileWithContentsAtPath",
         [](SecondNameTest& t) { return FSU::CreateFileWithContentsAtPath(t.link, "written", false, "tag"); },
         HXP_STATUS_FILE_OPEN_FAILED, "CreateFileWithContentsAtPath", false},
        {"CreateFileWithContentsAtPath appending",
         [](SecondNameTest& t) { return FSU::CreateFileWithContentsAtPath(t.link, "written", true, "tag"); },
         HXP_STATUS_FILE_OPEN_FAILED, "CreateFileWithContentsAtPath", false},
        {"CreateFileFromString appending",
         [](SecondNameTest& t) { return FSU::CreateFileFromString(t.home, "link", "written", true, "tag"); },
         HXP_STATUS_FILE_OPEN_FAILED, "CreateFileWithContentsAtPath", false},
        {"Remove making writable",
         [](SecondNameTest& t) {
             return FSU::Remove(t.link, true, "tag") ? HXP_STATUS_SUCCESS : HXP_STATUS_FAILED;
         },
         HXP_STATUS_SUCCESS, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::RemoveTree(base);
        Prepare();
        ASSERT_FALSE(HasFatalFailure());
        lines.clear();
        const struct stat ownBefore = [this] {
            struct stat info {};
            ::stat(own.c_str(), &info);
            return info;
        }();
        EXPECT_EQ(c.call(*this), c.expected);
        ExpectSecretUntouched();
        if (c.label[0] == '\0') {
            EXPECT_EQ(lines, std::vector<std::string>());
            // The user's name is gone; the file behind it stays whole.
            EXPECT_FALSE(qvtest::PathExists(link));
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines[0]);
        EXPECT_EQ(lines[0], "[ " + std::string(c.label) + " ]  tag " + kLeftAlone + link + " ");
        struct stat ownAfter {};
        ASSERT_EQ(::stat(own.c_str(), &ownAfter), 0);
        const bool ownChanged = ownAfter.st_mode != ownBefore.st_mode || qvtest::ReadFile(own) != "user's";
        EXPECT_EQ(ownChanged, c.ownChanged);
    }
}

// Which files with a second name may still be changed: those in a folder nobody else may write,
// and those of the folder's owner when the folder is the owner's alone.
TEST_F(SecondNameTest, AFileWithASecondNameIsChangedOnlyWhereNoOtherUserCouldHaveLinkedIt) {
    struct Case {
        const char* name;
        uid_t folderOwner;
        mode_t folderMode;
        uid_t fileOwner;
        bool changed;
    };
    const Case cases[] = {
        {"root's folder only root writes", 0, 0755, 0, true},
        {"root's folder only root writes, the user's file", 0, 0755, kUser, true},
        {"the user's folder, the user's file", kUser, 0755, kUser, true},
        {"the user's folder, root's file", kUser, 0755, 0, false},
        {"the user's folder others may write, the user's file", kUser, 0777, kUser, false},
        {"root's shared folder, root's file", 0, 01777, 0, false},
        {"root's folder its group may write, root's file", 0, 0775, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = qvtest::MakeTempDir(base);
        const std::string first = base + "/root/first-" + folder.substr(folder.size() - 6);
        qvtest::WriteFile(first, "first", 0600);
        ASSERT_EQ(::chown(first.c_str(), c.fileOwner, c.fileOwner), 0);
        ASSERT_EQ(::link(first.c_str(), (folder + "/second").c_str()), 0);
        ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        lines.clear();
        EXPECT_EQ(FSU::SetUserPermission(folder + "/second", "") == HXP_STATUS_SUCCESS, c.changed);
        EXPECT_EQ(
            FSU::CreateFileWithContentsAtPath(folder + "/second", "second", false, "") == HXP_STATUS_SUCCESS,
            c.changed);
        EXPECT_EQ(qvtest::ModeOf(first), c.changed ? 0777u : 0600u);
        EXPECT_EQ(qvtest::ReadFile(first), c.changed ? "second\n" : "first");
        EXPECT_EQ(lines.size(), c.changed ? 0u : 2u);
    }
}

// Removing needs write permission on the folder, not on the entry: the entry's mode is never
// touched, and a folder of the caller's own gets the bits it lacks only for the removal.
TEST_F(SecondNameTest, RemovalAddsOnlyTheFoldersMissingBitsAndPutsThemBack) {
    const std::string folder = home + "/closed";
    ASSERT_EQ(AsUser([&] {
                  if (::mkdir(folder.c_str(), 0700) != 0) {
                      return 1;
                  }
                  qvtest::WriteFile(folder + "/f", "f", 0400);
                  qvtest::WriteFile(folder + "/g", "g", 0400);
                  if (::chmod(folder.c_str(), 0500) != 0) {
                      return 2;
                  }
                  // Without makeWritable the folder refuses.
                  if (FSU::Remove(folder + "/f", false, "")) {
                      return 3;
                  }
                  if (!FSU::Remove(folder + "/f", true, "") || qvtest::PathExists(folder + "/f")) {
                      return 4;
                  }
                  return qvtest::ModeOf(folder) == 0500u && qvtest::ModeOf(folder + "/g") == 0400u ? 0 : 5;
              }),
              0);
    // Root removes without changing any mode.
    EXPECT_TRUE(FSU::Remove(folder + "/g", true, ""));
    EXPECT_EQ(qvtest::ModeOf(folder), 0500u);
}

}  // namespace
