/*
 * Tests for the identifier, encoding and parsing helpers of StdStringUtil: UUIDs and request
 * headers, random strings from fixed character sets, hex and Base64 in both alphabets, number
 * joins, key=value parsing, line diffs, URL splitting and byte buffer copies. Each test calls the
 * static helpers directly and compares exact strings. Random output is checked by shape, by
 * character set and by counting draws over many calls. Null pointers, zero or negative lengths,
 * unknown enum values and empty input are tested next to the normal cases.
 */
#include <gtest/gtest.h>

#include <boost/archive/iterators/dataflow_exception.hpp>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "IdStdUtil/StdStringUtil.h"

namespace {

using namespace Quorvex::StdUtil;
using S = std::vector<std::string>;

// Only lower-case hex passes, so an upper-case digit in a UUID fails the test.
bool IsLowerHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// In each UUID, positions 8, 13, 18 and 23 hold dashes, position 14 holds the version digit 4 and
// position 19 holds one of 8, 9, a or b. All 50 UUIDs must differ.
TEST(Identifiers, UuidsAreRandomVersion4InLowerCase) {
    std::set<std::string> seen;
    for (int n = 0; n < 50; ++n) {
        const std::string uuid = StdStringUtil::NewUuid();
        ASSERT_EQ(uuid.size(), 36u);
        for (size_t i = 0; i < uuid.size(); ++i) {
            if (i == 8 || i == 13 || i == 18 || i == 23) {
                EXPECT_EQ(uuid[i], '-') << uuid;
            } else {
                EXPECT_TRUE(IsLowerHex(uuid[i])) << uuid;
            }
        }
        EXPECT_EQ(uuid[14], '4') << uuid;
        EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(Identifiers, RequestHeadersAndRetryIds) {
    const std::string correlation = StdStringUtil::NewCorrelationIdHeader();
    EXPECT_EQ(correlation.rfind("x-correlation-id: idsdk-", 0), 0u);
    // The length is 24 prefix characters plus a 36-character UUID.
    EXPECT_EQ(correlation.size(), 24u + 36u);
    const std::string request = StdStringUtil::NewRequestIdHeader();
    // The length is the 20-character prefix plus a 36-character UUID.
    ASSERT_EQ(request.size(), 56u);
    EXPECT_EQ(request.rfind("x-request-id: idsdk-", 0), 0u);
    // The expected value is "x-retry-id=" plus the request header from position 14 on, then a
    // comma and the count. Position 14 follows the 14 characters of "x-request-id: ", so for a
    // request header of 56 characters the id part is "idsdk-" plus the UUID.
    EXPECT_EQ(StdStringUtil::MakeRetryId(request, 2), "x-retry-id=idsdk-" + request.substr(20) + ",2");
    // A header of exactly 14 characters leaves an empty id, and a negative count is written as it
    // is.
    EXPECT_EQ(StdStringUtil::MakeRetryId("x-request-id: ", -1), "x-retry-id=,-1");
    // Input shorter than 14 characters throws std::out_of_range.
    EXPECT_THROW(StdStringUtil::MakeRetryId("short", 1), std::out_of_range);
}

TEST(Identifiers, RandomStringsUseTheirSetAndLengthRules) {
    // CodeVerifier lengths are clamped to 43 through 128: 10 and -3 give 43, 500 gives 128, and 60
    // stays 60.
    EXPECT_EQ(StdStringUtil::RandomString(RandomCharSet::CodeVerifier, 10).size(), 43u);
    EXPECT_EQ(StdStringUtil::RandomString(RandomCharSet::CodeVerifier, 500).size(), 128u);
    EXPECT_EQ(StdStringUtil::RandomString(RandomCharSet::CodeVerifier, -3).size(), 43u);
    EXPECT_EQ(StdStringUtil::RandomString(RandomCharSet::CodeVerifier, 60).size(), 60u);
    // For the other sets, a length of zero or less gives an empty string, and so does an enum
    // value outside the known sets.
    EXPECT_EQ(StdStringUtil::RandomString(RandomCharSet::Digits, 0), "");
    EXPECT_EQ(StdStringUtil::RandomString(RandomCharSet::Upper, -1), "");
    EXPECT_EQ(StdStringUtil::RandomString(static_cast<RandomCharSet>(9), 5), "");

    const struct {
        RandomCharSet set;
        std::string characters;
    } sets[] = {
        {RandomCharSet::Upper, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {RandomCharSet::Lower, "abcdefghijklmnopqrstuvwxyz"},
        {RandomCharSet::Digits, "0123456789"},
        {RandomCharSet::AlphaNumeric, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"},
        {RandomCharSet::CodeVerifier, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-._~"},
    };
    for (const auto& s : sets) {
        // Long enough that every character of the set shows up.
        const std::string text = StdStringUtil::RandomString(s.set, 30000);
        // 30000 is clamped to 128 for CodeVerifier. That is too few draws to expect all 66
        // characters, so the full-coverage check below is skipped for that set.
        const size_t expected = s.set == RandomCharSet::CodeVerifier ? 128u : 30000u;
        ASSERT_EQ(text.size(), expected);
        EXPECT_EQ(text.find_first_not_of(s.characters), std::string::npos);
        if (s.set != RandomCharSet::CodeVerifier) {
            EXPECT_EQ(std::set<char>(text.begin(), text.end()).size(), s.characters.size());
        }
    }
    // Printable covers 0x20 through 0x7E, which is 95 characters, and all of them must appear in
    // 20000 draws.
    const std::string printable = StdStringUtil::RandomString(RandomCharSet::Printable, 20000);
    for (const char c : printable) {
        ASSERT_TRUE(c >= 0x20 && c <= 0x7E);
    }
    EXPECT_EQ(std::set<char>(printable.begin(), printable.end()).size(), 95u);
    EXPECT_NE(StdStringUtil::RandomString(RandomCharSet::CodeVerifier, 43),
              StdStringUtil::RandomString(RandomCharSet::CodeVerifier, 43));
}

TEST(Identifiers, RandomCharactersAreEquallyLikely) {
    // 66 characters do not divide 256: plain modulo would make the first 58 come up about 25%
    // more often than the last 8.
    const std::string set = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-._~";
    std::map<char, int> counts;
    // 400 strings of 128 characters give 51200 draws, about 776 for each of the 66 characters.
    for (int n = 0; n < 400; ++n) {
        for (const char c : StdStringUtil::RandomString(RandomCharSet::CodeVerifier, 128)) {
            ++counts[c];
        }
    }
    double low = 0;
    double high = 0;
    // 256 = 3×66 + 58, so a plain modulo would give the first 58 characters four byte values each
    // and the last 8 only three. That puts the mean ratio near 0.75, outside the 1.0 ± 0.12 that
    // is allowed.
    for (size_t i = 0; i < set.size(); ++i) {
        (i < 58 ? low : high) += counts[set[i]];
    }
    const double lowMean = low / 58;
    const double highMean = high / 8;
    EXPECT_NEAR(highMean / lowMean, 1.0, 0.12);
}

TEST(Hex, LowerCaseDigitsPerByte) {
    const unsigned char bytes[] = {0x00, 0xAB, 0xFF};
    EXPECT_EQ(StdStringUtil::ToHex(bytes, 3), "00abff");
    // A null pointer gives an empty string even with a non-zero length.
    EXPECT_EQ(StdStringUtil::ToHex(nullptr, 3), "");
    // The string overload encodes each byte, embedded ones included: 0x01 and 'z' give 017a.
    EXPECT_EQ(StdStringUtil::ToHex(std::string("\x01z", 2)), "017a");
}

TEST(Base64, EncodesWithPaddingLineBreaksAndTheUrlAlphabet) {
    EXPECT_EQ(StdStringUtil::Base64Encode(std::string("abc")), "YWJj");
    EXPECT_EQ(StdStringUtil::Base64Encode(std::string("ab")), "YWI=");
    EXPECT_EQ(StdStringUtil::Base64Encode(std::string("a")), "YQ==");
    EXPECT_EQ(StdStringUtil::Base64Encode(std::string("")), "");
    // 0xFB 0xFF hits the two characters that differ between the alphabets: '+' and '/' in the
    // standard one, '-' and '_' when the second argument is true.
    EXPECT_EQ(StdStringUtil::Base64Encode(std::string("\xFB\xFF")), "+/8=");
    EXPECT_EQ(StdStringUtil::Base64Encode(std::string("\xFB\xFF"), true), "-_8=");
    // The pointer overload encodes only the given number of bytes, so "abc" is encoded here.
    EXPECT_EQ(StdStringUtil::Base64Encode("abcdef", 3), "YWJj");
    EXPECT_EQ(StdStringUtil::Base64Encode("\xFB\xFF", 2, true, false), "-_8=");

    const std::string sixty(60, 'x');
    const std::string wrapped = StdStringUtil::Base64Encode(sixty, false, true);
    // 60 bytes give 80 characters: a line of 72, one line feed, then 8 more.
    ASSERT_EQ(wrapped.size(), 72u + 1u + 8u);
    EXPECT_EQ(wrapped[72], '\n');
    EXPECT_EQ(wrapped.substr(0, 72), StdStringUtil::Base64Encode(sixty).substr(0, 72));
    // 54 bytes fill exactly one line: no line feed at the end.
    EXPECT_EQ(StdStringUtil::Base64Encode(std::string(54, 'x'), false, true).find('\n'), std::string::npos);
    // Padding follows the last character on its line, even past 72.
    const std::string padded = StdStringUtil::Base64Encode(std::string(55, 'x'), false, true);
    // 55 bytes give 72 characters from the first 54 bytes and then one padded group of four, which
    // starts a new line.
    EXPECT_EQ(padded.substr(padded.size() - 5), "\neA==");
}

TEST(Base64, DecodesSkippingWhiteSpaceAndRefusesOtherCharacters) {
    EXPECT_EQ(StdStringUtil::Base64Decode("YWI="), "ab");
    // A line feed inside the input is skipped.
    EXPECT_EQ(StdStringUtil::Base64Decode("YW\nI="), "ab");
    EXPECT_EQ(StdStringUtil::Base64Decode("YQ=="), "a");
    EXPECT_EQ(StdStringUtil::Base64Decode(""), "");
    EXPECT_EQ(StdStringUtil::Base64Decode("-_8=", true), "\xFB\xFF");
    try {
        StdStringUtil::Base64Decode("YW*=");
        ADD_FAILURE() << "no error";
    } catch (const boost::archive::iterators::dataflow_exception& e) {
        // The error is the message of boost's dataflow_exception.
        EXPECT_STREQ(e.what(), "attempt to decode a value not in base64 char set");
    }
    // URL-alphabet characters are refused when the URL alphabet is not asked for.
    EXPECT_THROW(StdStringUtil::Base64Decode("-_8=", false), boost::archive::iterators::dataflow_exception);
    // More padding than bytes leaves nothing.
    EXPECT_EQ(StdStringUtil::Base64Decode("===="), "");

    // Round trips of every byte value, with and without line breaks and the URL alphabet.
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all += static_cast<char>(i);
    }
    // The lengths include 0 and cover each remainder modulo 3, so every padding case is
    // round-tripped in both alphabets.
    for (size_t length : {0u, 1u, 2u, 3u, 100u, 256u}) {
        const std::string bytes = all.substr(0, length);
        EXPECT_EQ(StdStringUtil::Base64Decode(StdStringUtil::Base64Encode(bytes, false, true)), bytes);
        EXPECT_EQ(StdStringUtil::Base64Decode(StdStringUtil::Base64Encode(bytes, true, true), true), bytes);
    }
}

TEST(Base64, FromHexDigits) {
    EXPECT_EQ(StdStringUtil::HexToBase64("616263", 6, Base64Alphabet::Standard), "YWJj");
    // The non-hex '-' is skipped, and the digits 61 62 give "ab".
    EXPECT_EQ(StdStringUtil::HexToBase64("61-62", 5, Base64Alphabet::Standard), "YWI=");
    EXPECT_EQ(StdStringUtil::HexToBase64("fbff", 4, Base64Alphabet::Standard), "+/8=");
    EXPECT_EQ(StdStringUtil::HexToBase64("fbff", 4, Base64Alphabet::UrlSafe), "-_8=");
    EXPECT_EQ(StdStringUtil::HexToBase64("61626364", 8, Base64Alphabet::Standard), "YWJjZA==");
    EXPECT_EQ(StdStringUtil::HexToBase64("616263ff", 6, Base64Alphabet::Standard), "YWJj");  // first 6 only
    // Input without a single hex digit and a null pointer both give an empty result.
    EXPECT_EQ(StdStringUtil::HexToBase64("xyz", 3, Base64Alphabet::Standard), "");
    EXPECT_EQ(StdStringUtil::HexToBase64(nullptr, 3, Base64Alphabet::Standard), "");
    // An odd digit count reads as if the last chunk had a leading 0.
    EXPECT_EQ(StdStringUtil::HexToBase64("f", 1, Base64Alphabet::Standard),
              StdStringUtil::Base64Encode("\x0f", 1));
    // Matches Base64Encode of the same bytes for every length.
    std::string bytes;
    // The byte values step by 37 and wrap through char, and lengths 0 to 19 cover every remainder
    // modulo 3.
    for (int n = 0; n < 20; ++n) {
        const std::string hex = StdStringUtil::ToHex(bytes);
        EXPECT_EQ(
            StdStringUtil::HexToBase64(hex.c_str(), static_cast<int>(hex.size()), Base64Alphabet::Standard),
            StdStringUtil::Base64Encode(bytes))
            << n;
        bytes += static_cast<char>(n * 37 + 11);
    }
}

TEST(NumberLists, JoinedInDecimal) {
    EXPECT_EQ(StdStringUtil::Join(std::vector<int>{1, -2, 3}, ","), "1,-2,3");
    EXPECT_EQ(StdStringUtil::Join(std::vector<int>{}, ","), "");
    // The smallest long long is written without overflow.
    EXPECT_EQ(StdStringUtil::Join(std::vector<long long>{-9223372036854775807LL - 1, 5}, ", "),
              "-9223372036854775808, 5");
}

TEST(KeyValuePairs, SkipsEmptyValuesAndKeepsTheLastKey) {
    // b has an empty value and c has no '=', so both are dropped. The later a=3 replaces a=1, and
    // an empty key is kept.
    const auto pairs = StdStringUtil::ParseKeyValuePairs("a=1&b=&c&a=3&=x");
    EXPECT_EQ(pairs, (std::map<std::string, std::string>{{"", "x"}, {"a", "3"}}));
    // Only the first '=' splits, so v=w stays whole. A value ends at a line feed, and %20 is not
    // decoded.
    EXPECT_EQ(StdStringUtil::ParseKeyValuePairs("k=v=w&x=line\nrest&y=%20"),
              (std::map<std::string, std::string>{{"k", "v=w"}, {"x", "line"}, {"y", "%20"}}));
    EXPECT_TRUE(StdStringUtil::ParseKeyValuePairs("").empty());
    // Every piece here has an empty value, so nothing is kept.
    EXPECT_TRUE(StdStringUtil::ParseKeyValuePairs("&&=&a=\n").empty());
}

TEST(DiffLines, ReportsExtraMissingAndChangedLines) {
    std::string report = "stale";
    EXPECT_FALSE(StdStringUtil::DiffLines({"x", "y"}, {"x", "y"}, report));
    // The report is overwritten, not appended to, and left empty when the lists match.
    EXPECT_EQ(report, "");
    EXPECT_TRUE(StdStringUtil::DiffLines({"x", "y"}, {"x", "y", "z"}, report));
    EXPECT_EQ(report, "Line 3: <Missing> != z");
    // The extra X is reported once and the lists realign, so b and c still match.
    EXPECT_TRUE(StdStringUtil::DiffLines({"a", "b", "c"}, {"a", "X", "b", "c"}, report));
    EXPECT_EQ(report, "Line 2: <Missing> != X");
    EXPECT_TRUE(StdStringUtil::DiffLines({"a", "b", "c"}, {"a", "c"}, report));
    EXPECT_EQ(report, "Line 2: b != <Missing>");
    EXPECT_TRUE(StdStringUtil::DiffLines({"a", "b", "c"}, {"a", "B", "c"}, report));
    EXPECT_EQ(report, "Line 2: b != B");
    // Each report line is separated by a line feed, and there is none after the last.
    EXPECT_TRUE(StdStringUtil::DiffLines({"a", "b", "c", "d"}, {}, report));
    EXPECT_EQ(
        report,
        "Line 1: a != <Missing>\nLine 2: b != <Missing>\nLine 3: c != <Missing>\nLine 4: d != <Missing>");
    // With the extra flag set, matches are listed as well. The return value stays false because
    // nothing differs.
    EXPECT_FALSE(StdStringUtil::DiffLines({"a", "b"}, {"a", "b"}, true, report));
    EXPECT_EQ(report, "Matched item 1: a == a\nMatched item 2: b == b");
    // Step numbers run ahead of the lists after an extra line.
    EXPECT_TRUE(StdStringUtil::DiffLines({"a", "b"}, {"X", "a", "b"}, true, report));
    // After the extra X, the match steps count from the second list, so a and b are numbered 2 and
    // 3.
    EXPECT_EQ(report, "Line 1: <Missing> != X\nMatched item 2: a == a\nMatched item 3: b == b");
    // A find whose next line does not match is no extra line.
    EXPECT_TRUE(StdStringUtil::DiffLines({"a", "b", "c"}, {"X", "a", "Y"}, report));
    // a is found one line later in the second list, but the next lines, b and Y, differ, so each
    // position is reported as a change.
    EXPECT_EQ(report, "Line 1: a != X\nLine 2: b != a\nLine 3: c != Y");
    EXPECT_FALSE(StdStringUtil::DiffLines({}, {}, report));
}

TEST(ParseUrl, SplitsIntoTheFiveParts) {
    UrlParts parts;
    ASSERT_TRUE(StdStringUtil::ParseUrl("https://host.example:8443/a/b?x=1&y=2#frag", parts, false));
    EXPECT_EQ(parts.scheme, "https");
    EXPECT_EQ(parts.authority, "host.example:8443");
    EXPECT_EQ(parts.path, "/a/b");
    EXPECT_EQ(parts.query, "x=1&y=2");
    EXPECT_EQ(parts.fragment, "frag");
    // With the third argument true, the authority comes back empty while the path, query and
    // fragment are still split.
    ASSERT_TRUE(StdStringUtil::ParseUrl("https://host/a?q#f", parts, true));
    EXPECT_EQ(parts.authority, "");
    EXPECT_EQ(parts.path, "/a");

    // Without a scheme or "//", the whole input is the path.
    ASSERT_TRUE(StdStringUtil::ParseUrl("plain", parts, false));
    EXPECT_EQ(parts.scheme, "");
    EXPECT_EQ(parts.authority, "");
    EXPECT_EQ(parts.path, "plain");
    EXPECT_EQ(parts.query, "");
    EXPECT_EQ(parts.fragment, "");

    // A scheme without "//" has no authority, so the rest is the path.
    ASSERT_TRUE(StdStringUtil::ParseUrl("mailto:a@b", parts, false));
    EXPECT_EQ(parts.scheme, "mailto");
    EXPECT_EQ(parts.path, "a@b");
    ASSERT_TRUE(StdStringUtil::ParseUrl("//h\\x/p", parts, false));  // a backslash ends the authority
    EXPECT_EQ(parts.authority, "h");
    EXPECT_EQ(parts.path, "\\x/p");
    ASSERT_TRUE(StdStringUtil::ParseUrl(":x", parts, false));  // no scheme before the colon
    EXPECT_EQ(parts.scheme, "");
    EXPECT_EQ(parts.path, ":x");

    UrlParts kept;
    kept.scheme = "kept";
    // On failure the parts are left as they were, as the kept scheme shows.
    EXPECT_FALSE(StdStringUtil::ParseUrl("", kept, false));
    // An embedded NUL makes the parse fail.
    EXPECT_FALSE(StdStringUtil::ParseUrl(std::string("a#b\0c", 5), kept, false));
    EXPECT_EQ(kept.scheme, "kept");

    // A very long URL is no problem.
    ASSERT_TRUE(StdStringUtil::ParseUrl("http://h/" + std::string(1 << 20, 'p') + "?q", parts, false));
    // The path is the leading '/' plus 2^20 characters, which is 1048577.
    EXPECT_EQ(parts.path.size(), (1u << 20) + 1);
    EXPECT_EQ(parts.query, "q");
}

TEST(ByteBuffers, CopyAppendAndConvert) {
    EXPECT_EQ(StdStringUtil::ToBytes(std::string("a\0b", 3)), (ByteBuffer{'a', 0, 'b'}));
    // A string literal gives only its two characters, without the terminating NUL.
    EXPECT_EQ(StdStringUtil::ToBytes("ab"), (ByteBuffer{'a', 'b'}));
    EXPECT_EQ(StdStringUtil::FromBytes(ByteBuffer{'x', 0, 'y'}), std::string("x\0y", 3));

    const ByteBuffer four{'a', 'b', 'c', 'd'};
    char buffer[8];
    std::memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(StdStringUtil::CopyBytes(four, buffer, 4), 4);
    // When the bytes exactly fill the capacity, no NUL is written after them.
    EXPECT_EQ(std::string(buffer, 5), "abcdZ");
    std::memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(StdStringUtil::CopyBytes(four, buffer, 8), 4);
    // With spare room, a NUL follows the copied bytes and nothing beyond it is touched.
    EXPECT_EQ(std::string(buffer, 6), std::string("abcd\0Z", 6));
    // A null destination still returns the buffer's size, 4.
    EXPECT_EQ(StdStringUtil::CopyBytes(four, nullptr, 8), 4);
    std::memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(StdStringUtil::CopyBytes(ByteBuffer{}, buffer, 8), 0);
    // An empty buffer still writes a NUL at the start.
    EXPECT_EQ(buffer[0], '\0');
    std::memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(StdStringUtil::CopyBytes(four, buffer, 0), 0);
    EXPECT_EQ(StdStringUtil::CopyBytes(four, buffer, -1), 0);
    // A capacity of zero or less writes nothing and returns 0.
    EXPECT_EQ(buffer[0], 'Z');

    ByteBuffer bytes{'x'};
    StdStringUtil::AppendBytes("yz", 2, bytes);
    // Lengths of zero and below append nothing.
    StdStringUtil::AppendBytes("q", 0, bytes);
    StdStringUtil::AppendBytes("q", -1, bytes);
    EXPECT_EQ(bytes, (ByteBuffer{'x', 'y', 'z'}));
}

}  // namespace
