// Walks that remove, copy, merge or change modes as root, against a local user who owns a folder on
// the path and swaps folders for links while the walk runs; and the rules the walks keep when
// nobody races them: which links on a caller's path are followed, copies onto a folder that holds
// the source, modes after a failed removal.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include <boost/filesystem.hpp>

#include "file_system_util.h"
#include "log_capture.h"
#include "sandbox.h"
#include "test_files.h"

namespace {

namespace FSU = Quorvex::HXPUtils::FileSystemUtil;

const uid_t kUser = 4321;
const int kRounds = 300;

// What a tree holds: for every entry below it, its kind and mode, owner, and a file's content or
// a link's target.
using Snapshot = std::map<std::string, std::tuple<mode_t, uid_t, std::string>>;

void Record(const std::string& root, const std::string& relative, Snapshot& snapshot) {
    const std::string path = relative.empty() ? root : root + "/" + relative;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return;
    }
    std::string content;
    if (S_ISREG(info.st_mode)) {
        content = qvtest::ReadFile(path);
    } else if (S_ISLNK(info.st_mode)) {
        char target[4096];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        content.assign(target, length > 0 ? static_cast<size_t>(length) : 0);
    }
    snapshot[relative] = std::make_tuple(info.st_mode, info.st_uid, content);
    if (!S_ISDIR(info.st_mode)) {
        return;
    }
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        return;
    }
    std::vector<std::string> names;
    while (const struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        Record(root, relative.empty() ? name : relative + "/" + name, snapshot);
    }
}

Snapshot Take(const std::string& root) {
    Snapshot snapshot;
    Record(root, "", snapshot);
    return snapshot;
}

// A folder link swap: the user moves the real folder aside, puts a link to target in its place,
// then puts the folder back.
struct Flip {
    std::string path;
    std::string target;
};

// The attacker: a child process running as the ordinary user that, until it is killed, rebuilds
// its tree with build and flips each folder of flips to a link and back. It counts its flips in
// memory shared with the test.
class Racer {
public:
    Racer(std::function<void()> build, std::vector<Flip> flips) {
        flips_ = static_cast<std::atomic<long>*>(::mmap(
            nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        new (flips_) std::atomic<long>(0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::setgid(kUser) != 0 || ::setuid(kUser) != 0) {
                ::_exit(100);
            }
            for (;;) {
                build();
                for (const Flip& flip : flips) {
                    const std::string aside = flip.path + ".real";
                    if (::rename(flip.path.c_str(), aside.c_str()) != 0) {
                        continue;
                    }
                    if (::symlink(flip.target.c_str(), flip.path.c_str()) == 0) {
                        flips_->fetch_add(1);
                        ::sched_yield();
                        ::unlink(flip.path.c_str());
                    }
                    ::rename(aside.c_str(), flip.path.c_str());
                }
            }
        }
    }
    ~Racer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        ::munmap(flips_, sizeof(std::atomic<long>));
    }
    bool Started() const { return pid_ > 0; }
    // False once the racer has ended (it never ends on its own).
    bool Running() {
        int status = 0;
        return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
    }
    long Flips() const { return flips_->load(); }

private:
    pid_t pid_ = -1;
    std::atomic<long>* flips_ = nullptr;
};

// As the user: makes path a folder of the user's again, whatever root or an earlier flip left
// there (a link goes, a folder root made is moved aside in the same folder, where the user may
// rename it, and a folder set aside comes back).
void UserFolder(const std::string& path) {
    static int count = 0;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            ::unlink(path.c_str());
        } else if (info.st_uid != kUser) {
            ::rename(path.c_str(), (path + ".t" + std::to_string(++count)).c_str());
        }
    }
    ::rename((path + ".real").c_str(), path.c_str());
    ::mkdir(path.c_str(), 0755);
}

void UserFile(const std::string& path, const char* text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        (void)!::write(fd, text, ::strlen(text));
        ::close(fd);
    }
}

