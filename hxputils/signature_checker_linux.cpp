// Linux answers of the file trust test: no signatures or certificates exist to examine here, so any
// existing file that is not a folder is accepted.
#include <boost/filesystem/operations.hpp>

#include "signature_utils.h"

namespace Quorvex {
namespace HXPUtils {
namespace SignatureUtils {

HXPStatus IsSignatureValidImpl(const std::string& filePath, bool /*flag*/, const std::string& /*logTag*/) {
    // A status that cannot be read (no permission, a loop of links) reaches the caller as the
    // file-system error: such a file has not been examined.
    if (boost::filesystem::status(filePath).type() == boost::filesystem::directory_file) {
        return HXP_STATUS_PATH_IS_DIRECTORY;
    }
    return HXP_STATUS_SUCCESS;
}

bool IsWhitelistedFiletype(const std::string& /*extension*/, const std::string& /*logTag*/) {
    return false;
}

bool VerifyCertificate(const std::string& /*filePath*/, const std::string& /*logTag*/) {
    return true;
}

bool IsSignedBySubjectName(const std::string& /*filePath*/, const std::string& /*subjectName*/,
                           const std::string& /*logTag*/) {
    return true;
}

}  // namespace SignatureUtils
}  // namespace HXPUtils
}  // namespace Quorvex
