#include "log_utils.h"

namespace Quorvex {
namespace HXPUtils {
namespace LogUtils {

std::function<void(int, char const*)> kLogMessageCallbackFn;

void SetupLog(const std::string& /*componentName*/, const std::function<void(int, char const*)>& callback) {
    // Copy first, so a failed copy leaves the installed callback in place.
    std::function<void(int, char const*)> copy(callback);
    kLogMessageCallbackFn.swap(copy);
}

}  // namespace LogUtils
}  // namespace HXPUtils
}  // namespace Quorvex
