#include "os_utils.h"

#include <locale>

#include <boost/locale/generator.hpp>
#include <boost/locale/info.hpp>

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

}  // namespace OSUtils
}  // namespace HXPUtils
}  // namespace Quorvex
