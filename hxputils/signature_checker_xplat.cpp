// The order of the file trust test, common to every platform: existence, exempt file types, then
// the platform's own test (signature_checker_linux.cpp).
#include <boost/filesystem/path.hpp>

#include "file_system_util.h"
#include "log_utils.h"
#include "signature_utils.h"

namespace Quorvex {
namespace HXPUtils {

namespace SignatureUtils {

HXPStatus IsSignatureValid(const std::string& filePath, bool flag, const std::string& logTag) {
    const std::string prefix = UtilsLogStatementManager::LogStatement("[", "IsSignatureValid", "]");
    if (!FileSystemUtil::IsFileExists(filePath, logTag)) {
        LogUtils::Logging(LOGLEVEL_WARNING, prefix, logTag, "File:", filePath, "doesn't exist");
        return HXP_STATUS_FILE_NOT_FOUND;
    }
    const std::string extension = boost::filesystem::path(filePath).extension().string();
    if (IsWhitelistedFiletype(extension, logTag)) {
        return HXP_STATUS_SUCCESS;
    }
    return IsSignatureValidImpl(filePath, flag, logTag);
}

}  // namespace SignatureUtils

namespace ProcessUtils {

HXPStatus VerifyProcessSignature(std::string& programPath, const std::string& logTag) {
    if (!FileSystemUtil::IsFileExists(programPath, logTag)) {
        const std::string prefix = UtilsLogStatementManager::LogStatement("[", "VerifyProcessSignature", "]");
        LogUtils::Logging(LOGLEVEL_WARNING, prefix, logTag, "Path:", programPath, "doesn't exists");
        return HXP_STATUS_FILE_NOT_FOUND;
    }
    return SignatureUtils::IsSignatureValid(programPath, false, logTag);
}

}  // namespace ProcessUtils

}  // namespace HXPUtils
}  // namespace Quorvex
