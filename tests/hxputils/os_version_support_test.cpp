// Whether the machine's OS version is acceptable to a caller's minimum and exclusions.
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os_utils.h"
#include "sandbox.h"
#include "test_files.h"

namespace {

namespace OS = Quorvex::HXPUtils::OSUtils;

// A version text must not be empty and may hold only digits, dots and spaces, so even " " and ".."
// pass while a tab, a newline, a hyphen or a letter fail.
TEST(OSVersionSupport, ValidVersionTextsHoldOnlyDigitsDotsAndSpaces) {
    struct Case {
        std::string text;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"", false},      {"7.9", true}, {" 7.9 ", true},  {" ", true},    {"..", true},
        {"7.9-1", false}, {"7a", false}, {"7.9\t", false}, {"7;9", false}, {"7.9\n", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OS::IsValidVersion(c.text, ""), c.valid) << "[" << c.text << "]";
    }
}

// The test gets a private, empty /etc, so that the release file can be planted.
class OSVersionSupportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(qvtest::InSandbox());
        ASSERT_EQ(::mount("tmpfs", "/etc", "tmpfs", 0, "mode=0755"), 0) << "cannot mount a private /etc";
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) {
            ::umount2("/etc", MNT_DETACH);
        }
    }
    // Set only once the mount has succeeded, because a failed ASSERT in SetUp returns early and
    // TearDown must then leave the real /etc mounted.
    bool mounted_ = false;
};

TEST_F(OSVersionSupportTest, ExclusionsComeFirstThenTheMinimum) {
    struct Case {
        const char* osVersion;  // nullptr: no release file
        std::string minimum;
        std::string excluded;
        HXPStatus expected;
    };
    const std::vector<Case> cases = {
        {nullptr, "7", "7.9", HXP_STATUS_BAD_ARGS},
        {"7.9", "", "7.9", HXP_STATUS_OS_VERSION_NOT_SUPPORTED},
        {"7.9", "", "6.10, 7.9 ,8.1", HXP_STATUS_OS_VERSION_NOT_SUPPORTED},
        {"7.9", "", "7.9.0", HXP_STATUS_OS_VERSION_NOT_SUPPORTED},
        {"7.9.2009", "7.9", "7.9", HXP_STATUS_SUCCESS},
        {"8.4", "9", "8.4", HXP_STATUS_OS_VERSION_NOT_SUPPORTED},
        {"8.4", "9", "", HXP_STATUS_OS_VERSION_IS_LOWER},
        {"8.10", "8.9", "", HXP_STATUS_SUCCESS},
        {"8.4", "", "", HXP_STATUS_SUCCESS},
        {"8.4", "8.x", "", HXP_STATUS_SUCCESS},
        {"7.9", "", "7.9;8.1", HXP_STATUS_SUCCESS},
        {"7.9", "", ",,,", HXP_STATUS_SUCCESS},
        {"7.9", "", "8.1,,7.9", HXP_STATUS_OS_VERSION_NOT_SUPPORTED},
        {"7.9", " 8 ", "", HXP_STATUS_OS_VERSION_IS_LOWER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.osVersion ? c.osVersion : "none") + " / " + c.minimum + " / " +
                     c.excluded);
        ::unlink("/etc/redhat-release");
        if (c.osVersion != nullptr) {
            qvtest::WriteFile("/etc/redhat-release",
                              std::string("Red Hat Enterprise Linux release ") + c.osVersion + " (Test)\n");
        }
        EXPECT_EQ(OS::IsSupportedVersion(c.minimum, c.excluded, ""), c.expected);
    }
}

}  // namespace
