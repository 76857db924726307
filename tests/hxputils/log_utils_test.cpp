/*
 * Exercises the log bridge and the package log folder. SetupLog installs the single callback that
 * Logging hands each finished line and its level to, and Logging builds that line from a prefix, a
 * tag and pieces. GetPackageLogDirectory turns a package's name and suffix into a cleaned folder
 * name below a base, makes the folder when missing and reports it only when it is a real folder.
 */
#include "log_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "qv_constants.h"
#include "test_files.h"

namespace {

using Quorvex::HXPUtils::UtilsLogStatementManager;
using Quorvex::HXPUtils::LogUtils::GetPackageLogDirectory;
using Quorvex::HXPUtils::LogUtils::Logging;
using Quorvex::HXPUtils::LogUtils::SetupLog;

enum SampleType { kSampleA, kSampleB, kSampleC };

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetupLog("Test", [this](int level, const char* text) { lines.emplace_back(level, text); });
    }
    void TearDown() override { SetupLog("Test", nullptr); }
    std::vector<std::pair<int, std::string>> lines;
};

// Logging writes the prefix, a blank, the tag, a blank, then the pieces as LogStatement joins
// them; the prefix already ends in a blank, so an empty tag leaves three blanks before "Exception
// occurred:".
TEST_F(BridgeTest, JoinsPrefixTagAndPiecesWithOneBlankEach) {
    const std::string prefix = UtilsLogStatementManager::LogStatement("[", "CreateCompletePath", "]");
    Logging(LOGLEVEL_WARNING, prefix, std::string(), "Exception occurred:", std::string("boom"));
    Logging(LOGLEVEL_INFO, prefix, std::string("tag"), "n", -5, UINT_MAX, true, kSampleC, "");
    Logging(LOGLEVEL_DEBUG, prefix, "untagged", std::string("x"));
    // A level outside the enumeration reaches the callback unchanged, and with no pieces the line
    // ends with the blank after the tag, giving "p t ".
    Logging(static_cast<LOGLEVEL>(9), std::string("p"), std::string("t"));
    const std::vector<std::pair<int, std::string>> expected = {
        {3, "[ CreateCompletePath ]   Exception occurred: boom "},
        {2, "[ CreateCompletePath ]  tag n -5 4294967295 1 2  "},
        {1, "[ CreateCompletePath ]  untagged x "},
        {9, "p t "},
    };
    EXPECT_EQ(lines, expected);
}

// A second SetupLog replaces the fixture's callback whatever name it is given, and after a null
// callback Logging delivers nothing.
TEST_F(BridgeTest, ReplacingOrEmptyingTheCallback) {
    std::vector<std::string> second;
    SetupLog("", [&second](int, const char* text) { second.emplace_back(text); });
    Logging(LOGLEVEL_INFO, std::string("p"), std::string("t"));
    SetupLog("", nullptr);
    Logging(LOGLEVEL_INFO, std::string("q"), std::string("t"));
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(second, std::vector<std::string>{"p t "});
}

QvIMConst::PackageInfo Package(const std::string& name, const std::string& suffix) {
    QvIMConst::PackageInfo package;
    package.name = name;
    package.suffix = suffix;
    return package;
}

// The rows trace the cleaning: blanks become underscores; parentheses, slashes, colons and percent
// signs are dropped; name and suffix are joined by an underscore unless the suffix already appears
// in the name, as with Tool 2024 and Tool1x; a name that cleans to nothing or to .. is refused.
TEST(PackageLogDirectory, FolderNamesAreCleanedAndMadeBelowTheBase) {
    const std::string base = qvtest::MakeTempDir() + "/logs";
    struct Case {
        std::string name;
        std::string suffix;
        std::string folder;  // below base; empty: refused
    };
    const Case cases[] = {
        {"My Package", "2.0", "My_Package_2.0"},
        {"Tool 2024", "2024", "Tool_2024"},
        {"Data (x64)", "", "Data_x64"},
        {"a/b:c", "1 0", "abc_1_0"},  // the suffix is cleaned like the name
        {"Tool1x", "1", "Tool1x"},
        {"%%%", "7", "_7"},
        {"../..", "", "...."},  // slashes go, so it stays below the base
        {"..", "", ""},         // the parent of the base folder
        {"%%%", "", ""},        // the base folder itself is no package folder
        {"x", "/../../etc", "x_....etc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.suffix);
        std::string result = "unchanged";
        const bool found = GetPackageLogDirectory(Package(c.name, c.suffix), base, result);
        if (c.folder.empty()) {
            EXPECT_FALSE(found);
            EXPECT_EQ(result, "unchanged");
            continue;
        }
        EXPECT_TRUE(found);
        EXPECT_EQ(result, base + "/" + c.folder);
        EXPECT_EQ(qvtest::ModeOf(result), 0755u);
    }
    // The base is made as needed with 0777 under the creation mask, while each package folder gets
    // 0755 whatever the mask; the lambda reads the mask by setting and restoring it.
    EXPECT_EQ(
        qvtest::ModeOf(base), 0777u & ~[] {
            const mode_t mask = umask(0);
            umask(mask);
            return mask;
        }());
}

TEST(PackageLogDirectory, ExistingEntries) {
    const std::string base = qvtest::MakeTempDir();
    std::string result;

    ASSERT_EQ(mkdir((base + "/Kept").c_str(), 0700), 0);
    // A trailing slash on the base gives no double slash, and an existing folder is taken as it
    // is, its 0700 left alone.
    EXPECT_TRUE(GetPackageLogDirectory(Package("Kept", ""), base + "/", result));
    EXPECT_EQ(result, base + "/Kept");
    EXPECT_EQ(qvtest::ModeOf(base + "/Kept"), 0700u);

    // Something other than a folder is not the package's log folder.
    qvtest::WriteFile(base + "/File", "x");
    result = "unchanged";
    EXPECT_FALSE(GetPackageLogDirectory(Package("File", ""), base, result));
    EXPECT_EQ(result, "unchanged");

    const std::string outside = qvtest::MakeTempDir();
    ASSERT_EQ(chmod(outside.c_str(), 0700), 0);
    // A link is refused even when it points to a real folder, whose mode stays as it was; a
    // dangling link is refused without its target being created.
    ASSERT_EQ(symlink(outside.c_str(), (base + "/Linked").c_str()), 0);
    EXPECT_FALSE(GetPackageLogDirectory(Package("Linked", ""), base, result));
    EXPECT_EQ(qvtest::ModeOf(outside), 0700u);
    ASSERT_EQ(symlink((outside + "/nowhere").c_str(), (base + "/Dangling").c_str()), 0);
    EXPECT_FALSE(GetPackageLogDirectory(Package("Dangling", ""), base, result));
    EXPECT_FALSE(qvtest::PathExists(outside + "/nowhere"));
    EXPECT_EQ(result, "unchanged");
}

// Below a plain file nothing can be made, so the call fails and leaves the result untouched.
TEST(PackageLogDirectory, FolderThatCannotBeMade) {
    const std::string base = qvtest::MakeTempDir();
    qvtest::WriteFile(base + "/plain", "x");
    std::string result = "unchanged";
    EXPECT_FALSE(GetPackageLogDirectory(Package("Pkg", ""), base + "/plain", result));
    EXPECT_EQ(result, "unchanged");
}

}  // namespace
