// Version texts: numbers separated by "." (for example 1.16.0), compared component by component as
// signed 32-bit numbers. Missing and empty components count as 0, so 1.16 equals 1.16.0.
#pragma once

#include <string>
#include <vector>

namespace Quorvex {
namespace HXPUtils {
namespace VersionUtils {

// -1 when first is lower than second, 0 when they are equal, 1 when first is higher. A component
// that does not read as a number (the reader logs a warning) counts as equal at its position.
int CompareVersions(const std::string& first, const std::string& second, const std::string& logTag);

// Predicates over CompareVersions (with an empty log tag).
bool IsBiggerThan(const std::string& first, const std::string& second);
bool IsEqual(const std::string& first, const std::string& second);
bool IsBiggerThanOrEqual(const std::string& first, const std::string& second);

// The highest version of the list; the earliest one wins among equals; "" for an empty list. The
// list is not changed.
std::string GetHighestVersion(std::vector<std::string>& versions, const std::string& logTag);

// The numbers in decimal joined by "." ("" for an empty list).
std::string CreateVersionString(const std::vector<unsigned int>& numbers, const std::string& logTag);

}  // namespace VersionUtils
}  // namespace HXPUtils
}  // namespace Quorvex
