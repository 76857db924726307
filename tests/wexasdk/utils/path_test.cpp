/*
 * Checks Path in two ways: table-driven tests of its pure text operations, and fixture tests on
 * real folders and links. The fixture tests cover comparison, canonicalization, prefix tests,
 * entry queries and the working folder. The last group checks special-folder lookups against HOME,
 * the running executable and the module that holds a given address.
 */
#include "Path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

// Builds a Path from each input, calls the given const member and compares the string of its
// result. The message names the operation and the input, so a failing row can be found.
void ExpectEach(const std::vector<TextCase>& cases, Path (Path::*operation)() const, const char* what) {
    for (const TextCase& c : cases) {
        EXPECT_EQ((Path(c.input).*operation)().str(), c.expected) << what << " of \"" << c.input << "\"";
    }
}

TEST(PathText, Parent) {
    // Trailing and repeated separators are dropped before the last component is cut off: "/a//b"
    // gives "/a". The root is its own parent and a bare name has an empty parent.
    ExpectEach({{"", ""},
                {"/", "/"},
                {"///", "/"},
                {"name", ""},
                {"a/b", "a"},
                {"/a", "/"},
                {"/a/b/", "/a"},
                {"/a/b//", "/a"},
                {"//name", "/"},
                {"/a//b", "/a"},
                {"a/b/c.txt", "a/b"}},
               &Path::Parent, "Parent");
}

TEST(PathText, FileNameAndExtension) {
    ExpectEach({{"/a/b.txt", "b.txt"}, {"b", "b"}, {"/a/b/", ""}, {"", ""}, {"/", ""}}, &Path::FileName,
               "FileName");
    // Only the last extension is removed, and a name that begins with a dot is all extension, so
    // ".profile" leaves nothing. A dot in a folder name does not start an extension.
    ExpectEach(
        {{"archive.tar.gz", "archive.tar"}, {".profile", ""}, {"/x/y/name", "name"}, {"/x.d/name", "name"}},
        &Path::FileNameWithoutExt, "FileNameWithoutExt");
    ExpectEach(
        {{"a.log", ".log"}, {"/x.d/name", ""}, {"archive.tar.gz", ".gz"}, {"noext", ""}, {".rc", ".rc"}},
        &Path::GetExtension, "GetExtension");
}

