#include "os_utils.h"

#include <locale>
#include <vector>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <boost/locale/generator.hpp>
#include <boost/locale/info.hpp>

#include "version_utils.h"

namespace Quorvex {
namespace HXPUtils {
namespace OSUtils {

std::string GetLocale(const std::string& /*logTag*/) {
    // The empty name selects the user's default locale from the environment.
    boost::locale::generator generator;
    const std::locale locale = generator("");
    const boost::locale::info& info = std::use_facet<boost::locale::info>(locale);
    return info.language() + "-" + info.country();
}

bool IsValidVersion(const std::string& version, const std::string& /*logTag*/) {
    if (version.empty()) {
        return false;
    }
    for (const char c : version) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == ' ')) {
            return false;
        }
    }
    return true;
}

HXPStatus IsSupportedVersion(const std::string& minimumVersion, const std::string& excludedVersions,
                             const std::string& logTag) {
    const std::string osVersion = GetOSVersion(logTag);
    if (osVersion.empty()) {
        return HXP_STATUS_BAD_ARGS;
    }
    std::vector<std::string> pieces;
    boost::algorithm::split(pieces, excludedVersions, boost::algorithm::is_any_of(","));
    for (std::string& piece : pieces) {
        if (!IsValidVersion(piece, logTag)) {
            continue;
        }
        boost::algorithm::trim(piece);
        if (VersionUtils::CompareVersions(osVersion, piece, logTag) == 0) {
            return HXP_STATUS_OS_VERSION_NOT_SUPPORTED;
        }
    }
    if (!IsValidVersion(minimumVersion, logTag)) {
        return HXP_STATUS_SUCCESS;
    }
    if (VersionUtils::CompareVersions(osVersion, minimumVersion, logTag) == -1) {
        return HXP_STATUS_OS_VERSION_IS_LOWER;
    }
    return HXP_STATUS_SUCCESS;
}

}  // namespace OSUtils
}  // namespace HXPUtils
}  // namespace Quorvex
