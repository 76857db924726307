// The sign-in application's install list: an INI file whose section names are installed versions
// and whose keys hold install paths (the last key of a section counts).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace Quorvex {
namespace StdUtil {

// The install list's fixed location.
extern const char
    kIdentityManagerInstallList[];  // "/opt/Quorvex/QvxIdentityManager/QvxIdentityManagerInstallList.ini"

// Orders versions by StdVersionUtil::CompareVersions over all components.
struct StdVersionLess {
    bool operator()(const std::vector<std::string>& a, const std::vector<std::string>& b) const;
};

using InstalledVersionMap = std::map<std::vector<std::string>, std::string, StdVersionLess>;

// Adds every section of listFile to versions (version -> install path, a later equal version
// replacing an earlier one). True when versions holds at least one entry afterwards; an empty file
// name gives false. Throws boost::property_tree::ini_parser_error for a list that is not INI text.
bool ReadInstalledVersions(InstalledVersionMap& versions, const std::string& listFile);

// The greatest installed version ("1.10.0") and its install path. False, with both outputs left
// as they were, when the list is missing, unreadable or names no version. Throws as
// ReadInstalledVersions does.
bool GetLatestInstalledVersion(std::string& version, std::string& installPath, const std::string& listFile);

}  // namespace StdUtil
}  // namespace Quorvex
