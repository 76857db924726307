/*
 * Tests FileSystemUtil's wrappers around Boost.Filesystem, most in three path forms (std::string,
 * std::wstring and boost::filesystem::path), checking both results and the log lines they write
 * through LogUtils. A failure caught inside is logged at level 3 as "[
 * Name<std::basic_string<CharT> > ]", two spaces, the caller's tag, " Exception occurred: ", the
 * exception's diagnostic text and a trailing space, and path forms carry the char label. The
 * fixture gives each test a fresh folder under the sandbox's /tmp, collects every log line into
 * lines_ and detaches the sink in TearDown. Permission failures come from switching the effective
 * user id to kOtherUser with AsOtherUser, so the tests run as root inside the sandbox.
 */
#include "file_system_util.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <locale>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>

#include "log_utils.h"
#include "sandbox.h"
#include "test_files.h"

namespace {

namespace FSU = Quorvex::HXPUtils::FileSystemUtil;
namespace fs = boost::filesystem;

// An unprivileged user and group id, used both for seteuid and for chown.
const uid_t kOtherUser = 65534;

// Copies each byte into one wchar_t, which gives the right wide text only for ASCII; the test with
// a non-ASCII name builds its wide form separately.
std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// The exception text that the file-system library's errors give in log lines.
std::string Diagnostic(const std::string& what) {
    // Expected log lines add this text and then a single space.
    return "Dynamic exception type: boost::filesystem::filesystem_error\nstd::exception::what: " + what +
           "\n";
}

// Runs a scope as another, unprivileged user (the effective id only, restored afterwards).
class AsOtherUser {
public:
    // Only the effective id changes; the real and saved ids stay root, which is what lets the
    // destructor switch back with seteuid(0). ok_ keeps a failed switch from being undone, and
    // tests assert it so their checks do not run as root instead.
    AsOtherUser() { ok_ = ::seteuid(kOtherUser) == 0; }
    ~AsOtherUser() {
        if (ok_) {
            (void)::seteuid(0);
        }
    }
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

// A fresh folder under the sandbox's /tmp, open to everyone, and the library's log lines.
class FileSystemUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests change user ids and work in /tmp, so the fixture refuses to run outside the
        // sandbox.
        ASSERT_TRUE(qvtest::InSandbox());
        base_ = qvtest::MakeTempDir("/tmp");
        // 0755 lets kOtherUser search base_, so a permission error comes from the folder a test
        // locks and not from base_.
        ASSERT_EQ(::chmod(base_.c_str(), 0755), 0);
        // The lambda keeps a pointer to lines_ and appends each log call's level and text there,
        // in call order.
        std::vector<std::pair<int, std::string>>* lines = &lines_;
        Quorvex::HXPUtils::LogUtils::SetupLog(
            "test", [lines](int level, const char* text) { lines->emplace_back(level, text); });
    }
    // Detaching the sink keeps later log calls from writing into this fixture's vector after it is
    // destroyed.
    void TearDown() override { Quorvex::HXPUtils::LogUtils::SetupLog("test", nullptr); }

    std::string At(const std::string& name) const { return base_ + "/" + name; }

    // A folder only root may search, holding one file.
    std::string LockedFile() {
        // Root makes the folder here, so after chmod 0700 kOtherUser cannot search it, and asking
        // about f fails with a permission error rather than finding or missing it.
        qvtest::WriteFile(At("locked/f"), "x");
        EXPECT_EQ(::chmod(At("locked").c_str(), 0700), 0);
        return At("locked/f");
    }

    std::string base_;
    std::vector<std::pair<int, std::string>> lines_;
};

