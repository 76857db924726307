// Linux roots of the installer's folders.
#include "file_utils.h"

namespace Quorvex {
namespace HXPUtils {

std::string FileUtils::GetVarLibDirectory(const std::string& /*logTag*/) {
    return "/var/lib";
}

std::string FileUtils::GetUsrLocalDirectory(const std::string& /*logTag*/) {
    return "/usr/local";
}

}  // namespace HXPUtils
}  // namespace Quorvex
