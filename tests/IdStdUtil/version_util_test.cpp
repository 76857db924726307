/*
 * Tests version parsing, printing and comparison, and StdVersionRange built either from bounds and
 * a version list or from JSON with minVersion, maxVersion and versions members. A version is a
 * vector of component strings: text is split on '.', each part is trimmed and empty parts are
 * dropped. CompareVersions goes component by component up to a depth. A range uses it to admit a
 * version by its bounds or by one of its listed versions.
 */
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IdStdUtil/StdVersionUtil.h"

namespace {

using Quorvex::StdUtil::StdVersionRange;
using Quorvex::StdUtil::StdVersionUtil;
using V = std::vector<std::string>;

// Parses with jsoncpp's CharReader. Bad input records a test failure without stopping, and the
// value is returned as the reader left it.
Json::Value ParseJson(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors;
    return value;
}

TEST(StdVersionUtil, ParsesTrimmedComponentsAndDropsEmptyOnes) {
    const struct {
        const char* text;
        V expected;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {" 1 . 11 .4. 8 ", {"1", "11", "4", "8"}},
        {"1..2", {"1", "2"}},
        {".1", {"1"}},
        {"1.a", {"1", "a"}},
        {"\t2.0\r\n", {"2", "0"}},
        {"...", {}},
    };
    for (const auto& c : cases) {
        // Starts non-empty to show that ParseVersion replaces the vector rather than appending to
        // it.
        V out{"stale"};
        EXPECT_TRUE(StdVersionUtil::ParseVersion(out, c.text));
        EXPECT_EQ(out, c.expected) << '"' << c.text << '"';
        EXPECT_EQ(StdVersionUtil::FromString(c.text), c.expected);
    }
}

TEST(StdVersionUtil, PrintsComponentsJoinedByDots) {
    EXPECT_EQ(StdVersionUtil::ToString({}), "");
    EXPECT_EQ(StdVersionUtil::ToString({"1", "11", "4", "8"}), "1.11.4.8");
    EXPECT_EQ(StdVersionUtil::ToString({"7"}), "7");
}

TEST(StdVersionUtil, ComparesNumbersFirstThenTextsWithoutCase) {
    const struct {
        const char* a;
        const char* b;
        int depth;
        int expected;
    } cases[] = {
        {"1.2", "1.10", -1, -1},
        {"1.10", "1.2", -1, 1},
        {"1", "01", -1, 1},
        {"2", "2.0", -1, -1},
        {"2", "2.0", 1, 0},
        {"", "", -1, 0},
        {"1.x", "1.X", -1, 0},
        {"4a", "4b", -1, -1},
        {"1.5", "1.4.9", 1, 0},
        {"1.5", "1.4.9", 2, 1},
        {"1.5", "1.4.9", 0, 1},
        {"-1", "1", -1, -1},
        // One above the largest signed 64-bit number does not parse: the texts decide.
        {"9223372036854775808", "1", -1, 1},
        {"9223372036854775807", "9223372036854775806", -1, 1},
        {"beta", "2.0", -1, 1},
    };
    // Components that both parse as signed 64-bit numbers compare numerically, so 1.2 < 1.10.
    // Equal numbers then compare as text without case, which puts "1" after "01". Texts that do
    // not parse decide by text, so "beta" follows "2". A shorter version precedes a longer one
    // with the same prefix. Depth 1 compares only the first component, while -1 and 0 both compare
    // all of them.
    for (const auto& c : cases) {
        EXPECT_EQ(StdVersionUtil::CompareVersions(StdVersionUtil::FromString(c.a),
                                                  StdVersionUtil::FromString(c.b), c.depth),
                  c.expected)
            << c.a << " vs " << c.b << " depth " << c.depth;
    }
    // The empty text is before 0 (a missing component).
    EXPECT_EQ(StdVersionUtil::CompareVersions({"1", ""}, {"1", "0"}, -1), -1);
}

TEST(StdVersionRange, ExchangesBoundsGivenInTheWrongOrder) {
    // Bounds given in the wrong order are exchanged, so Minimum is 2.0.
    const StdVersionRange range("3.0", "2.0", {});
    EXPECT_EQ(range.Minimum(), (V{"2", "0"}));
    EXPECT_EQ(range.Maximum(), (V{"3", "0"}));
}

TEST(StdVersionRange, EmptyRangeAdmitsOnlyTheEmptyVersion) {
    for (const char* json : {"{}", "null", "[]", R"({"minVersion": ""})", R"({"versions": ["", " . "]})"}) {
        // Null, an array, missing members and texts that parse to no components ("", " . ") all
        // give an empty range, which admits only the empty version.
        const StdVersionRange range(ParseJson(json));
        EXPECT_TRUE(range.IsInRange({})) << json;
        EXPECT_FALSE(range.IsInRange({"1"})) << json;
        EXPECT_TRUE(range.Minimum().empty() && range.Maximum().empty() && range.Versions().empty()) << json;
    }
}

TEST(StdVersionRange, BoundsCompareToTheirOwnDepthAndListedVersionsToTheirs) {
    const struct {
        const char* json;
        const char* version;
        bool in;
    } cases[] = {
        {R"({"minVersion": "1.11"})", "1.11.4.8", true},
        {R"({"minVersion": "1.11"})", "1.10.9", false},
        {R"({"minVersion": "1.11"})", "1.11", true},
        {R"({"minVersion": "1.2"})", "1", false},
        {R"({"maxVersion": "1.11"})", "1.11.9", true},
        {R"({"maxVersion": "1.11"})", "1.12", false},
        {R"({"maxVersion": "2"})", "2.9.9", true},
        {R"({"minVersion": "2", "versions": ["1.11"]})", "1.11.4.8", true},
        {R"({"minVersion": "2", "versions": ["1.11"]})", "1.12", false},
        {R"({"minVersion": "1.0", "maxVersion": "1.11"})", "1.11.4.8", true},
        {R"({"minVersion": "1.0", "maxVersion": "1.11"})", "0.9", false},
        {R"({"minVersion": "1.0", "maxVersion": "1.11"})", "1.12", false},
        // Numbers and booleans are taken as their text.
        {R"({"minVersion": 2, "versions": [1.5, true]})", "1.5", true},
        {R"({"minVersion": 2, "versions": "1.5"})", "1.5", false},
    };
    for (const auto& c : cases) {
        const StdVersionRange range(ParseJson(c.json));
        EXPECT_EQ(range.IsInRange(StdVersionUtil::FromString(c.version)), c.in) << c.json << " " << c.version;
    }
}

TEST(StdVersionRange, MembersOfTheWrongKindRaiseTheJsonLogicError) {
    for (const char* json : {R"({"minVersion": [1]})", R"({"maxVersion": {"a": 1}})",
                             R"({"versions": {"a": "1"}})", R"({"versions": [[1]]})", R"("1.2")"}) {
        // Arrays or objects where text is expected, and a top-level string, raise jsoncpp's
        // LogicError out of the constructor.
        EXPECT_THROW(StdVersionRange{ParseJson(json)}, Json::LogicError) << json;
    }
}

TEST(StdVersionRange, CopiesAreIndependentValues) {
    StdVersionRange original("1.0", "2.0", {"5"});
    StdVersionRange copy(original);
    original = StdVersionRange("", "", {});
    // The copy keeps its bounds 1.0 to 2.0 and its listed "5" after the original is reassigned to
    // an empty range. "5.1" matches the list and "1.5" lies within the bounds.
    EXPECT_TRUE(copy.IsInRange({"5", "1"}));
    EXPECT_TRUE(copy.IsInRange({"1", "5"}));
    EXPECT_FALSE(original.IsInRange({"1", "5"}));
}

}  // namespace
