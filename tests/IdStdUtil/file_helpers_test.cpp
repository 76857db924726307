/*
 * Tests for the StdGeneralUtil file helpers: reading and writing lines and bytes, CRC-32,
 * modification time, truncation, creating parent folders, listing folders and making unique or
 * valid file names. Each test works in its own temporary folder from the fixture. Where a case
 * depends on ownership or on the process's standard output, the test runs that part in a child
 * process through idstdtest::InChild and compares the string the child returns. Other cases check
 * how links, FIFOs, missing paths and undecodable bytes are handled.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include <boost/filesystem.hpp>
#include <boost/format.hpp>
#include <chrono>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "IdStdUtil/StdGeneralUtil.h"
#include "IdStdUtil/StdStringUtil.h"
#include "in_child.h"
#include "sandbox.h"
#include "test_files.h"

namespace {

using namespace Quorvex::StdUtil;
using Lines = std::list<std::wstring>;

std::string N(const std::wstring& text) {
    return StdStringUtil::WideToNarrow(text);
}
std::wstring Wd(const std::string& text) {
    return StdStringUtil::NarrowToWide(text);
}

// gtest builds a new fixture for every test, so each test gets a fresh temporary folder and files
// from one test never collide with another's.
class FileHelpersTest : public testing::Test {
protected:
    std::string dir = qvtest::MakeTempDir();
};

// ReadLines appends to the list it is given, and a trailing newline yields a final empty line. For
// "a\nb\n" the list {"old"} becomes {"old","a","b",""}. A carriage return is kept as part of the
// line.
TEST_F(FileHelpersTest, ReadLinesAppendsEveryReadIncludingTheLastOne) {
    const struct {
        std::string content;
        Lines lines;
    } cases[] = {
        {"a\nb\n", {L"old", L"a", L"b", L""}},
        {"a\nb", {L"old", L"a", L"b"}},
        {"", {L"old", L""}},
        {"x\r\n", {L"old", L"x\r", L""}},
    };
    for (const auto& c : cases) {
        qvtest::WriteFile(dir + "/f", c.content);
        Lines lines{L"old"};
        EXPECT_TRUE(StdGeneralUtil::ReadLines(Wd(dir + "/f"), lines));
        EXPECT_EQ(lines, c.lines);
    }
}

// The read-only file and its folder belong to the sandbox user, and the child drops to that user
// before reading. A size of 1 shows the list still holds only "kept", so a refused file adds
// nothing.
TEST_F(FileHelpersTest, ReadLinesNeedsAWritableRegularFile) {
    qvtest::AddSandboxUser("fileuser", 4718, 4718, "/tmp/homes/fileuser");
    qvtest::WriteFile(dir + "/ro", "a\n", 0444);
    ASSERT_EQ(chown(dir.c_str(), 4718, 4718), 0);
    ASSERT_EQ(chown((dir + "/ro").c_str(), 4718, 4718), 0);
    EXPECT_EQ(idstdtest::InChild([&] {
                  idstdtest::BecomeUser(4718);
                  Lines lines{L"kept"};
                  const bool read = StdGeneralUtil::ReadLines(Wd(dir + "/ro"), lines);
                  return std::string(read ? "read " : "not read ") + std::to_string(lines.size());
              }),
              "not read 1");
    Lines lines;
    EXPECT_FALSE(StdGeneralUtil::ReadLines(Wd(dir + "/missing"), lines));
    // A folder fails like a missing path, and neither call touches the list.
    EXPECT_FALSE(StdGeneralUtil::ReadLines(Wd(dir), lines));
    EXPECT_TRUE(lines.empty());
}

// The FIFO has no writer, so a plain open for reading could wait forever. Each helper is expected
// to return at once with a failure value instead.
TEST_F(FileHelpersTest, HostileFilesAreNotReadAndNothingHangs) {
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Lines lines;
    std::vector<char> bytes{'x'};
    EXPECT_FALSE(StdGeneralUtil::ReadLines(Wd(fifo), lines));
    EXPECT_FALSE(StdGeneralUtil::ReadFileBytes(Wd(fifo), bytes));
    // A failed ReadFileBytes still clears the vector that held 'x'.
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(StdGeneralUtil::GetFileCrc32(fifo), 0u);
    EXPECT_FALSE(StdGeneralUtil::WriteLines(Wd(fifo), {L"x"}, true));
    // /dev/zero never ends, so reading it must fail rather than grow without bound.
    EXPECT_FALSE(StdGeneralUtil::ReadFileBytes(std::string("/dev/zero"), bytes));

    // Bytes the global (C) locale cannot decode end the reading; the lines before them are kept.
    qvtest::WriteFile(dir + "/mixed", "one\ntwo\nthr\xC3\xA9\nfour\n");
    // The third line is not added, so only "one" and "two" remain in the list, which was empty
    // before.
    EXPECT_FALSE(StdGeneralUtil::ReadLines(Wd(dir + "/mixed"), lines));
    EXPECT_EQ(lines, (Lines{L"one", L"two"}));
}

// The last argument picks the mode: false appends and true replaces. Starting from "a\nb\n",
// appending {"c"} gives "a\nb\nc\n". Replacing with {"d",""} writes "d\n\n", and replacing with an
// empty list leaves an empty file.
TEST_F(FileHelpersTest, WriteLinesReplacesOrAppendsAndNeverWritesThroughALink) {
    const std::string file = dir + "/out";
    EXPECT_TRUE(StdGeneralUtil::WriteLines(Wd(file), {L"a", L"b"}, false));
    EXPECT_EQ(qvtest::ReadFile(file), "a\nb\n");
    EXPECT_TRUE(StdGeneralUtil::WriteLines(Wd(file), {L"c"}, false));
    EXPECT_EQ(qvtest::ReadFile(file), "a\nb\nc\n");
    EXPECT_TRUE(StdGeneralUtil::WriteLines(Wd(file), {L"d", L""}, true));
    EXPECT_EQ(qvtest::ReadFile(file), "d\n\n");
    EXPECT_TRUE(StdGeneralUtil::WriteLines(Wd(file), {}, true));
    EXPECT_EQ(qvtest::ReadFile(file), "");
    EXPECT_FALSE(StdGeneralUtil::WriteLines(Wd(dir + "/no/such/folder/x"), {L"x"}, true));

    const std::string target = dir + "/target";
    qvtest::WriteFile(target, "precious\n");
    ASSERT_EQ(symlink(target.c_str(), (dir + "/link").c_str()), 0);
    // A symlink is refused in both modes, whichever file it points to.
    EXPECT_FALSE(StdGeneralUtil::WriteLines(Wd(dir + "/link"), {L"x"}, true));
    EXPECT_FALSE(StdGeneralUtil::WriteLines(Wd(dir + "/link"), {L"x"}, false));
    EXPECT_EQ(qvtest::ReadFile(target), "precious\n");
}

TEST_F(FileHelpersTest, BytesAndCrc32) {
    qvtest::WriteFile(dir + "/digits", "123456789");
    qvtest::WriteFile(dir + "/empty", "");
    std::vector<char> bytes{'x'};
    EXPECT_TRUE(StdGeneralUtil::ReadFileBytes(Wd(dir + "/empty"), bytes));
    EXPECT_TRUE(bytes.empty());
    // The narrow-string overload of ReadFileBytes is exercised here, and the wide one above.
    EXPECT_TRUE(StdGeneralUtil::ReadFileBytes(dir + "/digits", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "123456789");
    EXPECT_EQ(StdGeneralUtil::ComputeCrc32(bytes), 0xCBF43926u);  // the standard check value
    EXPECT_EQ(StdGeneralUtil::ComputeCrc32({}), 0u);
    EXPECT_EQ(StdGeneralUtil::ComputeCrc32({'a'}), 0xE8B7BE43u);
    EXPECT_EQ(StdGeneralUtil::GetFileCrc32(dir + "/digits"), 0xCBF43926u);
    EXPECT_EQ(StdGeneralUtil::GetFileCrc32(dir + "/empty"), 0u);
    // A missing file gives 0, the same as an empty file, so the result alone cannot tell the two
    // apart.
    EXPECT_EQ(StdGeneralUtil::GetFileCrc32(dir + "/missing"), 0u);
    EXPECT_FALSE(StdGeneralUtil::ReadFileBytes(Wd(dir + "/missing"), bytes));
    // A wide character the narrowing conversion cannot encode throws range_error instead of
    // returning false.
    EXPECT_THROW(StdGeneralUtil::ReadFileBytes(std::wstring(1, wchar_t(0x110000)), bytes), std::range_error);

    // A larger file with every byte value.
    std::string all;
    // Seven shares no factor with 256, so i * 7 passes through every byte value in each run of 256
    // steps; for example i = 37 gives 259, which wraps to 3. The 70000 bytes also exceed 65536.
    for (int i = 0; i < 70000; ++i) {
        all += static_cast<char>(i * 7);
    }
    qvtest::WriteFile(dir + "/big", all);
    EXPECT_TRUE(StdGeneralUtil::ReadFileBytes(dir + "/big", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), all);
}

TEST_F(FileHelpersTest, ModificationTimeAndTruncation) {
    qvtest::WriteFile(dir + "/f", "content");
    struct stat st {};
    ASSERT_EQ(stat((dir + "/f").c_str(), &st), 0);
    EXPECT_EQ(StdGeneralUtil::GetFileModificationTime(Wd(dir + "/f")), st.st_mtime);
    // A missing file reports 0 rather than throwing.
    EXPECT_EQ(StdGeneralUtil::GetFileModificationTime(Wd(dir + "/missing")), 0);

    EXPECT_TRUE(StdGeneralUtil::TruncateFile(Wd(dir + "/f")));
    EXPECT_EQ(qvtest::ReadFile(dir + "/f"), "");
    // Truncating a missing path counts as success but does not create the file.
    EXPECT_TRUE(StdGeneralUtil::TruncateFile(Wd(dir + "/missing")));
    EXPECT_FALSE(qvtest::PathExists(dir + "/missing"));
    // A folder throws a filesystem_error instead of returning false.
    EXPECT_THROW(StdGeneralUtil::TruncateFile(Wd(dir)), boost::filesystem::filesystem_error);

    // A link in the file's place is not followed: its target keeps its content.
    qvtest::WriteFile(dir + "/target", "precious");
    ASSERT_EQ(symlink((dir + "/target").c_str(), (dir + "/link").c_str()), 0);
    EXPECT_THROW(StdGeneralUtil::TruncateFile(Wd(dir + "/link")), boost::filesystem::filesystem_error);
    EXPECT_EQ(qvtest::ReadFile(dir + "/target"), "precious");
    // Nor does a FIFO block it.
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    EXPECT_THROW(StdGeneralUtil::TruncateFile(Wd(dir + "/fifo")), boost::filesystem::filesystem_error);
}

// Only the folders are made, and a second call on existing folders still returns true.
TEST_F(FileHelpersTest, CreateParentDirectories) {
    EXPECT_TRUE(StdGeneralUtil::CreateParentDirectories(Wd(dir + "/a/b/c.txt")));
    EXPECT_TRUE(boost::filesystem::is_directory(dir + "/a/b"));
    EXPECT_FALSE(qvtest::PathExists(dir + "/a/b/c.txt"));
    EXPECT_TRUE(StdGeneralUtil::CreateParentDirectories(Wd(dir + "/a/b/c.txt")));

    // Standard output is redirected to a file inside the child, so the helper's error message can
    // be read back without touching the test runner's output.
    const std::string output = idstdtest::InChild([&] {
        const std::string file = dir + "/console";
        if (!freopen(file.c_str(), "w", stdout)) {
            return std::string("freopen failed");
        }
        // A bare name has no parent folder. The helper fails and prints a message whose system
        // error text includes "Invalid argument".
        const bool made = StdGeneralUtil::CreateParentDirectories(L"c.txt");
        fflush(stdout);
        return std::string(made ? "made\n" : "failed\n") + qvtest::ReadFile(file);
    });
    // rfind with position 0 only matches at the start, so this checks that the output begins with
    // the expected text.
    EXPECT_EQ(output.rfind("failed\nFailed to create directories to c.txt\nError:", 0), 0u) << output;
    EXPECT_NE(output.find("Invalid argument"), std::string::npos) << output;

    qvtest::WriteFile(dir + "/file", "");
    // After the wide stream has been used, both lines still arrive.
    const std::string afterWide = idstdtest::InChild([&] {
        const std::string file = dir + "/console2";
        if (!freopen(file.c_str(), "w", stdout)) {
            return std::string("freopen failed");
        }
        std::wcout << L"wide first" << std::endl;
        // Creation fails because dir/file is a regular file and cannot hold a folder.
        const bool made = StdGeneralUtil::CreateParentDirectories(Wd(dir + "/file/sub/x"));
        std::fflush(stdout);
        return std::string(made ? "made\n" : "failed\n") + qvtest::ReadFile(file);
    });
    EXPECT_EQ(afterWide.rfind(
                  "failed\nwide first\nFailed to create directories to " + dir + "/file/sub/x\nError:", 0),
              0u)
        << afterWide;
}

// As this test uses the kind argument, 2 yields regular files, 1 yields folders and 3 yields both.
// The FIFO appears in neither listing.
TEST_F(FileHelpersTest, ListDirectorySelectsKindsAndListsSubFoldersRightAfterTheirEntry) {
    qvtest::WriteFile(dir + "/f1", "");
    qvtest::WriteFile(dir + "/sub/f2", "");
    qvtest::WriteFile(dir + "/sub/deeper/f3", "");
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);

    auto files = StdGeneralUtil::ListDirectory(Wd(dir), 2, false);
    EXPECT_EQ(files, std::vector<std::wstring>{Wd(dir + "/f1")});

    auto all = StdGeneralUtil::ListDirectory(Wd(dir), 3, true);
    // Five entries: f1, sub, sub/f2, sub/deeper and sub/deeper/f3. The order within a folder is
    // not fixed, so the test compares positions instead of the whole vector.
    ASSERT_EQ(all.size(), 5u);
    const auto position = [&](const std::string& path) {
        return std::find(all.begin(), all.end(), Wd(path)) - all.begin();
    };
    EXPECT_LT(position(dir + "/f1"), 5);
    EXPECT_EQ(position(dir + "/sub/f2") > position(dir + "/sub"), true);
    EXPECT_LT(position(dir + "/sub/deeper/f3"), 5);
    EXPECT_LT(position(dir + "/sub/deeper"), position(dir + "/sub/deeper/f3"));
    // The sub-folder's listing follows its own entry directly.
    const auto sub = position(dir + "/sub");
    EXPECT_TRUE(all[sub + 1] == Wd(dir + "/sub/f2") || all[sub + 1] == Wd(dir + "/sub/deeper"));

    EXPECT_EQ(StdGeneralUtil::ListDirectory(Wd(dir), 1, false), std::vector<std::wstring>{Wd(dir + "/sub")});
    // A regular file or a missing path gives an empty list.
    EXPECT_TRUE(StdGeneralUtil::ListDirectory(Wd(dir + "/f1"), 3, true).empty());
    EXPECT_TRUE(StdGeneralUtil::ListDirectory(Wd(dir + "/missing"), 3, true).empty());

    ASSERT_EQ(chdir((dir + "/sub").c_str()), 0);
    // An empty path lists the current folder, and results come back as absolute paths.
    EXPECT_EQ(StdGeneralUtil::ListDirectory(L"", 2, false), std::vector<std::wstring>{Wd(dir + "/sub/f2")});
    EXPECT_EQ(StdGeneralUtil::ListDirectory(L"deeper", 2, false),
              std::vector<std::wstring>{Wd(dir + "/sub/deeper/f3")});
}

TEST_F(FileHelpersTest, ListDirectoryDoesNotLoopThroughLinksBackUpTheTree) {
    qvtest::WriteFile(dir + "/tree/a/file", "");
    ASSERT_EQ(symlink("..", (dir + "/tree/a/up").c_str()), 0);
    // One link points at the parent folder, one at the test folder, and one is a second name for
    // "a". A listing that entered every link would never end.
    ASSERT_EQ(symlink(dir.c_str(), (dir + "/tree/a/top").c_str()), 0);
    ASSERT_EQ(symlink((dir + "/tree/a").c_str(), (dir + "/tree/same-a").c_str()), 0);
    const auto all = StdGeneralUtil::ListDirectory(Wd(dir + "/tree"), 3, true);
    // Each folder is entered once: "a" and the link "same-a" lead to one folder, whichever comes
    // first is entered; "up" leads back to the listed folder and "top" to the folder above it,
    // whose only entry leads back again.
    std::vector<std::string> names;
    for (const auto& path : all) {
        // The offset skips dir plus "/tree/", which is 6 characters, leaving names relative to the
        // listed folder.
        names.push_back(N(path).substr(dir.size() + 6));
    }
    std::sort(names.begin(), names.end());
    // Only the folder entered first has its children listed, so the test reads which name that was
    // from whether "a/file" appears.
    const std::string entered = std::count(names.begin(), names.end(), "a/file") == 1 ? "a" : "same-a";
    std::vector<std::string> expected{
        "a", "same-a", entered + "/file", entered + "/top", entered + "/top/tree", entered + "/up"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

// When the path is free it is returned unchanged. When it is taken, the formatted number is tried
// starting from the last argument: with report.txt and report_1.txt both present, the result is
// report_2.txt.
TEST_F(FileHelpersTest, UniqueFilePaths) {
    const std::string report = dir + "/report.txt";
    EXPECT_EQ(N(StdGeneralUtil::GetUniqueFilePath(Wd(report), L"_%1%", L"", true, 1)), report);
    qvtest::WriteFile(report, "");
    EXPECT_EQ(N(StdGeneralUtil::GetUniqueFilePath(Wd(report), L"_%1%", L"", true, 1)), dir + "/report_1.txt");
    qvtest::WriteFile(dir + "/report_1.txt", "");
    EXPECT_EQ(N(StdGeneralUtil::GetUniqueFilePath(Wd(report), L"_%1%", L"", true, 1)), dir + "/report_2.txt");
    // The fixed suffix "-old" is tried before any number. Once report-old.txt exists, numbering
    // resumes and yields report_2.txt.
    EXPECT_EQ(N(StdGeneralUtil::GetUniqueFilePath(Wd(report), L"_%1%", L"-old", true, 1)),
              dir + "/report-old.txt");
    qvtest::WriteFile(dir + "/report-old.txt", "");
    EXPECT_EQ(N(StdGeneralUtil::GetUniqueFilePath(Wd(report), L"_%1%", L"-old", true, 1)),
              dir + "/report_2.txt");
    // With false, the formatted number goes before the name instead of after the stem.
    EXPECT_EQ(N(StdGeneralUtil::GetUniqueFilePath(Wd(report), L"_%1%", L"", false, 1)),
              dir + "/_1report.txt");
    EXPECT_EQ(N(StdGeneralUtil::GetUniqueFilePath(Wd(report), L"", L"", true, 7)), dir + "/report7.txt");
    EXPECT_EQ(StdGeneralUtil::GetUniqueFilePath(L"", L"", L"", true, 1), L"");

    // Without an extension, and a dangling link counts as taken.
    qvtest::WriteFile(dir + "/noext", "");
    // The dangling link is treated as taken, so "(1)" is skipped.
    ASSERT_EQ(symlink("/nonexistent", (dir + "/noext(1)").c_str()), 0);
    EXPECT_EQ(N(StdGeneralUtil::GetUniqueFilePath(Wd(dir + "/noext"), L"(%1%)", L"", true, 1)),
              dir + "/noext(2)");

    // Relative paths are made absolute.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EQ(N(StdGeneralUtil::GetUniqueFilePath(L"new.txt", L"", L"", true, 1)), dir + "/new.txt");
    EXPECT_EQ(N(StdGeneralUtil::GetUniqueFilePath(L"./report.txt", L"_%1%", L"", true, 3)),
              dir + "/report_3.txt");

    // A format that needs two arguments gets only one, and boost::format throws.
    EXPECT_THROW(StdGeneralUtil::GetUniqueFilePath(Wd(report), L"%1%%2%", L"", true, 1),
                 boost::io::format_error);
    // Starting at the largest int, the test expects an empty path rather than a numbered one.
    EXPECT_EQ(StdGeneralUtil::GetUniqueFilePath(Wd(report), L"_%1%", L"", true, 2147483647), L"");
}

TEST(FileNames, InvalidCharactersAreReplaced) {
    EXPECT_EQ(StdGeneralUtil::ReplaceInvalidFileNameCharacters(L"a:b*c", L"_"), L"a_b_c");
    EXPECT_EQ(StdGeneralUtil::ReplaceInvalidFileNameCharacters(L"\\/:*?\"<>|ok", L""), L"ok");
    EXPECT_EQ(StdGeneralUtil::ReplaceInvalidFileNameCharacters(L"a:b*c", L"$&"), L"a:b*c");
    EXPECT_EQ(StdGeneralUtil::ReplaceInvalidFileNameCharacters(L"a:b", L"$$"), L"a$b");
    EXPECT_EQ(StdGeneralUtil::ReplaceInvalidFileNameCharacters(L"plain name.txt", L"_"), L"plain name.txt");
    EXPECT_EQ(StdGeneralUtil::ReplaceInvalidFileNameCharacters(std::wstring(100000, L':'), L"-"),
              std::wstring(100000, L'-'));
}

}  // namespace
