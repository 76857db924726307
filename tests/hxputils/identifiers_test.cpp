// Random identifiers, hexadecimal texts and Base64.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <regex>
#include <set>
#include <string>

#include <boost/archive/iterators/dataflow_exception.hpp>

#include "string_utils.h"

namespace {

namespace SU = Quorvex::HXPUtils::StringUtils;

TEST(Identifiers, UuidsAreVersionFourRandomAndDistinct) {
    // The pattern fixes the version digit at 4 and the variant digit to one of 8, 9, a or b, and
    // allows only lowercase hexadecimal.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string uuid = SU::GenerateUUID("");
        ASSERT_TRUE(std::regex_match(uuid, form)) << uuid;
        seen.insert(uuid);
    }
    // The set drops duplicates, so a size of 200 means no two generated identifiers were equal.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(Identifiers, TraceIdHoldsTheCurrentSecondsAndTwentyFourRandomDigits) {
    const long long before =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::string id = SU::GenerateAmznXrayTraceId();
    const long long after =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::smatch match;
    ASSERT_TRUE(std::regex_match(id, match, std::regex("1-([0-9a-f]{8})-([0-9a-f]{24})"))) << id;
    const long long seconds = std::stoll(match[1].str(), nullptr, 16);
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    // Offset 11 skips "1-", the eight time digits and the second dash. Only the 24 random digits
    // of the two trace IDs are compared, because their seconds may well be equal.
    EXPECT_NE(SU::GenerateAmznXrayTraceId().substr(11), id.substr(11));
}

TEST(Identifiers, RandomHexStringsHaveTheAskedLengthAndUseEveryDigit) {
    EXPECT_EQ(SU::GenerateRandomHexString(0), "");
    const std::string digits = SU::GenerateRandomHexString(4000);
    ASSERT_EQ(digits.size(), 4000u);
    EXPECT_EQ(digits.find_first_not_of("0123456789abcdef"), std::string::npos);
    // With 4000 digits, the chance that one of the 16 digits never appears is about 16 ×
    // (15/16)^4000, far too small to make this flaky.
    EXPECT_EQ(std::set<char>(digits.begin(), digits.end()).size(), 16u);
}

TEST(Identifiers, IntToHexString) {
    EXPECT_EQ(SU::IntToHexString(255, true), "0xff");
    EXPECT_EQ(SU::IntToHexString(0, false), "0");
    EXPECT_EQ(SU::IntToHexString(0, true), "0x0");
    // Negative values print as their 64-bit two's complement without a sign: -1 gives sixteen f
    // digits, and LLONG_MIN gives an 8 followed by fifteen zeros.
    EXPECT_EQ(SU::IntToHexString(-1, false), "ffffffffffffffff");
    EXPECT_EQ(SU::IntToHexString(0x5f5e100, false), "5f5e100");
    EXPECT_EQ(SU::IntToHexString(LLONG_MIN, false), "8000000000000000");
}

TEST(Base64, EncodingPadsAndBreaksLinesAfterSeventyTwoCharacters) {
    EXPECT_EQ(SU::Base64Encode("", ""), "");
    EXPECT_EQ(SU::Base64Encode("abc", ""), "YWJj");
    // One leftover byte yields two characters plus two padding signs; two leftover bytes yield
    // three characters plus one.
    EXPECT_EQ(SU::Base64Encode("a", ""), "YQ==");
    EXPECT_EQ(SU::Base64Encode("ab", ""), "YWI=");
    EXPECT_EQ(SU::Base64Encode(std::string("\0\xff\xfe", 3), ""), "AP/+");

    // 54 bytes are 18 groups of three, which encode to exactly 72 characters and fill one line
    // with no break after it.
    const std::string exact = SU::Base64Encode(std::string(54, 'x'), "");
    EXPECT_EQ(exact.size(), 72u);
    EXPECT_EQ(exact.find('\n'), std::string::npos);

    const std::string longer = SU::Base64Encode(std::string(55, 'x'), "");
    // 55 bytes give 72 characters, a line break, and then the last byte as two characters and two
    // padding signs, 77 characters in all.
    ASSERT_EQ(longer.size(), 72u + 1 + 2 + 2);
    EXPECT_EQ(longer[72], '\n');
    EXPECT_EQ(longer.substr(73), "eA==");

    const std::string twoLines = SU::Base64Encode(std::string(108, 'y'), "");
    // 108 bytes make 144 characters, split into two full lines with a single break between them
    // and none at the end.
    EXPECT_EQ(twoLines.size(), 72u + 1 + 72u);
    EXPECT_EQ(twoLines.find('\n', 73), std::string::npos);
}

TEST(Base64, DecodingSkipsWhiteSpaceAndDropsOneByteForEveryPaddingSign) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    // Four characters carry three bytes, and each padding sign removes one. So "====" yields
    // nothing and "Y=Jj" yields two bytes, while a lone "Y" has too few bits for any byte.
    const Case cases[] = {
        {"YQ==", "a"},
        {"YW\nJj", "abc"},
        {" Y W I = \r\n", "ab"},
        {"====", ""},
        {"", ""},
        {"   \n\t", ""},
        {"Y", ""},
        {"YQ", "a"},
        {"YWJ", "ab"},
        {"AP/+", std::string("\0\xff\xfe", 3)},
        // Padding signs count wherever they stand.
        {"Y=Jj", "`\x02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SU::Base64Decode(c.text, ""), c.bytes);
    }
}

TEST(Base64, ForeignCharactersRaiseTheDecodersError) {
    // Each text holds a character outside the Base64 alphabet, including a zero byte that follows
    // complete padding.
    const std::string texts[] = {"Y!==", "YWJj-", "Y\x80QQ", "!", std::string("YQ==\0", 5)};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        try {
            SU::Base64Decode(text, "");
            ADD_FAILURE() << "no error";
        } catch (const boost::archive::iterators::dataflow_exception& error) {
            EXPECT_STREQ(error.what(), "attempt to decode a value not in base64 char set");
        }
    }
}

TEST(Base64, EncodedBytesDecodeBackWhateverTheirLength) {
    std::string bytes;
    for (int length = 0; length < 300; ++length) {
        EXPECT_EQ(SU::Base64Decode(SU::Base64Encode(bytes, ""), ""), bytes) << length;
        // Because 37 is odd, lengths 0 to 255 add every byte value once. Lengths up to 299 cover
        // each remainder of three and several line breaks.
        bytes += static_cast<char>(length * 37 + 11);
    }
}

}  // namespace