// All three queries follow links in every form, and no way of not finding a path writes a log
// line.
TEST_F(FileSystemUtilTest, ExistenceAndKindFollowLinksInEveryForm) {
    qvtest::WriteFile(At("file"), "data");
    qvtest::WriteFile(At("dir/inner"), "");
    ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink(At("file").c_str(), At("link-file").c_str()), 0);
    ASSERT_EQ(::symlink(At("dir").c_str(), At("link-dir").c_str()), 0);
    ASSERT_EQ(::symlink(At("gone").c_str(), At("dangling").c_str()), 0);

    struct Case {
        std::string path;
        bool exists, directory, regular;
    };
    // A path below a regular file, a dangling link and the empty path are simply absent; a FIFO
    // and /dev/null exist yet are neither directory nor regular file.
    const std::vector<Case> cases = {
        {"", false, false, false},
        {At("missing"), false, false, false},
        {At("missing/below"), false, false, false},
        {At("file/below"), false, false, false},
        {At("dangling"), false, false, false},
        {At("file"), true, false, true},
        {At("link-file"), true, false, true},
        {At("dir"), true, true, false},
        {At("link-dir"), true, true, false},
        {At("fifo"), true, false, false},
        {"/dev/null", true, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FSU::IsFileExists(c.path, "T"), c.exists) << c.path;
        EXPECT_EQ(FSU::IsFileExists(Wide(c.path), "T"), c.exists) << c.path;
        EXPECT_EQ(FSU::IsFileExists(fs::path(c.path), "T"), c.exists) << c.path;
        EXPECT_EQ(FSU::IsDirectory(c.path, "T"), c.directory) << c.path;
        EXPECT_EQ(FSU::IsDirectory(Wide(c.path), "T"), c.directory) << c.path;
        EXPECT_EQ(FSU::IsDirectory(fs::path(c.path), "T"), c.directory) << c.path;
        EXPECT_EQ(FSU::IsRegularFile(c.path, "T"), c.regular) << c.path;
        EXPECT_EQ(FSU::IsRegularFile(Wide(c.path), "T"), c.regular) << c.path;
        EXPECT_EQ(FSU::IsRegularFile(fs::path(c.path), "T"), c.regular) << c.path;
    }
    // The streamed message, with lines_.front(), is evaluated only when the expectation fails,
    // that is when lines_ is not empty.
    EXPECT_TRUE(lines_.empty()) << lines_.front().second;
}

TEST_F(FileSystemUtilTest, StatusErrorsAreLoggedWithTheFormsLabel) {
    const std::string locked = LockedFile();
    const std::string what = Diagnostic("boost::filesystem::status: Permission denied: \"" + locked + "\"");
    {
        // As kOtherUser every call fails inside the status query, returns false and logs; with the
        // empty tag three spaces stand before "Exception occurred".
        AsOtherUser other;
        ASSERT_TRUE(other.ok());
        EXPECT_FALSE(FSU::IsFileExists(locked, "T"));
        EXPECT_FALSE(FSU::IsFileExists(Wide(locked), "T"));
        EXPECT_FALSE(FSU::IsFileExists(fs::path(locked), ""));
        EXPECT_FALSE(FSU::IsDirectory(fs::path(locked), "T"));
        EXPECT_FALSE(FSU::IsRegularFile(Wide(locked), "T"));
    }
    const std::vector<std::pair<int, std::string>> expected = {
        {3, "[ IsFileExists<std::basic_string<char> > ]  T Exception occurred: " + what + " "},
        {3, "[ IsFileExists<std::basic_string<wchar_t> > ]  T Exception occurred: " + what + " "},
        {3, "[ IsFileExists<std::basic_string<char> > ]   Exception occurred: " + what + " "},
        {3, "[ IsDirectory<std::basic_string<char> > ]  T Exception occurred: " + what + " "},
        {3, "[ IsRegularFile<std::basic_string<wchar_t> > ]  T Exception occurred: " + what + " "},
    };
    EXPECT_EQ(lines_, expected);
    // Root may search the folder: the same path is found.
    EXPECT_TRUE(FSU::IsFileExists(locked, "T"));
}

