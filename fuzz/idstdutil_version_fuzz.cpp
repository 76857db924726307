// Version texts: parsing, printing and comparison. Input: one byte of depth, then two version
// texts separated by a line feed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "IdStdUtil/StdVersionUtil.h"

using Quorvex::StdUtil::StdVersionUtil;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const int depth = static_cast<int8_t>(data[0]);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t split = text.find('\n');
    const std::string first = text.substr(0, split);
    const std::string second = split == std::string::npos ? std::string() : text.substr(split + 1);

    const auto a = StdVersionUtil::FromString(first);
    const auto b = StdVersionUtil::FromString(second);
    for (const auto& component : a) {
        if (component.empty() || component.find('.') != std::string::npos) {
            abort();
        }
    }
    // Printing and parsing again gives the same components.
    if (StdVersionUtil::FromString(StdVersionUtil::ToString(a)) != a) {
        abort();
    }
    const int ab = StdVersionUtil::CompareVersions(a, b, depth);
    const int ba = StdVersionUtil::CompareVersions(b, a, depth);
    if (ab < -1 || ab > 1 || ab != -ba) {
        abort();
    }
    if (StdVersionUtil::CompareVersions(a, a, depth) != 0) {
        abort();
    }
    return 0;
}
