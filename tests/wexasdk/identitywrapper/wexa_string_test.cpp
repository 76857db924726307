// The message string type: null versus empty, comparison, wide copies and trimming.
#include <gtest/gtest.h>

#include <cwchar>

#include "WEXAString.h"

using Quorvex::WEXADesktopSDK::WEXAString;

// Checks that a default string, or one set to nullptr, has no text (null narrow and wide pointers)
// yet has size zero and compares equal to an empty string. Empty wide input and concatenation give
// a real empty buffer instead. Also covered: indexing past either end reads as zero, ordering is
// decided byte by byte before length, the wide copy is rebuilt on each change, and trimming and
// number formatting.
TEST(WEXAString, NullStringIsEmptyButHasNoText) {
    WEXAString null;
    EXPECT_EQ(null.c_str(), nullptr);
    EXPECT_EQ(null.c_strw(), nullptr);
    EXPECT_EQ(null.size(), 0u);
    EXPECT_EQ(null.compare(WEXAString("")), 0);
    EXPECT_TRUE(null == WEXAString(""));

    WEXAString text("x");
    text.SetString(nullptr);
    EXPECT_EQ(text.c_str(), nullptr);

    // An empty wide string gives a real empty buffer, not the null state.
    WEXAString wide;
    wide.SetStringW(L"");
    ASSERT_NE(wide.c_str(), nullptr);
    EXPECT_STREQ(wide.c_str(), "");

    // Adding two null strings still yields an empty buffer rather than null.
    WEXAString sum = WEXAString() + WEXAString();
    ASSERT_NE(sum.c_str(), nullptr);
    EXPECT_STREQ(sum.c_str(), "");
}

TEST(WEXAString, IndexOutsideTheTextGivesZero) {
    WEXAString text("ab");
    EXPECT_EQ(text[0], 'a');
    EXPECT_EQ(text[1], 'b');
    // Index 2 equals the size and -1 lies before the start; both read as 0 instead of failing.
    EXPECT_EQ(text[2], 0);
    EXPECT_EQ(text[-1], 0);
}

TEST(WEXAString, BytesDecideBeforeLength) {
    // "ab" is a prefix of "abc", so the shorter sorts first; "b" beats "abc" on its first byte
    // even though it is shorter.
    EXPECT_LT(WEXAString("ab").compare(WEXAString("abc")), 0);
    EXPECT_GT(WEXAString("b").compare(WEXAString("abc")), 0);
    // A null string sorts below any non-empty string, just as the empty string does.
    EXPECT_GT(WEXAString("a").compare(WEXAString()), 0);
    EXPECT_LT(WEXAString().compare(WEXAString("a")), 0);
    EXPECT_LT(WEXAString("").compare(WEXAString("a")), 0);
    EXPECT_TRUE(WEXAString("a") < WEXAString("b"));
    EXPECT_TRUE(WEXAString("a") != WEXAString("b"));
}

TEST(WEXAString, WideCopyFollowsTheText) {
    // These two bytes become one wide character, and SetString below must rebuild the wide copy
    // rather than keep the old one.
    WEXAString text("\xC3\xA9");
    ASSERT_NE(text.c_strw(), nullptr);
    EXPECT_EQ(std::wcslen(text.c_strw()), 1u);
    EXPECT_EQ(text.c_strw()[0], L'\u00E9');
    text.SetString("zq");
    EXPECT_EQ(std::wstring(text.c_strw()), L"zq");

    // Input the conversion rejects still gives a non-null wide copy, only of length zero.
    WEXAString invalid("\xFF");
    ASSERT_NE(invalid.c_strw(), nullptr);
    EXPECT_EQ(std::wcslen(invalid.c_strw()), 0u);

    WEXAString fromWide;
    fromWide.SetStringW(L"\u00E9t\u00E9");
    EXPECT_STREQ(fromWide.c_str(), "\xC3\xA9t\xC3\xA9");
}

TEST(WEXAString, TrimAndNumbers) {
    WEXAString padded("  a  ");
    // A null trim set strips spaces; the first flag trims the front and the second the back, so
    // front-only keeps the trailing spaces.
    EXPECT_STREQ(padded.Trim(WEXAString(), true, true).c_str(), "a");
    EXPECT_STREQ(padded.Trim(WEXAString(), true, false).c_str(), "a  ");
    EXPECT_STREQ(WEXAString("xxaxx").Trim(WEXAString("x"), true, true).c_str(), "a");
    // A double is written with six significant digits, so 2.7182818 becomes 2.71828.
    EXPECT_STREQ(WEXAString(2.7182818).c_str(), "2.71828");

    WEXAString joined("a");
    // append returns the string itself, so calls chain, and appending a null string adds nothing.
    joined.append(WEXAString()).append(WEXAString("b"));
    EXPECT_STREQ(joined.c_str(), "ab");
}
