/*
 * Exercises the StringUtils helpers through their results: replacement, character filtering,
 * quoting, splitting, number and boolean parsing, status names and conversions between narrow,
 * wide and OS strings. Most calls take a trailing tag that only shows up in log lines. The
 * StringUtilsLog fixture installs a collecting callback through SetupLog and removes it in
 * TearDown. Tests using it can check that a failure logs exactly one level-3 line naming the
 * failing helper and the exception's what() text, and that a success logs nothing. Tests declared
 * with plain TEST do not capture log lines.
 */
#include "string_utils.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "log_utils.h"

namespace {

namespace SU = Quorvex::HXPUtils::StringUtils;
using Quorvex::HXPUtils::LogUtils::SetupLog;

// Collects the utility library's log lines for the duration of a test.
class StringUtilsLog : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda captures this, so the callback is removed in TearDown before lines_ goes
        // away.
        SetupLog("test", [this](int level, const char* text) { lines_.emplace_back(level, text); });
    }
    void TearDown() override { SetupLog("test", nullptr); }

    std::vector<std::pair<int, std::string>> lines_;
};

TEST(StringUtils, ReplaceStringReplacesEveryOccurrenceWithoutRescanningInsertedText) {
    struct Case {
        std::string text, from, to, expected;
    };
    // The cases cover several separators, adjacent matches, and a replacement that contains the
    // searched text, which must not be searched again (aa becomes aaaa, not an endless loop). They
    // also cover an empty search text, which leaves the text untouched, no match at all, a
    // trailing match replaced by nothing, and an empty input.
    const std::vector<Case> cases = {
        {"a b c", " ", "_", "a_b_c"}, {"abab", "ab", "X", "XX"}, {"aa", "a", "aa", "aaaa"},
        {"abc", "", "X", "abc"},      {"abc", "z", "X", "abc"},  {"Quorvex Co Ltd", "Co Ltd", "", "Quorvex "},
        {"", "a", "b", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        SU::ReplaceString(text, c.from, c.to, "tag");
        EXPECT_EQ(text, c.expected) << c.text << " / " << c.from;
    }
    // The wide overload does the same and keeps the non-ASCII character between the matches in
    // place.
    std::wstring wide = L"a\u00e9a";
    SU::ReplaceString(wide, std::wstring(L"a"), std::wstring(L"aa"), "");
    EXPECT_EQ(wide, L"aa\u00e9aa");
}

// An error text from a strings file may hold the placeholder a million times; every one is
// replaced and the text around them is kept, in order.
TEST(StringUtils, ReplaceStringOnAMillionPlaceholders) {
    const size_t count = 1000000;
    std::string text = "start ";
    for (size_t i = 0; i < count; ++i) {
        text += "%0";
    }
    text += " end";
    SU::ReplaceString(text, "%0", "3051", "");
    // Each two-character placeholder becomes four characters, so the result is 6 + 4 × 1000000 + 4
    // characters long.
    ASSERT_EQ(text.size(), 6 + 4 * count + 4);
    EXPECT_EQ(text.compare(0, 6, "start "), 0);
    EXPECT_EQ(text.compare(text.size() - 4, 4, " end"), 0);
    EXPECT_EQ(text.find("%0"), std::string::npos);
    size_t found = 0;
    // Stepping by the replacement's length counts copies that do not overlap; finding exactly
    // count of them shows none was lost or doubled.
    for (size_t at = text.find("3051"); at != std::string::npos; at = text.find("3051", at + 4)) {
        ++found;
    }
    EXPECT_EQ(found, count);
}

TEST(StringUtils, ReplaceFirstOccuranceReplacesOnlyTheFirst) {
    // Unlike ReplaceString, an empty search text here matches at position 0, so the replacement is
    // put in front (abc becomes Xabc). aa with a replaced by aa gives aaa, because only the first
    // match changes.
    const std::vector<std::vector<std::string>> cases = {{"abab", "ab", "X", "Xab"},
                                                         {"abc", "z", "X", "abc"},
                                                         {"abc", "", "X", "Xabc"},
                                                         {"aa", "a", "aa", "aaa"}};
    for (const auto& c : cases) {
        std::string text = c[0];
        SU::ReplaceFirstOccurance(text, c[1], c[2], "");
        EXPECT_EQ(text, c[3]) << c[0];
    }
}

TEST(StringUtils, RemoveNonAlphanumericCharactersKeepsAsciiAlphanumericsAndAllowedOnes) {
    std::string text = "Fo o-1.2_3!";
    // The space and the ! are dropped, while the allowed set keeps _, - and . next to the letters
    // and digits.
    SU::RemoveNonAlphanumericCharacters(text, {'_', '-', '.'}, "");
    EXPECT_EQ(text, "Foo-1.2_3");

    // Bytes outside ASCII are not alphanumeric here, so they go along with the space.
    std::string utf8 = "caf\xc3\xa9 Z9";
    SU::RemoveNonAlphanumericCharacters(utf8, {}, "");
    EXPECT_EQ(utf8, "cafZ9");

    std::string allowedBytes = "caf\xc3\xa9";
    // Listing the raw bytes as allowed keeps them, since the filter works one byte at a time.
    SU::RemoveNonAlphanumericCharacters(allowedBytes, {'\xc3', '\xa9'}, "");
    EXPECT_EQ(allowedBytes, "caf\xc3\xa9");

    std::wstring wide = L"\u00e9t\u00e9 2-x";
    // The wide overload also drops non-ASCII letters and the blank, and keeps the allowed '-'.
    SU::RemoveNonAlphanumericCharacters(wide, std::set<wchar_t>{L'-'}, "");
    EXPECT_EQ(wide, L"t2-x");
}

TEST(StringUtils, StatusNamesFromTheTable) {
    // Names come from a lookup table. A known int code gives its enum name, and an int code
    // without a name falls back to its decimal text (24, 28, -7).
    EXPECT_EQ(SU::HXPStatusToString(5, ""), "HXP_STATUS_FILE_NOT_FOUND");
    EXPECT_EQ(SU::HXPStatusToString(0, ""), "HXP_STATUS_SUCCESS");
    EXPECT_EQ(SU::HXPStatusToString(24, ""), "24");
    EXPECT_EQ(SU::HXPStatusToString(28, ""), "28");
    EXPECT_EQ(SU::HXPStatusToString(-7, ""), "-7");
    EXPECT_EQ(SU::DHXPStatusToString(24, ""), "24");
    // DHXPStatusToString uses another table, in which 202 has a name and 24 does not.
    EXPECT_EQ(SU::DHXPStatusToString(202, ""), "HXP_STATUS_JSON_PARSE_ERROR");

    EXPECT_EQ(SU::HXPStatusToString(HXP_STATUS_OS_VERSION_IS_LOWER, ""), "HXP_STATUS_OS_VERSION_IS_LOWER");
    EXPECT_EQ(SU::DHXPStatusToString(HXP_STATUS_PATH_IS_DIRECTORY, ""), "HXP_STATUS_PATH_IS_DIRECTORY");
    // Passed as an HXPStatus instead of an int, a value without a name is not turned into digits.
    // The std::map::at lookup throws out_of_range, with map::at as its message.
    try {
        SU::HXPStatusToString(static_cast<HXPStatus>(28), "");
        FAIL() << "a value without a name must raise out_of_range";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "map::at");
    }
    EXPECT_THROW(SU::DHXPStatusToString(static_cast<HXPStatus>(31), ""), std::out_of_range);
}

