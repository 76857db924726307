// Every walk of the file-system module beside the system's own tools (chmod -R, find, cp -a,
// rm -rf), on a corpus of trees their owner made (root, or a user in a tree of their own): second
// names of files, links, pipes, odd modes, names with a line feed, chains up to thousands of levels.
// The walk and the tool each get a copy of the same tree, run as its owner, and what they leave is
// compared entry by entry. Where the walk is meant to differ from the tool (a copy follows links
// and makes no pipes, a merge keeps the modes of files it overwrites), the comparison says so.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "file_system_util.h"
#include "log_capture.h"
#include "sandbox.h"
#include "test_files.h"

namespace {

namespace FSU = Quorvex::HXPUtils::FileSystemUtil;

const uid_t kUser = 4242;

// A chain as deep as a path the system still takes at its bottom; fewer levels under the
// sanitizers, where each system call costs more, still far more than a walk holds descriptors for.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const int kDeep = 400;
#else
const int kDeep = 2000;
#endif

// Takes on the owner's identity in a child process (root stays root), with the creation mask the
// walks and the tools share.
bool BecomeOwner(uid_t owner) {
    ::umask(022);
    if (owner == 0) {
        return true;
    }
    return ::setgroups(0, nullptr) == 0 && ::setgid(owner) == 0 && ::setuid(owner) == 0;
}

int Status(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs body as the owner in a child process and gives its exit status.
int AsOwner(uid_t owner, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(BecomeOwner(owner) ? body() : 100);
    }
    return Status(child);
}

// Runs a program as the owner with the given arguments (no shell); its output goes to out when
// given, its messages are dropped. The exit status.
int RunAs(uid_t owner, const std::vector<std::string>& argv, std::string* out = nullptr) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return -1;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (!BecomeOwner(owner) || null < 0 || ::dup2(pipeFds[1], 1) != 1 || ::dup2(null, 2) != 2) {
            ::_exit(100);
        }
        ::execv(args[0], args.data());
        ::_exit(101);
    }
    ::close(pipeFds[1]);
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(pipeFds[0], buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        if (out != nullptr) {
            out->append(buffer, static_cast<size_t>(count));
        }
    }
    ::close(pipeFds[0]);
    return Status(child);
}

enum class Shape { kSecondNames, kMixed, kChainOne, kChainDeep };

const char* const kShapeNames[] = {"SecondNames", "Mixed", "ChainOfOne", "DeepChain"};

void PrintTo(Shape shape, std::ostream* out) {
    *out << kShapeNames[static_cast<int>(shape)];
}

// Writes a file at dirFd/name with content and mode, as whoever runs it.
bool MakeFile(int dirFd, const char* name, const char* content, mode_t mode) {
    const int fd = ::openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const size_t size = std::char_traits<char>::length(content);
    const bool written = fd >= 0 && ::write(fd, content, size) == static_cast<ssize_t>(size);
    return ::close(fd) == 0 && written && ::fchmodat(dirFd, name, mode, 0) == 0;
}

bool MakeFolder(const std::string& path, mode_t mode) {
    return ::mkdir(path.c_str(), 0700) == 0 && ::chmod(path.c_str(), mode) == 0;
}

