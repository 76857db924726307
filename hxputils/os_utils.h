// Facts about the machine: the user's locale, the OS version from the Red Hat family's release
// files, and the fixed OS type and architecture answers of this platform.
//
// No operation writes a log line or catches an exception; the log tags are accepted and not used.
// Nothing is cached: every call asks the system again.
#pragma once

#include <string>

#include "qv_constants.h"

// The release files, tried in this order.
extern const std::string redhatReleaseFile;  // "/etc/redhat-release"
extern const std::string centosReleaseFile;  // "/etc/centos-release"

namespace Quorvex {
namespace HXPUtils {

// True when the release file exists (links followed; a dangling link counts as absent). Throws
// boost::filesystem::filesystem_error when its status cannot be read.
bool IsRedhat();
bool IsCentOS();

namespace OSUtils {

// Language, "-" and country of the user's default locale (for example "en-US"; "c-" for the C
// locale). The language is never empty.
std::string GetLocale(const std::string& logTag);

// The first run of digits and dots in the first existing release file, or an empty text. Throws
// boost::filesystem::filesystem_error when a release file's status cannot be read.
std::string GetOSVersion(const std::string& logTag);

// "OSTYPE_LIN".
std::string GetOSType(const std::string& logTag);

// Always empty on this platform.
std::string GetOSArchitecture(const std::string& logTag);

// Always true.
bool Is64BitWindows(const std::string& logTag);

// True when the text is not empty and holds only the digits 0-9, "." and " ".
bool IsValidVersion(const std::string& version, const std::string& logTag);

// Whether the OS version (GetOSVersion) is acceptable: HXP_STATUS_BAD_ARGS when there is none,
// HXP_STATUS_OS_VERSION_NOT_SUPPORTED when it equals one of the comma-separated excluded versions
// (tested first), HXP_STATUS_OS_VERSION_IS_LOWER when it is below minimumVersion, else success.
// Invalid pieces and an invalid minimum are passed over.
HXPStatus IsSupportedVersion(const std::string& minimumVersion, const std::string& excludedVersions,
                             const std::string& logTag);

}  // namespace OSUtils
}  // namespace HXPUtils
}  // namespace Quorvex