TEST(StringUtils, QuotingAndUnquoting) {
    struct Case {
        std::string text, quoted, unquoted;
        bool isQuoted;
    };
    // Each case holds the input, its QuoteString result, its UnquoteString result and the IsQuoted
    // answer. A text that starts and ends with a quote counts as quoted, a lone quote included,
    // and is left as it is by QuoteString. UnquoteString strips one quote from each end only in
    // that case, so a lone quote becomes empty. Inner quotes are kept, and an empty text stays
    // empty and unquoted.
    const std::vector<Case> cases = {
        {"", "", "", false},
        {"\"a\"", "\"a\"", "a", true},
        {"\"a", "\"\"a\"", "\"a", false},
        {"\"", "\"", "", true},
        {"\"\"", "\"\"", "", true},
        {"a\"", "\"a\"\"", "a\"", false},
        {"a b", "\"a b\"", "a b", false},
        {"x\"y\"z", "\"x\"y\"z\"", "x\"y\"z", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SU::QuoteString(c.text, ""), c.quoted) << c.text;
        EXPECT_EQ(SU::UnquoteString(c.text, ""), c.unquoted) << c.text;
        EXPECT_EQ(SU::IsQuoted(c.text, ""), c.isQuoted) << c.text;
        // The wide overloads are checked against the same table by converting each expected narrow
        // value.
        const std::wstring wide = SU::StringToWString(c.text, "");
        EXPECT_EQ(SU::QuoteString(wide, ""), SU::StringToWString(c.quoted, "")) << c.text;
        EXPECT_EQ(SU::UnquoteString(wide, ""), SU::StringToWString(c.unquoted, "")) << c.text;
    }
    EXPECT_EQ(SU::UnquoteString(std::wstring(L"\"Gr\u00fc\u00dfe\""), ""), L"Gr\u00fc\u00dfe");
}

