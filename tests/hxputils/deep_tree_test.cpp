// Walks as root over a user's tree deeper than the process may hold descriptors: every walk that
// removes, copies, merges or changes modes finishes, whatever the depth.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "file_system_util.h"
#include "folder_walk.h"
#include "log_capture.h"
#include "sandbox.h"
#include "sanitizer_scale.h"
#include "test_files.h"

namespace {

namespace FSU = Quorvex::HXPUtils::FileSystemUtil;
using Quorvex::HXPUtils::UniqueFd;
using Quorvex::HXPUtils::FolderWalk::FolderStack;

const uid_t kUser = 4242;
// The usual soft limit of descriptors, below the depth of every tree here.
const rlim_t kSoftLimit = 1024;

// Builds a chain of depth folders "d" below top (each but the last also holding a file "f" of
// mode fileMode) as the user, one level at a time from descriptors, so no path is ever longer
// than a name. Answers whether the chain was built.
bool BuildChainAsUser(const std::string& top, int depth, mode_t folderMode, mode_t fileMode) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(kUser) != 0 || ::setuid(kUser) != 0) {
            ::_exit(100);
        }
        ::umask(0);
        int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 0; level < depth && fd >= 0; ++level) {
            const int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, fileMode);
            if (file < 0 || ::write(file, "x", 1) != 1 || ::close(file) != 0 ||
                ::mkdirat(fd, "d", folderMode) != 0) {
                ::_exit(1);
            }
            const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(fd);
            fd = next;
        }
        ::_exit(fd >= 0 ? 0 : 2);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What a chain below top holds, read level by level from descriptors.
struct Chain {
    int depth = 0;          // folders "d" below top
    int files = 0;          // files "f" holding "x"
    int wrongModes = 0;     // folders and files whose mode is not the one expected
    bool onlyChain = true;  // nothing else in any folder
};

Chain ReadChain(const std::string& top, mode_t folderMode, mode_t fileMode) {
    Chain chain;
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd >= 0) {
        struct stat info {};
        if (::fstatat(fd, "f", &info, AT_SYMLINK_NOFOLLOW) == 0) {
            const int file = ::openat(fd, "f", O_RDONLY | O_CLOEXEC);
            char text[2] = {};
            if (file >= 0 && ::read(file, text, sizeof text) == 1 && text[0] == 'x') {
                ++chain.files;
            }
            ::close(file);
            chain.wrongModes += (info.st_mode & 07777) != fileMode;
        }
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next >= 0) {
            ++chain.depth;
            chain.wrongModes += ::fstat(next, &info) != 0 || (info.st_mode & 07777) != folderMode;
        }
        // Every folder holds "d" and "f" at most.
        const int list = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const std::string self = "/proc/self/fd/" + std::to_string(list);
        for (const auto& entry : boost::filesystem::directory_iterator(self)) {
            const std::string name = entry.path().filename().string();
            chain.onlyChain = chain.onlyChain && (name == "d" || name == "f");
        }
        ::close(list);
        ::close(fd);
        fd = next;
    }
    return chain;
}

class DeepTreeTest : public qvtest::LogCaptureTest, public testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        LogCaptureTest::SetUp();
        ASSERT_TRUE(qvtest::InSandbox());
        ASSERT_EQ(::geteuid(), 0u) << "the sandbox runs tests as root";
        base = qvtest::MakeTempDir("/tmp");
        ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
        // The user's own folder, holding the deep tree.
        home = base + "/home";
        ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
        ASSERT_EQ(::chown(home.c_str(), kUser, kUser), 0);
        tree = home + "/tree";
        ASSERT_EQ(::mkdir(tree.c_str(), 0700), 0);
        ASSERT_EQ(::chown(tree.c_str(), kUser, kUser), 0);
        ASSERT_TRUE(BuildChainAsUser(tree, GetParam(), 0700, 0600));

        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        ASSERT_GE(saved.rlim_max, kSoftLimit);
        struct rlimit limited = saved;
        limited.rlim_cur = kSoftLimit;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limited), 0);
        limitSet = true;
    }
    void TearDown() override {
        if (limitSet) {
            // The test's own clean-up of whatever a failed walk left needs a descriptor per level.
            struct rlimit raised = saved;
            raised.rlim_cur = saved.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &raised);
        }
        if (!base.empty()) {
            qvtest::RemoveTree(base);
        }
        if (limitSet) {
            ::setrlimit(RLIMIT_NOFILE, &saved);
        }
        LogCaptureTest::TearDown();
    }

    std::string base;
    std::string home;
    std::string tree;
    struct rlimit saved {};
    bool limitSet = false;
};