// Builds the tree of shape at top (which must not exist) as its owner would: in a child process
// under the owner's identity. closedFolders adds folders the owner may not list (0000) or write
// (0500), each holding a file. outside names a file outside the tree that a link points to.
bool BuildTree(uid_t owner, Shape shape, const std::string& top, bool closedFolders,
               const std::string& outside, int deep) {
    return AsOwner(owner, [&]() -> int {
               if (!MakeFolder(top, 0755)) {
                   return 1;
               }
               const auto file = [&top](const std::string& name, const char* content, mode_t mode) {
                   qvtest::WriteFile(top + "/" + name, content, 0600);
                   return ::chmod((top + "/" + name).c_str(), mode) == 0;
               };
               const auto link = [&top](const std::string& from, const std::string& to) {
                   return ::link((top + "/" + from).c_str(), (top + "/" + to).c_str()) == 0;
               };
               const auto symlink = [&top](const std::string& target, const std::string& name) {
                   return ::symlink(target.c_str(), (top + "/" + name).c_str()) == 0;
               };
               bool made = true;
               switch (shape) {
                   case Shape::kSecondNames:
                       // What an install makes: each file with a second name beside it, at three levels.
                       made = MakeFolder(top + "/sub", 0755) && MakeFolder(top + "/sub/deeper", 0755) &&
                              file("f", "f", 0644) && link("f", "f.2") && file("sub/g", "g", 0644) &&
                              link("sub/g", "sub/g.2") && file("sub/deeper/h", "h", 0644) &&
                              link("sub/deeper/h", "sub/deeper/h.2");
                       break;
                   case Shape::kMixed:
                       made = file("plain", "plain", 0644) && file("no-rights", "none", 0000) &&
                              file("setuid", "s", 04755) && file("read-only", "ro", 0444) &&
                              file("new\nline", "nl", 0600) && file("-rf", "dash", 0640) &&
                              MakeFolder(top + "/sp ace", 0700) && file("sp ace/inner", "in", 0600) &&
                              link("sp ace/inner", "sp ace/inner.2") && MakeFolder(top + "/a", 0755) &&
                              MakeFolder(top + "/a/b", 0750) && link("plain", "a/b/other-name") &&
                              MakeFolder(top + "/shared", 01777) && file("shared/s", "shared", 0644) &&
                              MakeFolder(top + "/setgid", 02755) && file("setgid/g", "g", 0664) &&
                              MakeFolder(top + "/search-only", 0711) && file("search-only/y", "y", 0600) &&
                              symlink("plain", "to-file") && symlink("shared", "to-folder") &&
                              symlink("missing", "dangling") && symlink(outside, "outside") &&
                              symlink("../../sp ace", "a/b/up") &&
                              ::mkfifo((top + "/pipe").c_str(), 0644) == 0 &&
                              ::mkfifo((top + "/sp ace/pipe").c_str(), 0600) == 0;
                       if (made && closedFolders) {
                           made = MakeFolder(top + "/closed", 0755) && file("closed/c", "c", 0600) &&
                                  ::chmod((top + "/closed").c_str(), 0000) == 0 &&
                                  MakeFolder(top + "/read-only-folder", 0755) &&
                                  file("read-only-folder/r", "r", 0600) &&
                                  ::chmod((top + "/read-only-folder").c_str(), 0500) == 0;
                       }
                       break;
                   case Shape::kChainOne:
                   case Shape::kChainDeep: {
                       // One level at a time from descriptors, so no path is ever longer than a name.
                       const int depth = shape == Shape::kChainOne ? 1 : deep;
                       int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                       for (int level = 0; level < depth && made && fd >= 0; ++level) {
                           made = MakeFile(fd, "f", "x", 0600) && ::linkat(fd, "f", fd, "f.2", 0) == 0 &&
                                  ::mkdirat(fd, "d", 0700) == 0;
                           const int next =
                               ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                           ::close(fd);
                           fd = next;
                       }
                       made = made && fd >= 0;
                       ::close(fd);
                       break;
                   }
               }
               return made ? 0 : 2;
           }) == 0;
}

// One entry as the comparison sees it.
struct Seen {
    char kind;  // 'd' folder, 'f' regular file, 'l' link, 'p' pipe
    mode_t mode;
    uid_t owner;
    std::string content;  // a file's content, a link's target
};

bool operator==(const Seen& a, const Seen& b) {
    return a.kind == b.kind && a.mode == b.mode && a.owner == b.owner && a.content == b.content;
}

// Keyed by hash: the paths of a deep chain share long beginnings, which an ordered map would compare
// over and over.
using Snapshot = std::unordered_map<std::string, Seen>;

