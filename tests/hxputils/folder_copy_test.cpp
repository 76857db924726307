// Copies, merges, moves and clean-ups of files and trees, and file contents.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "file_system_util.h"
#include "log_capture.h"
#include "test_files.h"

namespace {

using namespace Quorvex::HXPUtils;
namespace FSU = Quorvex::HXPUtils::FileSystemUtil;

// Runs body in a child process as the ordinary user 4321 and gives its exit status.
int AsUser(const std::function<int()>& body) {
    // The child sets its group before its user, because once the user is no longer root it may not
    // change its group; exit code 100 marks a failed switch.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(4321) != 0 || ::setuid(4321) != 0)
            ::_exit(100);
        ::_exit(body());
    }
    // Only the low eight bits of body's result reach the parent, so a caller's codes must fit in
    // 0..255.
    int status = 0;
    ::waitpid(child, &status, 0);
    // A normal exit gives its code; a death by signal gives 128 plus the signal, so SIGKILL (9)
    // becomes 137 and cannot be mistaken for a small code body returned.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// lines, inherited from LogCaptureTest, is compared with the messages the utilities log, so a test
// can check both the status and the exact text.
class FolderCopyTest : public qvtest::LogCaptureTest {
protected:
    void SetUp() override {
        LogCaptureTest::SetUp();
        // Each test works under a fresh temporary folder, so paths such as Path("a") never collide
        // between tests.
        root = qvtest::MakeTempDir();
    }
    // Joins with a plain "/" and no normalising; Path("") would give root with a trailing slash.
    std::string Path(const std::string& relative) const { return root + "/" + relative; }
    std::string root;
};

TEST_F(FolderCopyTest, SingleFileCopies) {
    qvtest::WriteFile(Path("a"), "new");
    qvtest::WriteFile(Path("b"), "old");
    // Without overwrite an existing destination is left alone, yet the call still reports success.
    EXPECT_EQ(FSU::CopyFileToPath(Path("a"), Path("b"), false, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(qvtest::ReadFile(Path("b")), "old");
    EXPECT_EQ(FSU::CopyFileToPath(Path("a"), Path("b"), true, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(qvtest::ReadFile(Path("b")), "new");
    // The link points back at a itself, so this copy names the same file as source and
    // destination; only the status is checked.
    ASSERT_EQ(::symlink(Path("a").c_str(), Path("link-to-a").c_str()), 0);
    EXPECT_EQ(FSU::CopyFileToPath(Path("a"), Path("link-to-a"), true, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(FSU::CopyFileToPath(Path("missing"), Path("c"), true, ""), HXP_STATUS_FILE_NOT_FOUND);
    // A folder given as the source fails as a creation error, not as a missing file.
    EXPECT_EQ(FSU::CopyFileToPath(root, Path("c"), true, ""), HXP_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER);
    // The missing parent folder is not created for a single-file copy.
    EXPECT_EQ(FSU::CopyFileToPath(Path("a"), Path("nofolder/c"), true, ""),
              HXP_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER);
    // None of the failures above logs anything.
    EXPECT_TRUE(lines.empty());
}

// The destination b is a link to a file outside root, and the copy must refuse it rather than
// write through it.
TEST_F(FolderCopyTest, CopyNeverWritesThroughALinkAtTheDestination) {
    // Someone who can write in the destination folder plants a link to a file elsewhere.
    const std::string victim = qvtest::MakeTempDir() + "/victim";
    qvtest::WriteFile(victim, "precious");
    qvtest::WriteFile(Path("a"), "attacker's choice");
    ASSERT_EQ(::symlink(victim.c_str(), Path("b").c_str()), 0);
    // With overwrite set, the link at b is still refused and the file outside keeps its content.
    EXPECT_EQ(FSU::CopyFileToPath(Path("a"), Path("b"), true, ""), HXP_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER);
    EXPECT_EQ(qvtest::ReadFile(victim), "precious");

    // A link planted where a sub-folder of a merge goes is not written through either.
    const std::string outside = qvtest::MakeTempDir();
    qvtest::WriteFile(Path("src/sub/f"), "x");
    ASSERT_EQ(::mkdir(Path("dst").c_str(), 0755), 0);
    // dst/sub is a link to a folder outside root, placed where the merge would put src/sub.
    ASSERT_EQ(::symlink(outside.c_str(), Path("dst/sub").c_str()), 0);
    EXPECT_EQ(FSU::MergeFolder(Path("src"), Path("dst"), {}, ""), HXP_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER);
    // The merge fails and nothing lands in the folder the link names.
    EXPECT_FALSE(qvtest::PathExists(outside + "/f"));
}

TEST_F(FolderCopyTest, TreeCopyGoesOnAfterAFailedEntryAndAnswersTheFirstFailure) {
    qvtest::WriteFile(Path("src/a"), "a");
    qvtest::WriteFile(Path("src/sub/b"), "b");
    qvtest::WriteFile(Path("src/sub/deeper/c"), "c");
    qvtest::WriteFile(Path("src/unreadable"), "u", 0000);
    // A pipe in the source is skipped, so neither copy blocks waiting on a writer.
    ASSERT_EQ(::mkfifo(Path("src/pipe").c_str(), 0644), 0);
    // Copied by an ordinary user, who can read everything but the one file.
    ASSERT_EQ(::chown(root.c_str(), 4321, 4321), 0);
    // The source folders are opened up so the user can enter and list every one of them.
    for (const char* entry : {"src", "src/sub", "src/sub/deeper"})
        ASSERT_EQ(::chmod(Path(entry).c_str(), 0755), 0);
    // The lambda turns the expected status into exit code 0, the only result AsUser can carry
    // back.
    const int status = AsUser([&] {
        return FSU::CopyFolder(Path("src"), Path("dst"), false, "") ==
                       HXP_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER
                   ? 0
                   : 1;
    });
    // Status 0 means the walk reported the unreadable file's failure, while the lines below show
    // the remaining files were still copied.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(qvtest::ReadFile(Path("dst/a")), "a");
    EXPECT_EQ(qvtest::ReadFile(Path("dst/sub/b")), "b");
    EXPECT_EQ(qvtest::ReadFile(Path("dst/sub/deeper/c")), "c");
    EXPECT_FALSE(qvtest::PathExists(Path("dst/pipe")));

    // Onto the existing copy: refused without overwrite, replaced with it.
    lines.clear();
    // Copying onto an existing tree without overwrite is refused; the log line puts the tag after
    // the function name and two spaces.
    EXPECT_EQ(FSU::CopyFolder(Path("src"), Path("dst"), false, "tag"), HXP_STATUS_PATH_ALREADY_EXISTS);
    EXPECT_EQ(lines, std::vector<std::string>{"[ CopyFolder ]  tag Can't perform copy as destination path: " +
                                              Path("dst") + " already exists "});
    qvtest::WriteFile(Path("dst/only-in-old"), "x");
    // With overwrite the old tree is replaced whole, so only-in-old is gone and, as root, the
    // unreadable file is copied too.
    EXPECT_EQ(FSU::CopyFolder(Path("src"), Path("dst"), true, ""), HXP_STATUS_SUCCESS);
    EXPECT_FALSE(qvtest::PathExists(Path("dst/only-in-old")));
    EXPECT_EQ(qvtest::ReadFile(Path("dst/unreadable")), "u");

    lines.clear();
    EXPECT_EQ(FSU::CopyFolder(Path("nothing"), Path("x"), false, "tag"), HXP_STATUS_FILE_NOT_FOUND);
    EXPECT_EQ(lines, std::vector<std::string>{"[ CopyFolder ]  tag Source path: " + Path("nothing") +
                                              " doesn't exist "});
    // A single file onto an existing one is always replaced; to a bare name it has no folder.
    qvtest::WriteFile(Path("one"), "1");
    EXPECT_EQ(FSU::CopyFolder(Path("src/a"), Path("one"), false, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(qvtest::ReadFile(Path("one")), "a");
    // A bare name has no folder part to create the file in, so this fails.
    EXPECT_EQ(FSU::CopyFolder(Path("src/a"), "bare-name", false, ""),
              HXP_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER);
}

TEST_F(FolderCopyTest, LinksInTheSourceAreCopiedAsWhatTheyNameAndLoopsEnd) {
    const std::string outside = qvtest::MakeTempDir();
    qvtest::WriteFile(outside + "/inner", "in");
    qvtest::WriteFile(Path("src/f"), "f");
    ASSERT_EQ(::symlink(outside.c_str(), Path("src/dirlink").c_str()), 0);
    ASSERT_EQ(::symlink(Path("src/f").c_str(), Path("src/filelink").c_str()), 0);
    // loop points at src itself, and dangling names nothing; both make the whole copy report
    // failure.
    ASSERT_EQ(::symlink(Path("src").c_str(), Path("src/loop").c_str()), 0);
    ASSERT_EQ(::symlink("/nonexistent", Path("src/dangling").c_str()), 0);
    EXPECT_NE(FSU::CopyFolder(Path("src"), Path("dst"), false, ""), HXP_STATUS_SUCCESS);
    struct stat info;
    // lstat shows a real folder, not a link, so the link was copied as the folder it named.
    ASSERT_EQ(::lstat(Path("dst/dirlink").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(qvtest::ReadFile(Path("dst/dirlink/inner")), "in");
    ASSERT_EQ(::lstat(Path("dst/filelink").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The loop is not followed again inside the copy, so the walk ends.
    EXPECT_FALSE(qvtest::PathExists(Path("dst/loop/loop")));

    // A destination inside the source is never copied into itself.
    EXPECT_EQ(FSU::CopyFolder(Path("src/f"), Path("src/f"), false, ""), HXP_STATUS_SUCCESS);
    qvtest::WriteFile(Path("tree/x"), "x");
    // The destination lies inside the source; the copy holds x but not a second copy of
    // copy/deeper.
    EXPECT_EQ(FSU::CopyFolder(Path("tree"), Path("tree/copy/deeper"), false, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(qvtest::ReadFile(Path("tree/copy/deeper/x")), "x");
    EXPECT_FALSE(qvtest::PathExists(Path("tree/copy/deeper/copy/deeper")));
}

TEST_F(FolderCopyTest, MergeKeepsTheDestinationsEntriesAndSkipsListedPaths) {
    qvtest::WriteFile(Path("src/both"), "new");
    qvtest::WriteFile(Path("src/skipped/f"), "s");
    qvtest::WriteFile(Path("src/copied/f"), "c");
    qvtest::WriteFile(Path("dst/both"), "old");
    qvtest::WriteFile(Path("dst/own"), "own");
    lines.clear();
    // Skip paths are given as destination paths; dst/copied/other never exists, so copied is
    // merged in full.
    EXPECT_EQ(FSU::MergeFolder(Path("src"), Path("dst"), {Path("dst/skipped"), Path("dst/copied/other")}, ""),
              HXP_STATUS_SUCCESS);
    EXPECT_EQ(qvtest::ReadFile(Path("dst/both")), "new");
    // Entries only in the destination survive a merge, while both is overwritten by the source.
    EXPECT_EQ(qvtest::ReadFile(Path("dst/own")), "own");
    EXPECT_FALSE(qvtest::PathExists(Path("dst/skipped")));
    EXPECT_EQ(qvtest::ReadFile(Path("dst/copied/f")), "c");
    // The skip is logged with the full destination path and no tag, since the tag passed is empty.
    EXPECT_NE(
        std::find(lines.begin(), lines.end(),
                  "[ MergeFolder ]  Skipping " + Path("dst/skipped") + " as it is in the skip path list "),
        lines.end());
}

TEST_F(FolderCopyTest, FilesInFolderAreListedDepthFirstWithoutFolders) {
    qvtest::WriteFile(Path("t/a"), "");
    qvtest::WriteFile(Path("t/s/b"), "");
    qvtest::WriteFile(Path("t/s/u/c"), "");
    ASSERT_EQ(::symlink(Path("t/a").c_str(), Path("t/link").c_str()), 0);
    // Results are appended, so the entry already in the vector stays first.
    std::vector<std::string> files{"kept"};
    EXPECT_EQ(FSU::GetFilesInFolder(Path("t"), files, ""), HXP_STATUS_SUCCESS);
    // Five entries: kept plus four files; the link to a file counts as a file, while the folders s
    // and s/u are left out.
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(files[0], "kept");
    // Directory order is not fixed, so only the appended part is sorted before comparing.
    std::sort(files.begin() + 1, files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"kept", Path("t/a"), Path("t/link"), Path("t/s/b"),
                                               Path("t/s/u/c")}));

    // A missing folder fails, appends nothing and logs the exception; rfind with position 0 checks
    // that the message starts with the prefix.
    EXPECT_EQ(FSU::GetFilesInFolder(Path("missing"), files, "tag"), HXP_STATUS_FAILED);
    EXPECT_EQ(files.size(), 5u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("[ GetFilesInFolder ]  tag Exception occurred: ", 0), 0u);
}

TEST_F(FolderCopyTest, DeleteContentsKeepsTheFolderPipesAndWhatLinksPointAt) {
    const std::string outside = qvtest::MakeTempDir();
    qvtest::WriteFile(outside + "/keep", "k");
    qvtest::WriteFile(Path("d/f"), "");
    qvtest::WriteFile(Path("d/sub/g"), "");
    ASSERT_EQ(::symlink(outside.c_str(), Path("d/outlink").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/keep").c_str(), Path("d/filelink").c_str()), 0);
    ASSERT_EQ(::mkfifo(Path("d/pipe").c_str(), 0644), 0);
    // Files, sub-folders and both links go, but the pipe stays and the link targets outside are
    // untouched.
    FSU::DeleteContentsOfDirectory(Path("d"), "");
    EXPECT_TRUE(boost::filesystem::is_directory(Path("d")));
    std::vector<std::string> left;
    for (const auto& entry : boost::filesystem::directory_iterator(Path("d")))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"pipe"});
    EXPECT_EQ(qvtest::ReadFile(outside + "/keep"), "k");

    lines.clear();
    // A path that is not a folder is only logged, and this message carries no tag.
    FSU::DeleteContentsOfDirectory(Path("d/pipe"), "tag");
    EXPECT_EQ(lines, std::vector<std::string>{
                         "[ DeleteContentsOfDirectory ]  Invalid directory: " + Path("d/pipe") + " "});
}

TEST_F(FolderCopyTest, EmptyFoldersAboveARemovedPathGo) {
    ASSERT_TRUE(boost::filesystem::create_directories(Path("a/b/c")));
    qvtest::WriteFile(Path("a/other"), "");
    // The path's last part f does not exist; the empty folders c and b above it are removed, and a
    // stays because it still holds other.
    FSU::RemoveDirectoryIfEmpty(Path("a/b/c/f"), "");
    EXPECT_FALSE(qvtest::PathExists(Path("a/b")));
    EXPECT_TRUE(qvtest::PathExists(Path("a/other")));
}

TEST_F(FolderCopyTest, MoveAcrossFileSystemsReplacesTheDestinationWhole) {
    // The sandbox's /opt and /tmp are different file systems.
    const std::string source = qvtest::MakeTempDir("/opt") + "/moved";
    qvtest::WriteFile(source, "contents", 0640);
    qvtest::WriteFile(Path("to/dest"), "old");
    EXPECT_EQ(FSU::RenameFilePath(source, Path("to/dest"), "tag"), HXP_STATUS_SUCCESS);
    EXPECT_EQ(qvtest::ReadFile(Path("to/dest")), "contents");
    EXPECT_FALSE(qvtest::PathExists(source));
    // The fallback keeps the source's mode, 0640.
    EXPECT_EQ(qvtest::ModeOf(Path("to/dest")), 0640u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("[ RenameFilePath ]  tag Exception occurred in Move Operation: ", 0), 0u);
    // Error code 18 is EXDEV on Linux, the cross-device error of rename.
    EXPECT_NE(lines[0].find(". Trying copy/delete operation. Error code: 18 "), std::string::npos);
    // Only dest is left in the folder, so no temporary file remains after the fallback.
    std::vector<std::string> left;
    for (const auto& entry : boost::filesystem::directory_iterator(Path("to")))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"dest"});

    // Into a folder that does not exist yet; a missing source.
    const std::string second = qvtest::MakeTempDir("/opt") + "/second";
    qvtest::WriteFile(second, "2");
    // The missing folders new/folder are created for the move.
    EXPECT_EQ(FSU::RenameFilePath(second, Path("new/folder/second"), ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(qvtest::ReadFile(Path("new/folder/second")), "2");
    // second was moved away just above, so the source is now missing.
    EXPECT_EQ(FSU::RenameFilePath(second, Path("x"), ""), HXP_STATUS_FILE_NOT_FOUND);
}

TEST_F(FolderCopyTest, FailedMoveLeavesSourceAndDestinationAsTheyWere) {
    // An ordinary user may write the destination folder but not remove the source.
    const std::string sourceFolder = qvtest::MakeTempDir("/opt");
    // The root-owned source folder is 0755: the user can read the source but not unlink it.
    ASSERT_EQ(::chmod(sourceFolder.c_str(), 0755), 0);
    const std::string source = sourceFolder + "/locked";
    qvtest::WriteFile(source, "new", 0644);
    qvtest::WriteFile(Path("dest"), "old", 0666);
    // root is opened to everyone, so the user may create files next to dest.
    ASSERT_EQ(::chmod(root.c_str(), 0777), 0);
    const int status =
        AsUser([&] { return static_cast<int>(FSU::RenameFilePath(source, Path("dest"), "")); });
    // HXP_STATUS_FAILED arrives through the exit code, so it must fit in eight bits.
    EXPECT_EQ(status, HXP_STATUS_FAILED);
    EXPECT_EQ(qvtest::ReadFile(source), "new");
    EXPECT_EQ(qvtest::ReadFile(Path("dest")), "old");
    // The failed move leaves no temporary file behind in root.
    std::vector<std::string> left;
    for (const auto& entry : boost::filesystem::directory_iterator(root))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"dest"});

    // A folder in the destination's place: nothing changes either.
    const std::string other = qvtest::MakeTempDir("/opt") + "/file";
    qvtest::WriteFile(other, "x");
    qvtest::WriteFile(Path("folder/inside"), "i");
    // A folder in the destination's place makes the move fail, and neither side changes.
    EXPECT_EQ(FSU::RenameFilePath(other, Path("folder"), ""), HXP_STATUS_FAILED);
    EXPECT_EQ(qvtest::ReadFile(other), "x");
    EXPECT_EQ(qvtest::ReadFile(Path("folder/inside")), "i");
}

TEST_F(FolderCopyTest, FileContentsAreWrittenWithOneLineFeed) {
    EXPECT_EQ(FSU::CreateFileWithContentsAtPath(Path("f"), "abc", false, ""), HXP_STATUS_SUCCESS);
    // One line feed is added after the contents.
    EXPECT_EQ(qvtest::ReadFile(Path("f")), "abc\n");
    EXPECT_EQ(FSU::CreateFileWithContentsAtPath(Path("f"), "abc", true, ""), HXP_STATUS_SUCCESS);
    // Appending adds the contents and another line feed after what is there.
    EXPECT_EQ(qvtest::ReadFile(Path("f")), "abc\nabc\n");
    EXPECT_EQ(FSU::CreateFileWithContentsAtPath(Path("f"), "x", false, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(qvtest::ReadFile(Path("f")), "x\n");
    // The missing folder is not created; the open fails and is logged with the tag.
    EXPECT_EQ(FSU::CreateFileWithContentsAtPath(Path("missing/f"), "abc", false, "tag"),
              HXP_STATUS_FILE_OPEN_FAILED);
    EXPECT_EQ(lines, std::vector<std::string>{"[ CreateFileWithContentsAtPath ]  tag Unable to open file: " +
                                              Path("missing/f") + " "});

    // A full device: the write fails after the open.
    lines.clear();
    // The expected status is FILE_OPEN_FAILED; the log is not checked here.
    EXPECT_EQ(FSU::CreateFileWithContentsAtPath("/dev/full", "abc", false, "tag"),
              HXP_STATUS_FILE_OPEN_FAILED);

    // Appending through CreateFileFromString keeps what was there; without append it is replaced.
    EXPECT_EQ(FSU::CreateFileFromString(Path("made"), "g", "one", true, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(FSU::CreateFileFromString(Path("made"), "g", "two", true, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(qvtest::ReadFile(Path("made/g")), "one\ntwo\n");
    EXPECT_EQ(FSU::CreateFileFromString(Path("made"), "g", "three", false, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(qvtest::ReadFile(Path("made/g")), "three\n");
    // Here the folder's parent no is missing as well, and the call fails with a creation error.
    EXPECT_EQ(FSU::CreateFileFromString(Path("no/parent"), "g", "x", false, ""),
              HXP_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER);
}

TEST_F(FolderCopyTest, WritesFailWhenTheDiskIsFull) {
    // A tiny file system that fills up after the file was opened.
    const std::string small = Path("small");
    ASSERT_EQ(::mkdir(small.c_str(), 0755), 0);
    // Mounting needs root; an 8 KiB tmpfs cannot hold the 64 KiB written below.
    ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=8k"), 0);
    // The open succeeds, so the failure comes from the write and is FAILED, not FILE_OPEN_FAILED.
    EXPECT_EQ(FSU::CreateFileWithContentsAtPath(small + "/f", std::string(64 * 1024, 'x'), false, "tag"),
              HXP_STATUS_FAILED);
    EXPECT_EQ(lines, std::vector<std::string>{
                         "[ CreateFileWithContentsAtPath ]  tag Unable to write file: " + small + "/f "});
    ::umount2(small.c_str(), MNT_DETACH);
}

TEST_F(FolderCopyTest, WritingNeverFollowsALinkOrBlocksOnAPipe) {
    const std::string victim = qvtest::MakeTempDir() + "/victim";
    qvtest::WriteFile(victim, "precious");
    ASSERT_EQ(::symlink(victim.c_str(), Path("planted").c_str()), 0);
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0666), 0);
    // Both plain writes and appends must refuse a link and a pipe.
    for (const bool append : {false, true}) {
        EXPECT_EQ(FSU::CreateFileWithContentsAtPath(Path("planted"), "evil", append, ""),
                  HXP_STATUS_FILE_OPEN_FAILED);
        EXPECT_EQ(FSU::CreateFileWithContentsAtPath(Path("pipe"), "x", append, ""),
                  HXP_STATUS_FILE_OPEN_FAILED);
    }
    EXPECT_EQ(qvtest::ReadFile(victim), "precious");
}

TEST_F(FolderCopyTest, ReadingFiles) {
    // The length is given because the embedded NUL would otherwise end the string after "a".
    const std::string bytes("a\0\xff\r\n\rz", 7);
    qvtest::WriteFile(Path("bin"), bytes);
    std::string content = "old";
    EXPECT_EQ(FSU::LoadContentOfFileAtPath(Path("bin"), content, ""), HXP_STATUS_SUCCESS);
    // The bytes come back exactly, with no line-ending changes.
    EXPECT_EQ(content, bytes);
    content = "old";
    EXPECT_EQ(FSU::LoadContentOfFileAtPath(Path("missing"), content, ""), HXP_STATUS_FILE_NOT_FOUND);
    // A missing file leaves content as it was.
    EXPECT_EQ(content, "old");
    // Anything that is not a regular file cannot be read, and a pipe never blocks the reader.
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0644), 0);
    // A folder, a pipe and /dev/zero are all refused; /dev/zero would otherwise never end.
    for (const std::string& path : {root, Path("pipe"), std::string("/dev/zero")}) {
        content = "old";
        EXPECT_EQ(FSU::LoadContentOfFileAtPath(path, content, ""), HXP_STATUS_FILE_OPEN_FAILED) << path;
        // Unlike a missing file, a refused path clears content.
        EXPECT_EQ(content, "");
    }

    qvtest::WriteFile(Path("ten"), "0123456789");
    std::vector<char> buffer{'k'};
    // The limit of 4 reads only "0123", and the old 'k' is replaced, not appended to.
    EXPECT_EQ(FSU::LoadContentOfFileAtPath(Path("ten"), 4, buffer, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "0123");
    // A limit above the size reads the whole ten bytes.
    EXPECT_EQ(FSU::LoadContentOfFileAtPath(Path("ten"), 100, buffer, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "0123456789");
    // A limit of 0 succeeds with an empty buffer.
    EXPECT_EQ(FSU::LoadContentOfFileAtPath(Path("ten"), 0, buffer, ""), HXP_STATUS_SUCCESS);
    EXPECT_TRUE(buffer.empty());
    qvtest::WriteFile(Path("empty"), "");
    // An empty file with a limit of 4 fails, unlike the limit of 0 above.
    EXPECT_EQ(FSU::LoadContentOfFileAtPath(Path("empty"), 4, buffer, ""), HXP_STATUS_FAILED);
    EXPECT_EQ(FSU::LoadContentOfFileAtPath(Path("pipe"), 4, buffer, ""), HXP_STATUS_FAILED);
    buffer = {'k'};
    EXPECT_EQ(FSU::LoadContentOfFileAtPath(Path("missing"), 4, buffer, ""), HXP_STATUS_FILE_NOT_FOUND);
    // A missing file leaves the buffer untouched.
    EXPECT_EQ(buffer, std::vector<char>{'k'});
    // None of these reads logs anything.
    EXPECT_TRUE(lines.empty());
}

TEST_F(FolderCopyTest, ModifiedMeansAStatusChangeWellAfterTheLastWrite) {
    qvtest::WriteFile(Path("f"), "x");
    bool modified = true;
    EXPECT_EQ(FSU::IsFileModified(Path("f"), modified, ""), HXP_STATUS_SUCCESS);
    // A fresh file's status change and last write fall at the same moment, so it counts as
    // unmodified.
    EXPECT_FALSE(modified);
    // Contents written three seconds before the status change.
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Setting the write time three seconds back makes utimensat move the status change time to
    // now, leaving a gap of three seconds.
    times[1].tv_sec = now.tv_sec - 3;
    ASSERT_EQ(::utimensat(AT_FDCWD, Path("f").c_str(), times, 0), 0);
    EXPECT_EQ(FSU::IsFileModified(Path("f"), modified, ""), HXP_STATUS_SUCCESS);
    EXPECT_TRUE(modified);
    EXPECT_EQ(FSU::IsFileModified(Path("missing"), modified, ""), HXP_STATUS_FILE_NOT_FOUND);
    // A missing file resets modified to false as well as returning FILE_NOT_FOUND.
    EXPECT_FALSE(modified);
}

}  // namespace