// A zero-length file and a folder without entries both count as empty.
TEST_F(FileSystemUtilTest, IsEmptyOfFilesFoldersAndMissingPaths) {
    qvtest::WriteFile(At("empty-file"), "");
    qvtest::WriteFile(At("full-file"), "x");
    qvtest::WriteFile(At("full-dir/x"), "");
    ASSERT_EQ(::mkdir(At("empty-dir").c_str(), 0755), 0);
    const std::vector<std::pair<std::string, bool>> cases = {
        {At("empty-file"), true}, {At("full-file"), false}, {At("empty-dir"), true}, {At("full-dir"), false}};
    for (const auto& c : cases) {
        EXPECT_EQ(FSU::IsEmpty(c.first, "T"), c.second) << c.first;
        EXPECT_EQ(FSU::IsEmpty(Wide(c.first), "T"), c.second) << c.first;
        EXPECT_EQ(FSU::IsEmpty(fs::path(c.first), "T"), c.second) << c.first;
    }
    ASSERT_TRUE(lines_.empty());

    const std::string missing = At("missing");
    // For a missing path the library call throws, so the answer is false with a log line.
    EXPECT_FALSE(FSU::IsEmpty(missing, "T"));
    EXPECT_FALSE(FSU::IsEmpty(fs::path(missing), "T"));
    ASSERT_EQ(lines_.size(), 2u);
    // Both the narrow and the path calls log under the char label.
    const std::string prefix = "[ IsEmpty<std::basic_string<char> > ] ";
    EXPECT_EQ(lines_[0].first, 3);
    EXPECT_EQ(lines_[0].second.rfind(prefix + " T Exception occurred: Dynamic exception type: "
                                              "boost::filesystem::filesystem_error\nstd::exception::what: "
                                              "boost::filesystem::is_empty: ",
                                     0),
              0u)
        << lines_[0].second;
    // The path form always asks with an empty log tag.
    EXPECT_EQ(lines_[1].second.rfind(prefix + "  Exception occurred: ", 0), 0u) << lines_[1].second;
}

// Paths are compared by the file they name: a link and a spelling with "//" and "." reach the same
// file, while another file with the same content does not.
TEST_F(FileSystemUtilTest, IsEquivalentComparesTheFilesBehindThePaths) {
    qvtest::WriteFile(At("file"), "x");
    qvtest::WriteFile(At("other"), "x");
    ASSERT_EQ(::symlink(At("file").c_str(), At("link").c_str()), 0);
    EXPECT_TRUE(FSU::IsEquivalent(At("file"), At("link"), "T"));
    EXPECT_TRUE(FSU::IsEquivalent(Wide(At("link")), Wide(base_ + "//./file"), "T"));
    EXPECT_TRUE(FSU::IsEquivalent(fs::path(At("file")), fs::path(At("link")), "T"));
    EXPECT_FALSE(FSU::IsEquivalent(At("file"), At("other"), "T"));
    // With only one path existing the answer is false without a log line; with neither existing
    // the library throws, so the next call is logged.
    EXPECT_FALSE(FSU::IsEquivalent(At("file"), At("missing"), "T"));
    EXPECT_FALSE(FSU::IsEquivalent(fs::path(At("missing")), fs::path(At("file")), "T"));
    EXPECT_TRUE(lines_.empty());

    EXPECT_FALSE(FSU::IsEquivalent(At("a"), At("b"), "T"));
    const std::vector<std::pair<int, std::string>> expected = {
        {3, "[ IsEquivalent<std::basic_string<char> > ]  T Exception occurred: " +
                Diagnostic("boost::filesystem::equivalent: No such file or directory: \"" + At("a") +
                           "\", \"" + At("b") + "\"") +
                " "}};
    EXPECT_EQ(lines_, expected);
}

// Under umask 077 the folders are still expected as 0777, not the mode that mask would leave.
TEST_F(FileSystemUtilTest, CreateFolderMakesOneOpenFolder) {
    const mode_t previous = ::umask(077);
    EXPECT_TRUE(FSU::CreateFolder(At("narrow"), "T"));
    EXPECT_TRUE(FSU::CreateFolder(Wide(At("wide")), "T"));
    EXPECT_TRUE(FSU::CreateFolder(fs::path(At("path")), "T"));
    ::umask(previous);
    for (const char* name : {"narrow", "wide", "path"}) {
        EXPECT_EQ(qvtest::ModeOf(At(name)), 0777u) << name;
    }

    // An existing folder is left as it is.
    ASSERT_EQ(::chmod(At("narrow").c_str(), 0700), 0);
    // An existing folder gives false with no log and keeps its mode.
    EXPECT_FALSE(FSU::CreateFolder(At("narrow"), "T"));
    EXPECT_EQ(qvtest::ModeOf(At("narrow")), 0700u);
    EXPECT_TRUE(lines_.empty());

    // A missing parent is not created and a regular file at the path cannot become a folder; both
    // are logged, the second under the wide label and its own tag.
    EXPECT_FALSE(FSU::CreateFolder(At("no/parent"), "T"));
    EXPECT_FALSE(qvtest::PathExists(At("no")));
    qvtest::WriteFile(At("file"), "");
    EXPECT_FALSE(FSU::CreateFolder(Wide(At("file")), "W"));
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_EQ(lines_[0].first, 3);
    EXPECT_EQ(lines_[0].second,
              "[ CreateFolder<std::basic_string<char> > ]  T Exception occurred: " +
                  Diagnostic("boost::filesystem::create_directory: No such file or directory: \"" +
                             At("no/parent") + "\"") +
                  " ");
    EXPECT_EQ(
        lines_[1].second.rfind("[ CreateFolder<std::basic_string<wchar_t> > ]  W Exception occurred: ", 0),
        0u)
        << lines_[1].second;
}

