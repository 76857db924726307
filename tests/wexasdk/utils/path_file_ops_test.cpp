/*
 * Exercises Path's file operations (creating, deleting, copying, moving, naming, reading and
 * writing) and FolderWalk's folder opening, mostly inside a fresh temporary folder that the
 * PathFileOps fixture makes for each test. Many tests plant links to an Outside folder and then
 * call ExpectIntact to show that no operation followed a link to change, remove or write what it
 * points to. PathMoveAcrossFileSystems needs /tmp and /opt on different devices, so that Move
 * cannot rename and has to copy and then delete. FIFOs, /dev/zero and sparse files show that reads
 * and copies end without blocking.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Finder.h"
#include "FolderWalk.h"
#include "Path.h"
#include "test_files.h"

namespace {

using qvtest::ModeOf;
using qvtest::PathExists;
using qvtest::ReadFile;
using qvtest::WriteFile;

// lstat gives a link its own inode rather than its target's; 0 stands for a path that is not
// there.
ino_t InodeOf(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// stat follows links, so this is the device of the folder actually reached; 0 when the path is not
// there.
dev_t DeviceOf(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_dev : 0;
}

// A folder outside the trees under test, with a file and modes that must survive every deletion.
struct Outside {
    // mkdir applies the process umask, so the final chmod is what makes the folder's mode exactly
    // 0750 for ExpectIntact to check.
    explicit Outside(const std::string& base) : dir(base + "/outside") {
        EXPECT_EQ(mkdir(dir.c_str(), 0750), 0);
        WriteFile(dir + "/keep.txt", "precious", 0640);
        EXPECT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
        WriteFile(dir + "/sub/deep.log", "deep", 0600);
        EXPECT_EQ(chmod(dir.c_str(), 0750), 0);
    }
    // Any change to content or exact permission bits of these four entries fails the test that
    // calls this.
    void ExpectIntact() const {
        EXPECT_EQ(ReadFile(dir + "/keep.txt"), "precious");
        EXPECT_EQ(ReadFile(dir + "/sub/deep.log"), "deep");
        EXPECT_EQ(ModeOf(dir), 0750u);
        EXPECT_EQ(ModeOf(dir + "/keep.txt"), 0640u);
        EXPECT_EQ(ModeOf(dir + "/sub"), 0700u);
        EXPECT_EQ(ModeOf(dir + "/sub/deep.log"), 0600u);
    }
    std::string dir;
};

class PathFileOps : public ::testing::Test {
protected:
    // Each test gets its own new temporary folder, so the relative names built by At never clash
    // between tests.
    void SetUp() override { root_ = qvtest::MakeTempDir("/tmp"); }
    std::string At(const std::string& name) const { return root_ + "/" + name; }
    std::string root_;
};

TEST_F(PathFileOps, CreateDirMakesParentsAndAppliesTheProcessWideMode) {
    // The missing parents a and a/b are made too, and a second call on an existing folder still
    // succeeds.
    EXPECT_TRUE(Path(At("a/b/c")).CreateDir());
    EXPECT_TRUE(Path(At("a/b/c")).IsDir());
    EXPECT_TRUE(Path(At("a/b/c")).CreateDir());  // already there
    WriteFile(At("file"), "x");
    // A regular file at the name, or used as a parent, makes CreateDir fail, and so does the empty
    // path.
    EXPECT_FALSE(Path(At("file")).CreateDir());
    EXPECT_FALSE(Path(At("file/below")).CreateDir());
    EXPECT_FALSE(Path("").CreateDir());

    // The all-ones value is refused as a mode, and it is also the global value the test expects to
    // find before setting one.
    EXPECT_FALSE(Path(At("file")).SetFileAttributes(static_cast<unsigned long>(-1)));
    EXPECT_EQ(Path::GetGlobalFileAttribute(), static_cast<unsigned long>(-1));
    // Setting the global mode returns the new value; while it is set, every folder CreateDir
    // makes, parents included, gets it, and it is put back to all ones afterwards.
    EXPECT_EQ(Path::SetGlobalFileAttribute(0750), 0750u);
    EXPECT_TRUE(Path(At("moded/inner")).CreateDir());
    EXPECT_EQ(ModeOf(At("moded")), 0750u);
    EXPECT_EQ(ModeOf(At("moded/inner")), 0750u);
    Path::SetGlobalFileAttribute(static_cast<unsigned long>(-1));
    // Masking with 0170000 keeps only the file-type bits of a st_mode-style value, which here must
    // say regular file; a missing path gives all ones.
    EXPECT_EQ(Path(At("file")).GetFileAttributes() & 0170000, static_cast<unsigned long>(S_IFREG));
    EXPECT_EQ(Path(At("missing")).GetFileAttributes(), static_cast<unsigned long>(-1));
}

TEST_F(PathFileOps, ModeChangesNeverFollowALink) {
    const Outside outside(root_);
    ASSERT_EQ(symlink((outside.dir + "/keep.txt").c_str(), At("link").c_str()), 0);
    // Both ways of changing a mode are expected to fail on a link instead of changing the file it
    // points to.
    EXPECT_FALSE(Path(At("link")).SetFileAttributes(0777));
    Path::SetGlobalFileAttribute(0777);
    EXPECT_FALSE(Path(At("link")).ApplyGlobalFileAttribute());
    outside.ExpectIntact();
}

TEST_F(PathFileOps, DeleteFileAndDirectory) {
    // Deleting a name that is not there counts as success; the empty path does not.
    EXPECT_TRUE(Path(At("nothing")).DeleteFile());
    EXPECT_FALSE(Path("").DeleteFile());
    // A read-only file is still removed, since removal depends on the folder's permissions, not
    // the file's.
    WriteFile(At("readonly"), "x", 0400);
    EXPECT_TRUE(Path(At("readonly")).DeleteFile());
    EXPECT_FALSE(PathExists(At("readonly")));
    ASSERT_EQ(mkdir(At("empty").c_str(), 0755), 0);
    EXPECT_TRUE(Path(At("empty")).DeleteFile());  // an empty folder goes too
    ASSERT_EQ(mkdir(At("full").c_str(), 0755), 0);
    WriteFile(At("full/x"), "x");
    // DeleteDirectory removes only an empty folder and leaves a full one with its contents.
    EXPECT_FALSE(Path(At("full")).DeleteDirectory());
    EXPECT_TRUE(PathExists(At("full/x")));
    ASSERT_EQ(unlink(At("full/x").c_str()), 0);
    EXPECT_TRUE(Path(At("full")).DeleteDirectory());
    EXPECT_TRUE(Path(At("gone")).DeleteDirSymlink());
}

TEST_F(PathFileOps, DeleteCountsWhatItRemoves) {
    ASSERT_TRUE(Path(At("tree/sub")).CreateDir());
    WriteFile(At("tree/one.txt"), "1");
    WriteFile(At("tree/two.txt"), "2");
    // Delete returns how many entries it removed: tree/sub, the two files and tree itself make 4.
    EXPECT_EQ(Path(At("tree")).Delete(true, nullptr, nullptr), 4);
    EXPECT_FALSE(PathExists(At("tree")));

    ASSERT_TRUE(Path(At("logs/keep")).CreateDir());
    ASSERT_TRUE(Path(At("logs/drop")).CreateDir());
    WriteFile(At("logs/a.log"), "a");
    WriteFile(At("logs/b.txt"), "b");
    WriteFile(At("logs/keep/c.txt"), "c");
    WriteFile(At("logs/drop/d.LOG"), "d");
    // a.log, d.LOG and the folder drop, which became empty; keep and logs stay.
    EXPECT_EQ(Path(At("logs")).Delete(true, "*.log", nullptr), 3);
    EXPECT_TRUE(PathExists(At("logs/b.txt")));
    EXPECT_TRUE(PathExists(At("logs/keep/c.txt")));
    EXPECT_FALSE(PathExists(At("logs/a.log")));
    EXPECT_FALSE(PathExists(At("logs/drop")));

    // With "*" matching and "b.*" excluded, c.txt and the then empty keep go, while logs stays
    // because b.txt is still in it, giving 2.
    EXPECT_EQ(Path(At("logs")).Delete(true, "*", "b.*"), 2);  // c.txt and keep, not logs itself
    EXPECT_TRUE(PathExists(At("logs/b.txt")));

    WriteFile(At("single"), "s");
    // Without recursion a single file counts 1, and a folder holding a subfolder is left in place
    // and counts 0.
    EXPECT_EQ(Path(At("single")).Delete(false, nullptr, nullptr), 1);
    ASSERT_TRUE(Path(At("flat/sub")).CreateDir());
    EXPECT_EQ(Path(At("flat")).Delete(false, nullptr, nullptr), 0);  // not recursive, not empty
    EXPECT_TRUE(PathExists(At("flat/sub")));
}

TEST_F(PathFileOps, DeletingALinkToAFolderRemovesOnlyTheLink) {
    const Outside outside(root_);
    ASSERT_EQ(symlink(outside.dir.c_str(), At("link").c_str()), 0);
    // A link to a folder counts as one entry and is removed as a link, leaving its target
    // untouched.
    EXPECT_EQ(Path(At("link")).Delete(true, nullptr, nullptr), 1);
    EXPECT_FALSE(PathExists(At("link")));
    ASSERT_EQ(symlink(outside.dir.c_str(), At("link2").c_str()), 0);
    EXPECT_TRUE(Path(At("link2")).DeleteDirectoryRecursive());
    EXPECT_FALSE(PathExists(At("link2")));
    outside.ExpectIntact();
}

TEST_F(PathFileOps, DeletingWalksNeverEnterLinksToOutsideFolders) {
    const Outside outside(root_);
    // Three rounds build the same tree and remove it in three ways: DeleteDirectoryRecursive,
    // Delete without a pattern, and Delete with a pattern and an exclusion.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(Path(At("tree/a/b")).CreateDir());
        WriteFile(At("tree/a/b/file.log"), "x");
        ASSERT_EQ(symlink(outside.dir.c_str(), At("tree/a/outlink").c_str()), 0);
        ASSERT_EQ(symlink((outside.dir + "/keep.txt").c_str(), At("tree/filelink.log").c_str()), 0);
        ASSERT_EQ(mkdir(At("tree/locked").c_str(), 0500), 0);
        switch (round) {
            case 0:
                EXPECT_TRUE(Path(At("tree")).DeleteDirectoryRecursive());
                break;
            case 1:
                // 7 entries: tree, a, a/b, file.log, outlink, filelink.log and locked; the 0500
                // folder can go because it is empty and its parent is writable.
                EXPECT_EQ(Path(At("tree")).Delete(true, nullptr, nullptr), 7);
                break;
            default:
                // The link is not matched by the pattern; the walk must still not enter it.
                Path(At("tree")).Delete(true, "*.log", "filelink*");
                EXPECT_TRUE(PathExists(At("tree/a/outlink")));
                EXPECT_TRUE(PathExists(At("tree/filelink.log")));
                // What the filtered call left, both links included, is removed by an unfiltered
                // call that counts 4.
                EXPECT_EQ(Path(At("tree")).Delete(true, nullptr, nullptr), 4);
                break;
        }
        EXPECT_FALSE(PathExists(At("tree"))) << round;
        outside.ExpectIntact();
    }
}

// The folder walked for deletion is swapped for a link to an outside folder again and again
// while it is being removed: nothing outside may ever go.
TEST_F(PathFileOps, DeletingSurvivesFoldersSwappedForLinksDuringTheWalk) {
    const Outside outside(root_);
    for (int round = 0; round < 60; ++round) {
        // Each of 60 rounds races a deletion against renames, with even rounds using
        // DeleteDirectoryRecursive and odd rounds Delete.
        const std::string tree = At("race");
        ASSERT_TRUE(Path(tree + "/victim").CreateDir());
        for (int i = 0; i < 20; ++i)
            WriteFile(tree + "/victim/f" + std::to_string(i), "x");
        std::atomic<bool> stop{false};
        // A second thread keeps moving victim aside, moving a fresh link to the outside folder
        // into its name, then moving the link away and victim back, so the deleting walk can meet
        // a link at any step.
        std::thread attacker([&] {
            const std::string victim = tree + "/victim";
            const std::string parked = tree + "/parked";
            const std::string link = tree + "/newlink";
            while (!stop) {
                if (rename(victim.c_str(), parked.c_str()) == 0) {
                    unlink(link.c_str());
                    if (symlink(outside.dir.c_str(), link.c_str()) == 0)
                        rename(link.c_str(), victim.c_str());
                    rename(victim.c_str(), link.c_str());
                    rename(parked.c_str(), victim.c_str());
                }
                std::this_thread::yield();
            }
        });
        if (round % 2 == 0) {
            Path(tree).DeleteDirectoryRecursive();
        } else {
            Path(tree).Delete(true, nullptr, nullptr);
        }
        // The thread is stopped and joined before the outside folder is checked, so no rename is
        // still in flight.
        stop = true;
        attacker.join();
        outside.ExpectIntact();
        // Whatever the race left behind is removed, so the next round's CreateDir starts from an
        // empty place.
        Path(tree).DeleteDirectoryRecursive();
        Path(tree).DeleteDirectoryRecursive();
    }
}

// As an ordinary user, a tree holding folders without write permission is removed after the
// owner's write bit was added; a link to a folder without write permission leaves that folder's
// mode alone.
TEST_F(PathFileOps, RetriedRemovalLoosensOnlyRealEntriesAndOnlyTheOwnersBits) {
    // The temporary root is opened to everyone, so the child running under other ids can create
    // entries in it.
    ASSERT_EQ(chmod(root_.c_str(), 0777), 0);
    // The child runs in its own process so that its changed user and group ids never reach the
    // test process; each failed step exits with its own code, and 0 means every check passed.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, since after setuid the process may no longer be allowed to
        // change it.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(10);
        const std::string outside = root_ + "/ro-outside";
        if (mkdir(outside.c_str(), 0700) != 0)
            _exit(11);
        WriteFile(outside + "/kept", "k");
        if (chmod(outside.c_str(), 0500) != 0)
            _exit(12);
        const std::string tree = root_ + "/usertree";
        if (!Path(tree + "/locked").CreateDir())
            _exit(13);
        WriteFile(tree + "/locked/inner", "i");
        if (symlink(outside.c_str(), (tree + "/locked/link").c_str()) != 0)
            _exit(14);
        // Without its owner's write bit, locked's entries cannot be removed until the deletion
        // adds that bit; the link inside points at a folder equally without write permission.
        if (chmod((tree + "/locked").c_str(), 0500) != 0)
            _exit(15);
        if (!Path(tree).DeleteDirectoryRecursive())
            _exit(16);
        if (PathExists(tree))
            _exit(17);
        // The linked folder must keep mode 0500 and its file, so only the real locked folder may
        // be loosened.
        if (ModeOf(outside) != 0500)
            _exit(18);
        if (!PathExists(outside + "/kept"))
            _exit(19);
        _exit(0);
    }
    int status = 0;
    // A normal exit with status 0 from the child means every step inside passed.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PathFileOps, CopyReproducesATreeOnceAndAnEmptyFileIsASuccess) {
    ASSERT_TRUE(Path(At("src/sub/deeper")).CreateDir());
    WriteFile(At("src/top.txt"), "top");
    WriteFile(At("src/sub/mid.txt"), "mid");
    WriteFile(At("src/sub/deeper/empty"), "");
    WriteFile(At("src/tool"), "#!/bin/sh\n", 0755);
    // With false, the contents of src become dst itself; with true, src is copied into the target
    // as a subfolder, as into/src shows.
    EXPECT_TRUE(Path(At("src")).Copy(Path(At("dst")), false));
    EXPECT_EQ(ReadFile(At("dst/top.txt")), "top");
    EXPECT_EQ(ReadFile(At("dst/sub/mid.txt")), "mid");
    EXPECT_TRUE(PathExists(At("dst/sub/deeper/empty")));
    // The owner's execute bit of tool is expected to survive the copy.
    EXPECT_EQ(ModeOf(At("dst/tool")) & 0100, 0100u);
    // Each of these paths would show a tree copied into itself or repeated, so none may exist.
    EXPECT_FALSE(PathExists(At("dst/sub/sub")));
    EXPECT_FALSE(PathExists(At("dst/sub/mid.txt/mid.txt")));
    EXPECT_FALSE(PathExists(At("dst/src")));
    EXPECT_TRUE(Path(At("src")).Copy(Path(At("into")), true));
    EXPECT_EQ(ReadFile(At("into/src/sub/mid.txt")), "mid");

    WriteFile(At("zero"), "");
    // An empty file copies as a success and leaves an empty file behind.
    EXPECT_TRUE(Path(At("zero")).CopyFile(Path(At("zero-copy"))));
    EXPECT_TRUE(PathExists(At("zero-copy")));
    EXPECT_EQ(ReadFile(At("zero-copy")), "");
    EXPECT_FALSE(Path(At("missing")).Copy(Path(At("x")), false));
    // CopyFile refuses a folder; Copy of a folder onto itself counts as done, while a copy into
    // its own subfolder fails and makes nothing there.
    EXPECT_FALSE(Path(At("src")).CopyFile(Path(At("x"))));
    EXPECT_TRUE(Path(At("src")).Copy(Path(At("src")), false));  // the same folder
    EXPECT_FALSE(Path(At("src")).Copy(Path(At("src/sub/inside")), false));
    EXPECT_FALSE(PathExists(At("src/sub/inside")));
}

TEST_F(PathFileOps, CopyFailsWhenAnyEntryFails) {
    ASSERT_TRUE(Path(At("src/a")).CreateDir());
    WriteFile(At("src/a/file"), "data");
    ASSERT_EQ(mkfifo(At("src/a/pipe").c_str(), 0600), 0);
    // The FIFO cannot be copied, so the whole Copy fails even though the other entries could be.
    EXPECT_FALSE(Path(At("src")).Copy(Path(At("dst")), false));
    EXPECT_FALSE(Path(At("src/a/pipe")).CopyFile(Path(At("pipe-copy"))));
    EXPECT_FALSE(PathExists(At("pipe-copy")));
}

TEST_F(PathFileOps, CopyOfALinkLoopEnds) {
    ASSERT_TRUE(Path(At("src/a")).CreateDir());
    WriteFile(At("src/a/file"), "data");
    ASSERT_EQ(symlink(At("src").c_str(), At("src/a/loop").c_str()), 0);
    // The link leads back into the folder being copied: the tree cannot be reproduced, and the
    // copy says so instead of copying without end.
    EXPECT_FALSE(Path(At("src")).Copy(Path(At("dst")), false));
    EXPECT_FALSE(PathExists(At("dst/a/loop/a/loop")));
}

TEST_F(PathFileOps, CopyFileReplacesByRenameAndNeverWritesThroughALink) {
    WriteFile(At("new"), "new content");
    WriteFile(At("old"), "old content");
    ASSERT_EQ(link(At("old").c_str(), At("old-hardlink").c_str()), 0);
    // The hard link still reads the old content, showing that the new file was put in place by
    // rename and the old inode was never rewritten.
    EXPECT_TRUE(Path(At("new")).CopyFile(Path(At("old"))));
    EXPECT_EQ(ReadFile(At("old")), "new content");
    EXPECT_EQ(ReadFile(At("old-hardlink")), "old content");  // the old file was never rewritten

    const Outside outside(root_);
    ASSERT_EQ(symlink((outside.dir + "/keep.txt").c_str(), At("planted").c_str()), 0);
    // A link at the target name is replaced by a real file instead of being written through, so
    // IsDirSymLink is false for it afterwards.
    EXPECT_TRUE(Path(At("new")).CopyFile(Path(At("planted"))));
    EXPECT_FALSE(Path(At("planted")).IsDirSymLink());
    EXPECT_EQ(ReadFile(At("planted")), "new content");
    outside.ExpectIntact();

    ASSERT_TRUE(Path(At("folder")).CreateDir());
    // Copying onto a folder puts the file inside it under its own name, and copying a file onto
    // itself succeeds.
    EXPECT_TRUE(Path(At("new")).CopyFile(Path(At("folder"))));
    EXPECT_EQ(ReadFile(At("folder/new")), "new content");
    EXPECT_TRUE(Path(At("new")).CopyFile(Path(At("new"))));
    // An empty suffix still writes the target and leaves no ".saving" name behind.
    EXPECT_TRUE(Path(At("new")).CopyFile(Path(At("via-suffix")), ""));
    EXPECT_EQ(ReadFile(At("via-suffix")), "new content");
    EXPECT_FALSE(PathExists(At("via-suffix.saving")));
}

TEST_F(PathFileOps, MoveRenamesInPlaceAndTreatsTheSameEntryAsDone) {
    ASSERT_TRUE(Path(At("dir/sub")).CreateDir());
    WriteFile(At("dir/sub/f"), "f");
    // The same inode after Move shows a rename in place rather than copy and delete.
    const ino_t inode = InodeOf(At("dir"));
    EXPECT_TRUE(Path(At("dir")).Move(Path(At("renamed")), false));
    EXPECT_EQ(InodeOf(At("renamed")), inode);
    EXPECT_EQ(ReadFile(At("renamed/sub/f")), "f");
    // A trailing slash names the same folder, so there is nothing to move and the call succeeds.
    EXPECT_TRUE(Path(At("renamed")).Move(Path(At("renamed/")), false));
    ASSERT_EQ(link(At("renamed/sub/f").c_str(), At("hard").c_str()), 0);
    // Two names of one inode are the same entry: Move returns true and leaves hard where it is.
    EXPECT_TRUE(Path(At("hard")).Move(Path(At("renamed/sub/f")), true));  // one inode: nothing to do
    EXPECT_TRUE(PathExists(At("hard")));

    WriteFile(At("a"), "A");
    WriteFile(At("b"), "B");
    const ino_t aInode = InodeOf(At("a"));
    // With overwrite, b is replaced by a itself, keeping a's inode.
    EXPECT_TRUE(Path(At("a")).Move(Path(At("b")), true));
    EXPECT_EQ(InodeOf(At("b")), aInode);
    EXPECT_EQ(ReadFile(At("b")), "A");
    EXPECT_FALSE(Path(At("nothing")).Move(Path(At("x")), true));
}

TEST_F(PathFileOps, MoveOverAFolderWithOverwriteReplacesIt) {
    ASSERT_TRUE(Path(At("src/x")).CreateDir());
    WriteFile(At("src/x/new"), "new");
    ASSERT_TRUE(Path(At("dst/y")).CreateDir());
    WriteFile(At("dst/y/old"), "old");
    // Overwriting a folder replaces dst wholly, its old contents going with it, and the source is
    // gone afterwards.
    EXPECT_TRUE(Path(At("src")).Move(Path(At("dst")), true));
    EXPECT_EQ(ReadFile(At("dst/x/new")), "new");
    EXPECT_FALSE(PathExists(At("dst/y")));
    EXPECT_FALSE(PathExists(At("src")));
    EXPECT_FALSE(PathExists(At("dst.replaced1")));
}

class PathMoveAcrossFileSystems : public ::testing::Test {
protected:
    void SetUp() override {
        from_ = qvtest::MakeTempDir("/tmp");
        to_ = qvtest::MakeTempDir("/opt");
        // Setup fails unless the two temporary folders are on different devices, since these tests
        // need Move to be unable to rename.
        ASSERT_NE(DeviceOf(from_), DeviceOf(to_)) << "the sandbox mounts /tmp and /opt separately";
    }
    std::string from_;
    std::string to_;
};

TEST_F(PathMoveAcrossFileSystems, CompleteCopyThenSourceRemoved) {
    ASSERT_TRUE(Path(from_ + "/bin/lib").CreateDir());
    WriteFile(from_ + "/bin/tool", "#!/bin/sh\n", 0750);
    WriteFile(from_ + "/bin/lib/data", std::string(300000, 'd'));
    WriteFile(from_ + "/bin/empty", "");
    // The whole tree arrives, a 300000-byte file and an empty one included, the source is removed,
    // and tool keeps its owner's 0700 bits.
    EXPECT_TRUE(Path(from_ + "/bin").Move(Path(to_ + "/bin"), false));
    EXPECT_FALSE(PathExists(from_ + "/bin"));
    EXPECT_EQ(ReadFile(to_ + "/bin/lib/data"), std::string(300000, 'd'));
    EXPECT_EQ(ReadFile(to_ + "/bin/empty"), "");
    EXPECT_EQ(ModeOf(to_ + "/bin/tool") & 0700, 0700u);

    WriteFile(from_ + "/single", "one");
    WriteFile(to_ + "/single", "replaced");
    // A single file moved across devices with overwrite replaces the existing target and leaves no
    // source.
    EXPECT_TRUE(Path(from_ + "/single").Move(Path(to_ + "/single"), true));
    EXPECT_EQ(ReadFile(to_ + "/single"), "one");
    EXPECT_FALSE(PathExists(from_ + "/single"));
}

TEST_F(PathMoveAcrossFileSystems, ALinkToAnOutsideFolderIsCopiedThroughAndTheFolderSurvives) {
    const Outside outside(from_);
    ASSERT_TRUE(Path(from_ + "/bin").CreateDir());
    WriteFile(from_ + "/bin/own", "own");
    ASSERT_EQ(symlink(outside.dir.c_str(), (from_ + "/bin/shared").c_str()), 0);
    // The link to the outside folder is followed while copying, so its contents land in the target
    // as ordinary entries, while removing the source leaves the outside folder itself untouched.
    EXPECT_TRUE(Path(from_ + "/bin").Move(Path(to_ + "/bin"), false));
    EXPECT_FALSE(PathExists(from_ + "/bin"));
    EXPECT_EQ(ReadFile(to_ + "/bin/own"), "own");
    EXPECT_EQ(ReadFile(to_ + "/bin/shared/keep.txt"), "precious");
    EXPECT_EQ(ReadFile(to_ + "/bin/shared/sub/deep.log"), "deep");
    outside.ExpectIntact();
}

TEST_F(PathMoveAcrossFileSystems, AFailingEntryLosesNothing) {
    ASSERT_TRUE(Path(from_ + "/bin/a").CreateDir());
    ASSERT_TRUE(Path(from_ + "/bin/z").CreateDir());
    WriteFile(from_ + "/bin/a/one", "1");
    WriteFile(from_ + "/bin/z/two", "2");
    WriteFile(from_ + "/bin/three", "3");
    ASSERT_EQ(mkfifo((from_ + "/bin/a/pipe").c_str(), 0600), 0);
    // The FIFO cannot be copied, so the move fails and every source entry stays, the FIFO too.
    EXPECT_FALSE(Path(from_ + "/bin").Move(Path(to_ + "/bin"), false));
    EXPECT_EQ(ReadFile(from_ + "/bin/a/one"), "1");
    EXPECT_EQ(ReadFile(from_ + "/bin/z/two"), "2");
    EXPECT_EQ(ReadFile(from_ + "/bin/three"), "3");
    EXPECT_TRUE(PathExists(from_ + "/bin/a/pipe"));

    // With overwrite, the folder that was to be replaced is back as it was.
    ASSERT_TRUE(Path(to_ + "/kept").CreateDir());
    WriteFile(to_ + "/kept/old", "old");
    // With overwrite, a failing move must leave the target's old content in place and the source
    // whole.
    EXPECT_FALSE(Path(from_ + "/bin").Move(Path(to_ + "/kept"), true));
    EXPECT_EQ(ReadFile(to_ + "/kept/old"), "old");
    EXPECT_FALSE(PathExists(to_ + "/kept/three"));
    EXPECT_EQ(ReadFile(from_ + "/bin/three"), "3");
}

TEST_F(PathFileOps, FreeNamesFillTheFirstHole) {
    for (const char* name : {"bin", "bin1", "bin3"})
        ASSERT_TRUE(Path(At(name)).CreateDir());
    // GetTempFile returns the first free numbered name; through counter it reports the number
    // used, and a nonzero counter makes the search go on after it, so 5 leads to bin6.
    unsigned long counter = 0;
    EXPECT_EQ(Path(root_).GetTempFile("bin", nullptr, &counter).str(), At("bin2"));
    EXPECT_EQ(counter, 2u);
    EXPECT_EQ(Path(root_).GetTempFile("bin", nullptr, nullptr).str(), At("bin2"));
    counter = 5;
    EXPECT_EQ(Path(root_).GetTempFile("bin", nullptr, &counter).str(), At("bin6"));
    // The extension goes after the number, with or without its leading dot: with log.txt taken,
    // the next name is log1.txt.
    EXPECT_EQ(Path(root_).GetTempFile("new", "txt", nullptr).str(), At("new.txt"));
    WriteFile(At("log.txt"), "");
    EXPECT_EQ(Path(root_).GetTempFile("log", ".txt", nullptr).str(), At("log1.txt"));
    // A name with dots keeps every numbered candidate distinct.
    WriteFile(At("a.b"), "");
    WriteFile(At("a1.b"), "");
    // With a.b and a1.b taken and extension b, the number goes before ".b", giving a2.b.
    EXPECT_EQ(Path(root_).GetTempFile("a.b", "b", nullptr).str(), At("a2.b"));
    // The search is bounded: a counter at its end gives up with the empty path.
    counter = ULONG_MAX - 1;
    WriteFile(At("bin18446744073709551615"), "");
    EXPECT_EQ(Path(root_).GetTempFile("bin", nullptr, &counter).str(), "");
}

TEST_F(PathFileOps, IsWritableProbesWithoutLeavingOrFollowingAnything) {
    // A path whose folders do not exist yet counts as writable; the empty path does not.
    EXPECT_TRUE(Path(At("missing/deeper")).IsWritable());
    EXPECT_FALSE(Path("").IsWritable());
    WriteFile(At("file"), "x");
    EXPECT_TRUE(Path(At("file")).IsWritable());
    // A link planted at the probe's first name is neither written through nor removed.
    const Outside outside(root_);
    // Built from the process and thread ids, so that the link sits where the probe would first be
    // created.
    const std::string probe = At("canWrite" + std::to_string(getpid()) + "." + std::to_string(gettid()));
    ASSERT_EQ(symlink((outside.dir + "/keep.txt").c_str(), probe.c_str()), 0);
    EXPECT_TRUE(Path(root_).IsWritable());
    EXPECT_TRUE(Path(probe).IsDirSymLink());
    outside.ExpectIntact();
    std::vector<std::string> names;
    for (const char* name : {"file", "outside"})
        names.push_back(name);
    int entries = 0;
    // Only names that do not start with a dot are counted, which skips "." and "..".
    if (DIR* dir = opendir(root_.c_str())) {
        while (dirent* entry = readdir(dir))
            entries += entry->d_name[0] != '.';
        closedir(dir);
    }
    EXPECT_EQ(entries, 3);  // file, outside and the planted link: no probe left behind
}

TEST_F(PathFileOps, WriteFileThroughATemporaryNameAndWithAKeptHandle) {
    const Path target(At("out/config.ini"));
    EXPECT_TRUE(target.WriteFile("first", 5, 0, ".saving", nullptr));
    EXPECT_EQ(ReadFile(At("out/config.ini")), "first");
    EXPECT_FALSE(PathExists(At("out/config.ini.saving")));

    void* handle = nullptr;
    // With a handle pointer and an empty suffix, the file stays open and the target keeps reading
    // "first" until a call with null data and length -1 closes the handle, after which it reads
    // "abcd".
    EXPECT_TRUE(target.WriteFile("ab", 2, 0, "", &handle));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ReadFile(At("out/config.ini")), "first");  // the target stays whole meanwhile
    EXPECT_TRUE(target.WriteFile("cd", 2, 0, "", &handle));
    EXPECT_TRUE(target.WriteFile(nullptr, -1, 0, "", &handle));
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(ReadFile(At("out/config.ini")), "abcd");

    // With offset -1, the file ends up holding only the new bytes, and a zero-length write empties
    // it.
    EXPECT_TRUE(target.WriteFile("zz", 2, -1, nullptr, nullptr));
    EXPECT_EQ(ReadFile(At("out/config.ini")), "zz");
    EXPECT_TRUE(target.WriteFile("", 0, 0, nullptr, nullptr));
    EXPECT_EQ(ReadFile(At("out/config.ini")), "");
}

TEST_F(PathFileOps, WriteFileRefusesLinksAndFifosWithoutHanging) {
    const Outside outside(root_);
    ASSERT_EQ(symlink((outside.dir + "/keep.txt").c_str(), At("link").c_str()), 0);
    // Writing straight to a link is refused.
    EXPECT_FALSE(Path(At("link")).WriteFile("evil", 4, 0, nullptr, nullptr));
    // With a temporary name the link itself is replaced, never its target.
    ASSERT_EQ(symlink((outside.dir + "/keep.txt").c_str(), At("link2.saving").c_str()), 0);
    // A link planted at the temporary name is removed, not written through.
    EXPECT_TRUE(Path(At("link2")).WriteFile("mine", 4, 0, ".saving", nullptr));
    EXPECT_EQ(ReadFile(At("link2")), "mine");
    EXPECT_FALSE(PathExists(At("link2.saving")));
    // With ".tmp", the name link is itself replaced by a real file and its old target is
    // untouched.
    EXPECT_TRUE(Path(At("link")).WriteFile("safe", 4, 0, ".tmp", nullptr));
    EXPECT_FALSE(Path(At("link")).IsDirSymLink());
    EXPECT_EQ(ReadFile(At("link")), "safe");
    outside.ExpectIntact();
    ASSERT_EQ(mkfifo(At("pipe").c_str(), 0600), 0);
    // A FIFO at the target makes WriteFile fail without waiting for a reader.
    EXPECT_FALSE(Path(At("pipe")).WriteFile("x", 1, 0, nullptr, nullptr));
}

TEST_F(PathFileOps, ReadFileAndReadFileAsString) {
    WriteFile(At("25"), "0123456789abcdefghijklmno");
    // Length -1 reads to the end, so offset 10 of 25 bytes gives 15 bytes; offset 2 with length 3
    // gives "234".
    const std::vector<char> tail = Path(At("25")).ReadFile(10, -1, nullptr);
    EXPECT_EQ(std::string(tail.begin(), tail.end()), "abcdefghijklmno");
    const std::vector<char> middle = Path(At("25")).ReadFile(2, 3, nullptr);
    EXPECT_EQ(std::string(middle.begin(), middle.end()), "234");

    void* handle = nullptr;
    // The kept handle sits at 10 after the read, five more bytes move it to 15, and seeking -2
    // from the end of 25 bytes gives 23.
    std::vector<char> piece = Path(At("25")).ReadFile(0, 10, &handle);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(std::string(piece.begin(), piece.end()), "0123456789");
    char buffer[5];
    EXPECT_EQ(Path::ReadFile(handle, buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "abcde");
    EXPECT_EQ(Path::GetFilePos(handle), 15);
    EXPECT_EQ(Path::SetFilePos(handle, -2, SEEK_END), 23);
    // Offset -1 with a kept handle closes it and sets the pointer to null.
    piece = Path(At("25")).ReadFile(-1, -1, &handle);  // closes the kept handle
    EXPECT_EQ(handle, nullptr);

    WriteFile(At("bom"), std::string("\xEF\xBB\xBFtext\0after", 13));
    // The text ends at the first zero byte, so "after" never appears.
    EXPECT_EQ(Path(At("bom")).ReadFileAsString(-1), "text");
    WriteFile(At("utf16le"), std::string("\xFF\xFEh\0\xE9\0\x3D\xD8\x00\xDE", 10));
    EXPECT_EQ(Path(At("utf16le")).ReadFileAsString(-1), "h\xC3\xA9\xF0\x9F\x98\x80");
    WriteFile(At("utf16be"), std::string("\xFE\xFF\0h\0i", 6));
    EXPECT_EQ(Path(At("utf16be")).ReadFileAsString(-1), "hi");
    WriteFile(At("odd"), std::string("\xFF\xFE"
                                     "a",
                                     3));  // a half wide character is dropped
    EXPECT_EQ(Path(At("odd")).ReadFileAsString(-1), "");
    // A limit of 4 reads only the first four bytes, and a file that is not there gives nothing.
    EXPECT_EQ(Path(At("25")).ReadFileAsString(4), "0123");
    EXPECT_EQ(Path(At("missing")).ReadFileAsString(-1), "");
    EXPECT_TRUE(Path(At("missing")).ReadFile(0, -1, nullptr).empty());
}

TEST_F(PathFileOps, ReadingAFifoOrADeviceGivesNothingAndNeverBlocks) {
    ASSERT_EQ(mkfifo(At("pipe").c_str(), 0600), 0);
    // A FIFO and /dev/zero both give nothing at once, and neither opening nor copying the FIFO
    // waits for a writer.
    EXPECT_TRUE(Path(At("pipe")).ReadFile(0, 10, nullptr).empty());
    EXPECT_EQ(Path(At("pipe")).ReadFileAsString(-1), "");
    EXPECT_EQ(Path(At("pipe")).OpenFile(nullptr), nullptr);
    EXPECT_TRUE(Path("/dev/zero").ReadFile(0, 10, nullptr).empty());
    EXPECT_FALSE(Path(At("pipe")).CopyFile(Path(At("copy"))));
}

TEST_F(PathFileOps, ASparseFileClaimingToBeHugeIsReadByWhatItHolds) {
    const std::string big = At("sparse");
    {
        const int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // ftruncate makes a 1 MiB file without writing data, so every byte reads as zero.
        ASSERT_EQ(ftruncate(fd, 1LL << 20), 0);
        close(fd);
    }
    EXPECT_EQ(Path(big).GetSize(), 1LL << 20);
    // ReadFile gives all 2^20 bytes, while ReadFileAsString ends at the first zero byte and so
    // gives nothing.
    EXPECT_EQ(Path(big).ReadFile(0, -1, nullptr).size(), static_cast<size_t>(1) << 20);
    EXPECT_EQ(Path(big).ReadFileAsString(-1), "");  // all zero bytes
}

TEST_F(PathFileOps, SizesAndHandles) {
    EXPECT_EQ(Path(At("missing")).GetSize(), 0);
    ASSERT_TRUE(Path(At("tree/sub")).CreateDir());
    WriteFile(At("tree/a"), "12345");
    WriteFile(At("tree/sub/b"), "123");
    // A folder's size sums the files below it: 5 + 3 = 8; a missing path is 0.
    EXPECT_EQ(Path(At("tree")).GetSize(), 8);
    EXPECT_EQ(FindData().GetFileSize(), 0);
    EXPECT_GT(Path("/tmp").GetSize(), 0);  // a folder that is its own root: its file system's size

    void* handle = Path(At("h")).OpenFile("wb");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(Path::WriteFile(handle, "hello", 5), 5);
    // A null buffer or a null handle writes 0 bytes; with a null handle, flush and close return
    // false and the position calls give 0.
    EXPECT_EQ(Path::WriteFile(handle, nullptr, 5), 0);
    EXPECT_EQ(Path::WriteFile(nullptr, "x", 1), 0);
    EXPECT_TRUE(Path::FlushFile(handle));
    EXPECT_TRUE(Path::CloseFile(handle));
    EXPECT_FALSE(Path::CloseFile(nullptr));
    EXPECT_FALSE(Path::FlushFile(nullptr));
    EXPECT_EQ(Path::SetFilePos(nullptr, 1, 0), 0);
    EXPECT_EQ(Path::GetFilePos(nullptr), 0);
    char buffer[4];
    EXPECT_EQ(Path::ReadFile(nullptr, buffer, 4), 0);
    EXPECT_EQ(ReadFile(At("h")), "hello");
    const Outside outside(root_);
    ASSERT_EQ(symlink((outside.dir + "/keep.txt").c_str(), At("hlink").c_str()), 0);
    // Opening a link for writing gives null, while opening the same link for reading succeeds.
    EXPECT_EQ(Path(At("hlink")).OpenFile("wb"), nullptr);
    void* reader = Path(At("hlink")).OpenFile(nullptr);  // reading through a link is fine
    ASSERT_NE(reader, nullptr);
    Path::CloseFile(reader);
    outside.ExpectIntact();
}

TEST_F(PathFileOps, LinksAndShortcuts) {
    ASSERT_TRUE(Path(At("target")).CreateDir());
    EXPECT_TRUE(Path::CreateDirSymlink(Path(At("target")), Path(At("link"))));
    EXPECT_TRUE(Path(At("link")).IsDirSymLink());
    // A shortcut to a folder is seen by IsDir as a folder, and deleting the directory link leaves
    // its target.
    EXPECT_TRUE(Path(At("target")).CreateShortCut(Path(At("short"))));
    EXPECT_TRUE(Path(At("short")).IsDir());
    EXPECT_TRUE(Path(At("link")).DeleteDirSymlink());
    EXPECT_TRUE(Path(At("target")).IsDir());
}

// The folder walk behind saves and log files: only real folders lead to the folder it gives back,
// a path without a file name of its own is refused, and errno tells a link from a missing folder.
TEST_F(PathFileOps, FolderWalkReachesOnlyRealFoldersAndSaysWhy) {
    Outside outside(root_);
    ASSERT_EQ(mkdir(At("a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(At("a/b").c_str(), 0755), 0);
    ASSERT_EQ(symlink(outside.dir.c_str(), At("a/link").c_str()), 0);
    WriteFile(At("file"), "plain");
    struct Case {
        std::string path;
        bool makeMissing;
        std::string folder;  // the folder given back; empty when refused
        int error;
    };
    // Each case gives a path, whether missing folders may be made, the folder whose inode the
    // result must have, and the errno expected when refused.
    const Case cases[] = {
        {At("a/b/x.ini"), false, At("a/b"), 0},
        {At("a/./b//x.ini"), false, At("a/b"), 0},
        {At("a/b/../b/x.ini"), false, At("a/b"), 0},
        {At("a/link/x.ini"), false, "", ELOOP},
        {At("a/link/sub/x.ini"), true, "", ELOOP},
        {At("a/link/new/x.ini"), true, "", ELOOP},  // nothing is made where the link points
        {At("a/new/deeper/x.ini"), false, "", ENOENT},
        {At("a/made/deeper/x.ini"), true, At("a/made/deeper"), 0},
        {At("file/x.ini"), true, "", ENOTDIR},
        {"", true, "", EINVAL},
        {At("a/"), true, "", EINVAL},
        {At("a/."), true, "", EINVAL},
        {At("a/.."), true, "", EINVAL},
    };
    for (const Case& c : cases) {
        std::string leaf;
        // errno is cleared before each call and copied right after, so a refusal's code is read
        // before anything else can overwrite it.
        errno = 0;
        // Gives a descriptor for the folder holding the last name and sets leaf to that name;
        // missing folders are made with 0750 only when makeMissing is set.
        const UniqueFd folder = FolderWalk::OpenHoldingFolder(c.path, leaf, c.makeMissing, 0750);
        const int error = errno;
        EXPECT_EQ(folder.Valid(), !c.folder.empty()) << c.path;
        if (folder.Valid()) {
            struct stat status;
            ASSERT_EQ(fstat(folder.Get(), &status), 0);
            // Matching inodes show that ".", "//" and "../b" were all resolved to a/b.
            EXPECT_EQ(status.st_ino, InodeOf(c.folder)) << c.path;
            EXPECT_EQ(leaf, "x.ini") << c.path;
        } else {
            EXPECT_EQ(error, c.error) << c.path;
        }
    }
    // Refused cases made nothing, neither a/new nor anything under outside, while a/made and
    // a/made/deeper both got 0750.
    EXPECT_FALSE(PathExists(At("a/new")));
    EXPECT_EQ(ModeOf(At("a/made")), 0750u);
    EXPECT_EQ(ModeOf(At("a/made/deeper")), 0750u);
    outside.ExpectIntact();
    EXPECT_FALSE(PathExists(outside.dir + "/sub/x.ini"));
    EXPECT_FALSE(PathExists(outside.dir + "/new"));

    // A relative path starts from the working folder.
    const UniqueFd here(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(here.Valid());
    ASSERT_EQ(chdir(At("a").c_str()), 0);
    std::string leaf;
    // From a, "b/x.ini" gives a/b, a bare name gives a itself, and "link/x.ini" is refused.
    const UniqueFd relative = FolderWalk::OpenHoldingFolder("b/x.ini", leaf, false, 0);
    const UniqueFd bare = FolderWalk::OpenHoldingFolder("x.ini", leaf, false, 0);
    const UniqueFd linked = FolderWalk::OpenHoldingFolder("link/x.ini", leaf, false, 0);
    ASSERT_EQ(fchdir(here.Get()), 0);
    struct stat status;
    ASSERT_TRUE(relative.Valid());
    ASSERT_EQ(fstat(relative.Get(), &status), 0);
    EXPECT_EQ(status.st_ino, InodeOf(At("a/b")));
    ASSERT_TRUE(bare.Valid());
    ASSERT_EQ(fstat(bare.Get(), &status), 0);
    EXPECT_EQ(status.st_ino, InodeOf(At("a")));
    EXPECT_FALSE(linked.Valid());
}

// Whole-file replacement and removal from the walked folder: a link in the file's place is
// replaced or removed itself, a folder there is kept, and anything behind a linked folder stays.
TEST_F(PathFileOps, FolderWalkReplacesAndRemovesOnlyWhatItReaches) {
    Outside outside(root_);
    ASSERT_EQ(mkdir(At("a").c_str(), 0755), 0);
    ASSERT_EQ(symlink(outside.dir.c_str(), At("a/link").c_str()), 0);
    ASSERT_EQ(symlink((outside.dir + "/keep.txt").c_str(), At("a/to-file").c_str()), 0);
    ASSERT_EQ(mkdir(At("a/folder").c_str(), 0755), 0);
    WriteFile(At("a/folder/inside"), "stays");

    // ReplaceFile replaces a link at the name with a file instead of writing to its target.
    EXPECT_TRUE(FolderWalk::ReplaceFile(At("a/to-file"), "new", 3, nullptr));
    EXPECT_EQ(ReadFile(At("a/to-file")), "new");  // the link itself was replaced
    // A folder at the name makes ReplaceFile fail, and no ".tmp" file is left beside it.
    EXPECT_FALSE(FolderWalk::ReplaceFile(At("a/folder"), "new", 3, ".tmp"));
    EXPECT_EQ(ReadFile(At("a/folder/inside")), "stays");
    EXPECT_FALSE(PathExists(At("a/folder.tmp")));
    // A path through a linked folder is refused, while an empty file can be written.
    EXPECT_FALSE(FolderWalk::ReplaceFile(At("a/link/keep.txt"), "new", 3, nullptr));
    EXPECT_TRUE(FolderWalk::ReplaceFile(At("a/empty"), "", 0, nullptr));
    EXPECT_EQ(ReadFile(At("a/empty")), "");

    ASSERT_EQ(unlink(At("a/to-file").c_str()), 0);
    ASSERT_EQ(symlink((outside.dir + "/keep.txt").c_str(), At("a/to-file").c_str()), 0);
    ASSERT_EQ(mkdir(At("a/hollow").c_str(), 0755), 0);
    struct Case {
        std::string path;
        bool result;
        bool gone;
    };
    const Case cases[] = {
        {At("a/to-file"), true, true},          // the link goes, not its target
        {At("a/empty"), true, true},            // a file
        {At("a/hollow"), true, true},           // an empty folder
        {At("a/missing"), true, true},          // nothing there
        {At("a/none/missing"), true, true},     // no folder there
        {At("a/link/keep.txt"), false, false},  // behind a linked folder
        {At("a/folder"), false, false},         // a folder that is not empty
    };
    for (const Case& c : cases) {
        // Names and folders that are not there count as removed; a linked folder on the way or a
        // non-empty folder makes RemoveFile return false and keep the entry.
        EXPECT_EQ(FolderWalk::RemoveFile(c.path), c.result) << c.path;
        EXPECT_EQ(PathExists(c.path), !c.gone) << c.path;
    }
    EXPECT_EQ(ReadFile(At("a/folder/inside")), "stays");
    outside.ExpectIntact();
}

}  // namespace
