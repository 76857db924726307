// ProductConfig: the five texts, their copies into caller buffers, copying and assignment.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "QvxIdentitySDK/ProductConfig.h"

namespace {

using Quorvex::IdentityServices::ProductConfig;
using Getter = int (ProductConfig::*)(char*, int) const;
using Setter = void (ProductConfig::*)(const char*);

// Takes exactly size bytes, embedded zeros included, so bytes a getter wrote or left alone can be
// compared.
std::string Bytes(const char* buffer, size_t size) {
    return std::string(buffer, size);
}

TEST(ProductConfig, ANewConfigurationAnswersZeroAndWritesNothing) {
    const ProductConfig config;
    for (Getter getter : {&ProductConfig::GetOAuth2ClientID, &ProductConfig::GetOAuth2AccessTokenScope,
                          &ProductConfig::GetProductLineName, &ProductConfig::GetProductReleaseId,
                          &ProductConfig::GetProductBuildId}) {
        char buffer[4] = {'x', 'x', 'x', 'x'};
        // A getter on an unset text answers 0 and writes no byte, not even a terminator.
        EXPECT_EQ((config.*getter)(buffer, sizeof buffer), 0);
        EXPECT_EQ(Bytes(buffer, 4), "xxxx");
    }
}

TEST(ProductConfig, EachSetterFillsItsOwnText) {
    ProductConfig config;
    // Only the client-id setter answers a status (1000); the other setters return nothing.
    EXPECT_EQ(config.SetOAuth2ClientID("id"), 1000);
    config.SetOAuth2TokenScope("scope");
    config.SetProductLineName("line");
    config.SetProductReleaseId("release");
    config.SetProductBuildId("build");
    const struct {
        Getter getter;
        const char* text;
    } cases[] = {{&ProductConfig::GetOAuth2ClientID, "id"},
                 {&ProductConfig::GetOAuth2AccessTokenScope, "scope"},
                 {&ProductConfig::GetProductLineName, "line"},
                 {&ProductConfig::GetProductReleaseId, "release"},
                 {&ProductConfig::GetProductBuildId, "build"}};
    for (const auto& c : cases) {
        char buffer[16];
        EXPECT_EQ((config.*c.getter)(buffer, sizeof buffer), static_cast<int>(std::strlen(c.text)));
        EXPECT_STREQ(buffer, c.text);
    }
}

TEST(ProductConfig, ANullClientIdIsRefusedAndKeepsTheOldOne) {
    ProductConfig config;
    config.SetOAuth2ClientID("old");
    // A null client id is refused with 3006 and the old text stays. A null line name leaves that
    // text unset, so it reads back as length 0.
    EXPECT_EQ(config.SetOAuth2ClientID(nullptr), 3006);
    config.SetProductLineName(nullptr);
    char buffer[8];
    EXPECT_EQ(config.GetOAuth2ClientID(buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "old");
    EXPECT_EQ(config.GetProductLineName(buffer, sizeof buffer), 0);
}

TEST(ProductConfig, GettersWriteExactlyTheBufferAndAnswerTheFullLength) {
    ProductConfig config;
    config.SetProductLineName("abc");
    char big[8];
    std::memset(big, 'x', sizeof big);
    // "abc" into 8 bytes answers 3, and every byte after the text is zero-filled.
    EXPECT_EQ(config.GetProductLineName(big, 8), 3);
    EXPECT_EQ(Bytes(big, 8), std::string("abc\0\0\0\0\0", 8));
    char small[3] = {'x', 'x', 'x'};
    // With size 2, only "ab" is written, with no terminator, and the third byte keeps its 'x'. The
    // answer is still the full length 3.
    EXPECT_EQ(config.GetProductLineName(small, 2), 3);
    EXPECT_EQ(Bytes(small, 3), "abx");
    // A null buffer, a size of 0 and a negative size write nothing.
    EXPECT_EQ(config.GetProductLineName(nullptr, 8), 0);
    EXPECT_EQ(config.GetProductLineName(small, 0), 0);
    EXPECT_EQ(config.GetProductLineName(small, -5), 0);
    EXPECT_EQ(Bytes(small, 3), "abx");
}

TEST(ProductConfig, BuffersAreReusedUntilALongerTextArrives) {
    ProductConfig config;
    config.SetProductBuildId("abc");
    config.SetProductBuildId("de");
    config.SetProductBuildId("fghi");
    char buffer[8];
    EXPECT_EQ(config.GetProductBuildId(buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "fghi");
    // An empty text sets the slot.
    config.SetProductReleaseId("");
    std::memset(buffer, 'x', sizeof buffer);
    // The empty text fills all 4 bytes with zeros and leaves the fifth byte alone.
    EXPECT_EQ(config.GetProductReleaseId(buffer, 4), 0);
    EXPECT_EQ(Bytes(buffer, 5), std::string("\0\0\0\0x", 5));
}

TEST(ProductConfig, CopiesTakeTheSetTextsAndAssignmentKeepsUnsetOnes) {
    ProductConfig source;
    source.SetOAuth2ClientID("id");
    const ProductConfig copy(source);
    char buffer[8];
    EXPECT_EQ(copy.GetOAuth2ClientID(buffer, sizeof buffer), 2);
    EXPECT_EQ(copy.GetOAuth2AccessTokenScope(buffer, sizeof buffer), 0);

    ProductConfig full;
    for (Setter setter : {&ProductConfig::SetOAuth2TokenScope, &ProductConfig::SetProductLineName,
                          &ProductConfig::SetProductReleaseId, &ProductConfig::SetProductBuildId})
        (full.*setter)("text");
    full.SetOAuth2ClientID("text");
    // Assigning a default configuration leaves full's texts in place, because unset texts in the
    // source overwrite nothing.
    full = ProductConfig();
    EXPECT_EQ(full.GetProductBuildId(buffer, sizeof buffer), 4);
    // Self-assignment keeps the texts.
    full = full;
    EXPECT_EQ(full.GetOAuth2ClientID(buffer, sizeof buffer), 4);
    // Assigning source replaces the client id with "id" (length 2) and keeps full's line name
    // "text" (length 4).
    full = source;
    EXPECT_EQ(full.GetOAuth2ClientID(buffer, sizeof buffer), 2);
    EXPECT_EQ(full.GetProductLineName(buffer, sizeof buffer), 4);
}

}  // namespace