// Removal does not follow links: the link in the tree and the link removed alone both go, while
// the folder they name keeps its file.
TEST_F(FileSystemUtilTest, RemoveAllRemovesTreesAndLinksButNotLinkTargets) {
    qvtest::WriteFile(At("tree/a/b/c"), "x");
    qvtest::WriteFile(At("tree/d"), "y");
    qvtest::WriteFile(At("kept/inside"), "z");
    ASSERT_EQ(::symlink(At("kept").c_str(), At("tree/link").c_str()), 0);
    ASSERT_EQ(::symlink(At("kept").c_str(), At("link-to-kept").c_str()), 0);

    EXPECT_TRUE(FSU::RemoveAll(At("tree"), "T"));
    EXPECT_FALSE(qvtest::PathExists(At("tree")));
    EXPECT_TRUE(FSU::RemoveAll(fs::path(At("link-to-kept")), "T"));
    EXPECT_FALSE(qvtest::PathExists(At("link-to-kept")));
    EXPECT_EQ(qvtest::ReadFile(At("kept/inside")), "z");
    qvtest::WriteFile(At("single"), "");
    EXPECT_TRUE(FSU::RemoveAll(Wide(At("single")), "T"));
    EXPECT_FALSE(qvtest::PathExists(At("single")));

    // A missing path removes nothing, reported as false without a log line.
    EXPECT_FALSE(FSU::RemoveAll(At("missing"), "T"));
    EXPECT_FALSE(FSU::RemoveAll(Wide(At("missing")), "T"));
    EXPECT_FALSE(FSU::RemoveAll(fs::path(At("missing")), "T"));
    EXPECT_TRUE(lines_.empty());
}

// tree is opened to all, so kOtherUser may remove entries directly in it, while sub keeps the mode
// root made it with and stops the removal at sub/locked.
TEST_F(FileSystemUtilTest, RemoveAllFailingPartWayKeepsWhatWasRemovedAndLogs) {
    qvtest::WriteFile(At("tree/sub/locked"), "x");
    qvtest::WriteFile(At("tree/loose"), "y");
    ASSERT_EQ(::chmod(At("tree").c_str(), 0777), 0);
    ASSERT_EQ(::chown(At("tree/loose").c_str(), kOtherUser, kOtherUser), 0);
    bool removed = true;
    {
        AsOtherUser other;
        ASSERT_TRUE(other.ok());
        removed = FSU::RemoveAll(At("tree"), "T");
    }
    EXPECT_FALSE(removed);
    EXPECT_TRUE(qvtest::PathExists(At("tree/sub/locked")));
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].second.rfind("[ RemoveAll<std::basic_string<char> > ]  T Exception occurred: "
                                     "Dynamic exception type: boost::filesystem::filesystem_error\n",
                                     0),
              0u)
        << lines_[0].second;
    // Only the prefix and the reason are checked; the rest of the text is left open.
    EXPECT_NE(lines_[0].second.find("Permission denied"), std::string::npos) << lines_[0].second;
}

