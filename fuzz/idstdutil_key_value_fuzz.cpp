// Query-style key/value texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "IdStdUtil/StdStringUtil.h"

using Quorvex::StdUtil::StdStringUtil;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto pairs = StdStringUtil::ParseKeyValuePairs(text);
    for (const auto& pair : pairs) {
        // Keys hold no '&' or '='; values are not empty and hold no '&' or line feed.
        if (pair.first.find_first_of("&=") != std::string::npos || pair.second.empty() ||
            pair.second.find_first_of("&\n") != std::string::npos) {
            abort();
        }
        // Written back alone, a pair reads as itself.
        const auto again = StdStringUtil::ParseKeyValuePairs(pair.first + "=" + pair.second);
        if (again.size() != 1 || again.begin()->second != pair.second) {
            abort();
        }
    }
    return 0;
}
