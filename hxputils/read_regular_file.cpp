/*
 * Hands the whole-file read to the log library's ReadRegularFile and returns its answer unchanged.
 */
#include "read_regular_file.h"

#include "qvlog_read_file.h"

namespace Quorvex {
namespace HXPUtils {

bool ReadRegularFile(const std::string& path, std::string& text) {
    return Log::ReadRegularFile(path, text);
}

}  // namespace HXPUtils
}  // namespace Quorvex