class FolderWalkAttackTest : public qvtest::LogCaptureTest {
protected:
    void SetUp() override {
        LogCaptureTest::SetUp();
        ASSERT_TRUE(qvtest::InSandbox());
        ASSERT_EQ(::geteuid(), 0u) << "the sandbox runs tests as root";
        // Root's own folder, which only root may enter, with what the user must never reach.
        secret = qvtest::MakeTempDir("/var/lib/Quorvex");
        ASSERT_EQ(::chmod(secret.c_str(), 0700), 0);
        for (const char* name : {"sub", "sub/x", "out", "out/inner"}) {
            ASSERT_EQ(::mkdir((secret + "/" + name).c_str(), 0700), 0);
        }
        for (int i = 0; i < 20; ++i) {
            qvtest::WriteFile(secret + "/sub/f" + std::to_string(i), "root's", 0600);
        }
        qvtest::WriteFile(secret + "/sub/x/g", "root's", 0600);
        qvtest::WriteFile(secret + "/out/f0", "root's", 0600);
        qvtest::WriteFile(secret + "/out/inner/f", "root's", 0600);
        qvtest::WriteFile(secret + "/secret", "root's", 0600);
        before = Take(secret);

        // The user's own folder in a shared place.
        const std::string base = qvtest::MakeTempDir("/tmp");
        ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
        work = base + "/w";
        ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
        ASSERT_EQ(::chown(work.c_str(), kUser, kUser), 0);
    }

    // Runs round until kRounds rounds are done and the racer has flipped at least as often.
    void Race(Racer& racer, const std::function<void()>& round) {
        ASSERT_TRUE(racer.Started());
        // Enough rounds, and enough flips to show the racer kept up; a racer that falls behind is
        // given up on after many more rounds rather than waited for.
        for (int done = 0; done < kRounds || (racer.Flips() < kRounds && done < 100 * kRounds); ++done) {
            ASSERT_TRUE(racer.Running());
            round();
        }
        EXPECT_GT(racer.Flips(), 0);
    }

    std::string secret;
    Snapshot before;
    std::string work;
};

TEST_F(FolderWalkAttackTest, RemovalNeverFollowsAFolderSwappedForALink) {
    const std::string d = work + "/d";
    Racer racer(
        [&] {
            UserFolder(d);
            UserFolder(d + "/sub");
            UserFolder(d + "/sub/x");
            UserFile(d + "/sub/f", "user's");
            UserFile(d + "/sub/x/g", "user's");
            ::mkfifo((d + "/sub/pipe").c_str(), 0600);
        },
        {{d, secret}, {d + "/sub", secret + "/sub"}, {d + "/sub/x", secret + "/sub/x"}});
    Race(racer, [&] {
        FSU::RemoveAll(d + "/sub/x", "");
        std::string message;
        FSU::RemoveAll(d + "/sub", message, "");
        FSU::Remove(d + "/sub/x/g", true, "");
        try {
            FSU::DeleteContentsOfDirectory(boost::filesystem::path(d), "");
        } catch (const boost::filesystem::filesystem_error&) {
            // The folder was a link just then: refused.
        }
    });
    EXPECT_EQ(Take(secret), before);
}

TEST_F(FolderWalkAttackTest, CopiesAndWritesNeverGoThroughAFolderSwappedForALink) {
    const std::string source = qvtest::MakeTempDir("/var/lib/Quorvex");
    qvtest::WriteFile(source + "/f0", "copied");
    qvtest::WriteFile(source + "/new", "copied");
    qvtest::WriteFile(source + "/inner/f", "copied");
    qvtest::WriteFile(source + "/inner/new", "copied");
    const std::string d = work + "/d";
    const std::string movesFrom = qvtest::MakeTempDir("/var/lib/Quorvex");
    int moves = 0;
    Racer racer(
        [&] {
            UserFolder(d);
            UserFolder(d + "/out");
            UserFolder(d + "/out/inner");
            // A pipe where a file is copied to is refused, never waited on.
            ::mkfifo((d + "/out/new").c_str(), 0600);
        },
        {{d, secret}, {d + "/out", secret + "/out"}, {d + "/out/inner", secret + "/out/inner"}});
    Race(racer, [&] {
        FSU::MergeFolder(source, d + "/out", {}, "");
        FSU::CopyFileToPath(source + "/f0", d + "/out/inner/f", true, "");
        FSU::CopyFolder(source + "/inner", d + "/out/inner", true, "");
        FSU::CopyFolder(source, d + "/out", true, "");
        FSU::CreateFileWithContentsAtPath(d + "/out/inner/f", "written", false, "");
        FSU::CreateFileFromString(d + "/out", "f0", "written", true, "");
        // Moves within one file system (a rename) and across two (a copy, then renames).
        const std::string sameDevice = work + "/../moved" + std::to_string(++moves);
        const std::string otherDevice = movesFrom + "/moved" + std::to_string(moves);
        qvtest::WriteFile(sameDevice, "moved");
        qvtest::WriteFile(otherDevice, "moved");
        FSU::RenameFilePath(sameDevice, d + "/out/f0", "");
        FSU::RenameFilePath(otherDevice, d + "/out/inner/f", "");
    });
    EXPECT_EQ(Take(secret), before);
}

