#include "os_utils.h"

#include <locale>
#include <vector>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <boost/locale/generator.hpp>
#include <boost/locale/info.hpp>
#include <boost/locale/localization_backend.hpp>

#include "version_utils.h"

namespace Quorvex {
namespace HXPUtils {
namespace OSUtils {

std::string GetLocale(const std::string& /*logTag*/) {
    // The answers the launcher relies on are those of Boost.Locale's POSIX back end (name from
    // LC_CTYPE, LC_ALL, LANG; language and country that are not letters dropped). Whatever back
    // end the installed Boost prefers, that one is asked; it also costs no start-up time of a
    // larger localisation library and takes any text of the environment without failing.
    boost::locale::localization_backend_manager backends =
        boost::locale::localization_backend_manager::global();
    backends.select("posix");
    boost::locale::generator generator(backends);
    // Only the information facet is read: building the others (conversions, collation, number
    // formats) would load character-set converters for nothing.
    generator.categories(boost::locale::information_facet);
    generator.characters(boost::locale::char_facet);
    // The empty name selects the user's default locale from the environment.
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
