// Platform-independent pieces of the process module.
#include <algorithm>
#include <thread>

#include "process_utils.h"
#include "string_utils.h"

namespace Quorvex {
namespace HXPUtils {
namespace ProcessUtils {

std::string GetQuotedExecutable(const std::string& programPath, const std::vector<std::string>& args,
                                const std::string& logTag) {
    // Without arguments the program text is read as a command line, so a path with blanks must be
    // one quoted word; with arguments it is the file to execute and must stay as it is.
    if (args.empty()) {
        return StringUtils::QuoteFilePath(programPath, logTag);
    }
    return programPath;
}

int GetMaxThreadCountForSystem() {
    const unsigned int threads = std::thread::hardware_concurrency();
    if (threads <= 6) {
        return 2;
    }
    return static_cast<int>(std::min((threads + 1) / 2 - 1, 10u));
}

}  // namespace ProcessUtils
}  // namespace HXPUtils
}  // namespace Quorvex
