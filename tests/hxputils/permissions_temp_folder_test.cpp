// Permission functions and the choice of an executable temporary folder, with planted links and
// folders of other users in shared places.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "file_system_util.h"
#include "log_capture.h"
#include "sandbox.h"
#include "test_files.h"

namespace {

using namespace Quorvex::HXPUtils;
namespace FSU = Quorvex::HXPUtils::FileSystemUtil;
namespace fs = boost::filesystem;

// Each test gets a fresh temporary root and a creation mask of 022, so the resulting modes can be
// predicted, and its log lines land in lines.
class PermissionsTest : public qvtest::LogCaptureTest {
protected:
    void SetUp() override {
        LogCaptureTest::SetUp();
        ::umask(022);
        root = qvtest::MakeTempDir();
    }
    std::string Path(const std::string& relative) const { return root + "/" + relative; }
    std::string root;
};

// Every file and folder below the given folder gets 0777 while the folder itself keeps 0700; links
// inside are neither followed nor changed, so the outside folder and file keep 0700 and 0600.
TEST_F(PermissionsTest, SetUserPermissionOpensEverythingBelowAFolderButNotThroughLinks) {
    qvtest::WriteFile(Path("d/a"), "", 0600);
    qvtest::WriteFile(Path("d/b/c"), "", 0600);
    ASSERT_EQ(::chmod(Path("d").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(Path("d/b").c_str(), 0700), 0);
    const std::string outside = qvtest::MakeTempDir();
    qvtest::WriteFile(outside + "/secret", "", 0600);
    ASSERT_EQ(::chmod(outside.c_str(), 0700), 0);
    ASSERT_EQ(::symlink((outside + "/secret").c_str(), Path("d/filelink").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), Path("d/b/dirlink").c_str()), 0);

    EXPECT_EQ(FSU::SetUserPermission(Path("d"), ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(qvtest::ModeOf(Path("d")), 0700u);
    for (const char* entry : {"d/a", "d/b", "d/b/c"})
        EXPECT_EQ(qvtest::ModeOf(Path(entry)), 0777u) << entry;
    EXPECT_EQ(qvtest::ModeOf(outside), 0700u);
    EXPECT_EQ(qvtest::ModeOf(outside + "/secret"), 0600u);

    // A link given as the path is refused; its target stays as it is.
    ASSERT_EQ(::symlink((outside + "/secret").c_str(), Path("toplink").c_str()), 0);
    // A link given as the path counts as not found and writes one line; rfind at position 0 checks
    // that the line begins with the prefix.
    EXPECT_EQ(FSU::SetUserPermission(Path("toplink"), "tag"), HXP_STATUS_FILE_NOT_FOUND);
    EXPECT_EQ(qvtest::ModeOf(outside + "/secret"), 0600u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("[ SetUserPermission ]  tag Exception occurred: ", 0), 0u);

    lines.clear();
    // A missing path gives the same status and one line, and a single file given directly gets
    // 0777.
    EXPECT_EQ(FSU::SetUserPermission(Path("missing"), "tag"), HXP_STATUS_FILE_NOT_FOUND);
    EXPECT_EQ(lines.size(), 1u);
    qvtest::WriteFile(Path("single"), "", 0600);
    EXPECT_EQ(FSU::SetUserPermission(Path("single"), ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(qvtest::ModeOf(Path("single")), 0777u);
}

TEST_F(PermissionsTest, ReadWritePermissionsAreAddedNeverRemoved) {
    qvtest::WriteFile(Path("d/f"), "", 0600);
    qvtest::WriteFile(Path("d/open"), "", 0777);
    qvtest::WriteFile(Path("d/s/g"), "", 0600);
    ASSERT_EQ(::chmod(Path("d").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(Path("d/s").c_str(), 0700), 0);
    const std::string outside = qvtest::MakeTempDir() + "/victim";
    qvtest::WriteFile(outside, "", 0600);
    ASSERT_EQ(::symlink(outside.c_str(), Path("d/s/link").c_str()), 0);

    // With true, files go from 0600 to 0644 and sub-folders from 0700 to 0755, a file already at
    // 0777 keeps it, the link's target stays 0600, and the given folder itself stays 0700.
    EXPECT_EQ(FSU::SetUserReadWritePermissions(Path("d"), true, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(qvtest::ModeOf(Path("d")), 0700u);
    EXPECT_EQ(qvtest::ModeOf(Path("d/f")), 0644u);
    EXPECT_EQ(qvtest::ModeOf(Path("d/open")), 0777u);
    EXPECT_EQ(qvtest::ModeOf(Path("d/s")), 0755u);
    EXPECT_EQ(qvtest::ModeOf(Path("d/s/g")), 0644u);
    EXPECT_EQ(qvtest::ModeOf(outside), 0600u);

    // With false the given folder is changed too, from 0700 to 0755.
    EXPECT_EQ(FSU::SetUserReadWritePermissions(Path("d"), false, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(qvtest::ModeOf(Path("d")), 0755u);

    // Missing path: the helper's warning, but success.
    EXPECT_EQ(FSU::SetUserReadWritePermissions(Path("missing"), true, "tag"), HXP_STATUS_SUCCESS);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("[ SetUserReadWritePermissionsHelper ]  tag Exception occurred: ", 0), 0u);
    // Called directly, the helper returns the failure that the outer function only logs, both for
    // a missing path and for a link.
    EXPECT_EQ(FSU::SetUserReadWritePermissionsHelper(Path("missing"), ""), HXP_STATUS_FAILED);
    EXPECT_EQ(FSU::SetUserReadWritePermissionsHelper(Path("d/s/link"), ""), HXP_STATUS_FAILED);
    EXPECT_EQ(qvtest::ModeOf(outside), 0600u);
}

// Only the owner's bits count: 0500 gives execute and read but no write, so the check fails and
// logs the folder and each bit as 1 or 0, the blanks exactly as its pieces leave them.
TEST_F(PermissionsTest, FolderValidationLooksAtTheOwnersBits) {
    ASSERT_EQ(::mkdir(Path("ro").c_str(), 0500), 0);
    EXPECT_FALSE(FSU::ValidateR_W_EFolderPermissions(Path("ro"), "tag"));
    const std::string prefix = "[ ValidateR_W_EFolderPermissions ]  tag ";
    EXPECT_EQ(lines,
              (std::vector<std::string>{prefix + "Validating permissions of directory: " + Path("ro") + " ",
                                        prefix + "Execute permission:  1 ", prefix + "Read permission: 1 ",
                                        prefix + "Write permission:  0 "}));
    ASSERT_EQ(::mkdir(Path("rw").c_str(), 0700), 0);
    EXPECT_TRUE(FSU::ValidateR_W_EFolderPermissions(Path("rw"), ""));
    qvtest::WriteFile(Path("file"), "");
    lines.clear();
    // A plain file fails before any bit is read; with an empty tag three blanks follow the prefix.
    EXPECT_FALSE(FSU::ValidateR_W_EFolderPermissions(Path("file"), ""));
    EXPECT_EQ(lines.back(), "[ ValidateR_W_EFolderPermissions ]   The given path is not a directory. ");
}

// A missing folder is made with 01777 despite the mask of 022; an existing folder without write
// access, a folder whose parent is missing, another owner's folder even when open to all, and a
// link to a good folder are each refused.
TEST_F(PermissionsTest, CreateOrValidateTakesOnlyRealFoldersOfThisUserOrRoot) {
    EXPECT_TRUE(FSU::CreateOrValidateFolderPermissions(Path("new"), ""));
    EXPECT_EQ(qvtest::ModeOf(Path("new")), 01777u);
    ASSERT_EQ(::mkdir(Path("readonly").c_str(), 0555), 0);
    EXPECT_FALSE(FSU::CreateOrValidateFolderPermissions(Path("readonly"), ""));
    EXPECT_FALSE(FSU::CreateOrValidateFolderPermissions(Path("missing/parent"), ""));

    ASSERT_EQ(::mkdir(Path("foreign").c_str(), 0777), 0);
    // Changing the owner to user 4321 succeeds only for a process allowed to change owners.
    ASSERT_EQ(::chown(Path("foreign").c_str(), 4321, 4321), 0);
    EXPECT_FALSE(FSU::CreateOrValidateFolderPermissions(Path("foreign"), ""));
    ASSERT_EQ(::symlink(Path("new").c_str(), Path("link").c_str()), 0);
    EXPECT_FALSE(FSU::CreateOrValidateFolderPermissions(Path("link"), ""));
}

// The report maps permission bits to whether they are set: for 0640 exactly 0400, 0200 and 040 are
// true, a 0777 folder sets every entry, and a missing path gives an empty report.
TEST_F(PermissionsTest, PermissionReport) {
    qvtest::WriteFile(Path("f"), "", 0640);
    const auto report = FSU::GetPermissionsForFile(Path("f"), "");
    ASSERT_EQ(report.size(), 13u);
    for (const auto& entry : report) {
        const bool expected = entry.first == 0200 || entry.first == 0400 || entry.first == 040;
        EXPECT_EQ(entry.second, expected) << std::oct << entry.first;
    }
    ASSERT_EQ(::mkdir(Path("all").c_str(), 0777), 0);
    // Under the mask 022 mkdir alone would leave 0755, so chmod sets 0777.
    ASSERT_EQ(::chmod(Path("all").c_str(), 0777), 0);
    for (const auto& entry : FSU::GetPermissionsForFile(Path("all"), ""))
        EXPECT_TRUE(entry.second) << std::oct << entry.first;
    EXPECT_TRUE(FSU::GetPermissionsForFile(Path("missing"), "").empty());
}

// Folders on file systems of their own, mounted with and without "noexec", under source names that
// no other mount uses.
class TempFolderTest : public qvtest::LogCaptureTest {
protected:
    void SetUp() override {
        LogCaptureTest::SetUp();
        ::umask(022);
        // Outside /tmp, which some tests cover with a file system of their own.
        root = qvtest::MakeTempDir("/opt");
        exec = root + "/exec";
        noexec = root + "/noexec";
        ASSERT_EQ(::mkdir(exec.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(noexec.c_str(), 0755), 0);
        ASSERT_EQ(::mount("qvexec16", exec.c_str(), "tmpfs", 0, "mode=0755"), 0);
        // MS_NOEXEC is the only difference between the two mounts, so any difference in the
        // answers comes from it.
        ASSERT_EQ(::mount("qvnoexec16", noexec.c_str(), "tmpfs", MS_NOEXEC, "mode=0755"), 0);
    }
    // Detached unmounts succeed even when a test left its working directory inside; the log
    // capture is removed last.
    void TearDown() override {
        ::umount2(exec.c_str(), MNT_DETACH);
        ::umount2(noexec.c_str(), MNT_DETACH);
        LogCaptureTest::TearDown();
    }
    // Makes /tmp and /var/tmp of this test's mount namespace noexec.
    void NoExecTemporaryFolders() {
        ASSERT_EQ(::mount("qvnoexec16", "/tmp", "tmpfs", MS_NOEXEC, "mode=01777"), 0);
        ASSERT_EQ(::mount("qvnoexec16", "/var/tmp", "tmpfs", MS_NOEXEC, "mode=01777"), 0);
    }
    std::string root, exec, noexec;
};

// A folder on the exec mount passes with one line; on the noexec mount the check first logs the
// matching mount line, which starts with the source, the folder and the type, then the failure.
TEST_F(TempFolderTest, MountOptionsOfTheFoldersFileSystemDecide) {
    EXPECT_TRUE(FSU::IsExecDir(exec, "tag"));
    EXPECT_EQ(lines, std::vector<std::string>{"[ IsExecDir ]  tag   -> Executable check on directory \" " +
                                              exec + " \": succeeded "});
    lines.clear();
    EXPECT_FALSE(FSU::IsExecDir(noexec, "tag"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("[ IsExecDir ]  tag   -> noexec check on " + noexec +
                                 " returned qvnoexec16 on " + noexec + " type tmpfs (",
                             0),
              0u)
        << lines[0];
    EXPECT_EQ(lines[1],
              "[ IsExecDir ]  tag   -> Executable check on directory \" " + noexec + " \": failed ");

    // Below the mount point no line names the folder itself, so the source's "noexec" counts.
    ASSERT_EQ(::mkdir((noexec + "/sub").c_str(), 0755), 0);
    EXPECT_FALSE(FSU::IsExecDir(noexec + "/sub", ""));
    ASSERT_EQ(::mkdir((exec + "/sub").c_str(), 0755), 0);
    EXPECT_TRUE(FSU::IsExecDir(exec + "/sub/", ""));
    lines.clear();
    // A missing folder fails before any check runs, so nothing is logged.
    EXPECT_FALSE(FSU::IsExecDir(root + "/missing", ""));
    EXPECT_TRUE(lines.empty());
}

TEST_F(TempFolderTest, AHostileFolderNameReachesTheProgramsAsOneArgument) {
    // The name holds quotes, a command substitution, backticks and a semicolon; if a shell ran any
    // of them, touch would create a pwned file in the working folder, which is exec after the
    // chdir below.
    const std::string weird = noexec + "/a \"b\" $(touch pwned) `touch pwned2`; touch pwned3 -x";
    ASSERT_EQ(::mkdir(weird.c_str(), 0755), 0);
    // A relative name that looks like an option.
    ASSERT_EQ(::chdir(exec.c_str()), 0);
    ASSERT_EQ(::mkdir("-h", 0755), 0);
    EXPECT_FALSE(FSU::IsExecDir(weird, ""));
    // The relative folder -h must reach the programs as a folder name rather than an option, and
    // passes as a folder on the exec mount.
    EXPECT_TRUE(FSU::IsExecDir("-h", "tag"));
    EXPECT_EQ(lines.back(), "[ IsExecDir ]  tag   -> Executable check on directory \" -h \": succeeded ");
    for (const char* name : {"pwned", "pwned2", "pwned3"})
        EXPECT_FALSE(qvtest::PathExists(exec + "/" + name));
}

TEST_F(TempFolderTest, FailingSystemProgramsLetExecutionProceed) {
    const std::string bin = qvtest::MakeTempDir();
    // A df that always exits with 1 is put first on PATH; the check logs both failures and lets
    // the folder pass although it is on the noexec mount.
    qvtest::WriteFile(bin + "/df", "#!/bin/sh\nexit 1\n", 0755);
    const std::string savedPath = std::getenv("PATH");
    ::setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
    // PATH is restored right after the one call, so nothing else in this process runs the fake df.
    const bool result = FSU::IsExecDir(noexec, "tag");
    ::setenv("PATH", savedPath.c_str(), 1);
    EXPECT_TRUE(result);
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "[ IsExecDir ]  tag Failed to find filesystem that " + noexec + " is mounted on. ",
                  "[ IsExecDir ]  tag  !-> Failed to open cmd to determine if " + noexec +
                      " is executable. Execution will be allowed to proceed without this check. ",
                  "[ IsExecDir ]  tag   -> Executable check on directory \" " + noexec + " \": succeeded "}));
}

TEST_F(TempFolderTest, SearchTakesTheFirstExecutableCandidateAndSkipsAnUnusableTmpdir) {
    ::setenv("TMPDIR", "/nonexistent/folder", 1);
    // With TMPDIR pointing nowhere, candidates are tried in order and the first on an executable
    // file system wins, so noexec is passed over for exec.
    EXPECT_EQ(FSU::GetTovrTempDir({noexec, exec}, "tag"), exec);
    EXPECT_EQ(lines.front(), "[ GetTovrTempDir ]  tag Verifying/locating executable tmp directory ");
    EXPECT_EQ(lines.back(), "[ GetTovrTempDir ]  tag   => Temp execution directory set to  " + exec + " ");

    // Nothing passes: the installer's settings name the folder.
    NoExecTemporaryFolders();
    lines.clear();
    // With /tmp and /var/tmp noexec too and only noexec offered, nothing passes and the message
    // asks for a folder.
    EXPECT_EQ(FSU::GetTovrTempDir({noexec}, ""), "");
    EXPECT_EQ(lines.back(),
              "[ GetTovrTempDir ]   Cannot execute from /tmp. Please provide a path to an executable folder "
              "in TMPDIR "
              "environment variable or as a --tmpdir command line parameter. ");
    // When nothing else passes, the tmp_dir entry of the settings file is used, but only if that
    // folder is executable itself; a file holding an array instead of an object names none.
    qvtest::WriteFile("/var/lib/Quorvex/TOVR/tovr_settings.json", "{\"tmp_dir\": \"" + exec + "\"}");
    lines.clear();
    EXPECT_EQ(FSU::GetTovrTempDir({}, ""), exec);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[ GetTovrTempDir ]  tmp_dir from tovr_settings: " + exec + " "),
              lines.end());
    qvtest::WriteFile("/var/lib/Quorvex/TOVR/tovr_settings.json", "{\"tmp_dir\": \"" + noexec + "\"}");
    lines.clear();
    EXPECT_EQ(FSU::GetTovrTempDir({}, ""), "");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[ GetTovrTempDir ]  tmp_dir from tovr_settings does have noexec permissions: " +
                            noexec + " "),
              lines.end());
    // A settings file that is no object names no folder.
    qvtest::WriteFile("/var/lib/Quorvex/TOVR/tovr_settings.json", "[\"" + exec + "\"]");
    EXPECT_EQ(FSU::GetTovrTempDir({}, ""), "");

    fs::path output("unchanged");
    lines.clear();
    // With no base and nothing found, creation fails and leaves the output path as it was.
    EXPECT_FALSE(FSU::CreateTOVRTempDirectory(output, "", "", ""));
    EXPECT_EQ(output, fs::path("unchanged"));
    EXPECT_EQ(
        lines.back(),
        "[ CreateTOVRTempDirectory ]   Unable to get temp directory path with executable permissions. ");
}

TEST_F(TempFolderTest, WorkingFolderIsCreatedWithANamedOrRandomSubFolder) {
    // Random sub-folder names are four groups of four lower-case hex digits joined by hyphens.
    const std::regex randomName("[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}");
    fs::path output;
    // The name is cleaned by dropping blanks and slashes, so "a b/c" becomes abc, and both folders
    // get 0700 despite the mask of 022.
    ASSERT_TRUE(FSU::CreateTOVRTempDirectory(output, exec, "a b/c", ""));
    EXPECT_EQ(output, fs::path(exec + "/tovr_download_dest/abc"));
    // Downloads land, and programs start, in folders only this user may change.
    EXPECT_EQ(qvtest::ModeOf(exec + "/tovr_download_dest"), 0700u);
    EXPECT_EQ(qvtest::ModeOf(output.string()), 0700u);

    ASSERT_TRUE(FSU::CreateTOVRTempDirectory(output, exec, "", ""));
    EXPECT_EQ(output.parent_path(), fs::path(exec + "/tovr_download_dest"));
    EXPECT_TRUE(std::regex_match(output.filename().string(), randomName)) << output;
    EXPECT_TRUE(fs::is_directory(output));

    // A name that cleans to nothing, unlike an empty one, gives the working folder itself rather
    // than a random sub-folder.
    ASSERT_TRUE(FSU::CreateTOVRTempDirectory(output, exec, "$/!", ""));
    EXPECT_EQ(output, fs::path(exec + "/tovr_download_dest"));

    // Without a base folder the search picks one.
    ::setenv("TMPDIR", exec.c_str(), 1);
    // With an empty base the folder comes from the temporary folder search, here from TMPDIR.
    ASSERT_TRUE(FSU::CreateTOVRTempDirectory(output, "", "named", ""));
    EXPECT_EQ(output, fs::path(exec + "/tovr_download_dest/named"));
}

TEST_F(TempFolderTest, APlantedLinkOrAnotherUsersFolderIsNeverTakenOver) {
    // Another user prepared the shared folder: a link to a folder of theirs, then a folder of theirs.
    const std::string theirs = qvtest::MakeTempDir();
    ASSERT_EQ(::chown(theirs.c_str(), 4321, 4321), 0);
    // exec is made sticky and writable by all, like a shared temporary folder, where another user
    // could have placed entries.
    ASSERT_EQ(::chmod(exec.c_str(), 01777), 0);
    ASSERT_EQ(::symlink(theirs.c_str(), (exec + "/tovr_download_dest").c_str()), 0);
    const std::regex randomName("[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}");
    fs::path output;
    // The planted link is not followed: the call falls back to a random folder directly in exec,
    // logs the retry, and their folder stays empty.
    ASSERT_TRUE(FSU::CreateTOVRTempDirectory(output, exec, "sub", "tag"));
    EXPECT_EQ(output.parent_path(), fs::path(exec));
    EXPECT_TRUE(std::regex_match(output.filename().string(), randomName)) << output;
    EXPECT_TRUE(fs::is_empty(theirs));
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[ CreateTOVRTempDirectory ]  tag Unable to create folder wrt temporary path base " +
                            exec + "/tovr_download_dest . Trying to create path with a random suffix "),
              lines.end());

    ASSERT_EQ(::unlink((exec + "/tovr_download_dest").c_str()), 0);
    ASSERT_EQ(::mkdir((exec + "/tovr_download_dest").c_str(), 0777), 0);
    ASSERT_EQ(::chown((exec + "/tovr_download_dest").c_str(), 4321, 4321), 0);
    // A real folder of another owner, even one open to all, is refused the same way and nothing is
    // made inside it.
    ASSERT_TRUE(FSU::CreateTOVRTempDirectory(output, exec, "sub", ""));
    EXPECT_EQ(output.parent_path(), fs::path(exec));
    EXPECT_FALSE(qvtest::PathExists(exec + "/tovr_download_dest/sub"));

    // Our own working folder, but the named sub-folder belongs to someone else.
    const std::string own = exec + "/own";
    ASSERT_EQ(::mkdir(own.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((own + "/tovr_download_dest").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((own + "/tovr_download_dest/sub").c_str(), 0777), 0);
    ASSERT_EQ(::chown((own + "/tovr_download_dest/sub").c_str(), 4321, 4321), 0);
    // When only the named sub-folder is another user's, the random folder is made inside our own
    // working folder instead.
    ASSERT_TRUE(FSU::CreateTOVRTempDirectory(output, own, "sub", ""));
    EXPECT_EQ(output.parent_path(), fs::path(own + "/tovr_download_dest"));
    EXPECT_TRUE(std::regex_match(output.filename().string(), randomName)) << output;
}

// The folders downloads land in belong to this user alone: another user's folder, or a folder of
// ours that others may write, is never used, and nothing planted there reaches the caller.
TEST_F(TempFolderTest, OnlyAFolderOfThisUserAloneIsUsedForDownloads) {
    ASSERT_EQ(::chmod(exec.c_str(), 01777), 0);
    const std::string working = exec + "/tovr_download_dest";
    // Each row gives the working folder an owner and mode that must make it unusable; uid 0 stands
    // for this test's own user, so 01777 and 0755 show that even our folder is refused once others
    // can read or write it.
    struct Case {
        const char* name;
        uid_t owner;
        mode_t mode;
    };
    const Case cases[] = {
        {"another user's, open to all", 4321, 0777},
        {"another user's, private", 4321, 0700},
        {"ours, sticky and open to all", 0, 01777},
        {"ours, readable by all", 0, 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::mkdir(working.c_str(), 0700), 0);
        qvtest::WriteFile(working + "/installer.bin", "planted", 0755);
        ASSERT_EQ(::chown((working + "/installer.bin").c_str(), c.owner, c.owner), 0);
        // The folder is made 0700 and only then given the row's owner and mode, so the mask plays
        // no part.
        ASSERT_EQ(::chown(working.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(working.c_str(), c.mode), 0);

        fs::path output;
        ASSERT_TRUE(FSU::CreateTOVRTempDirectory(output, exec, "named", ""));
        // A fresh folder of its own beside the refused one, private to this user.
        EXPECT_EQ(output.parent_path(), fs::path(exec));
        EXPECT_NE(output, fs::path(working));
        EXPECT_EQ(qvtest::ModeOf(output.string()), 0700u);
        struct stat info {};
        ASSERT_EQ(::lstat(output.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, ::geteuid());
        EXPECT_TRUE(fs::is_empty(output));
        // The refused folder is left as it was.
        EXPECT_EQ(qvtest::ModeOf(working), c.mode);
        EXPECT_FALSE(qvtest::PathExists(working + "/named"));
        EXPECT_EQ(qvtest::ReadFile(working + "/installer.bin"), "planted");

        // Both folders are removed so the next row's mkdir starts from nothing.
        fs::remove_all(output);
        fs::remove_all(working);
    }

    // A sub-folder of ours that others may write is passed over for a random one.
    ASSERT_EQ(::mkdir(working.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((working + "/named").c_str(), 0700), 0);
    ASSERT_EQ(::chmod((working + "/named").c_str(), 0777), 0);
    fs::path output;
    ASSERT_TRUE(FSU::CreateTOVRTempDirectory(output, exec, "named", ""));
    EXPECT_EQ(output.parent_path(), fs::path(working));
    EXPECT_NE(output.filename(), fs::path("named"));
    EXPECT_EQ(qvtest::ModeOf(output.string()), 0700u);
}

// An ordinary user gets folders of its own, whatever its creation mask.
TEST_F(TempFolderTest, DownloadFoldersBelongToTheUserThatMakesThem) {
    // The unprivileged child must pass through root and create entries in exec, hence 0755 and the
    // sticky 01777.
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(exec.c_str(), 01777), 0);
    const pid_t child = ::fork();
    // The child ends with _exit so it never returns into the test framework and runs the remaining
    // tests a second time.
    if (child == 0) {
        // The group is changed first, since after setuid the process may no longer change it; exit
        // codes 100 to 103 name the step that failed.
        if (::setgid(4321) != 0 || ::setuid(4321) != 0) {
            ::_exit(100);
        }
        ::umask(0277);
        fs::path output;
        if (!FSU::CreateTOVRTempDirectory(output, exec, "", "")) {
            ::_exit(101);
        }
        struct stat working {};
        struct stat sub {};
        if (::lstat((exec + "/tovr_download_dest").c_str(), &working) != 0 ||
            ::lstat(output.c_str(), &sub) != 0) {
            ::_exit(102);
        }
        // Both the working folder and the random sub-folder must belong to 4321 and be 0700, and
        // the sub-folder must lie directly in the working folder.
        const bool ok = working.st_uid == 4321 && sub.st_uid == 4321 && (working.st_mode & 07777) == 0700 &&
                        (sub.st_mode & 07777) == 0700 &&
                        output.parent_path() == fs::path(exec + "/tovr_download_dest");
        ::_exit(ok ? 0 : 103);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
}

}  // namespace