TEST_F(FolderWalkAttackTest, ModeChangesNeverFollowAFolderSwappedForALink) {
    const std::string lnk = work + "/lnk";
    Racer racer(
        [&] {
            UserFolder(lnk);
            UserFolder(lnk + "/deep");
            UserFile(lnk + "/secret", "user's");
            UserFile(lnk + "/deep/secret", "user's");
            ::rmdir((lnk + "/newone").c_str());
        },
        {{lnk, secret}, {lnk + "/deep", secret}});
    Race(racer, [&] {
        FSU::SetUserPermission(lnk + "/secret", "");
        FSU::SetUserPermission(lnk + "/deep/secret", "");
        FSU::SetUserReadWritePermissionsHelper(lnk + "/secret", "");
        FSU::SetUserReadWritePermissions(lnk, true, "");
        FSU::SetUserPermission(lnk, "");
        FSU::CreateOrValidateFolderPermissions(lnk + "/newone", "");
    });
    EXPECT_EQ(Take(secret), before);
}

// Deep walks close the descriptors of folders far above and come back up through "..": folders
// swapped for links above and below the walk while it runs lead nowhere outside the user's tree.
// (That ".." is used only while it leads to the folder left is shown step by step in
// deep_tree_test.cpp, where a folder is moved while the walk is below it.)
TEST_F(FolderWalkAttackTest, DeepWalksComeBackUpOnlyThroughTheFoldersTheyLeft) {
    const std::string d = work + "/deep";
    std::vector<std::string> levels;
    std::string path = d;
    for (int level = 0; level < 40; ++level) {
        path += "/d";
        levels.push_back(path);
    }
    Racer racer(
        [&] {
            UserFolder(d);
            for (const std::string& level : levels) {
                UserFolder(level);
            }
            UserFile(levels[25] + "/f", "user's");
            UserFile(levels[39] + "/f", "user's");
        },
        {{levels[20], secret}, {levels[30], secret + "/sub"}, {levels[35], secret + "/out"}});
    Race(racer, [&] {
        FSU::SetUserPermission(d, "");
        FSU::SetUserReadWritePermissions(d, true, "");
        FSU::RemoveAll(levels[2], "");
        try {
            FSU::DeleteContentsOfDirectory(boost::filesystem::path(d), "");
        } catch (const boost::filesystem::filesystem_error&) {
            // The folder was a link just then: refused.
        }
    });
    EXPECT_EQ(Take(secret), before);
}

// ---- Without a race -----------------------------------------------------------------------------

class FolderWalkTest : public qvtest::LogCaptureTest {
protected:
    void SetUp() override {
        LogCaptureTest::SetUp();
        ASSERT_TRUE(qvtest::InSandbox());
        root = qvtest::MakeTempDir("/var/lib/Quorvex");
        ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    }
    std::string root;
};

// A link on a caller's path is followed only in a folder of root or of this user that nobody
// else may write.
TEST_F(FolderWalkTest, ALinkOnThePathIsFollowedOnlyInATrustedFolder) {
    struct Case {
        const char* name;
        uid_t owner;
        mode_t mode;
        bool followed;
    };
    const Case cases[] = {
        {"root 0755", 0, 0755, true},  {"root 0700", 0, 0700, true},      {"root 1777", 0, 01777, false},
        {"root 0775", 0, 0775, false}, {"user 0755", kUser, 0755, false},
    };
    const std::string target = qvtest::MakeTempDir("/var/lib/Quorvex");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string holder = qvtest::MakeTempDir("/var/lib/Quorvex");
        ASSERT_EQ(::symlink(target.c_str(), (holder + "/run").c_str()), 0);
        ASSERT_EQ(::lchown(holder.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(holder.c_str(), c.mode), 0);
        qvtest::WriteFile(target + "/gone", "x");

        FSU::RemoveAll(holder + "/run/gone", "");
        EXPECT_EQ(qvtest::PathExists(target + "/gone"), !c.followed);
        EXPECT_EQ(FSU::CopyFolder(root, holder + "/run/copy", false, "") == HXP_STATUS_SUCCESS, c.followed);
        EXPECT_EQ(qvtest::PathExists(target + "/copy"), c.followed);
        EXPECT_EQ(FSU::CreateCompletePath(holder + "/run/made", ""), c.followed);
        EXPECT_EQ(qvtest::PathExists(target + "/made"), c.followed);
        FSU::RemoveAll(target + "/copy", "");
        FSU::RemoveAll(target + "/made", "");
    }
}

