/*
 * Builds a map from parsed version to install path out of an INI-style list file and takes its
 * highest key as the latest install. The map is ordered by StdVersionLess, so rbegin is the
 * greatest version.
 */
#include "IdStdUtil/InstalledVersions.h"

#include "IdStdUtil/StdRegistryUtil.h"
#include "IdStdUtil/StdStringUtil.h"
#include "IdStdUtil/StdVersionUtil.h"

namespace Quorvex {
namespace StdUtil {

const char kIdentityManagerInstallList[] =
    "/opt/Quorvex/QvxIdentityManager/QvxIdentityManagerInstallList.ini";

bool StdVersionLess::operator()(const std::vector<std::string>& a, const std::vector<std::string>& b) const {
    return StdVersionUtil::CompareVersions(a, b, -1) < 0;
}

bool ReadInstalledVersions(InstalledVersionMap& versions, const std::string& listFile) {
    if (listFile.empty()) {
        return false;
    }
    const std::wstring file = StdStringUtil::NarrowToWide(listFile);
    // One read of the file for the whole list, however many sections it has.
    for (const auto& [name, value] : StdRegistryUtil::ReadAllValues(file)) {
        // Value names take the form "section/key" and the section is the version; a name without
        // '/' is used whole. When one section holds several keys, the last one read replaces the
        // others.
        const std::wstring section = name.substr(0, name.find(L'/'));
        versions[StdVersionUtil::FromString(StdStringUtil::WideToNarrow(section))] =
            StdStringUtil::WideToNarrow(value);
    }
    // False when no value was read, which is also the case for a missing list file.
    return !versions.empty();
}

bool GetLatestInstalledVersion(std::string& version, std::string& installPath, const std::string& listFile) {
    InstalledVersionMap versions;
    if (!ReadInstalledVersions(versions, listFile)) {
        return false;
    }
    // The map cannot be empty here, because ReadInstalledVersions returned true for this fresh
    // map.
    const auto& latest = *versions.rbegin();
    version = StdVersionUtil::ToString(latest.first);
    installPath = latest.second;
    return true;
}

}  // namespace StdUtil
}  // namespace Quorvex