// The narrow and path forms return false for a missing path and leave the message as it was.
TEST_F(FileSystemUtilTest, RemoveAllWithMessageInEachForm) {
    std::string message = "untouched";
    EXPECT_FALSE(FSU::RemoveAll(At("missing"), message, "T"));
    EXPECT_FALSE(FSU::RemoveAll(fs::path(At("missing")), message, "T"));
    EXPECT_EQ(message, "untouched");
    // The wide form counts a removal of nothing as a removal without error.
    EXPECT_TRUE(FSU::RemoveAll(Wide(At("missing")), message, "T"));
    EXPECT_EQ(message, "Success");

    // Each round rebuilds the tree, so every form removes a real tree and must report "Success".
    for (int form = 0; form < 3; ++form) {
        qvtest::WriteFile(At("tree/a/b"), "x");
        message = "untouched";
        bool removed = false;
        if (form == 0) {
            removed = FSU::RemoveAll(At("tree"), message, "T");
        } else if (form == 1) {
            removed = FSU::RemoveAll(Wide(At("tree")), message, "T");
        } else {
            removed = FSU::RemoveAll(fs::path(At("tree")), message, "T");
        }
        EXPECT_TRUE(removed) << form;
        EXPECT_EQ(message, "Success") << form;
        EXPECT_FALSE(qvtest::PathExists(At("tree"))) << form;
    }
    EXPECT_TRUE(lines_.empty());
}

TEST_F(FileSystemUtilTest, RemoveAllWithMessageReportsAFailedRemovalAsFailure) {
    qvtest::WriteFile(At("tree/sub/locked"), "x");
    std::string narrowMessage = "untouched";
    std::string wideMessage = "untouched";
    bool narrow = true;
    bool wide = true;
    {
        AsOtherUser other;
        ASSERT_TRUE(other.ok());
        // The narrow form reports the error's text through the message and logs nothing.
        narrow = FSU::RemoveAll(At("tree"), narrowMessage, "T");
        wide = FSU::RemoveAll(Wide(At("tree")), wideMessage, "W");
    }
    EXPECT_FALSE(narrow);
    EXPECT_EQ(narrowMessage, "Permission denied");
    EXPECT_FALSE(wide);
    // The wide form returns false and leaves its message untouched.
    EXPECT_EQ(wideMessage, "untouched");
    EXPECT_TRUE(qvtest::PathExists(At("tree/sub/locked")));
    // Only the wide form, which uses the throwing removal, writes a line.
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].second.rfind("[ RemoveAll<std::basic_string<wchar_t> > ]  W Exception occurred: ", 0),
              0u)
        << lines_[0].second;
}

// A missing path counts as removed: success, with a level-3 line saying it does not exist.
TEST_F(FileSystemUtilTest, RemoveWithStatusOfMissingPathsSucceeds) {
    const std::string missing = At("missing");
    EXPECT_EQ(FSU::RemoveWithStatus(missing, false, "T"), HXP_STATUS_SUCCESS);
    EXPECT_EQ(FSU::RemoveWithStatus(fs::path(missing), true, "P"), HXP_STATUS_SUCCESS);
    EXPECT_EQ(FSU::RemoveWithStatus(Wide(missing), false, "W"), HXP_STATUS_SUCCESS);
    EXPECT_TRUE(FSU::Remove(missing, false, "T"));
    EXPECT_TRUE(FSU::Remove(Wide(missing), false, "W"));
    // Neither wide call writes a line here; the third line comes from Remove on the narrow path,
    // under the RemoveWithStatus label.
    const std::string label = "[ RemoveWithStatus<std::basic_string<char> > ] ";
    const std::vector<std::pair<int, std::string>> expected = {
        {3, label + " T Path to remove does not exist " + missing + " "},
        {3, label + " P Path to remove does not exist " + missing + " "},
        {3, label + " T Path to remove does not exist " + missing + " "},
    };
    EXPECT_EQ(lines_, expected);
}

TEST_F(FileSystemUtilTest, RemoveWithStatusRemovesOneEntry) {
    // A read-only file still goes, since unlinking depends on its folder's mode; the empty 0555
    // folder goes with the make-writable flag set.
    qvtest::WriteFile(At("file"), "x", 0444);
    ASSERT_EQ(::mkdir(At("empty").c_str(), 0555), 0);
    qvtest::WriteFile(At("target"), "t", 0644);
    ASSERT_EQ(::symlink(At("target").c_str(), At("link").c_str()), 0);

    EXPECT_EQ(FSU::RemoveWithStatus(At("file"), false, "T"), HXP_STATUS_SUCCESS);
    EXPECT_EQ(FSU::RemoveWithStatus(Wide(At("empty")), true, "T"), HXP_STATUS_SUCCESS);
    EXPECT_TRUE(FSU::Remove(fs::path(At("link")), true, "T"));
    EXPECT_FALSE(qvtest::PathExists(At("file")));
    EXPECT_FALSE(qvtest::PathExists(At("empty")));
    EXPECT_FALSE(qvtest::PathExists(At("link")));
    // The link went; the file it named keeps its content and its mode.
    EXPECT_EQ(qvtest::ReadFile(At("target")), "t");
    EXPECT_EQ(qvtest::ModeOf(At("target")), 0644u);
    EXPECT_TRUE(lines_.empty());
}

