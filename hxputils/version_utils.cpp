// Version texts compared component by component as signed 32-bit numbers.
#include "version_utils.h"

#include <algorithm>
#include <string>
#include <vector>

#include "string_utils.h"

namespace Quorvex {
namespace HXPUtils {
namespace VersionUtils {

namespace {

// Splits at every "." keeping empty pieces; an empty component stands for 0.
std::vector<std::string> SplitComponents(const std::string& version) {
    std::vector<std::string> components;
    // start marks where the current component begins. Each pass takes the text up to the next dot,
    // so "1..2" yields 1, 0, 2, and a trailing dot as in "1." adds a final 0.
    std::string::size_type start = 0;
    while (true) {
        const std::string::size_type dot = version.find('.', start);
        std::string component =
            version.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // An empty input gives the single component "0", so "" compares equal to "0" and to "0.0".
        components.push_back(component.empty() ? std::string("0") : component);
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    return components;
}

}  // namespace

int CompareVersions(const std::string& first, const std::string& second, const std::string& logTag) {
    std::vector<std::string> firstComponents = SplitComponents(first);
    std::vector<std::string> secondComponents = SplitComponents(second);
    // The shorter list is padded with "0" to the longer length: "1.16" against "1.16.0" both
    // become three components and compare equal.
    const std::size_t length = std::max(firstComponents.size(), secondComponents.size());
    firstComponents.resize(length, "0");
    secondComponents.resize(length, "0");

    for (std::size_t i = 0; i < length; ++i) {
        int firstNumber = 0;
        int secondNumber = 0;
        // A component that does not read as a number counts as equal at its position.
        if (StringUtils::StringToInt(firstComponents[i], firstNumber, logTag) &&
            StringUtils::StringToInt(secondComponents[i], secondNumber, logTag) &&
            firstNumber != secondNumber) {
            return firstNumber < secondNumber ? -1 : 1;
        }
    }
    // Reached when every position matched or held an unreadable component.
    return 0;
}

bool IsBiggerThan(const std::string& first, const std::string& second) {
    return CompareVersions(first, second, "") == 1;
}

bool IsEqual(const std::string& first, const std::string& second) {
    return CompareVersions(first, second, "") == 0;
}

bool IsBiggerThanOrEqual(const std::string& first, const std::string& second) {
    // The >= 0 test accepts equal versions, so IsBiggerThanOrEqual("1.16", "1.16.0") is true.
    return CompareVersions(first, second, "") >= 0;
}

std::string GetHighestVersion(std::vector<std::string>& versions, const std::string& logTag) {
    if (versions.empty()) {
        return std::string();
    }
    std::string highest = versions.front();
    for (std::size_t i = 1; i < versions.size(); ++i) {
        // Only a strictly lower current highest is replaced, and components compare as numbers:
        // {"1.2", "1.10", "1.9"} gives "1.10", since 10 exceeds both 2 and 9.
        if (CompareVersions(highest, versions[i], logTag) == -1) {
            highest = versions[i];
        }
    }
    return highest;
}

std::string CreateVersionString(const std::vector<unsigned int>& numbers, const std::string& /*logTag*/) {
    std::string version;
    // A dot goes before every number but the first, so {1, 16, 0} gives "1.16.0" and a single
    // number gets no dot.
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i != 0) {
            version += '.';
        }
        version += std::to_string(numbers[i]);
    }
    return version;
}

}  // namespace VersionUtils
}  // namespace HXPUtils
}  // namespace Quorvex
