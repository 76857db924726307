#include <gtest/gtest.h>

#include "IdStdUtil/BinaryTrust.h"
#include "test_files.h"

namespace {

using namespace Quorvex::StdUtil;

TEST(BinaryTrust, VerificationIsDisabledForEveryFile) {
    const std::string dir = qvtest::MakeTempDir();
    qvtest::WriteFile(dir + "/module.so", "not a library");
    EXPECT_EQ(VerifyBinaryTrust(dir + "/module.so"), BINARY_TRUST_VERIFICATION_DISABLED);
    // A missing file is not reported as missing: the test never looks at it.
    EXPECT_EQ(VerifyBinaryTrust(dir + "/missing.so"), BINARY_TRUST_VERIFICATION_DISABLED);
    EXPECT_EQ(VerifyBinaryTrust(""), 100);
}

TEST(BinaryTrust, StatusTexts) {
    const struct {
        int status;
        const char* text;
    } cases[] = {
        {0, "Binary file: is valid"},
        {1, "Binary file: unknown error"},
        {2, "Binary file: not found"},
        {3, "Binary file: signature is invalid"},
        {4, "Binary file: signature is missing"},
        {5, "Binary file: signature certificate not trusted"},
        {6, "Binary file: Certificate chain information could not be built"},
        {7, "Binary file: unknown error"},
        {100, "Binary file: Trust verification is disabled"},
        {-1, "Binary file: unknown error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetBinaryTrustStatusText(static_cast<BinaryTrustStatus>(c.status)), c.text) << c.status;
    }
}

}  // namespace