// Everything below the folder open as dirFd, by path relative to it, read as root from descriptors.
void Take(int dirFd, const std::string& prefix, Snapshot& seen) {
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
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
        struct stat info {};
        if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        Seen entry{'?', static_cast<mode_t>(info.st_mode & 07777), info.st_uid, std::string()};
        const std::string path = prefix + name;
        if (S_ISDIR(info.st_mode)) {
            entry.kind = 'd';
            seen[path] = entry;
            const int child = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                Take(child, path + "/", seen);
                ::close(child);
            }
            continue;
        }
        if (S_ISREG(info.st_mode)) {
            entry.kind = 'f';
            const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            char buffer[64];
            ssize_t count = 0;
            while (fd >= 0 && (count = ::read(fd, buffer, sizeof buffer)) > 0) {
                entry.content.append(buffer, static_cast<size_t>(count));
            }
            ::close(fd);
        } else if (S_ISLNK(info.st_mode)) {
            entry.kind = 'l';
            entry.mode = 0;
            std::string target(4096, '\0');
            const ssize_t length = ::readlinkat(dirFd, name.c_str(), &target[0], target.size());
            target.resize(length > 0 ? static_cast<size_t>(length) : 0);
            entry.content = target;
        } else if (S_ISFIFO(info.st_mode)) {
            entry.kind = 'p';
        }
        seen[path] = entry;
    }
}

Snapshot Take(const std::string& top) {
    Snapshot seen;
    const int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        Take(fd, "", seen);
        ::close(fd);
    }
    return seen;
}

std::string Describe(const std::string& path, const Snapshot& snapshot) {
    const auto found = snapshot.find(path);
    if (found == snapshot.end()) {
        return "nothing";
    }
    const Seen& seen = found->second;
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(seen.mode));
    return std::string(1, seen.kind) + " " + mode + " uid " + std::to_string(seen.owner) + " \"" +
           seen.content.substr(0, 40) + "\"";
}

// The entries on which two snapshots differ, the first few described (a deep path is cut short).
std::string Differences(const Snapshot& walk, const Snapshot& tool) {
    std::vector<std::string> differing;
    for (const auto& entry : walk) {
        const auto found = tool.find(entry.first);
        if (found == tool.end() || !(found->second == entry.second)) {
            differing.push_back(entry.first);
        }
    }
    for (const auto& entry : tool) {
        if (walk.count(entry.first) == 0) {
            differing.push_back(entry.first);
        }
    }
    if (differing.empty()) {
        return std::string();
    }
    std::sort(differing.begin(), differing.end());
    std::string text = std::to_string(differing.size()) + " entries differ:";
    for (size_t i = 0; i < differing.size() && i < 5; ++i) {
        const std::string& path = differing[i];
        const std::string shown = path.size() > 80 ? "..." + path.substr(path.size() - 77) : path;
        text += "\n  " + shown + ": walk " + Describe(path, walk) + ", tool " + Describe(path, tool);
    }
    return text;
}

// A copy follows links and makes files of what they name, makes no pipes, and gives new files the
// source's permission bits less the creation mask and new folders 0777 less the mask: the tool's
// copy (cp -a -L) is read that way.
Snapshot AsCopied(const Snapshot& tool) {
    Snapshot seen;
    for (const auto& entry : tool) {
        Seen copied = entry.second;
        if (copied.kind == 'p') {
            continue;
        }
        copied.mode = copied.kind == 'd' ? 0755 : copied.mode & 0777 & ~022;
        seen[entry.first] = copied;
    }
    return seen;
}

// A merge keeps the modes of what was there: kinds and contents are compared.
Snapshot KindsAndContents(const Snapshot& snapshot) {
    Snapshot seen;
    for (const auto& entry : snapshot) {
        seen[entry.first] = Seen{entry.second.kind, 0, entry.second.owner, entry.second.content};
    }
    return seen;
}

// The files GetFilesInFolder gives, relative to the folder, from find's list (NUL-separated).
std::unordered_set<std::string> Names(const std::string& list, const std::string& prefix) {
    std::unordered_set<std::string> names;
    std::string::size_type start = 0;
    while (start < list.size()) {
        const std::string::size_type end = list.find('\0', start);
        names.insert(list.substr(start + prefix.size(), end - start - prefix.size()));
        start = end + 1;
    }
    return names;
}

