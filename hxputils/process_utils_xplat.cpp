// Platform-independent pieces of the process module.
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

}  // namespace ProcessUtils
}  // namespace HXPUtils
}  // namespace Quorvex
