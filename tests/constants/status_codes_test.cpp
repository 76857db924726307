#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <type_traits>

#include "qv_constants.h"

namespace {

TEST(StatusCodes, StatusIsASigned32BitEnumeration) {
    static_assert(std::is_same<std::underlying_type<HXPStatus>::type, std::int32_t>::value,
                  "statuses travel as plain 32-bit int");
    // Numbers the table does not name (such as 28 for a file held open) still fit the type.
    HXPStatus unnamed = static_cast<HXPStatus>(28);
    EXPECT_EQ(static_cast<int>(unnamed), 28);
    EXPECT_EQ(kHXPStatusMap.count(unnamed), 0u);
}

TEST(StatusCodes, TableHoldsEveryNamedStatusInAscendingOrder) {
    ASSERT_EQ(kHXPStatusMap.size(), 102u);
    EXPECT_EQ(kHXPStatusMap.begin()->first, HXP_STATUS_SUCCESS);
    EXPECT_EQ(kHXPStatusMap.begin()->second, "HXP_STATUS_SUCCESS");
    EXPECT_EQ(kHXPStatusMap.rbegin()->first, 3003);
    EXPECT_EQ(kHXPStatusMap.rbegin()->second, "HXP_STATUS_PRECHECKS_MUTUAL_EXCLUSION_ERROR");

    int previous = -1;
    for (const auto& entry : kHXPStatusMap) {
        EXPECT_GT(static_cast<int>(entry.first), previous);
        previous = entry.first;
        EXPECT_EQ(entry.second.rfind("HXP_STATUS_", 0), 0u) << entry.second;
    }

    auto bundles = kHXPStatusMap.find(HXP_STATUS_TARGET_BUNDLE_NOT_FOUND);
    ASSERT_NE(bundles, kHXPStatusMap.end());
    EXPECT_EQ(bundles->first, 801);
    EXPECT_EQ((++bundles)->first, 802);
    EXPECT_EQ((++bundles)->first, 803);
}

TEST(StatusCodes, NumbersInTheGapsHaveNoName) {
    // Each group owns a range of numbers; the numbers between them are no statuses.
    for (int number : {24, 26, 28, 99, 131, 205, 300, 558, 800, 2999, 3004, -1}) {
        HXPStatus status = static_cast<HXPStatus>(number);
        EXPECT_EQ(kHXPStatusMap.find(status), kHXPStatusMap.end()) << number;
        EXPECT_THROW(kHXPStatusMap.at(status), std::out_of_range) << number;
    }
    // The named neighbours of those gaps.
    EXPECT_EQ(kHXPStatusMap.at(HXPStatus(23)), "HXP_STATUS_PATH_IS_DIRECTORY");
    EXPECT_EQ(kHXPStatusMap.at(HXPStatus(27)), "HXP_STATUS_USER_CANCELLED");
    EXPECT_EQ(kHXPStatusMap.at(HXPStatus(557)), "HXP_STATUS_DEPLOYMENT_FAIL_TO_CHECK_APPINFO");
    EXPECT_EQ(kHXPStatusMap.at(HXPStatus(560)), "HXP_STATUS_DEPLOYMENT_FAILURE_GENERIC_READ");
}

TEST(StatusCodes, DatabaseStatusesFollowTheEngineResultCodes) {
    // 100 plus the engine's primary result code, with its READONLY shortened as the installer has it.
    EXPECT_EQ(kHXPStatusMap.at(HXPStatus(100 + 1)), "HXP_STATUS_DB_ERROR");
    EXPECT_EQ(kHXPStatusMap.at(HXPStatus(100 + 8)), "HXP_STATUS_DB_READONL");
    EXPECT_EQ(kHXPStatusMap.at(HXPStatus(100 + 26)), "HXP_STATUS_DB_NOTADB");
    EXPECT_EQ(kHXPStatusMap.at(HXP_STATUS_MANIFEST_INVALID_LANAGUAGE_CODE),
              "HXP_STATUS_MANIFEST_INVALID_LANAGUAGE_CODE");
}

}  // namespace