TEST_F(FolderWalkTest, CopyOrMergeOntoAFolderHoldingTheSourceIsRefused) {
    const std::string parent = root + "/P";
    qvtest::WriteFile(parent + "/child/a", "a");
    qvtest::WriteFile(parent + "/child/deeper/b", "b");
    qvtest::WriteFile(parent + "/own", "own");
    ASSERT_EQ(::symlink(parent.c_str(), (root + "/link-to-P").c_str()), 0);
    const Snapshot unchanged = Take(parent);

    for (const std::string& destination : {parent, root, root + "/link-to-P"}) {
        SCOPED_TRACE(destination);
        lines.clear();
        EXPECT_EQ(FSU::CopyFolder(parent + "/child", destination, true, "tag"), HXP_STATUS_FAILED);
        EXPECT_EQ(FSU::MergeFolder(parent + "/child", destination, {}, "tag"), HXP_STATUS_FAILED);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "[ CopyFolder ]  tag Destination path: " + destination +
                                " holds the source path: " + parent + "/child ");
        EXPECT_EQ(lines[1], "[ MergeFolder ]  tag Destination path: " + destination +
                                " holds the source path: " + parent + "/child ");
        EXPECT_EQ(Take(parent), unchanged);
    }
    // A destination below the source is still copied to, without copying the copy.
    EXPECT_EQ(FSU::CopyFolder(parent, parent + "/child/inside", false, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(qvtest::ReadFile(parent + "/child/inside/own"), "own");
    EXPECT_FALSE(qvtest::PathExists(parent + "/child/inside/child/inside"));
}

TEST_F(FolderWalkTest, AFailedRemovalPutsTheModeBack) {
    // An empty mount point cannot be removed: it is busy.
    const std::string mountPoint = root + "/a/mnt";
    ASSERT_EQ(::mkdir((root + "/a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(mountPoint.c_str(), 0755), 0);
    ASSERT_EQ(::mount("qvbusy27", mountPoint.c_str(), "tmpfs", 0, "mode=0755"), 0);
    FSU::RemoveDirectoryIfEmpty(mountPoint + "/gone", "");
    EXPECT_EQ(qvtest::ModeOf(mountPoint), 0755u);
    EXPECT_TRUE(qvtest::PathExists(mountPoint));
    EXPECT_EQ(FSU::RemoveWithStatus(mountPoint, true, ""), HXP_STATUS_FAILED);
    EXPECT_EQ(qvtest::ModeOf(mountPoint), 0755u);
    // A move onto another file system that cannot copy its source (a pipe) cleans up the same way.
    const std::string pipe = root + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    EXPECT_EQ(FSU::RenameFilePath(pipe, mountPoint + "/moved", ""), HXP_STATUS_FAILED);
    EXPECT_EQ(qvtest::ModeOf(mountPoint), 0755u);
    EXPECT_TRUE(qvtest::PathExists(pipe));
    ASSERT_EQ(::umount(mountPoint.c_str()), 0);

    // A file in a folder the caller may not write: the file's own mode is put back too.
    qvtest::WriteFile(root + "/closed/f", "f", 0400);
    ASSERT_EQ(::chmod((root + "/closed").c_str(), 0555), 0);
    ASSERT_EQ(::chown((root + "/closed/f").c_str(), kUser, kUser), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(kUser) != 0 || ::setuid(kUser) != 0) {
            ::_exit(100);
        }
        const bool removed = FSU::Remove(root + "/closed/f", true, "");
        ::_exit(removed ? 1 : qvtest::ModeOf(root + "/closed/f") == 0400u ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(qvtest::ReadFile(root + "/closed/f"), "f");
}

}  // namespace
