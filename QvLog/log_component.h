// The description of one component's log: its name, the start banner's settings and the rules
// that hide secret values in every logged text.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Quorvex {
namespace PlimUtils {

struct LogComponent {
    // Name of the log4cplus logger the facade writes to; also stands in the start banner.
    std::string name;
    // When true the start banner lists every header item and ends with a closing line.
    bool detailedHeader = false;
    // Key: the text that introduces a hidden value (never empty). Value: the characters, any one
    // of which ends the hidden value; an empty set hides everything up to the end of the text.
    std::unordered_map<std::string, std::string> masks;
    // (label, value) pairs of the detailed start banner, in banner order.
    std::vector<std::pair<std::string, std::string>> headerItems;
};

}  // namespace PlimUtils
}  // namespace Quorvex