TEST_F(StringUtilsLog, WideUnquoteOfAnUnconvertibleTextGivesEmptyAfterLogging) {
    // 0x110000 lies beyond the highest Unicode code point, so converting this wide text to UTF-8
    // fails.
    std::wstring bad = L"\"a";
    bad += static_cast<wchar_t>(0x110000);
    bad += L"\"";
    // The wide UnquoteString goes through WStringToString, whose failure is logged under that
    // helper's name with the caller's tag, and the result is empty.
    EXPECT_EQ(SU::UnquoteString(bad, "T"), L"");
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].first, 3);
    EXPECT_EQ(lines_[0].second, "[ WStringToString ]  T Exception occurred: wstring_convert::to_bytes ");
}

TEST(StringUtils, FilePathQuoting) {
    // QuoteFilePath removes every quote inside the path and then wraps the rest in one pair. A
    // path that is empty once the quotes are gone gives an empty string, not a pair of quotes.
    EXPECT_EQ(SU::QuoteFilePath("/opt/my \"dir\"/x", ""), "\"/opt/my dir/x\"");
    EXPECT_EQ(SU::QuoteFilePath("\"\"", ""), "");
    EXPECT_EQ(SU::QuoteFilePath("", ""), "");
    EXPECT_EQ(SU::QuoteFilePath("/opt/Quorvex/TOVR/Installer", ""), "\"/opt/Quorvex/TOVR/Installer\"");
    EXPECT_EQ(SU::QuoteFilePath(std::wstring(L"/opt/\"d\u00e9\"/x"), ""), L"\"/opt/d\u00e9/x\"");
    EXPECT_EQ(SU::QuoteFilePath(std::wstring(L"\""), ""), L"");
    // UnQuoteFilePath removes all quote characters, not only those at the ends.
    EXPECT_EQ(SU::UnQuoteFilePath("\"a\"b\"", ""), "ab");
    EXPECT_EQ(SU::UnQuoteFilePath("", ""), "");
    EXPECT_EQ(SU::UnQuoteFilePath("plain", ""), "plain");
}