const char kChmod[] = "/usr/bin/chmod";
const char kFind[] = "/usr/bin/find";
const char kCp[] = "/usr/bin/cp";
const char kRm[] = "/usr/bin/rm";

class WalkToolsTest : public qvtest::LogCaptureTest,
                      public testing::WithParamInterface<std::tuple<Shape, bool>> {
protected:
    void SetUp() override {
        LogCaptureTest::SetUp();
        ASSERT_TRUE(qvtest::InSandbox());
        ASSERT_EQ(::geteuid(), 0u) << "the sandbox runs tests as root";
        savedMask = ::umask(022);
        owner = std::get<1>(GetParam()) ? kUser : 0;
        base = qvtest::MakeTempDir("/tmp");
        ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
        // A root-only file outside the trees, which a link in them names.
        outside = base + "/outside/secret";
        qvtest::WriteFile(outside, "root's", 0600);
        ASSERT_EQ(::chmod((base + "/outside").c_str(), 0755), 0);
        home = base + "/home";
        ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
        ASSERT_EQ(::chown(home.c_str(), owner, owner), 0);
    }
    void TearDown() override {
        if (!base.empty()) {
            qvtest::RemoveTree(base);
        }
        ::umask(savedMask);
        LogCaptureTest::TearDown();
    }

    // A fresh pair of the same tree for the walk and for the tool, under home.
    void Fresh(const std::string& name, bool closedFolders, int deep = kDeep) {
        walkTree = home + "/walk-" + name;
        toolTree = home + "/tool-" + name;
        ASSERT_TRUE(BuildTree(owner, std::get<0>(GetParam()), walkTree, closedFolders, outside, deep));
        ASSERT_TRUE(BuildTree(owner, std::get<0>(GetParam()), toolTree, closedFolders, outside, deep));
    }

    // Runs the library's call as the owner: in this process for root, so its log lines are seen.
    int Call(const std::function<int()>& call) {
        lines.clear();
        return owner == 0 ? call() : AsOwner(owner, call);
    }

    void ExpectOutsideUntouched() {
        EXPECT_EQ(qvtest::ModeOf(outside), 0600u);
        EXPECT_EQ(qvtest::ReadFile(outside), "root's");
    }

    mode_t savedMask = 022;
    uid_t owner = 0;
    std::string base;
    std::string outside;
    std::string home;
    std::string walkTree;
    std::string toolTree;
};

// Permission walks: everything below the top, as chmod -R gives it (the top keeps its mode).
TEST_P(WalkToolsTest, PermissionWalksLeaveWhatChmodLeaves) {
    {
        SCOPED_TRACE("SetUserPermission beside chmod -R 00777");
        Fresh("open", true);
        EXPECT_EQ(Call([&] { return static_cast<int>(FSU::SetUserPermission(walkTree, "tag")); }), 0);
        if (owner == 0) {
            EXPECT_EQ(lines, std::vector<std::string>());
        }
        const mode_t topMode = qvtest::ModeOf(toolTree);
        // Five digits: a folder's set-group-ID bit is cleared too, as exactly 0777 asks.
        EXPECT_EQ(RunAs(owner, {kChmod, "-R", "00777", "--", toolTree}), 0);
        ASSERT_EQ(::chmod(toolTree.c_str(), topMode), 0);
        EXPECT_EQ(Differences(Take(walkTree), Take(toolTree)), "");
        ExpectOutsideUntouched();
    }
    {
        SCOPED_TRACE("SetUserReadWritePermissions beside chmod -R u+rwX,go+rX");
        Fresh("readable", true);
        EXPECT_EQ(
            Call([&] { return static_cast<int>(FSU::SetUserReadWritePermissions(walkTree, true, "tag")); }),
            0);
        if (owner == 0) {
            EXPECT_EQ(lines, std::vector<std::string>());
        }
        // Folders get 0755 added, files 0644: no file of the corpus has some but not all execute
        // bits, where "X" would differ.
        const mode_t topMode = qvtest::ModeOf(toolTree);
        EXPECT_EQ(RunAs(owner, {kChmod, "-R", "u+rwX,go+rX", "--", toolTree}), 0);
        ASSERT_EQ(::chmod(toolTree.c_str(), topMode), 0);
        EXPECT_EQ(Differences(Take(walkTree), Take(toolTree)), "");
        ExpectOutsideUntouched();
    }
}

