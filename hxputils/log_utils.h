// The utility library's logging bridge: every message of the library is joined into one line and
// handed, with its level, to the one process-wide callback that the program installs. Until a
// callback is installed, messages are dropped.
#pragma once

#include <functional>
#include <string>

#include "log_statement_manager.h"

// Levels of the utility library's messages, handed to the callback as int.
enum LOGLEVEL {
    LOGLEVEL_TRACE = 0,
    LOGLEVEL_DEBUG = 1,
    LOGLEVEL_INFO = 2,
    LOGLEVEL_WARNING = 3,
    LOGLEVEL_ERROR = 4,
    LOGLEVEL_FATAL = 5,
};

namespace QvIMConst {
struct PackageInfo;
}

namespace Quorvex {
namespace HXPUtils {
namespace LogUtils {

// The installed callback: level and the finished line (valid only during the call).
extern std::function<void(int, char const*)> kLogMessageCallbackFn;

// Installs a copy of callback (an empty one silences the bridge). The name is not used.
void SetupLog(const std::string& componentName, const std::function<void(int, char const*)>& callback);

// The line is prefix, log tag and pieces, each followed by one blank.
template <typename... Pieces>
void Logging(LOGLEVEL level, const std::string& prefix, const std::string& logTag, Pieces... pieces) {
    std::string line = UtilsLogStatementManager::LogStatement(prefix, logTag, pieces...);
    if (kLogMessageCallbackFn) {
        kLogMessageCallbackFn(static_cast<int>(level), line.c_str());
    }
}

// Form without a log tag: chosen only when the third argument is not a std::string.
template <typename First, typename... Pieces>
void Logging(LOGLEVEL level, const std::string& prefix, const First& first, Pieces... pieces) {
    std::string line = UtilsLogStatementManager::LogStatement(prefix, first, pieces...);
    if (kLogMessageCallbackFn) {
        kLogMessageCallbackFn(static_cast<int>(level), line.c_str());
    }
}

// Finds or creates the log folder of one package under baseFolder; see log_utils_xplat.cpp.
bool GetPackageLogDirectory(const QvIMConst::PackageInfo& package, const std::string& baseFolder,
                            std::string& result);

}  // namespace LogUtils
}  // namespace HXPUtils
}  // namespace Quorvex