class DeepWalkStackTest : public qvtest::LogCaptureTest {
protected:
    void SetUp() override {
        LogCaptureTest::SetUp();
        top = qvtest::MakeTempDir("/tmp");
        std::string path = top;
        for (int level = 0; level < 200; ++level) {
            path += "/d";
            ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        }
    }
    void TearDown() override {
        if (!top.empty()) {
            qvtest::RemoveTree(top);
        }
        LogCaptureTest::TearDown();
    }
    std::string top;
};

TEST_P(DeepTreeTest, EveryWalkFinishes) {
    const int depth = GetParam();

    // Listing: every file whose path the system can take, the others named.
    std::vector<std::string> files;
    size_t expressible = 0;
    std::string path = tree;
    for (int level = 0; level < depth; ++level, path += "/d") {
        expressible += (path + "/f").size() < PATH_MAX;
    }
    EXPECT_EQ(FSU::GetFilesInFolder(tree, files, "tag"),
              expressible == static_cast<size_t>(depth) ? HXP_STATUS_SUCCESS : HXP_STATUS_FAILED);
    EXPECT_EQ(files.size(), expressible);
    // The first few left out are named, the others counted in one line: the log stays small.
    const size_t leftOut = depth - expressible;
    EXPECT_EQ(lines.size(), leftOut <= 3 ? leftOut : 4u);
    if (!lines.empty()) {
        EXPECT_NE(lines[0].find("File name too long"), std::string::npos) << lines[0];
    }
    if (leftOut > 3) {
        EXPECT_NE(lines.back().find("And " + std::to_string(leftOut - 3) + " more files"), std::string::npos);
    }
    size_t logged = 0;
    for (const std::string& line : lines) {
        logged += line.size();
    }
    EXPECT_LT(logged, 1000000u);
    lines.clear();
    levels.clear();

    // Permission helpers: read and write bits added, then everything opened.
    EXPECT_EQ(FSU::SetUserReadWritePermissions(tree, true, "tag"), HXP_STATUS_SUCCESS);
    Chain chain = ReadChain(tree, 0755, 0644);
    EXPECT_EQ(chain.depth, depth);
    EXPECT_EQ(chain.files, depth);
    EXPECT_EQ(chain.wrongModes, 0);
    EXPECT_EQ(FSU::SetUserPermission(tree, "tag"), HXP_STATUS_SUCCESS);
    chain = ReadChain(tree, 0777, 0777);
    EXPECT_EQ(chain.depth, depth);
    EXPECT_EQ(chain.wrongModes, 0);

    // Copy and merge: the whole depth arrives, each file with its content.
    const std::string copy = base + "/copy";
    EXPECT_EQ(FSU::CopyFolder(tree, copy, false, "tag"), HXP_STATUS_SUCCESS);
    chain = ReadChain(copy, 0777, 0777);
    EXPECT_EQ(chain.depth, depth);
    EXPECT_EQ(chain.files, depth);
    EXPECT_TRUE(chain.onlyChain);
    const std::string merged = base + "/merged";
    ASSERT_EQ(::mkdir(merged.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((merged + "/d").c_str(), 0777), 0);
    EXPECT_EQ(FSU::MergeFolder(tree, merged, {}, "tag"), HXP_STATUS_SUCCESS);
    chain = ReadChain(merged, 0777, 0777);
    EXPECT_EQ(chain.depth, depth);
    EXPECT_EQ(chain.files, depth);
    // A copy over an existing deep tree removes it first.
    EXPECT_EQ(FSU::CopyFolder(tree, merged, true, "tag"), HXP_STATUS_SUCCESS);
    EXPECT_EQ(ReadChain(merged, 0777, 0777).depth, depth);

    // Removals: the contents of one copy, then every tree whole.
    FSU::DeleteContentsOfDirectory(boost::filesystem::path(copy), "tag");
    chain = ReadChain(copy, 0777, 0777);
    EXPECT_EQ(chain.depth, 0);
    EXPECT_EQ(chain.files, 0);
    EXPECT_TRUE(qvtest::PathExists(copy));
    EXPECT_TRUE(FSU::RemoveAll(tree, "tag"));
    EXPECT_FALSE(qvtest::PathExists(tree));
    std::string message;
    EXPECT_TRUE(FSU::RemoveAll(merged, message, "tag"));
    EXPECT_FALSE(qvtest::PathExists(merged));
    EXPECT_TRUE(qvtest::PathExists(home));
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_LT(levels[i], static_cast<int>(LOGLEVEL_WARNING)) << lines[i];
    }
}