// The other walks run on trees the owner may list and change throughout: a user's removal stops at
// a folder the user may not write, where rm -rf goes on, and a copy makes no folder it cannot read,
// where cp makes an empty one; those are the walks' own rules.
TEST_P(WalkToolsTest, ListingsAndRemovalsLeaveWhatFindAndRmLeave) {
    const bool closed = owner == 0;
    {
        SCOPED_TRACE("GetFilesInFolder beside find");
        Fresh("list", closed);
        // The owner's list comes back through a file of the owner's, one name after another.
        const std::string list = home + "/listed";
        EXPECT_EQ(Call([&] {
                      std::vector<std::string> files;
                      const HXPStatus status = FSU::GetFilesInFolder(walkTree, files, "tag");
                      std::string text;
                      for (const std::string& file : files) {
                          text.append(file).push_back('\0');
                      }
                      qvtest::WriteFile(list, text);
                      return static_cast<int>(status);
                  }),
                  0);
        const std::string text = qvtest::ReadFile(list);
        const std::unordered_set<std::string> listed = Names(text, walkTree + "/");
        EXPECT_EQ(listed.size(), static_cast<size_t>(std::count(text.begin(), text.end(), '\0')));
        std::string found;
        EXPECT_EQ(RunAs(owner,
                        {kFind, toolTree, "-mindepth", "1", "(", "-type", "f", "-o", "-type", "l", "-xtype",
                         "f", ")", "-print0"},
                        &found),
                  0);
        EXPECT_TRUE(listed == Names(found, toolTree + "/")) << listed.size() << " listed";
    }
    {
        SCOPED_TRACE("DeleteContentsOfDirectory beside find and rm -rf");
        Fresh("emptied", closed);
        Call([&] {
            FSU::DeleteContentsOfDirectory(boost::filesystem::path(walkTree), "tag");
            return 0;
        });
        // Pipes, sockets and devices directly in the folder stay.
        RunAs(owner,
              {kFind, toolTree, "-mindepth", "1", "-maxdepth", "1",     "(", "-type", "f",  "-o", "-type",
               "l",   "-o",     "-type",     "d", ")",         "-exec", kRm, "-rf",   "--", "{}", "+"});
        EXPECT_EQ(Differences(Take(walkTree), Take(toolTree)), "");
        EXPECT_TRUE(qvtest::PathExists(walkTree));
        ExpectOutsideUntouched();
    }
    {
        SCOPED_TRACE("RemoveAll beside rm -rf");
        Fresh("removed", closed);
        EXPECT_EQ(Call([&] { return FSU::RemoveAll(walkTree, "tag") ? 0 : 1; }), 0);
        EXPECT_EQ(RunAs(owner, {kRm, "-rf", "--", toolTree}), 0);
        EXPECT_FALSE(qvtest::PathExists(walkTree));
        EXPECT_FALSE(qvtest::PathExists(toolTree));
        ExpectOutsideUntouched();
    }
}

