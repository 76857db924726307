#include "os_utils.h"

#include <locale>

#include <boost/locale/generator.hpp>
#include <boost/locale/info.hpp>
#include <boost/locale/localization_backend.hpp>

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

}  // namespace OSUtils
}  // namespace HXPUtils
}  // namespace Quorvex