TEST(StringUtils, EscapesAndSpaces) {
    // seq is a backslash followed by a double quote. UnEscapeString strips it only when the text
    // both starts and ends with it, and a lone seq counts as both. A seq only at the start stays,
    // and a bare pair of quotes is not touched.
    const std::string seq = "\\\"";
    EXPECT_EQ(SU::UnEscapeString(seq + "x" + seq, ""), "x");
    EXPECT_EQ(SU::UnEscapeString(seq, ""), "");
    EXPECT_EQ(SU::UnEscapeString(seq + seq, ""), "");
    EXPECT_EQ(SU::UnEscapeString("a", ""), "a");
    EXPECT_EQ(SU::UnEscapeString("", ""), "");
    EXPECT_EQ(SU::UnEscapeString(seq + "x", ""), seq + "x");
    EXPECT_EQ(SU::UnEscapeString("\"x\"", ""), "\"x\"");

    // Each double quote gets a backslash in front, and an existing backslash sequence such as \n
    // is left alone.
    EXPECT_EQ(SU::EscapeDoubleQuotesInString("say \"hi\" \\n"), "say \\\"hi\\\" \\n");
    EXPECT_EQ(SU::EscapeDoubleQuotesInString(""), "");

    // Each of the six characters of the C isspace set counts, not just the blank, and
    // QuoteStringWithSpaces wraps any such text in quotes.
    for (const char* spaced : {"a b", "a\tb", "\n", "x\r", "\v", "\f"}) {
        EXPECT_TRUE(SU::DoesStringContainSpaces(spaced)) << spaced;
        EXPECT_EQ(SU::QuoteStringWithSpaces(spaced), "\"" + std::string(spaced) + "\"");
    }
    // Bytes outside ASCII are not taken for spaces, and an empty text has none.
    EXPECT_FALSE(SU::DoesStringContainSpaces("a\xc2\xa0z"));
    EXPECT_FALSE(SU::DoesStringContainSpaces(""));
    EXPECT_EQ(SU::QuoteStringWithSpaces("ab"), "ab");
    // A text already in quotes is returned unchanged, even though it holds a blank.
    EXPECT_EQ(SU::QuoteStringWithSpaces("\"a b\""), "\"a b\"");
}