// cp takes each entry by its whole path, so its time grows with the square of the depth: the deep
// chain it copies has half the levels.
TEST_P(WalkToolsTest, CopiesAndMergesLeaveWhatCpLeaves) {
    const bool closed = owner == 0;
    {
        SCOPED_TRACE("CopyFolder beside cp -a -L");
        Fresh("copy", closed, kDeep / 2);
        Call(
            [&] { return static_cast<int>(FSU::CopyFolder(walkTree, home + "/walk-copied", false, "tag")); });
        RunAs(owner, {kCp, "-a", "-L", "--", toolTree, home + "/tool-copied"});
        EXPECT_EQ(Differences(Take(home + "/walk-copied"), AsCopied(Take(home + "/tool-copied"))), "");
        EXPECT_EQ(Differences(Take(walkTree), Take(toolTree)), "");
        ExpectOutsideUntouched();
    }
    {
        SCOPED_TRACE("MergeFolder beside cp -a -L -T");
        Fresh("merge", closed, kDeep / 2);
        for (const std::string& dst : {home + "/walk-merged", home + "/tool-merged"}) {
            ASSERT_EQ(AsOwner(owner,
                              [&] {
                                  qvtest::WriteFile(dst + "/plain", "old", 0600);
                                  qvtest::WriteFile(dst + "/own", "own", 0600);
                                  qvtest::WriteFile(dst + "/sub/own", "own", 0600);
                                  return 0;
                              }),
                      0);
        }
        Call([&] { return static_cast<int>(FSU::MergeFolder(walkTree, home + "/walk-merged", {}, "tag")); });
        RunAs(owner, {kCp, "-a", "-L", "-T", "--", toolTree, home + "/tool-merged"});
        Snapshot tool = Take(home + "/tool-merged");
        for (auto entry = tool.begin(); entry != tool.end();) {
            entry = entry->second.kind == 'p' ? tool.erase(entry) : std::next(entry);
        }
        EXPECT_EQ(Differences(KindsAndContents(Take(home + "/walk-merged")), KindsAndContents(tool)), "");
        ExpectOutsideUntouched();
    }
}

std::string CaseName(const std::tuple<Shape, bool>& param) {
    return std::string(kShapeNames[static_cast<int>(std::get<0>(param))]) +
           (std::get<1>(param) ? "AsUser" : "AsRoot");
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, WalkToolsTest,
    testing::Combine(testing::Values(Shape::kSecondNames, Shape::kMixed, Shape::kChainOne, Shape::kChainDeep),
                     testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<Shape, bool>>& info) { return CaseName(info.param); });

class WalkEdgeTest : public qvtest::LogCaptureTest {
protected:
    void SetUp() override {
        LogCaptureTest::SetUp();
        top = qvtest::MakeTempDir("/tmp");
    }
    void TearDown() override {
        if (!top.empty()) {
            qvtest::RemoveTree(top);
        }
        LogCaptureTest::TearDown();
    }
    std::string top;
};

// A user's settings kept through a merge: the destination and the skip list's entries may each be
// written with a trailing, a doubled "/" or a "." element, and still name the same entries.
TEST_F(WalkEdgeTest, EntriesWrittenAnyWayNameTheSameEntries) {
    qvtest::WriteFile(top + "/src/keep.json", "theirs");
    qvtest::WriteFile(top + "/src/sub/keep.json", "theirs");
    qvtest::WriteFile(top + "/src/other", "new");
    qvtest::WriteFile(top + "/src/sub/other", "new");
    const std::vector<std::string> destinations = {"/dst", "/dst/", "/dst//", "/dst/.", "//dst/./"};
    struct Case {
        std::vector<std::string> skip;  // relative to the test's folder
        bool keepTop;                   // whether dst/keep.json stays the user's
        bool keepSub;                   // whether dst/sub/keep.json stays the user's
        bool subMerged;                 // whether dst/sub/other arrives
    };
    const Case cases[] = {
        {{"/dst/keep.json", "/dst/sub/keep.json"}, true, true, true},
        {{"/dst/keep.json/", "/dst/sub/keep.json/"}, true, true, true},
        {{"//dst//keep.json", "/dst//sub//keep.json"}, true, true, true},
        {{"/./dst/./keep.json", "/dst/sub/./keep.json"}, true, true, true},
        {{"/dst/sub/"}, false, true, false},
        {{"/dst//sub"}, false, true, false},
        // Other entries are not skipped, however alike their texts.
        {{"/dst/keep.jso", "/dst/sub/keep.json.bak", "/dst/sub/keep.json/.."}, false, false, true},
        {{}, false, false, true},
    };
    for (const std::string& destination : destinations) {
        for (const Case& c : cases) {
            std::string trace = destination + " skipping";
            std::vector<std::string> skip;
            for (const std::string& entry : c.skip) {
                skip.push_back(top + entry);
                trace += " " + entry;
            }
            SCOPED_TRACE(trace);
            qvtest::RemoveTree(top + "/dst");
            qvtest::WriteFile(top + "/dst/keep.json", "mine");
            qvtest::WriteFile(top + "/dst/sub/keep.json", "mine");
            EXPECT_EQ(FSU::MergeFolder(top + "/src", top + destination, skip, ""), HXP_STATUS_SUCCESS);
            EXPECT_EQ(qvtest::ReadFile(top + "/dst/keep.json"), c.keepTop ? "mine" : "theirs");
            EXPECT_EQ(qvtest::ReadFile(top + "/dst/sub/keep.json"), c.keepSub ? "mine" : "theirs");
            EXPECT_EQ(qvtest::ReadFile(top + "/dst/other"), "new");
            EXPECT_EQ(qvtest::PathExists(top + "/dst/sub/other"), c.subMerged);
            // The destination itself listed, written another way: nothing is merged.
            EXPECT_EQ(FSU::MergeFolder(top + "/src", top + destination, {top + "/dst//"}, ""),
                      HXP_STATUS_SUCCESS);
        }
    }
    qvtest::RemoveTree(top + "/dst");
    ASSERT_EQ(::mkdir((top + "/dst").c_str(), 0755), 0);
    EXPECT_EQ(FSU::MergeFolder(top + "/src", top + "/dst/", {top + "/dst"}, ""), HXP_STATUS_SUCCESS);
    EXPECT_FALSE(qvtest::PathExists(top + "/dst/other"));
}

