#include "IdStdUtil/BinaryTrust.h"

namespace Quorvex {
namespace StdUtil {

BinaryTrustStatus VerifyBinaryTrust(const std::string& /*path*/) {
    // Code signatures are not checked on this platform; the loader decides on this answer.
    return BINARY_TRUST_VERIFICATION_DISABLED;
}

std::string GetBinaryTrustStatusText(BinaryTrustStatus status) {
    switch (status) {
        case BINARY_TRUST_VALID:
            return "Binary file: is valid";
        case BINARY_TRUST_NOT_FOUND:
            return "Binary file: not found";
        case BINARY_TRUST_SIGNATURE_INVALID:
            return "Binary file: signature is invalid";
        case BINARY_TRUST_SIGNATURE_MISSING:
            return "Binary file: signature is missing";
        case BINARY_TRUST_CERTIFICATE_NOT_TRUSTED:
            return "Binary file: signature certificate not trusted";
        case BINARY_TRUST_CHAIN_NOT_BUILT:
            return "Binary file: Certificate chain information could not be built";
        case BINARY_TRUST_VERIFICATION_DISABLED:
            return "Binary file: Trust verification is disabled";
    }
    return "Binary file: unknown error";
}

}  // namespace StdUtil
}  // namespace Quorvex
