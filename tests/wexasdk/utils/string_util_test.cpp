/*
 * Exercises StdStringUtil's text helpers (splitting, joining, trimming, case changes,
 * find-and-replace, hex dumps, Base64 and strlcpy) and three matcher classes.
 * StdStringMatcherSimple compares by prefix, suffix, containment or whole text.
 * StdStringMatcherWildCard turns semicolon-separated wildcard patterns into one regular
 * expression, and StdStringMatcherRegEx searches with a regular expression. Each test pins a rule
 * through expected results, including the empty, null and out-of-range inputs.
 */
#include "StdStringUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

// Wraps SplitString, which appends to a vector and answers how many pieces it appended, so each
// table row can check both the pieces and the count.
std::vector<std::string> Split(const std::string& text, const std::string& separators, bool keepEmpty,
                               int maxSplits, int* count = nullptr) {
    std::vector<std::string> out;
    const int appended = StdStringUtil::SplitString(out, text, separators, keepEmpty, maxSplits);
    if (count)
        *count = appended;
    return out;
}

using Pieces = std::vector<std::string>;

TEST(StdStringUtil, SplitStringCutsAtEachSeparatorCharacterWithTheSplitLimit) {
    struct Case {
        std::string text, separators;
        bool keepEmpty;
        int maxSplits;
        Pieces expected;
    };
    // Rules these rows trace: maxSplits 0 acts like 1 and -1 means no limit; each character of
    // separators cuts on its own, so ":=" leaves an empty piece between ':' and '=' when empties
    // are kept; a leading empty piece is kept but a trailing one is dropped; empty separators keep
    // the text whole and empty text gives no pieces.
    const std::vector<Case> cases = {
        {"a=b=c", "=", false, 1, {"a", "b=c"}},
        {"a=b=c", "=", false, 0, {"a", "b=c"}},
        {"a=b=c", "=", false, -1, {"a", "b", "c"}},
        {"a=b=c=d", "=", false, 2, {"a", "b", "c=d"}},
        {"=x", "=", false, 1, {"x"}},
        {"a,,b", ",", true, -1, {"a", "", "b"}},
        {"a,,b", ",", false, -1, {"a", "b"}},
        {"a,", ",", true, -1, {"a"}},
        {",a", ",", true, -1, {"", "a"}},
        {"whole text", "", false, -1, {"whole text"}},
        {"", ",", true, -1, {}},
        {"key:=value", ":=", false, -1, {"key", "value"}},
        {"key:=value", ":=", true, -1, {"key", "", "value"}},
        {",,,", ",", false, -1, {}},
    };
    for (const Case& c : cases) {
        int count = -1;
        EXPECT_EQ(Split(c.text, c.separators, c.keepEmpty, c.maxSplits, &count), c.expected)
            << c.text << " max " << c.maxSplits << " keep " << c.keepEmpty;
        EXPECT_EQ(count, static_cast<int>(c.expected.size())) << c.text;
    }
}

TEST(StdStringUtil, SplitStringAppendsBehindExistingPiecesAndCountsOnlyItsOwn) {
    std::vector<std::string> out = {"old"};
    // The answer is 2, the pieces this call added, not the vector's new size of 3.
    EXPECT_EQ(StdStringUtil::SplitString(out, "x y", " ", false, -1), 2);
    EXPECT_EQ(out, (Pieces{"old", "x", "y"}));
}

TEST(StdStringUtil, CombineStringSkipsEmptyItemsUnlessKept) {
    const Pieces items = {"", "a", "", "b"};
    EXPECT_EQ(StdStringUtil::CombineString(items, ",", true), "a,,b");
    // A skipped empty item leaves no separator behind, so "a" and "b" are joined by one comma.
    EXPECT_EQ(StdStringUtil::CombineString(items, ",", false), "a,b");
    EXPECT_EQ(StdStringUtil::CombineString({}, ",", true), "");
    EXPECT_EQ(StdStringUtil::CombineString({"x", "y", "z"}, "--", false), "x--y--z");
}

TEST(StdStringUtil, TrimUsesTheGivenSetOrWhiteSpaceOnTheChosenSides) {
    // A null or empty set means space, tab, carriage return and line feed; the first flag trims
    // the left side and the second the right.
    EXPECT_EQ(StdStringUtil::Trim(" \t\r\nabc \n\t\r", nullptr, true, true), "abc");
    EXPECT_EQ(StdStringUtil::Trim("  abc  ", "", true, false), "abc  ");
    EXPECT_EQ(StdStringUtil::Trim("  abc  ", nullptr, false, true), "  abc");
    EXPECT_EQ(StdStringUtil::Trim("  abc  ", nullptr, false, false), "  abc  ");
    EXPECT_EQ(StdStringUtil::Trim("xxaxbxx", "x", true, true), "axb");
    // Text made only of trimmed characters becomes empty.
    EXPECT_EQ(StdStringUtil::Trim("    ", nullptr, true, true), "");
}