// A folder still holding an entry cannot be removed, so each form fails with "Directory not empty"
// and logs it.
TEST_F(FileSystemUtilTest, RemoveWithStatusOfAFullFolderFailsAndKeepsItsMode) {
    qvtest::WriteFile(At("full/x"), "");
    ASSERT_EQ(::chmod(At("full").c_str(), 0555), 0);

    EXPECT_EQ(FSU::RemoveWithStatus(At("full"), false, "T"), HXP_STATUS_FAILED);
    // Without the flag the mode is not touched.
    EXPECT_EQ(qvtest::ModeOf(At("full")), 0555u);
    // The write bits added for the removal are taken back when it fails.
    EXPECT_EQ(FSU::RemoveWithStatus(Wide(At("full")), true, "W"), HXP_STATUS_FAILED);
    EXPECT_EQ(qvtest::ModeOf(At("full")), 0555u);
    EXPECT_FALSE(FSU::Remove(fs::path(At("full")), false, "P"));
    EXPECT_TRUE(qvtest::PathExists(At("full/x")));

    const std::string what =
        Diagnostic("boost::filesystem::remove: Directory not empty: \"" + At("full") + "\"");
    const std::vector<std::pair<int, std::string>> expected = {
        {3, "[ RemoveWithStatus<std::basic_string<char> > ]  T Exception occurred: " + what + " "},
        {3, "[ RemoveWithStatus<std::basic_string<wchar_t> > ]  W Exception occurred: " + what + " "},
        {3, "[ RemoveWithStatus<std::basic_string<char> > ]  P Exception occurred: " + what + " "},
    };
    EXPECT_EQ(lines_, expected);
}

// closed is root's and not made writable for others here, so kOtherUser may not unlink f and the
// removal fails with a permission error.
TEST_F(FileSystemUtilTest, RemoveWithStatusOfAFileOfAnotherUserFails) {
    qvtest::WriteFile(At("closed/f"), "x");
    HXPStatus status = HXP_STATUS_SUCCESS;
    {
        AsOtherUser other;
        ASSERT_TRUE(other.ok());
        status = FSU::RemoveWithStatus(At("closed/f"), false, "T");
    }
    EXPECT_EQ(status, HXP_STATUS_FAILED);
    EXPECT_TRUE(qvtest::PathExists(At("closed/f")));
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_NE(lines_[0].second.find("boost::filesystem::remove: Permission denied"), std::string::npos)
        << lines_[0].second;
}

TEST_F(FileSystemUtilTest, RemoveWithStatusOfAPathThatCannotBeExaminedFails) {
    // Not being allowed to look is no proof that nothing is there: the entry stays, so the removal
    // must not answer as if it had gone.
    const std::string locked = LockedFile();
    // Kept to show afterwards that the file's mode never changed.
    const unsigned mode = qvtest::ModeOf(locked);
    const std::string what = Diagnostic("boost::filesystem::status: Permission denied: \"" + locked + "\"");
    const std::string narrow = "std::basic_string<char> >";
    const std::string wide = "std::basic_string<wchar_t> >";
    struct Case {
        int form;  // 0 std::string, 1 std::wstring, 2 boost::filesystem::path
        std::string label;
    };
    // Each round clears lines_ so the expected lines are that round's alone.
    for (const Case& c : std::vector<Case>{{0, narrow}, {1, wide}, {2, narrow}}) {
        lines_.clear();
        HXPStatus status = HXP_STATUS_SUCCESS;
        bool removed = true;
        {
            AsOtherUser other;
            ASSERT_TRUE(other.ok());
            if (c.form == 0) {
                status = FSU::RemoveWithStatus(locked, true, "T");
                removed = FSU::Remove(locked, false, "T");
            } else if (c.form == 1) {
                status = FSU::RemoveWithStatus(Wide(locked), true, "T");
                removed = FSU::Remove(Wide(locked), false, "T");
            } else {
                status = FSU::RemoveWithStatus(fs::path(locked), true, "T");
                removed = FSU::Remove(fs::path(locked), false, "T");
            }
        }
        // Both calls fail, since failing to look does not show the path missing.
        EXPECT_EQ(status, HXP_STATUS_FAILED) << c.form;
        EXPECT_FALSE(removed) << c.form;
        // The existence tests ask with an empty log tag and say why; nothing claims the path is gone.
        const std::pair<int, std::string> exists = {
            3, "[ IsFileExists<" + c.label + " ]   Exception occurred: " + what + " "};
        const std::pair<int, std::string> directory = {
            3, "[ IsDirectory<" + c.label + " ]   Exception occurred: " + what + " "};
        // Each of the two calls asks IsFileExists and then IsDirectory, each failing inside the
        // status query, so the pair appears twice.
        const std::vector<std::pair<int, std::string>> expected = {exists, directory, exists, directory};
        EXPECT_EQ(lines_, expected) << c.form;
        EXPECT_EQ(qvtest::ReadFile(locked), "x") << c.form;
        // The make-writable flag found nothing it may change.
        EXPECT_EQ(qvtest::ModeOf(locked), mode) << c.form;
    }
}

