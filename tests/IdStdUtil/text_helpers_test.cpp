/*
 * Pins the behaviour of the narrow and wide string helpers. These cover case mapping, trimming of
 * white space or a given character in copying and in-place forms, and substring and prefix tests
 * with and without case. They also cover list lookup, splitting once at a separator, truncation
 * with a marker and fixed-width wrapping. Each search case runs on both std::string and its
 * NarrowToWide copy, so the two overload families must agree. Table rows stream their input into
 * the failure message so a failing row can be found.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "IdStdUtil/StdStringUtil.h"

namespace {

using Quorvex::StdUtil::StdStringUtil;
using S = std::vector<std::string>;
using W = std::vector<std::wstring>;

// A wide character above 0x7F, used to tell the trim overloads that take a char from those that
// take a wchar_t.
const wchar_t kEAcute = 0xE9;

TEST(TextCase, MapsOnlyCharactersWithACaseForm) {
    // Digits and '-' have no case form and pass through unchanged.
    EXPECT_EQ(StdStringUtil::ToUpper(std::string("abC1-z")), "ABC1-Z");
    EXPECT_EQ(StdStringUtil::ToLower(std::string("AbC1-Z")), "abc1-z");
    EXPECT_EQ(StdStringUtil::ToUpper(std::wstring(L"abc")), L"ABC");
    EXPECT_EQ(StdStringUtil::ToLower(std::wstring(L"ABC")), L"abc");
    EXPECT_EQ(StdStringUtil::ToUpper(std::string()), "");
}

TEST(TextTrim, WhiteSpaceAndGivenCharacters) {
    // The default trim set covers space, tab, CR, LF, VT and FF.
    EXPECT_EQ(StdStringUtil::Trim(std::string(" \t \r\n\v\f")), "");
    EXPECT_EQ(StdStringUtil::TrimLeft(std::string(" a ")), "a ");
    EXPECT_EQ(StdStringUtil::TrimRight(std::string(" a ")), " a");
    EXPECT_EQ(StdStringUtil::Trim(std::string(" a b ")), "a b");
    EXPECT_EQ(StdStringUtil::TrimLeft(std::string("xxaxx"), 'x'), "axx");
    EXPECT_EQ(StdStringUtil::TrimRight(std::string("xxaxx"), 'x'), "xxa");
    EXPECT_EQ(StdStringUtil::Trim(std::string("xxaxx"), 'x'), "a");
    // Text made only of the trimmed character becomes empty; an absent character leaves the text
    // as it is.
    EXPECT_EQ(StdStringUtil::Trim(std::string("xxx"), 'x'), "");
    EXPECT_EQ(StdStringUtil::Trim(std::string("abc"), 'x'), "abc");

    std::string text = "  in place  ";
    StdStringUtil::TrimRightInPlace(text);
    EXPECT_EQ(text, "  in place");
    StdStringUtil::TrimLeftInPlace(text);
    EXPECT_EQ(text, "in place");
    text = "--x--";
    StdStringUtil::TrimInPlace(text, '-');
    EXPECT_EQ(text, "x");
    text = "--x--";
    StdStringUtil::TrimLeftInPlace(text, '-');
    EXPECT_EQ(text, "x--");
    StdStringUtil::TrimRightInPlace(text, '-');
    EXPECT_EQ(text, "x");

    S items{" a ", "\tb\n", ""};
    // Each element is trimmed in place; empty elements and an empty vector are accepted.
    StdStringUtil::TrimAll(items);
    EXPECT_EQ(items, (S{"a", "b", ""}));
    S dashed{"-a-", "b--"};
    StdStringUtil::TrimAll(dashed, '-');
    EXPECT_EQ(dashed, (S{"a", "b"}));
    S none;
    StdStringUtil::TrimAll(none);
    EXPECT_TRUE(none.empty());
}

TEST(TextTrim, WideOneSidedTrimsTakeASignExtendedByte) {
    const std::wstring text = std::wstring(1, kEAcute) + L"x" + std::wstring(1, kEAcute);
    const char byte = static_cast<char>(0xE9);
    // With a signed char, (char)0xE9 widens to a negative value that never equals kEAcute, so
    // these char-taking wide trims remove nothing.
    EXPECT_EQ(StdStringUtil::TrimLeft(text, byte), text);
    EXPECT_EQ(StdStringUtil::TrimRight(text, byte), text);
    std::wstring inPlace = text;
    StdStringUtil::TrimLeftInPlace(inPlace, byte);
    StdStringUtil::TrimRightInPlace(inPlace, byte);
    EXPECT_EQ(inPlace, text);
    // The both-ends forms take the full wide character.
    EXPECT_EQ(StdStringUtil::Trim(text, kEAcute), L"x");
    StdStringUtil::TrimInPlace(inPlace, kEAcute);
    EXPECT_EQ(inPlace, L"x");

    // An ASCII 'x' widens unchanged, so the char-taking forms do work for it.
    EXPECT_EQ(StdStringUtil::TrimLeft(std::wstring(L"xxaxx"), 'x'), L"axx");
    EXPECT_EQ(StdStringUtil::TrimRight(std::wstring(L"xxaxx"), 'x'), L"xxa");
    EXPECT_EQ(StdStringUtil::Trim(std::wstring(L" \ta\n ")), L"a");
    EXPECT_EQ(StdStringUtil::TrimLeft(std::wstring(L" a ")), L"a ");
    EXPECT_EQ(StdStringUtil::TrimRight(std::wstring(L" a ")), L" a");
    std::wstring wide = L"  w  ";
    StdStringUtil::TrimInPlace(wide);
    EXPECT_EQ(wide, L"w");
    W list{L" a ", L"b "};
    StdStringUtil::TrimAll(list);
    EXPECT_EQ(list, (W{L"a", L"b"}));
    W slashes{L"//a/", L"b"};
    StdStringUtil::TrimAll(slashes, L'/');
    EXPECT_EQ(slashes, (W{L"a", L"b"}));
}

TEST(TextSearch, ContainsAndStartsWith) {
    const struct {
        const char* text;
        const char* part;
        bool caseSensitive;
        bool contains;
        bool startsWith;
    } cases[] = {
        {"Hello", "LL", true, false, false}, {"Hello", "LL", false, true, false},
        {"Hello", "he", false, true, true},  {"Hello", "he", true, false, false},
        {"abc", "ab", true, true, true},     {"abc", "bc", true, true, false},
        {"abc", "", true, true, true},       {"", "", true, false, false},
        {"", "a", false, false, false},      {"ab", "abc", true, false, false},
    };
    // An empty part is contained in "abc" and is its prefix, yet the empty text contains nothing,
    // not even the empty part. A part longer than the text always fails.
    for (const auto& c : cases) {
        EXPECT_EQ(StdStringUtil::Contains(std::string(c.text), std::string(c.part), c.caseSensitive),
                  c.contains)
            << c.text << " / " << c.part;
        EXPECT_EQ(StdStringUtil::StartsWith(std::string(c.text), std::string(c.part), c.caseSensitive),
                  c.startsWith)
            << c.text << " / " << c.part;
        const std::wstring wtext = StdStringUtil::NarrowToWide(c.text);
        const std::wstring wpart = StdStringUtil::NarrowToWide(c.part);
        EXPECT_EQ(StdStringUtil::Contains(wtext, wpart, c.caseSensitive), c.contains);
        EXPECT_EQ(StdStringUtil::StartsWith(wtext, wpart, c.caseSensitive), c.startsWith);
    }
}

TEST(TextSearch, FindInListComparesAsCStrings) {
    const S list{"a", "B", "b"};
    // An iterator to the first match is returned. Case-sensitive "b" is at index 2, while the
    // case-free search stops at "B" at index 1.
    EXPECT_EQ(StdStringUtil::FindInList(list, "b", true) - list.begin(), 2);
    EXPECT_EQ(StdStringUtil::FindInList(list, "b", false) - list.begin(), 1);
    EXPECT_EQ(StdStringUtil::FindInList(list, "c", false), list.end());
    EXPECT_TRUE(StdStringUtil::ContainsInList(list, "A", false));
    EXPECT_FALSE(StdStringUtil::ContainsInList(list, "A", true));
    const S withNul{std::string("x\0y", 3)};
    // The comparison is as C strings, so the element "x\0y" stops at its NUL and matches "x".
    EXPECT_TRUE(StdStringUtil::ContainsInList(withNul, "x", true));
    const W wide{L"a", L"B", L"b"};
    EXPECT_EQ(StdStringUtil::FindInList(wide, L"b", true) - wide.begin(), 2);
    EXPECT_EQ(StdStringUtil::FindInList(wide, L"b", false) - wide.begin(), 1);
    EXPECT_FALSE(StdStringUtil::ContainsInList(wide, L"z", false));
}

TEST(TextSplitAtFirst, SplitsOnceAndSkipsTheWholeSeparatorLength) {
    std::string first;
    std::string second = "unchanged";
    // On success first gets the text before the separator and second the text after it.
    EXPECT_TRUE(StdStringUtil::SplitAtFirst("key=value", "=", first, second, false));
    EXPECT_EQ(first, "key");
    EXPECT_EQ(second, "value");

    second = "unchanged";
    // On failure first gets the whole text and second is left as it was.
    EXPECT_FALSE(StdStringUtil::SplitAtFirst("key", "=", first, second, false));
    EXPECT_EQ(first, "key");
    EXPECT_EQ(second, "unchanged");

    // The separator is searched as a set of characters ('=' found at index 1), but the second part
    // starts after the full separator length. 1 + 2 = 3 is the end of "a=b", so second is empty.
    EXPECT_TRUE(StdStringUtil::SplitAtFirst("a=b", "=:", first, second, false));
    EXPECT_EQ(first, "a");
    EXPECT_EQ(second, "");

    first = "old";
    // For "a=" the start 1 + 2 = 3 is past the length 2, so out_of_range is thrown after first has
    // already been assigned.
    EXPECT_THROW(StdStringUtil::SplitAtFirst("a=", "=:", first, second, false), std::out_of_range);
    EXPECT_EQ(first, "a");

    // With the last argument true both parts are trimmed, and on failure so are the whole text and
    // the kept second part.
    EXPECT_TRUE(StdStringUtil::SplitAtFirst("  key  =  value  ", "=", first, second, true));
    EXPECT_EQ(first, "key");
    EXPECT_EQ(second, "value");
    second = "  kept  ";
    EXPECT_FALSE(StdStringUtil::SplitAtFirst(" lone ", "=", first, second, true));
    EXPECT_EQ(first, "lone");
    EXPECT_EQ(second, "kept");
    // An empty separator is never found.
    EXPECT_FALSE(StdStringUtil::SplitAtFirst("a=b", "", first, second, false));
    EXPECT_EQ(first, "a=b");
}

TEST(TextTruncate, OnlyWhenTheMarkerMakesTheTextShorter) {
    const std::string thirty(30, 'a');
    // The marker "... <truncated>" is 15 characters. Truncation happens only when limit + 15 is
    // below the size: 10 + 15 = 25 < 30 truncates, 15 + 15 = 30 does not, and 14 + 15 = 29 does.
    EXPECT_EQ(StdStringUtil::Truncate(thirty, 10), std::string(10, 'a') + "... <truncated>");
    EXPECT_EQ(StdStringUtil::Truncate(thirty, 10).size(), 25u);
    EXPECT_EQ(StdStringUtil::Truncate(thirty, 15), thirty);
    EXPECT_EQ(StdStringUtil::Truncate(thirty, 14), std::string(14, 'a') + "... <truncated>");
    // Expected whole, although limit + 15 would wrap around to 14 for the largest size_t.
    EXPECT_EQ(StdStringUtil::Truncate(thirty, static_cast<size_t>(-1)), thirty);
    EXPECT_EQ(StdStringUtil::Truncate("", 0), "");
}

TEST(TextWrap, LineFeedsAfterFullLines) {
    const struct {
        const char* text;
        size_t width;
        bool finalNewline;
        const char* expected;
    } cases[] = {
        {"abcdef", 2, false, "ab\ncd\nef"},
        {"abcdef", 2, true, "ab\ncd\nef\n"},
        {"abcde", 2, true, "ab\ncd\ne"},
        {"", 2, true, ""},
        {"abc", 5, true, "abc"},
        {"abc", 1, false, "a\nb\nc"},
        {"abc", 0, true, "abc"},
    };
    // A line feed follows each full line of width characters. After the last line it appears only
    // with finalNewline and only when the text ends on a line boundary ("abcde" gets none after
    // "e"). Width 0 returns the text as it is.
    for (const auto& c : cases) {
        EXPECT_EQ(StdStringUtil::WrapLines(c.text, c.width, c.finalNewline), c.expected)
            << c.text << " " << c.width;
    }
}

}  // namespace