TEST(StdStringUtil, CaseChangesAffectOnlyAsciiLetters) {
    // Non-ASCII bytes pass unchanged, and the wide versions likewise leave non-ASCII characters
    // alone.
    EXPECT_EQ(StdStringUtil::MakeLower("AbC-\xC3\x89"), "abc-\xC3\x89");
    EXPECT_EQ(StdStringUtil::MakeUpper("aBc1"), "ABC1");
    EXPECT_EQ(StdStringUtil::MakeLower(std::wstring(L"AB\u0130\u00C9z")), std::wstring(L"ab\u0130\u00C9z"));
    EXPECT_EQ(StdStringUtil::MakeUpper(std::wstring(L"ab\u0101")), std::wstring(L"AB\u0101"));
}

TEST(StdStringUtil, FindAndReplaceHonoursCountStartAndEnd) {
    EXPECT_EQ(StdStringUtil::FindAndReplace("a.b.c", ".", "::"), "a::b::c");
    // After the replacement come the start offset, the end and the count; a count of 1 replaces
    // only the first dot.
    EXPECT_EQ(StdStringUtil::FindAndReplace("a.b.c", ".", "", 0, static_cast<unsigned long>(-1), 1), "ab.c");
    // Starting at offset 2 skips the dot at offset 1, so only the second dot is replaced.
    EXPECT_EQ(StdStringUtil::FindAndReplace("a.b.c", ".", "-", 2), "a.b-c");
    // The first occurrence found is replaced even beyond end; the search stops after it.
    EXPECT_EQ(StdStringUtil::FindAndReplace("xxxxxab ab", "ab", "Z", 0, 0), "xxxxxZ ab");
    // A replacement that contains the searched text is not searched again.
    EXPECT_EQ(StdStringUtil::FindAndReplace("aa", "a", "aa"), "aaaa");
    EXPECT_EQ(StdStringUtil::FindAndReplace("", "a", "b"), "");
    // An empty search text replaces nothing, and a start past the text's end leaves the text
    // unchanged.
    EXPECT_EQ(StdStringUtil::FindAndReplace("abc", "", "b"), "abc");
    EXPECT_EQ(StdStringUtil::FindAndReplace("abc", "b", "x", 100), "abc");
}

TEST(StdStringUtil, HexDumpLaysOutAddressHexAndCharacterColumns) {
    const std::string data = "ABCDEFGHIJKLMNOPQR\x01";
    // The arguments are data, size, the address shown for the first byte and the bytes per line:
    // 19 bytes at 16 per line give a full line at 0x10 and a line of three bytes at 0x20.
    const std::string dump = StdStringUtil::HexDump(data.data(), data.size(), 0x10, 16);
    // Each line holds the address in eight hex digits, then the bytes in groups of four with a
    // wider gap between halves, padded so the character column lines up, then the characters with
    // '.' for an unprintable one, ending in CRLF.
    const std::string expected =
        "00000010   41424344 45464748  494A4B4C 4D4E4F50   ABCDEFGH IJKLMNOP\r\n"
        "00000020   515201                                 QR.\r\n";
    EXPECT_EQ(dump, expected);
    // A null pointer or a zero size gives the empty text.
    EXPECT_EQ(StdStringUtil::HexDump(nullptr, 4, 0, 16), "");
    EXPECT_EQ(StdStringUtil::HexDump(data.data(), 0, 0, 16), "");
    // A line of zero bytes would never end the dump: it is defined as the empty text.
    EXPECT_EQ(StdStringUtil::HexDump(data.data(), data.size(), 0, 0), "");
    // An address wider than eight hex digits is printed in full.
    EXPECT_EQ(StdStringUtil::HexDump("\xff", 1, 0x123456789LL, 1), "123456789    FF    .\r\n");
}

