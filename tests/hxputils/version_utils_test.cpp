/*
 * Tests how VersionUtils compares dotted version strings. Each component is read as a signed int
 * by StringToInt, and missing components count as zero. A component that cannot be read counts as
 * equal and leaves that parser's warning, which the LogCaptureTest fixture collects into lines and
 * levels. The predicates, the search for the highest version and the builder of version strings
 * are checked on top of the same comparison.
 */
#include "version_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "log_utils.h"

namespace {

using namespace Quorvex::HXPUtils;

// Collects the utility library's log lines for one test.
using VersionUtilsTest = qvtest::LogCaptureTest;

// One row gives the two versions, the sign CompareVersions should return and how many log lines it
// should write.
struct Comparison {
    const char* first;
    const char* second;
    int result;
    int warnings;
};

TEST_F(VersionUtilsTest, ComparesComponentsAsSignedNumbers) {
    // Components compare as numbers, so 2 is below 10. Leading zeros, blanks and a sign are
    // accepted, and trailing letters are ignored (1.16beta equals 1.16). An empty component, a
    // leading dot or a trailing dot reads as 0, and so does an empty string, which is why it sorts
    // below 1.16.
    const Comparison cases[] = {
        {"1.16", "1.16", 0, 0},
        {"1.15.9", "1.16", -1, 0},
        {"1.16.0.1", "1.16", 1, 0},
        {"2", "10", -1, 0},
        {"10", "2", 1, 0},
        {"1.16.0", "1.16", 0, 0},
        {"1.16", "1.16.0.0", 0, 0},
        {"1..2", "1.0.2", 0, 0},
        {"", "1.16", -1, 0},
        {"1.16", "", 1, 0},
        {"", "", 0, 0},
        {".5", "0.5", 0, 0},
        {"1.", "1.0", 0, 0},
        {"1.016", "1.16", 0, 0},
        {"1.16beta", "1.16", 0, 0},
        {"1.17beta", "1.16", 1, 0},
        {" 1. +2", "1.2", 0, 0},
        {"-1", "0", -1, 0},
        // A component that is not a number counts as equal; the other side is then not read.
        {"1.x", "1.5", 0, 1},
        {"1.5", "1.x", 0, 1},
        {"1.x.1", "1.5.2", -1, 1},
        {"x", "y", 0, 1},
        // Beyond the 32-bit range: equal to anything at its position.
        {"1.12345678901", "1.2", 0, 1},
        {"1.2", "1.12345678901.1", -1, 1},
        {"2147483647", "2147483646", 1, 0},
    };
    for (const Comparison& c : cases) {
        // The warnings are counted per comparison, so the collected lines are cleared first.
        lines.clear();
        EXPECT_EQ(VersionUtils::CompareVersions(c.first, c.second, "tag"), c.result)
            << c.first << " against " << c.second;
        EXPECT_EQ(static_cast<int>(lines.size()), c.warnings) << c.first << " against " << c.second;
    }
}

TEST_F(VersionUtilsTest, FailedComponentLogsTheReadersWarning) {
    EXPECT_EQ(VersionUtils::CompareVersions("1.x", "1.5", "Bootrun"), 0);
    ASSERT_EQ(lines.size(), 1u);
    // levels holds the level of each collected line, in step with lines.
    EXPECT_EQ(levels[0], LOGLEVEL_WARNING);
    // The warning is StringToInt's own, carrying the tag given to CompareVersions.
    EXPECT_EQ(lines[0], "[ StringToInt ]  Bootrun Exception occurred: stoi ");
}

TEST_F(VersionUtilsTest, Predicates) {
    // Each predicate rests on the sign from CompareVersions, so 1.16.0 equals 1.16 and is not
    // bigger.
    EXPECT_TRUE(VersionUtils::IsBiggerThanOrEqual("1.16", "1.16"));
    EXPECT_TRUE(VersionUtils::IsBiggerThanOrEqual("1.17", "1.16"));
    EXPECT_FALSE(VersionUtils::IsBiggerThanOrEqual("1.15", "1.16"));
    EXPECT_TRUE(VersionUtils::IsBiggerThan("1.16.1", "1.16"));
    EXPECT_FALSE(VersionUtils::IsBiggerThan("1.16.0", "1.16"));
    EXPECT_TRUE(VersionUtils::IsEqual("1.16.0", "1.16"));
    EXPECT_FALSE(VersionUtils::IsEqual("1.16.1", "1.16"));
    // The predicates log with an empty tag (three blanks after the prefix).
    lines.clear();
    // A component that cannot be read counts as equal, so the predicate answers true.
    EXPECT_TRUE(VersionUtils::IsEqual("a", "1"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[ StringToInt ]   Exception occurred: stoi ");
}

TEST_F(VersionUtilsTest, HighestVersionKeepsTheEarliestOfEquals) {
    std::vector<std::string> versions{"1.2", "1.10", "1.9"};
    EXPECT_EQ(VersionUtils::GetHighestVersion(versions, ""), "1.10");
    // The input keeps its order, so the search does not sort in place.
    EXPECT_EQ(versions, (std::vector<std::string>{"1.2", "1.10", "1.9"}));
    std::vector<std::string> equal{"1.0", "1"};
    // Among equal versions the earliest one wins, so only a strictly bigger later entry replaces
    // it; an empty list gives an empty string.
    EXPECT_EQ(VersionUtils::GetHighestVersion(equal, ""), "1.0");
    std::vector<std::string> equalReversed{"1", "1.0", "0.9"};
    EXPECT_EQ(VersionUtils::GetHighestVersion(equalReversed, ""), "1");
    std::vector<std::string> one{"3.1"};
    EXPECT_EQ(VersionUtils::GetHighestVersion(one, ""), "3.1");
    std::vector<std::string> none;
    EXPECT_EQ(VersionUtils::GetHighestVersion(none, ""), "");
}

TEST_F(VersionUtilsTest, CreatesVersionStrings) {
    EXPECT_EQ(VersionUtils::CreateVersionString({1, 16, 0}, "tag"), "1.16.0");
    EXPECT_EQ(VersionUtils::CreateVersionString({7}, "tag"), "7");
    EXPECT_EQ(VersionUtils::CreateVersionString({}, "tag"), "");
    // Components are unsigned, so the largest 32-bit value prints in full, and no log line is
    // written.
    EXPECT_EQ(VersionUtils::CreateVersionString({4294967295u, 0, 10}, "tag"), "4294967295.0.10");
    EXPECT_TRUE(lines.empty());
}

}  // namespace