TEST(StringUtils, SplitStringsKeepsQuotedRunsAndEmptyTokens) {
    struct Case {
        std::string line;
        std::vector<std::string> tokens;
    };
    // Splitting is on single blanks: two blanks give an empty token between them and a leading
    // blank gives an empty first token, but a trailing blank adds none. A quote, even in
    // mid-token, starts a run in which blanks do not split. Quotes stay in the tokens, and a quote
    // that is never closed takes the rest of the line as one token.
    const std::vector<Case> cases = {
        {"a  b", {"a", "", "b"}},
        {" a", {"", "a"}},
        {"a ", {"a"}},
        {"", {}},
        {"\"a b\" c", {"\"a b\"", "c"}},
        {"\"a\"b c", {"\"a\"", "", "c"}},
        {"x\"a b\" c", {"x\"a b\"", "c"}},
        {"\"open", {"\"open"}},
        {"x \"open rest", {"x", "\"open rest"}},
        {"\"a\"", {"\"a\""}},
        {"--install_mode update --manifest \"/b/setup.xml\"",
         {"--install_mode", "update", "--manifest", "\"/b/setup.xml\""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SU::SplitStrings(c.line, ""), c.tokens) << c.line;
    }
}

TEST(StringUtils, CommandLineJoinSearchAndCase) {
    // Arguments are joined with single blanks and are not quoted, so "b c" comes out as it is. An
    // empty argument still leaves its blank, and a list holding only an empty argument gives an
    // empty string.
    EXPECT_EQ(SU::GetCommandLineArgsString({"a", "b c"}, ""), "a b c");
    EXPECT_EQ(SU::GetCommandLineArgsString({}, ""), "");
    EXPECT_EQ(SU::GetCommandLineArgsString({"a", "", "b"}, ""), "a  b");
    EXPECT_EQ(SU::GetCommandLineArgsString({""}, ""), "");

    // IsExists is true when any listed word occurs in the text as a case-sensitive substring; an
    // empty word is found even in an empty text.
    EXPECT_TRUE(SU::IsExists({"foo", "bar"}, "xbarx", ""));
    EXPECT_FALSE(SU::IsExists({"foo", "BAR"}, "xbarx", ""));
    EXPECT_FALSE(SU::IsExists({}, "xbarx", ""));
    EXPECT_TRUE(SU::IsExists({""}, "", ""));

    // Only a lowercase ASCII letter at the start changes; a digit or a non-ASCII first byte is
    // left alone.
    EXPECT_EQ(SU::UpperCaseFirstCharacter("hello world", ""), "Hello world");
    EXPECT_EQ(SU::UpperCaseFirstCharacter("", ""), "");
    EXPECT_EQ(SU::UpperCaseFirstCharacter("1a", ""), "1a");
    EXPECT_EQ(SU::UpperCaseFirstCharacter("\xc3\xa9t\xc3\xa9", ""), "\xc3\xa9t\xc3\xa9");
}

TEST_F(StringUtilsLog, StringToIntReadsTheLeadingNumberAndLogsFailures) {
    struct Case {
        std::string text;
        bool ok;
        int value;
    };
    // The leading number is read after optional blanks and a sign, and what follows is ignored. An
    // empty text is accepted as 0, which std::stoi alone would reject. Text without digits, a
    // value beyond the int range and a sign separated from its digits fail. A failure leaves the
    // output at 99 and logs the stoi exception.
    const std::vector<Case> cases = {
        {" 42x", true, 42},
        {"", true, 0},
        {"-17", true, -17},
        {"+8", true, 8},
        {"2147483647", true, 2147483647},
        {"x", false, 99},
        {"2147483648", false, 99},
        {"- 1", false, 99},
    };
    for (const Case& c : cases) {
        lines_.clear();
        int value = 99;
        EXPECT_EQ(SU::StringToInt(c.text, value, "T"), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        if (c.ok) {
            EXPECT_TRUE(lines_.empty()) << c.text;
        } else {
            ASSERT_EQ(lines_.size(), 1u) << c.text;
            EXPECT_EQ(lines_[0].first, 3);
            EXPECT_EQ(lines_[0].second, "[ StringToInt ]  T Exception occurred: stoi ");
        }
    }
}

TEST_F(StringUtilsLog, UnsignedAndFloatingParsers) {
    unsigned long ul = 7;
    // As with std::stoul, a leading minus wraps around, so -1 gives the largest unsigned long.
    // Empty text gives 0, and trailing text is ignored.
    EXPECT_TRUE(SU::StringToUnsignedLong("-1", ul, ""));
    EXPECT_EQ(ul, 18446744073709551615ul);
    EXPECT_TRUE(SU::StringToUnsignedLong("", ul, ""));
    EXPECT_EQ(ul, 0ul);
    EXPECT_TRUE(SU::StringToUnsignedLong(" 12abc", ul, ""));
    EXPECT_EQ(ul, 12ul);
    EXPECT_TRUE(lines_.empty());
    ul = 5;
    // Overflow and text without digits both fail, leave ul at 5 and log one line each; the second
    // call has an empty tag, hence three spaces.
    EXPECT_FALSE(SU::StringToUnsignedLong("18446744073709551616", ul, "T"));
    EXPECT_FALSE(SU::StringToUnsignedLong("abc", ul, ""));
    EXPECT_EQ(ul, 5ul);
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_EQ(lines_[0].second, "[ StringToUnsignedLong ]  T Exception occurred: stoul ");
    EXPECT_EQ(lines_[1].second, "[ StringToUnsignedLong ]   Exception occurred: stoul ");

    lines_.clear();
    double d = 1.5;
    // An underflow is expected to fail just like an overflow, as does text that is not a number,
    // and d keeps its old value.
    EXPECT_FALSE(SU::StringToDouble("1e400", d, "T"));
    EXPECT_FALSE(SU::StringToDouble("1e-400", d, "T"));
    EXPECT_FALSE(SU::StringToDouble("pi", d, "T"));
    EXPECT_EQ(d, 1.5);
    ASSERT_EQ(lines_.size(), 3u);
    for (const auto& line : lines_) {
        EXPECT_EQ(line.first, 3);
        EXPECT_EQ(line.second, "[ StringToDouble ]  T Exception occurred: stod ");
    }
    lines_.clear();
    EXPECT_TRUE(SU::StringToDouble(" 2.5kg", d, ""));
    EXPECT_EQ(d, 2.5);
    // Hexadecimal notation is accepted, and an empty text gives 0.0 without a log line.
    EXPECT_TRUE(SU::StringToDouble("0x10", d, ""));
    EXPECT_EQ(d, 16.0);
    EXPECT_TRUE(SU::StringToDouble("", d, ""));
    EXPECT_EQ(d, 0.0);
    EXPECT_TRUE(lines_.empty());

    unsigned long long ull = 3;
    // StringToULongLong reports no failure in these cases. Empty and non-numeric text give 0, and
    // a value too large is clamped to the largest unsigned long long, all without a log line.
    EXPECT_TRUE(SU::StringToULongLong("", ull, ""));
    EXPECT_EQ(ull, 0ull);
    EXPECT_TRUE(SU::StringToULongLong("99999999999999999999999", ull, ""));
    EXPECT_EQ(ull, 18446744073709551615ull);
    EXPECT_TRUE(SU::StringToULongLong(" 42 ", ull, ""));
    EXPECT_EQ(ull, 42ull);
    EXPECT_TRUE(SU::StringToULongLong("none", ull, ""));
    EXPECT_EQ(ull, 0ull);
    EXPECT_TRUE(lines_.empty());

    // IsNumber accepts only a non-empty run of decimal digits, leading zeros allowed; a sign, a
    // point or a blank makes it false.
    EXPECT_FALSE(SU::IsNumber("", ""));
    EXPECT_FALSE(SU::IsNumber("-1", ""));
    EXPECT_FALSE(SU::IsNumber("1.0", ""));
    EXPECT_FALSE(SU::IsNumber(" 1", ""));
    EXPECT_TRUE(SU::IsNumber("007", ""));
}

TEST(StringUtils, BooleansAndIdentities) {
    std::string text = "stale";
    // BoolToString overwrites whatever the output held and reports success.
    EXPECT_TRUE(SU::BoolToString(true, text, ""));
    EXPECT_EQ(text, "true");
    EXPECT_TRUE(SU::BoolToString(false, text, ""));
    EXPECT_EQ(text, "false");

    struct Case {
        std::string text;
        bool defaultValue, result;
        std::string after;
    };
    // StrToBool lowercases its argument in place (On becomes on). It returns true when the text,
    // leading blanks aside, reads true in any case. Any other non-empty text gives false, such as
    // 1 or yes, and only an empty text gives the default.
    const std::vector<Case> cases = {
        {"TRUE", false, true, "true"},   {"True", false, true, "true"},     {"", true, true, ""},
        {"", false, false, ""},          {"1", true, false, "1"},           {"yes", true, false, "yes"},
        {"FALSE", true, false, "false"}, {"  true", false, true, "  true"}, {"On", true, false, "on"},
    };
    for (const Case& c : cases) {
        std::string value = c.text;
        EXPECT_EQ(SU::StrToBool(value, c.defaultValue, ""), c.result) << c.text;
        EXPECT_EQ(value, c.after) << c.text;
    }

    // An identity is the prefix and both parts joined with hyphens, without escaping, so hyphens,
    // blanks and empty parts pass straight through.
    EXPECT_EQ(SU::CreateDummyIdentity("A", "B", ""), "Dummy-A-B");
    EXPECT_EQ(SU::CreateSyntheticIdentity("", "", ""), "Synthetic--");
    EXPECT_EQ(SU::CreateSyntheticIdentity("x-y", " z", ""), "Synthetic-x-y- z");
}

TEST_F(StringUtilsLog, OsStringConversionsAreCopies) {
    // These conversions copy the bytes without checking them as UTF-8, and paths are neither
    // normalized nor trimmed.
    const std::string invalid = "a\xff\xfe";
    EXPECT_EQ(SU::StringToOSString("", ""), "");
    EXPECT_EQ(SU::StringToOSString(invalid, ""), invalid);
    EXPECT_EQ(SU::OSStringToString(invalid, ""), invalid);
    EXPECT_EQ(SU::PathToOSString(boost::filesystem::path("/opt/x/"), ""), "/opt/x/");
    EXPECT_EQ(SU::PathToString(boost::filesystem::path("/opt//x/../y"), ""), "/opt//x/../y");
    // A null pointer gives an empty string.
    EXPECT_EQ(SU::CharToOSString(nullptr), "");
    EXPECT_EQ(SU::CharToOSString("abc"), "abc");
    // Only the conversions to and from wide strings decode or encode UTF-8.
    EXPECT_EQ(SU::OSStringToWString("Gr\xc3\xbc\xc3\x9f"
                                    "e",
                                    ""),
              L"Gr\u00fc\u00dfe");
    EXPECT_EQ(SU::WStringToOSString(L"Gr\u00fc\u00dfe", ""),
              "Gr\xc3\xbc\xc3\x9f"
              "e");
    EXPECT_TRUE(lines_.empty());
}

TEST_F(StringUtilsLog, WideConversionsOfValidAndCutTexts) {
    // Seven bytes give five wide characters, because each two-byte sequence becomes one character.
    const std::wstring grusse = SU::StringToWString(
        "Gr\xc3\xbc\xc3\x9f"
        "e",
        "");
    EXPECT_EQ(grusse.size(), 5u);
    EXPECT_EQ(grusse, L"Gr\u00fc\u00dfe");
    EXPECT_EQ(SU::StringToWString("", ""), L"");
    // A sequence cut short at the end ends the text before it.
    EXPECT_EQ(SU::StringToWString("ab\xe2\x82", ""), L"ab");
    // A four-byte sequence becomes a single wide character above 0xFFFF, so wchar_t holds whole
    // code points here.
    EXPECT_EQ(SU::StringToWString("\xf0\x9f\x98\x80!", ""),
              std::wstring(1, static_cast<wchar_t>(0x1F600)) + L"!");
    // 0x10FFFF, the highest code point, still encodes, to four bytes.
    EXPECT_EQ(SU::WStringToString(std::wstring(1, static_cast<wchar_t>(0x10FFFF)), ""), "\xf4\x8f\xbf\xbf");
    // A surrogate ends the text before it, even when an invalid value follows.
    std::wstring surrogate = L"a";
    surrogate += static_cast<wchar_t>(0xD800);
    surrogate += L"b";
    EXPECT_EQ(SU::WStringToString(surrogate, ""), "a");
    surrogate += static_cast<wchar_t>(0x110000);
    // The value past the surrogate is never reached, so there is no exception and no log line.
    EXPECT_EQ(SU::WStringToString(surrogate, ""), "a");
    EXPECT_EQ(SU::WStringToString(L"", ""), "");
    EXPECT_TRUE(lines_.empty());
}

TEST_F(StringUtilsLog, WideConversionErrorsAreLoggedAndGiveEmptyTexts) {
    const std::vector<std::string> invalid = {
        "\xff",  // never starts a sequence
        "\x80"
        "a",                // continuation byte first
        "a\xe2\x41\x41",    // lead byte followed by a non-continuation byte
        "\xc0\x80",         // overlong form
        "\xf4\x90\x80\x80"  // above U+10FFFF
    };
    for (const std::string& bytes : invalid) {
        lines_.clear();
        // Each of these makes the whole result empty, unlike a sequence cut short at the end, and
        // logs the from_bytes exception once.
        EXPECT_EQ(SU::StringToWString(bytes, "T"), L"");
        ASSERT_EQ(lines_.size(), 1u);
        EXPECT_EQ(lines_[0].first, 3);
        EXPECT_EQ(lines_[0].second,
                  "[ StringToWString ]  T Exception occurred: wstring_convert::from_bytes ");
    }

    lines_.clear();
    std::wstring tooLarge = L"a";
    tooLarge += static_cast<wchar_t>(0x110000);
    EXPECT_EQ(SU::WStringToString(tooLarge, ""), "");
    // WStringToOSString reports its failure under WStringToString's name, with its own tag W.
    EXPECT_EQ(SU::WStringToOSString(tooLarge, "W"), "");
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_EQ(lines_[0].second, "[ WStringToString ]   Exception occurred: wstring_convert::to_bytes ");
    EXPECT_EQ(lines_[1].second, "[ WStringToString ]  W Exception occurred: wstring_convert::to_bytes ");

    // The shared converters keep working after an error.
    EXPECT_EQ(SU::StringToWString("ok", ""), L"ok");
    EXPECT_EQ(SU::WStringToString(L"ok", ""), "ok");
}

}  // namespace