TEST(StdStringUtil, Base64FollowsTheStandardAlphabetAndStopsAtTheFirstForeignCharacter) {
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff", "+/8="},
    };
    for (const auto& v : vectors) {
        // Encoding pads with '=' to a multiple of four characters and uses '+' and '/' for the
        // last two alphabet values.
        EXPECT_EQ(StdStringUtil::Base64Encode(reinterpret_cast<const unsigned char*>(v.first.data()),
                                              v.first.size()),
                  v.second);
        // Starts non-empty so the check below shows that decoding replaces the vector's content
        // instead of appending to it.
        std::vector<unsigned char> out = {9, 9};
        EXPECT_EQ(StdStringUtil::Base64Decode(v.second, out), static_cast<int>(v.first.size()));
        EXPECT_EQ(std::string(out.begin(), out.end()), v.first);
    }
    std::vector<unsigned char> out;
    // Decoding stops at the line feed, so only the first four characters are read, giving the 3
    // bytes of "foo".
    EXPECT_EQ(StdStringUtil::Base64Decode("Zm9v\nYmFy", out), 3);
    EXPECT_EQ(std::string(out.begin(), out.end()), "foo");
    // A leading '=' ends decoding at once and leaves the vector empty.
    EXPECT_EQ(StdStringUtil::Base64Decode("=Zm9v", out), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(StdStringUtil::Base64Decode("Zm9vY", out), 3);  // a lone left-over character gives nothing
}

TEST(StdStringUtil, StrlcpyCopiesWhatFitsAndAlwaysTerminates) {
    char buffer[8];
    memset(buffer, 'x', sizeof(buffer));
    // The answer is the number of characters copied (2, with room for 3 bytes including the
    // terminator), not the source length.
    EXPECT_EQ(strlcpy(buffer, "hello", 3), 2u);
    EXPECT_STREQ(buffer, "he");
    memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(strlcpy(buffer, "hello", 1), 0u);
    EXPECT_EQ(buffer[0], '\0');
    memset(buffer, 'x', sizeof(buffer));
    // A null source or a zero size writes nothing, as the untouched 'x' shows, and answers 0.
    EXPECT_EQ(strlcpy(buffer, nullptr, 8), 0u);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(strlcpy(buffer, "abc", 0), 0u);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(strlcpy(buffer, "abc", sizeof(buffer)), 3u);
    EXPECT_STREQ(buffer, "abc");
}

TEST(StdStringMatcherSimple, MatchesByTypeAndCase) {
    // With case sensitivity off, the pattern and the text compare in lower case, so ".TXT" matches
    // "readme.txt".
    StdStringMatcherSimple suffix(".TXT", false, StdStringMatcherSimple::kMatchSuffix);
    EXPECT_EQ(suffix.Match("readme.txt"), 0);
    EXPECT_EQ(suffix.Match("txt"), -1);  // shorter than the suffix
    EXPECT_EQ(suffix.Match("readme.txt.bak"), -1);
    StdStringMatcherSimple sensitive(".TXT", true, StdStringMatcherSimple::kMatchSuffix);
    EXPECT_EQ(sensitive.Match("readme.txt"), -1);
    EXPECT_EQ(sensitive.Match("README.TXT"), 0);

    StdStringMatcherSimple prefix("Ab", false, StdStringMatcherSimple::kMatchPrefix);
    EXPECT_EQ(prefix.Match("abc"), 0);
    EXPECT_EQ(prefix.Match("cab"), -1);
    StdStringMatcherSimple contains("b", true, StdStringMatcherSimple::kMatchContains);
    EXPECT_EQ(contains.Match("abc"), 0);
    EXPECT_EQ(contains.Match("ABC"), -1);

    StdStringMatcherSimple whole("abc", true, StdStringMatcherSimple::kMatchWhole);
    EXPECT_EQ(whole.Match("abc"), 0);
    // For the whole type the sign orders the pattern against the text: "abc" sorts before "abd"
    // and "abcd" and after "ab".
    EXPECT_LT(whole.Match("abd"), 0);
    EXPECT_GT(whole.Match("ab"), 0);
    EXPECT_LT(whole.Match("abcd"), 0);
    StdStringMatcherSimple wholeNoCase("ABC", false, StdStringMatcherSimple::kMatchWhole);
    EXPECT_EQ(wholeNoCase.Match("abc"), 0);

    // A type value outside the four named ones never matches.
    StdStringMatcherSimple unknown("a", true, 4);
    EXPECT_EQ(unknown.Match("a"), -1);
}

TEST(StdStringMatcherSimple, SettersRebuildTheLowerCasedText) {
    StdStringMatcherSimple matcher(nullptr, true, StdStringMatcherSimple::kMatchWhole);
    EXPECT_EQ(matcher.Match(""), 0);
    matcher.SetMatchString("LOG");
    // Each setter rebuilds the lowered copy of the pattern, so "LOG" set earlier matches
    // "app.log", and the later "TXT" is lowered too.
    matcher.SetMatchCase(false);
    matcher.SetMatchType(StdStringMatcherSimple::kMatchSuffix);
    EXPECT_EQ(matcher.Match("app.log"), 0);
    matcher.SetMatchString("TXT");
    EXPECT_EQ(matcher.Match("a.txt"), 0);
    EXPECT_EQ(matcher.Match("a.log"), -1);
}

