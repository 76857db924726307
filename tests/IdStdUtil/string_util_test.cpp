/*
 * Checks the string helpers: UTF-8 conversion both ways and the locale-based narrow and wide
 * fallback, null and empty input, locale name rewriting, bounded copies into char and wchar_t
 * buffers, comparison, de-duplication, splitting and joining. Buffers are first filled with 'Z',
 * so any byte a copy left untouched stays visible.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "IdStdUtil/StdStringUtil.h"

namespace {

using Quorvex::StdUtil::StdStringUtil;
using S = std::vector<std::string>;
using W = std::vector<std::wstring>;

// Each row must round-trip through both the UTF-8 pair and the narrow/wide pair, covering encoded
// lengths from one to four bytes. A value above the Unicode maximum makes ToUtf8 throw the
// range_error of std::wstring_convert, while WideToNarrow answers empty.
TEST(StdStringUtilUtf8, EncodesEveryCodePointRangeAndRefusesAboveTheLast) {
    const struct {
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {L"", ""},
        {L"abc", "abc"},
        {std::wstring(1, wchar_t(0xE9)), "\xC3\xA9"},
        {std::wstring(1, wchar_t(0x20AC)), "\xE2\x82\xAC"},
        {std::wstring(1, wchar_t(0xD800)), "\xED\xA0\x80"},  // a surrogate value is written like any other
        {std::wstring(1, wchar_t(0xFEFF)), "\xEF\xBB\xBF"},
        {std::wstring(1, wchar_t(0x10FFFF)), "\xF4\x8F\xBF\xBF"},
        {std::wstring(1, wchar_t(0x1F600)), "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StdStringUtil::ToUtf8(c.wide), c.utf8);
        EXPECT_EQ(StdStringUtil::FromUtf8(c.utf8), c.wide);
        EXPECT_EQ(StdStringUtil::WideToNarrow(c.wide), c.utf8);
        EXPECT_EQ(StdStringUtil::NarrowToWide(c.utf8), c.wide);
    }
    EXPECT_EQ(StdStringUtil::ToUtf8(static_cast<const wchar_t*>(nullptr)), "");

    for (const wchar_t bad : {wchar_t(0x110000), wchar_t(-1)}) {
        const std::wstring text = std::wstring(L"a") + bad;
        try {
            StdStringUtil::ToUtf8(text);
            ADD_FAILURE() << "no error for " << static_cast<long>(bad);
        } catch (const std::range_error& e) {
            EXPECT_STREQ(e.what(), "wstring_convert::to_bytes");
        }
        // The locale fallback cannot express it either in the C locale: nothing, not an error.
        EXPECT_EQ(StdStringUtil::WideToNarrow(text), "");
    }
}

// FromUtf8 answers empty for an invalid byte, an overlong form, a value past the maximum or a
// missing continuation anywhere in the text. A sequence cut off at the very end is dropped
// instead, and the text before it is kept.
TEST(StdStringUtilUtf8, MalformedInputDecodesToNothingAndACutOffEndIsDropped) {
    const struct {
        std::string bytes;
        std::wstring wide;
    } cases[] = {
        {"a\xFF", L""},
        {"a\xC3", L"a"},
        {"a\xE2\x82", L"a"},
        {"ab\xF0\x9F\x98", L"ab"},
        {"\x80", L""},
        {"\xC1\xBF", L""},          // overlong two-byte form
        {"\xE0\x9F\xBF", L""},      // overlong three-byte form
        {"\xF0\x8F\xBF\xBF", L""},  // overlong four-byte form
        {"\xF4\x90\x80\x80", L""},  // above U+10FFFF
        {"\xF5\x80\x80\x80", L""},
        {"\xC3\x41", L""},  // lead byte without continuation
        {"\xE2\x82\x41", L""},
        {"\xC3\xA9\xC3", std::wstring(1, wchar_t(0xE9))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StdStringUtil::FromUtf8(c.bytes), c.wide) << testing::PrintToString(c.bytes);
    }
}

// Null pointers and empty input give empty results. List conversions keep one item per input, and
// an undecodable item becomes empty. The length-limited conversions stop after the given count,
// and a count of 0 gives nothing.
TEST(StdStringUtilConversions, NullAndEmptyTextsAndLists) {
    EXPECT_EQ(StdStringUtil::WideToNarrow(static_cast<const wchar_t*>(nullptr)), "");
    EXPECT_EQ(StdStringUtil::WideToNarrow(L""), "");
    EXPECT_EQ(StdStringUtil::ToWString(nullptr), L"");
    EXPECT_EQ(StdStringUtil::ToWString(L"x"), L"x");
    EXPECT_EQ(StdStringUtil::ToString("x"), "x");
    EXPECT_EQ(StdStringUtil::NarrowToWide("\xC3\xA9"), std::wstring(1, wchar_t(0xE9)));
    EXPECT_EQ(StdStringUtil::WideToNarrow(W{L"a", L"", L"b"}), (S{"a", "", "b"}));
    EXPECT_EQ(StdStringUtil::NarrowToWide(S{"a", "\xFF", "b"}), (W{L"a", L"", L"b"}));
    EXPECT_EQ(StdStringUtil::WideToMultiByte(L"abcdef", 3), "abc");
    EXPECT_EQ(StdStringUtil::WideToMultiByte(L"abc", 0), "");
    EXPECT_EQ(StdStringUtil::WideToMultiByte(nullptr, 5), "");
    EXPECT_EQ(StdStringUtil::MultiByteToWide("abcdef", 4), L"abcd");
    EXPECT_EQ(StdStringUtil::MultiByteToWide(nullptr, 4), L"");
}

TEST(StdStringUtilLocale, AsksForTheUnderscoreFormOfALocaleName) {
    // The sandbox has the C.UTF-8 locale; "C-UTF-8" is not a name, but its underscore form is not
    // either, so use the query answer to show what was asked for.
    const std::string before = StdStringUtil::SetLocale(LC_CTYPE, nullptr);
    EXPECT_NE(StdStringUtil::SetLocale(LC_CTYPE, "C.UTF-8"), nullptr);
    EXPECT_STREQ(StdStringUtil::SetLocale(LC_CTYPE, nullptr), "C.UTF-8");
    // "en-US" is asked for as "en_US": either it exists under that name or setlocale answers null;
    // it is never installed under the hyphenated name.
    const char* answer = StdStringUtil::SetLocale(LC_CTYPE, "en-US");
    if (answer != nullptr) {
        EXPECT_EQ(std::string(answer).substr(0, 5), "en_US");
    }
    // "de-" is too short to be rewritten and is no locale.
    EXPECT_EQ(StdStringUtil::SetLocale(LC_CTYPE, "de-"), nullptr);
    StdStringUtil::SetLocale(LC_CTYPE, before.c_str());
}

// Narrow copies behave like strncpy. A source at least as long as the size fills the buffer with
// no NUL, a shorter source is padded with NULs up to the size, and the return is the number of
// characters copied.
TEST(StdStringUtilCopy, NarrowCopiesFillWithoutTerminatingAFullBuffer) {
    char buffer[8];
    std::memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(StdStringUtil::CopyString(buffer, 4, "abcdef"), 4);
    EXPECT_EQ(std::string(buffer, 5), "abcdZ");

    std::memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(StdStringUtil::CopyString(std::string("ab"), buffer, 4), 2);
    EXPECT_EQ(std::string(buffer, 5), std::string("ab\0\0Z", 5));

    std::memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(StdStringUtil::CopyString(std::string("abcdef"), buffer, size_t(6)), 6);
    EXPECT_EQ(std::string(buffer, 7), "abcdefZ");

    // Nothing is written for a size of 0 or below, or into no buffer.
    std::memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(StdStringUtil::CopyString(std::string("ab"), buffer, 0), 0);
    EXPECT_EQ(StdStringUtil::CopyString(std::string("ab"), buffer, -3), 0);
    EXPECT_EQ(buffer[0], 'Z');
    EXPECT_EQ(StdStringUtil::CopyString(static_cast<char*>(nullptr), 4, "ab"), 0);
}

// Wide copies keep room for the terminator, so size 4 takes three characters. A null buffer
// answers the full length the copy would need, size 0 writes nothing, and the rest of the buffer
// is zero-filled.
TEST(StdStringUtilCopy, WideCopiesAreAlwaysTerminated) {
    wchar_t buffer[8];
    std::wmemset(buffer, L'Z', 8);
    EXPECT_EQ(StdStringUtil::CopyString(std::wstring(L"abcdef"), buffer, 4), 3);
    EXPECT_EQ(std::wstring(buffer, 5), std::wstring(L"abc\0Z", 5));
    EXPECT_EQ(StdStringUtil::CopyString(std::wstring(L"abcdef"), nullptr, 4), 6);
    EXPECT_EQ(StdStringUtil::CopyString(std::wstring(L"abcdef"), buffer, 0), 0);

    std::wmemset(buffer, L'Z', 8);
    EXPECT_EQ(StdStringUtil::CopyString(buffer, 8, L"ab"), 2);
    EXPECT_EQ(std::wstring(buffer, 8), std::wstring(L"ab\0\0\0\0\0\0", 8));

    // UTF-8 source: the length in bytes when there is no buffer.
    EXPECT_EQ(StdStringUtil::CopyString(std::string("\xC3\xA9"), static_cast<wchar_t*>(nullptr), 4), 2);
    std::wmemset(buffer, L'Z', 8);
    // With a buffer, the count is in decoded characters: three bytes become two characters plus a
    // terminator.
    EXPECT_EQ(StdStringUtil::CopyString(std::string("\xC3\xA9x"), buffer, 8), 2);
    EXPECT_EQ(buffer[0], wchar_t(0xE9));
    EXPECT_EQ(buffer[1], L'x');
    EXPECT_EQ(buffer[2], L'\0');
    // Text that does not decode writes nothing.
    std::wmemset(buffer, L'Z', 8);
    EXPECT_EQ(StdStringUtil::CopyString(std::string("a\xFF"), buffer, 8), 0);
    EXPECT_EQ(buffer[0], L'Z');
}

// Only the sign of the result matters, as with strcmp. std::string arguments are compared as C
// strings, so an embedded NUL ends the comparison.
TEST(StdStringUtilCompare, FollowsTheCFunctionsAndStopsAtNul) {
    EXPECT_LT(StdStringUtil::Compare("a", "b"), 0);
    EXPECT_EQ(StdStringUtil::Compare(L"a", L"a"), 0);
    EXPECT_NE(StdStringUtil::Compare(std::string("A"), std::string("a")), 0);
    EXPECT_EQ(StdStringUtil::CompareNoCase(std::string("A"), std::string("a")), 0);
    EXPECT_EQ(StdStringUtil::CompareNoCase(std::wstring(L"ExePath"), std::wstring(L"EXEPATH")), 0);
    EXPECT_GT(StdStringUtil::CompareNoCase("b", "A"), 0);
    EXPECT_EQ(StdStringUtil::Compare(std::string("a\0x", 3), std::string("a\0y", 3)), 0);
}

// With the flag true, A/a and b/B collapse to their first spelling, and the return is the number
// removed. With it false, nothing in that list matches. The repeated x's are removed while the
// order of first occurrences stays.
TEST(StdStringUtilLists, RemoveDuplicatesKeepsFirstOccurrences) {
    W items{L"A", L"b", L"a", L"B"};
    EXPECT_EQ(StdStringUtil::RemoveDuplicates(items, true), 2u);
    EXPECT_EQ(items, (W{L"A", L"b"}));
    items = {L"A", L"b", L"a", L"B"};
    EXPECT_EQ(StdStringUtil::RemoveDuplicates(items, false), 0u);
    items = {L"x", L"x", L"x", L"y", L"x"};
    EXPECT_EQ(StdStringUtil::RemoveDuplicates(items, false), 3u);
    EXPECT_EQ(items, (W{L"x", L"y"}));
}

// The separators form a set of characters. Compress merges runs between items but keeps the empty
// pieces at either end. Empty text gives no pieces, and an empty separator set gives the whole
// text as one piece.
TEST(StdStringUtilLists, Split) {
    const struct {
        const char* text;
        const char* separators;
        bool compress;
        S pieces;
    } cases[] = {
        {"a,,b", ",", false, {"a", "", "b"}},
        {"a,,b", ",", true, {"a", "b"}},
        {",a,", ",", false, {"", "a", ""}},
        {",a,", ",", true, {"", "a", ""}},
        {"a;b,c", ";,", true, {"a", "b", "c"}},
        {"", ",", false, {}},
        {"a,b", "", false, {"a,b"}},
        {",", ",", true, {"", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StdStringUtil::Split(c.text, c.separators, c.compress), c.pieces) << c.text;
    }
    EXPECT_EQ(StdStringUtil::Split(std::wstring(L"x;;y"), std::wstring(L";"), true), (W{L"x", L"y"}));
}

// Join drops empty items. With quoting on, an item holding a blank is wrapped in double quotes
// unless it already holds one. With quoting off, items are joined as they are.
TEST(StdStringUtilLists, JoinSkipsEmptyItemsAndQuotesItemsWithBlanks) {
    EXPECT_EQ(StdStringUtil::Join(S{"a", "", "b"}, ";"), "a;b");
    EXPECT_EQ(StdStringUtil::Join(S{"", ""}, ";"), "");
    EXPECT_EQ(StdStringUtil::Join(S{}, ";"), "");
    EXPECT_EQ(StdStringUtil::Join(S{"a b", "c"}, ", ", true), "\"a b\", c");
    EXPECT_EQ(StdStringUtil::Join(S{"a \"b\"", "c"}, ",", true), "a \"b\",c");
    EXPECT_EQ(StdStringUtil::Join(S{"a b", "c"}, ",", false), "a b,c");
    EXPECT_EQ(StdStringUtil::Join(W{L"/x y", L"", L"/z"}, std::wstring(L";"), true), L"\"/x y\";/z");
}

}  // namespace