// No fixture: per the table the answer comes from the text alone. Doubled separators match single
// ones, "." and ".." are not resolved, a prefix must end on a separator ("/a/bc" is not in
// "/a/b"), case matters, the relative "a/b" is not in "/a", "/a/b" is in "/", and two empty texts
// give false.
TEST(FileSystemUtilText, IsSubDirectoryIsTextual) {
    struct Case {
        std::string candidate, folder;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"/a/b/c", "/a/b", true},  {"/a/b", "/a/b", true},      {"/a/bc", "/a/b", false},
        {"a/b", "/a", false},      {"a/b", "a", true},          {"/a//b/c", "/a/b", true},
        {"/a/./b", "/a/b", false}, {"/A/b", "/a", false},       {"/a/b", "/", true},
        {"", "", false},           {"/a/b/../c", "/a/b", true}, {"/x", "/a/b", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FSU::IsSubDirectory(c.candidate, c.folder, "T"), c.expected)
            << c.candidate << " in " << c.folder;
    }
}

// A relative path on either side gives false without a log line; existing paths are compared by
// the file they name, so a link and a "//" spelling match.
TEST_F(FileSystemUtilTest, IsPathEquivalentNeedsAbsolutePaths) {
    qvtest::WriteFile(At("file"), "x");
    ASSERT_EQ(::symlink(At("file").c_str(), At("link").c_str()), 0);

    EXPECT_FALSE(FSU::IsPathEquivalent("", ""));
    EXPECT_FALSE(FSU::IsPathEquivalent("a/b", "a/b"));
    EXPECT_FALSE(FSU::IsPathEquivalent(At("file"), "file"));
    EXPECT_TRUE(FSU::IsPathEquivalent(At("file"), At("link")));
    EXPECT_TRUE(FSU::IsPathEquivalent(At("file"), base_ + "//file"));
    EXPECT_TRUE(lines_.empty());

    // When a path does not exist, a level-1 line reports a case-sensitive text comparison, in
    // which doubled separators still match but a case difference does not, and an existing path
    // against a missing one is false.
    EXPECT_TRUE(FSU::IsPathEquivalent("/tmp/nothing/x", "/tmp//nothing/x"));
    EXPECT_FALSE(FSU::IsPathEquivalent("/tmp/A", "/tmp/a"));
    EXPECT_FALSE(FSU::IsPathEquivalent(At("file"), At("missing")));
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "[ IsPathEquivalent ]  Comparing paths: /tmp/nothing/x and /tmp//nothing/x as case-sensitive "},
        {1, "[ IsPathEquivalent ]  Comparing paths: /tmp/A and /tmp/a as case-sensitive "},
        {1, "[ IsPathEquivalent ]  Comparing paths: " + At("file") + " and " + At("missing") +
                " as case-sensitive "},
    };
    EXPECT_EQ(lines_, expected);
}