TEST(PathText, RenameExtension) {
    struct Case {
        const char* path;
        const char* ext;
        const char* expected;
    };
    // The leading dot of the new extension is optional, and ".", "" and null each strip the
    // extension. A path without an extension gets the new one appended.
    const Case cases[] = {
        {"name.log", "txt", "name.txt"},     {"name.log", ".txt", "name.txt"},
        {"name.log", ".", "name"},           {"name.log", "", "name"},
        {"name.log", nullptr, "name"},       {"/a/b/name", "cfg", "/a/b/name.cfg"},
        {"/a.d/name", nullptr, "/a.d/name"}, {"a.b.c", "x", "a.b.x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Path(c.path).RenameExtension(c.ext).str(), c.expected)
            << c.path << " " << (c.ext ? c.ext : "null");
    }
    // Extensions compare without regard to case or to a leading dot. Null compares as -1, and an
    // empty extension matches a path that has none.
    EXPECT_EQ(Path("a.LOG").CompareExtension(".log"), 0);
    EXPECT_EQ(Path("a.log").CompareExtension("LOG"), 0);
    EXPECT_NE(Path("a.log").CompareExtension("txt"), 0);
    EXPECT_EQ(Path("a.log").CompareExtension(nullptr), -1);
    EXPECT_EQ(Path("noext").CompareExtension(""), 0);
}

TEST(PathText, AppendUsesExactlyOneSeparator) {
    struct Case {
        const char* left;
        const char* right;
        const char* expected;
    };
    // Separators where the parts meet become exactly one and a trailing one is dropped, so "/"
    // plus "/b/" gives "/b". A doubled separator inside the left part, as in "a//b", is kept.
    const Case cases[] = {
        {"", "b", "b"},          {"a", "", "a"},          {"/", "/b/", "/b"}, {"a/", "//b", "a/b"},
        {"/x", "y/z", "/x/y/z"}, {"a//b", "c", "a//b/c"}, {"", "", ""},       {"/", "", "/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Path(c.left).Append(Path(c.right)).str(), c.expected) << c.left << " + " << c.right;
    }
}

TEST(PathText, RootsAndRelativePaths) {
    // GetRoot keeps the first component with its leading separator. RemoveRoot returns what
    // follows it, with doubled and trailing separators dropped.
    ExpectEach({{"/usr/lib", "/usr"}, {"usr/lib", "usr"}, {"/", "/"}, {"usr", "usr"}, {"", ""}},
               &Path::GetRoot, "GetRoot");
    ExpectEach({{"/usr/lib", "lib"}, {"/usr//lib/x/", "lib/x"}, {"usr", ""}, {"/usr/", ""}, {"/", ""}},
               &Path::RemoveRoot, "RemoveRoot");
    EXPECT_TRUE(Path("").IsRelativePath());
    EXPECT_TRUE(Path("a/b").IsRelativePath());
    EXPECT_FALSE(Path("/a").IsRelativePath());
    EXPECT_FALSE(Path("~/a").IsRelativePath());
    EXPECT_EQ(Path("/a/b").UNCToDriveLetter().str(), "/a/b");

    EXPECT_EQ(Path("/usr/lib/x").GetRelativePath(Path("/usr")).str(), "lib/x");
    // The comparison ignores case and a trailing separator in the base. An equal, unrelated or
    // longer base gives an empty result.
    EXPECT_EQ(Path("/USR/lib/x").GetRelativePath(Path("/usr/")).str(), "lib/x");
    EXPECT_EQ(Path("/usr/lib").GetRelativePath(Path("/usr/lib")).str(), "");
    EXPECT_EQ(Path("/usr/lib").GetRelativePath(Path("/opt")).str(), "");
    EXPECT_EQ(Path("/usr").GetRelativePath(Path("/usr/lib")).str(), "");
}

TEST(PathText, WideTextRoundTrip) {
    const Path wide(std::wstring(L"/tmp/caf\u00e9/\u65e5\u672c"));
    // Each wide character becomes its UTF-8 bytes: two for the first non-ASCII one and three for
    // each of the other two.
    EXPECT_EQ(wide.str(), "/tmp/caf\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(static_cast<std::wstring>(wide), std::wstring(L"/tmp/caf\u00e9/\u65e5\u672c"));
    EXPECT_EQ(Path(static_cast<const wchar_t*>(nullptr)).str(), "");
    EXPECT_EQ(Path(static_cast<const char*>(nullptr)).str(), "");
    // Bytes that are not UTF-8 cannot become wide text.
    EXPECT_EQ(static_cast<std::wstring>(Path("\xff\xfe")), std::wstring());
}

class PathOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        // The working folder is saved so that TearDown can restore it. get_current_dir_name
        // returns malloc'd memory, hence the free.
        root_ = qvtest::MakeTempDir("/tmp");
        ASSERT_EQ(mkdir((root_ + "/Real").c_str(), 0755), 0);
        ASSERT_EQ(symlink((root_ + "/Real").c_str(), (root_ + "/link").c_str()), 0);
        char* cwd = get_current_dir_name();
        cwd_ = cwd;
        free(cwd);
    }
    // The working folder belongs to the whole process, so without this restore, later tests would
    // resolve relative paths from wherever the last test left it.
    void TearDown() override { ASSERT_EQ(chdir(cwd_.c_str()), 0); }

    std::string root_;
    std::string cwd_;
};

TEST_F(PathOnDisk, ComparisonIgnoresCaseAndResolvesLinks) {
    // Equality resolves links, "..", "." and a trailing separator, then compares without regard to
    // case. Paths that name nothing still compare case-insensitively.
    EXPECT_TRUE(Path(root_ + "/link") == Path(root_ + "/Real"));
    EXPECT_TRUE(Path(root_ + "/link/") == Path(root_ + "/REAL"));
    EXPECT_TRUE(Path(root_ + "/link") == Path(root_ + "/Real/../link/."));
    EXPECT_TRUE(Path(root_ + "/missing-A") == Path(root_ + "/MISSING-a"));
    EXPECT_TRUE(Path(root_ + "/Real") != Path(root_ + "/other"));
    // A path that names nothing comes back unchanged, ".." included, while one that exists is
    // resolved through its link to Real.
    EXPECT_EQ(Path(root_ + "/x/../y").Canonicalize().str(), root_ + "/x/../y");  // names nothing
    EXPECT_EQ(Path(root_ + "/link/../link").Canonicalize().str(), root_ + "/Real");
    ASSERT_TRUE(Path::SetCurrentDir(Path(root_)));
    EXPECT_EQ(Path::CurrentDir().str(), root_);
    EXPECT_EQ(Path("link").MakeFullPath().str(), root_ + "/Real");
    EXPECT_EQ(Path("nothing/here").MakeFullPath().str(), root_ + "/nothing/here");
    EXPECT_FALSE(Path::SetCurrentDir(Path(root_ + "/missing")));
}

TEST_F(PathOnDisk, PrefixTestsByComponent) {
    // Prefixes match whole components without regard to case, and a path is a prefix of itself.
    // Links and relative prefixes are resolved first, the latter against the working folder.
    EXPECT_TRUE(Path("/opt/a").IsPreFixOf(Path("/OPT/A/b")));
    EXPECT_FALSE(Path("/opt/ab").IsPreFixOf(Path("/opt/a/b")));
    // The empty path stands for the current folder; from the root folder it is a prefix of all.
    ASSERT_TRUE(Path::SetCurrentDir(Path("/")));
    EXPECT_TRUE(Path("").IsPreFixOf(Path("/anything")));
    EXPECT_TRUE(Path("/").IsPreFixOf(Path("/x")));
    EXPECT_TRUE(Path("/opt/a").IsPreFixOf(Path("/opt/a")));
    EXPECT_FALSE(Path("/opt/a/b").IsPreFixOf(Path("/opt/a")));
    EXPECT_TRUE(Path(root_ + "/link").IsPreFixOf(Path(root_ + "/Real/inner")));
    ASSERT_TRUE(Path::SetCurrentDir(Path(root_)));
    EXPECT_TRUE(Path("Real").IsPreFixOf(Path(root_ + "/Real/x")));
    EXPECT_FALSE(Path("Other").IsPreFixOf(Path(root_ + "/Real/x")));
}

TEST_F(PathOnDisk, EntryTests) {
    ASSERT_EQ(symlink((root_ + "/nowhere").c_str(), (root_ + "/dangling").c_str()), 0);
    qvtest::WriteFile(root_ + "/file", "x");
    // A dangling link still exists as an entry and counts for IsDirSymLink. The real folder, not
    // being a link, does not.
    EXPECT_TRUE(Path(root_ + "/dangling").Exists());
    EXPECT_FALSE(Path(root_ + "/dangling").IsDir());
    EXPECT_TRUE(Path(root_ + "/dangling").IsDirSymLink());
    EXPECT_TRUE(Path(root_ + "/link").IsDir());
    EXPECT_TRUE(Path(root_ + "/link").IsDirSymLink());
    EXPECT_FALSE(Path(root_ + "/Real").IsDirSymLink());
    EXPECT_FALSE(Path(root_ + "/file").IsDir());
    EXPECT_FALSE(Path(root_ + "/none").Exists());
    EXPECT_FALSE(Path("").Exists());
}

TEST(PathFolders, SpecialFolders) {
    const char* home = getenv("HOME");
    ASSERT_NE(home, nullptr);
    // In the sandbox the effective user is root, whose home comes from the password database,
    // unless a login name of the controlling terminal names another user.
    const std::string homeAnswer = Path::GetSpecialFolderPath(0, false).str();
    EXPECT_FALSE(homeAnswer.empty());
    EXPECT_EQ(Path::GetSpecialFolderPath(1, false).str(), homeAnswer);
    EXPECT_EQ(Path::GetSpecialFolderPath(2, false).str(), "/opt");
    EXPECT_EQ(Path::GetSpecialFolderPath(9, false).str(), "/opt");
    char self[4096];
    // readlink writes no terminating zero, so one byte is kept free and the zero is written by
    // hand.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    EXPECT_EQ(Path::GetSpecialFolderPath(3, false).str(), self);
    EXPECT_EQ(Path::GetSpecialFolderPath(6, false).str(), self);
    // The library is linked into the test program, so its module is the program.
    EXPECT_EQ(Path::GetSpecialFolderPath(4, false).str(), self);
    EXPECT_EQ(Path::GetSpecialFolderPath(7, false).str(), Path(self).Parent().str());
    EXPECT_EQ(Path::GetSpecialFolderPath(10, false).str(), "");
    EXPECT_EQ(Path::GetSpecialFolderPath(-1, false).str(), "");
    EXPECT_EQ(Path::GetTempPath().str(), "/tmp");
    // getpid lives in the C library, so the file name of the module that holds its address starts
    // with libc.
    EXPECT_EQ(Path::GetModuleFilePath(reinterpret_cast<void*>(&getpid)).FileName().str().find("libc"), 0u);
}

TEST(PathFolders, HomeFallsBackToTheEnvironmentOnlyWhenNothingElseKnowsIt) {
    const Path home = Path::GetSpecialFolderPath(0, false);
    setenv("HOME", "/somewhere/else", 1);
    // HOME stays changed for the rest of the process. The answer still comes from the password
    // database, and a leading tilde expands to that same home.
    EXPECT_EQ(Path::GetSpecialFolderPath(0, false).str(), home.str());  // the password database wins
    EXPECT_EQ(Path("~/work/x").Canonicalize().str(), home.Append(Path("work/x")).str());
    EXPECT_EQ(Path("~").Canonicalize().str(), home.str());
}

}  // namespace
