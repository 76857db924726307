// Trust test of a binary file before it is loaded. The test is switched off on this platform:
// every file answers BINARY_TRUST_VERIFICATION_DISABLED without being looked at.
#pragma once

#include <string>

namespace Quorvex {
namespace StdUtil {

enum BinaryTrustStatus : int {
    BINARY_TRUST_VALID = 0,
    BINARY_TRUST_NOT_FOUND = 2,
    BINARY_TRUST_SIGNATURE_INVALID = 3,
    BINARY_TRUST_SIGNATURE_MISSING = 4,
    BINARY_TRUST_CERTIFICATE_NOT_TRUSTED = 5,
    BINARY_TRUST_CHAIN_NOT_BUILT = 6,
    BINARY_TRUST_VERIFICATION_DISABLED = 100,
};

// path is UTF-8. Always BINARY_TRUST_VERIFICATION_DISABLED on this platform.
BinaryTrustStatus VerifyBinaryTrust(const std::string& path);

// "Binary file: ..." text of a status; "Binary file: unknown error" for any other value.
std::string GetBinaryTrustStatusText(BinaryTrustStatus status);

}  // namespace StdUtil
}  // namespace Quorvex