// Only an exact text match in the list counts: a trailing slash or doubled separator is not
// forgiven even for an existing file, and the relative "x" and the empty path are not found even
// in a list holding the same text.
TEST_F(FileSystemUtilTest, DoesPathExistsInListFindsOnlyTheSameText) {
    qvtest::WriteFile(At("x"), "");
    struct Case {
        std::string path;
        std::vector<std::string> list;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"/opt/x", {"/opt/x"}, true},
        {"/opt/x", {"/a", "/opt/x", "/b"}, true},
        {"/opt/x", {"/opt/x/"}, false},
        {"/opt/x", {"/opt//x"}, false},
        {"x", {"x"}, false},
        {"/opt/x", {}, false},
        {"", {""}, false},
        {At("x"), {base_ + "//x"}, false},
        {At("x"), {base_ + "//x", At("x")}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FSU::DoesPathExistsInList(c.path, c.list), c.expected) << c.path;
    }
}

// Under umask 027 the new folders come out 0750, that is 0777 & ~027, so unlike CreateFolder this
// one keeps the umask.
TEST_F(FileSystemUtilTest, CreateCompletePathCreatesTheChain) {
    const mode_t previous = ::umask(027);
    EXPECT_TRUE(FSU::CreateCompletePath(fs::path(At("a/b/c")), "T"));
    ::umask(previous);
    EXPECT_EQ(qvtest::ModeOf(At("a")), 0750u);
    EXPECT_EQ(qvtest::ModeOf(At("a/b/c")), 0750u);
    ASSERT_EQ(::chmod(At("a/b").c_str(), 0700), 0);
    // An existing folder counts as success and keeps its mode.
    EXPECT_TRUE(FSU::CreateCompletePath(fs::path(At("a/b")), "T"));
    EXPECT_EQ(qvtest::ModeOf(At("a/b")), 0700u);
    EXPECT_TRUE(lines_.empty());

    // An empty path fails with "Invalid argument", and a path below a regular file and one naming
    // a regular file fail too; all are logged under a label without a type.
    EXPECT_FALSE(FSU::CreateCompletePath(fs::path(), "T"));
    qvtest::WriteFile(At("file"), "");
    EXPECT_FALSE(FSU::CreateCompletePath(fs::path(At("file/sub")), "T"));
    EXPECT_FALSE(FSU::CreateCompletePath(fs::path(At("file")), ""));
    ASSERT_EQ(lines_.size(), 3u);
    EXPECT_EQ(
        lines_[0],
        std::make_pair(3, std::string("[ CreateCompletePath ]  T Exception occurred: Invalid argument ")));
    EXPECT_EQ(lines_[1].second.rfind("[ CreateCompletePath ]  T Exception occurred: ", 0), 0u)
        << lines_[1].second;
    EXPECT_EQ(lines_[2].second.rfind("[ CreateCompletePath ]   Exception occurred: ", 0), 0u)
        << lines_[2].second;
    EXPECT_FALSE(qvtest::PathExists(At("file/sub")));
}

TEST_F(FileSystemUtilTest, WideFormsUseTheFileSystemLibrarysConversion) {
    // The narrow name is the UTF-8 encoding of the wide one, so with a UTF-8 locale imbued into
    // boost::filesystem::path both name the same folder.
    const std::string narrow = At("caf\xc3\xa9");
    const std::wstring wide = Wide(base_) + L"/caf\u00e9";
    // imbue returns the locale it replaces, kept to be put back at the end.
    const std::locale previous = fs::path::imbue(std::locale("C.UTF-8"));
    EXPECT_TRUE(FSU::CreateFolder(wide, "T"));
    EXPECT_TRUE(FSU::IsDirectory(narrow, "T"));
    EXPECT_EQ(FSU::RemoveWithStatus(wide, false, "T"), HXP_STATUS_SUCCESS);
    EXPECT_FALSE(FSU::IsFileExists(narrow, "T"));
    EXPECT_TRUE(lines_.empty());

    // A text that the conversion cannot take is no file-system error: it reaches the caller.
    fs::path::imbue(std::locale::classic());
    // Under the classic locale the wide name cannot be converted; the boost::system::system_error
    // is not caught and no line is logged.
    EXPECT_THROW(FSU::IsFileExists(wide, "T"), boost::system::system_error);
    EXPECT_THROW(FSU::RemoveAll(wide, "T"), boost::system::system_error);
    EXPECT_TRUE(lines_.empty());
    fs::path::imbue(previous);
}

}  // namespace
