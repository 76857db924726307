// File trust tests made before a program is started or a library is loaded.
//
// The test runs in a fixed order: the file must exist, then a list of file types that need no
// signature is consulted, then the platform's own test decides. On Linux no signature or
// certificate is examined: any existing file that is not a folder passes, no file type is exempt,
// and the certificate questions answer yes.
#pragma once

#include <string>

#include "qv_constants.h"

namespace Quorvex {
namespace HXPUtils {
namespace SignatureUtils {

// HXP_STATUS_FILE_NOT_FOUND (with a warning) when nothing is at filePath,
// HXP_STATUS_PATH_IS_DIRECTORY for a folder, else HXP_STATUS_SUCCESS. The flag is handed to
// IsSignatureValidImpl.
HXPStatus IsSignatureValid(const std::string& filePath, bool flag, const std::string& logTag);

// The platform's own test: a folder (links followed) gives HXP_STATUS_PATH_IS_DIRECTORY, anything
// else HXP_STATUS_SUCCESS; a status that cannot be read throws boost::filesystem::filesystem_error.
// The flag carries nothing on Linux. Writes no log line.
HXPStatus IsSignatureValidImpl(const std::string& filePath, bool flag, const std::string& logTag);

// Whether files with this extension (leading dot included) are exempt from the test. None is on
// Linux.
bool IsWhitelistedFiletype(const std::string& extension, const std::string& logTag);

// Certificate questions: always true on Linux, without touching the file.
bool VerifyCertificate(const std::string& filePath, const std::string& logTag);
bool IsSignedBySubjectName(const std::string& filePath, const std::string& subjectName,
                           const std::string& logTag);

}  // namespace SignatureUtils

namespace ProcessUtils {

// The process module's form of the test: HXP_STATUS_FILE_NOT_FOUND with one warning when nothing is
// at programPath, otherwise what SignatureUtils::IsSignatureValid answers. programPath is not
// changed.
HXPStatus VerifyProcessSignature(std::string& programPath, const std::string& logTag);

}  // namespace ProcessUtils
}  // namespace HXPUtils
}  // namespace Quorvex