// Both depths pass the soft limit of descriptors; the deeper one also holds files whose paths are
// longer than the system takes (from about 2,040 levels). The sanitizers' builds walk a quarter of
// it, which still lies well beyond both.
INSTANTIATE_TEST_SUITE_P(Depths, DeepTreeTest, testing::Values(1100, qvtest::SanitizerScaled(10000, 4)),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Levels" + std::to_string(info.param);
                         });

int OpenDescriptors() {
    int count = 0;
    for (const auto& entry : boost::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// The walks' own stack of folders: a few descriptors at any depth, and no way back up through a
// folder that was moved meanwhile.
TEST_F(DeepWalkStackTest, HoldsAFewDescriptorsAndRefusesAMovedFolderOnTheWayUp) {
    const int depth = 200;
    const int before = OpenDescriptors();
    FolderStack stack;
    ASSERT_EQ(stack.Start(UniqueFd(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))), 0);
    for (int level = 0; level < depth; ++level) {
        UniqueFd child(::openat(stack.Fd(), "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        ASSERT_TRUE(child.Valid()) << level;
        ASSERT_EQ(stack.Enter(std::move(child), "d", false), 0);
        // The directory listing of /proc itself takes one more.
        EXPECT_LE(OpenDescriptors(), before + static_cast<int>(FolderStack::kOpenLevels) + 1);
    }
    EXPECT_EQ(stack.Depth(), static_cast<size_t>(depth));
    // Back up through ".." where the descriptors were closed.
    for (int level = depth; level > depth - 100; --level) {
        ASSERT_EQ(stack.Leave(), 0) << level;
    }
    std::string path = top;
    for (size_t level = 0; level < stack.Depth(); ++level) {
        path += "/d";
    }
    EXPECT_EQ(stack.Path().size(), path.size() - top.size() - 1);
    struct stat here {};
    struct stat expected {};
    ASSERT_EQ(::fstat(stack.Fd(), &here), 0);
    ASSERT_EQ(::stat(path.c_str(), &expected), 0);
    EXPECT_EQ(here.st_ino, expected.st_ino);

    // A folder of the chain moved elsewhere: ".." of the folder below it now leads there.
    const std::string moved = top + "/moved";
    std::string level50 = top;
    for (int level = 0; level < 50; ++level) {
        level50 += "/d";
    }
    ASSERT_EQ(::rename(level50.c_str(), moved.c_str()), 0);
    int error = 0;
    while (error == 0 && stack.Depth() > 0) {
        error = stack.Leave();
    }
    EXPECT_EQ(error, ESTALE);
    EXPECT_EQ(stack.Depth(), 49u);
}

// A source whose every level is reached through a link leads the copy through more links than the
// system follows on one path: the copy stops there and says so, and copies what lies above.
TEST_F(DeepWalkStackTest, ASourceThroughMoreLinksThanTheSystemFollowsIsReported) {
    const std::string source = top + "/links";
    ASSERT_EQ(::mkdir(source.c_str(), 0755), 0);
    std::string level = source;
    for (int i = 0; i < 50; ++i) {
        const std::string target = top + "/t" + std::to_string(i);
        ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
        qvtest::WriteFile(target + "/f", "x");
        ASSERT_EQ(::symlink(target.c_str(), (level + "/d").c_str()), 0);
        level = target;
    }
    const std::string copy = top + "/copy";
    EXPECT_EQ(FSU::CopyFolder(source, copy, false, "tag"), HXP_STATUS_FAILED);
    const Chain chain = ReadChain(copy, 0, 0);
    // The folder whose source could not be entered is made, and stays empty.
    EXPECT_EQ(chain.depth, static_cast<int>(FolderStack::kMaxLinks) + 1);
    EXPECT_EQ(chain.files, static_cast<int>(FolderStack::kMaxLinks));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[ CopyFolder ]  tag Error occurred: "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("Too many levels of symbolic links"), std::string::npos) << lines[0];
}

}  // namespace