TEST(StdStringMatcherWildCard, MatchesWholeNamesIgnoringCase) {
    // Patterns separated by ';' are alternatives, empty ones are skipped, and each must match the
    // whole name regardless of case; Match answers 0 for a match and 1 otherwise.
    StdStringMatcherWildCard logs("*.txt;;*.log;");
    EXPECT_EQ(logs.Match("a.TXT"), 0);
    EXPECT_EQ(logs.Match("b.log"), 0);
    EXPECT_EQ(logs.Match("b.log.1"), 1);
    EXPECT_EQ(logs.Match("blog"), 1);  // the dot is literal

    StdStringMatcherWildCard question("file?.txt");  // becomes (file?\.txt)
    EXPECT_EQ(question.Match("file.txt"), 0);
    // The '?' acts as a regular-expression operator that makes the 'e' before it optional, not as
    // one arbitrary character, as the failing "file1.txt" shows.
    EXPECT_EQ(question.Match("fil.txt"), 0);
    EXPECT_EQ(question.Match("file1.txt"), 1);

    StdStringMatcherWildCard star("*");
    EXPECT_EQ(star.Match("anything at all"), 0);
    // The '*' does not match across a line feed.
    EXPECT_EQ(star.Match("two\nlines"), 1);

    StdStringMatcherWildCard empty("");
    EXPECT_EQ(empty.Match(""), 0);
    EXPECT_EQ(empty.Match("a"), 1);
    StdStringMatcherWildCard null(nullptr);
    EXPECT_EQ(null.Match(""), 0);

    // Parentheses and brackets reach the expression unescaped, so an unbalanced one makes
    // construction throw.
    EXPECT_THROW(StdStringMatcherWildCard("bad(name"), std::regex_error);
    EXPECT_THROW(StdStringMatcherWildCard("bad[name"), std::regex_error);
}

TEST(StdStringMatcherRegEx, FindReportsOffsetAndLength) {
    StdStringMatcherRegEx digits("[0-9]+");
    int position = 2;
    // *position carries the start offset in and the match length out, and the answer is the
    // match's offset from the start: from 2, "12" lies at 0 with length 2; from 4, "345" lies at 2
    // with length 3.
    EXPECT_EQ(digits.Find("ab12cd345", &position), 0);
    EXPECT_EQ(position, 2);
    position = 4;
    EXPECT_EQ(digits.Find("ab12cd345", &position), 2);
    EXPECT_EQ(position, 3);
    EXPECT_EQ(digits.Find("x9", nullptr), 1);
    position = 9;
    EXPECT_EQ(digits.Find("ab12cd345", &position), -1);
    EXPECT_EQ(position, 9);  // a start out of range leaves the position alone
    position = -1;
    // A negative start answers -1, as does a start equal to the text's length.
    EXPECT_EQ(digits.Find("123", &position), -1);
    position = 0;
    // When nothing matches, the answer is -1 and *position is set to -1.
    EXPECT_EQ(digits.Find("abc", &position), -1);
    EXPECT_EQ(position, -1);
    // The search ends at the text's first zero byte.
    position = 0;
    EXPECT_EQ(digits.Find(std::string("ab\0"
                                      "12",
                                      5),
                          &position),
              -1);
    StdStringMatcherRegEx optional("x*");
    position = 0;
    EXPECT_EQ(optional.Find("abc", &position), -1);  // an empty occurrence counts as none
    EXPECT_EQ(position, 0);

    StdStringMatcherRegEx word("HeLLo");
    // Match ignores case and must cover the whole text, answering 0 for a match and 1 otherwise.
    EXPECT_EQ(word.Match("hello"), 0);
    EXPECT_EQ(word.Match("hello!"), 1);
    word.SetRegularExpression("h.*");
    EXPECT_EQ(word.Match("Hey"), 0);
    EXPECT_THROW(word.SetRegularExpression("("), std::regex_error);
}

TEST(StdStringUtil, NativeTextConversionsAreCopies) {
    // Both conversions hand the bytes back unchanged.
    EXPECT_EQ(StdStringUtil::lstringTostring("a\xC3\xA9"), "a\xC3\xA9");
    EXPECT_EQ(StdStringUtil::StringTolstring("x"), "x");
}

}  // namespace