// A folder of the user's own that the user may not list gets the bits to enter it for the time of
// the walk alone: a walk that stops below it gives them back.
TEST_F(WalkEdgeTest, AWalkThatStopsGivesBackTheBitsItLent) {
    ASSERT_EQ(::chmod(top.c_str(), 0755), 0);
    const std::string tree = top + "/tree";
    ASSERT_EQ(::mkdir(tree.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((tree + "/closed").c_str(), 0755), 0);
    // Root's file in the user's folder: the user cannot change it, so the walk stops there.
    qvtest::WriteFile(tree + "/closed/roots", "root's", 0600);
    ASSERT_EQ(::chown(tree.c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chown((tree + "/closed").c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chmod((tree + "/closed").c_str(), 0000), 0);
    EXPECT_EQ(AsOwner(kUser, [&] { return static_cast<int>(FSU::SetUserPermission(tree, "")); }),
              static_cast<int>(HXP_STATUS_FILE_NOT_FOUND));
    EXPECT_EQ(qvtest::ModeOf(tree + "/closed"), 0000u);
    EXPECT_EQ(qvtest::ModeOf(tree + "/closed/roots"), 0600u);
    // The walk that goes on past what it cannot change gives the folder its new mode.
    EXPECT_EQ(
        AsOwner(kUser, [&] { return static_cast<int>(FSU::SetUserReadWritePermissions(tree, true, "")); }),
        static_cast<int>(HXP_STATUS_SUCCESS));
    EXPECT_EQ(qvtest::ModeOf(tree + "/closed"), 0755u);
    EXPECT_EQ(qvtest::ModeOf(tree + "/closed/roots"), 0600u);
}

// A copy reports the first few entries it could not copy, each in a line of its own, and counts the
// others in one line: a deep tree of failures never fills the log.
TEST_F(WalkEdgeTest, ACopyNamesItsFirstFailuresAndCountsTheOthers) {
    std::string folder = top + "/src";
    const int levels = 40;
    for (int level = 0; level < levels; ++level) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(::symlink("missing", (folder + "/dangling").c_str()), 0);
        folder += "/d";
    }
    lines.clear();
    EXPECT_EQ(FSU::CopyFolder(top + "/src", top + "/dst", false, "tag"), HXP_STATUS_FILE_NOT_FOUND);
    ASSERT_EQ(lines.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NE(lines[i].find("Source path: "), std::string::npos) << lines[i];
    }
    EXPECT_EQ(lines[3],
              "[ CopyFolder ]  tag And " + std::to_string(levels - 3) + " more entries not copied ");
}

}  // namespace
