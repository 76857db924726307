// Versions held as lists of component texts ({"1", "11", "4", "8"} for 1.11.4.8), and version
// ranges read from JSON ("minVersion", "maxVersion", "versions").
//
// Two components compare as signed 64-bit numbers first and, when the numbers are equal or a
// component is not a number, as texts without regard to case. Range bounds are compared only to
// their own number of components, so an upper bound 2 admits 2.5.
#pragma once

#include <json/value.h>

#include <string>
#include <vector>

namespace Quorvex {
namespace StdUtil {

class StdVersionUtil {
public:
    // Replaces version by the components of text: trimmed, split at "." (runs count as one), each
    // piece trimmed, empty pieces dropped. Always true.
    static bool ParseVersion(std::vector<std::string>& version, std::string text);
    static std::vector<std::string> FromString(const std::string& text);
    // Components joined by "."; the empty version gives "".
    static std::string ToString(const std::vector<std::string>& version);
    // -1, 0 or 1. A missing component is the empty text. depth > 0 compares only the first depth
    // components; 0 or below (callers pass -1) compares all.
    static int CompareVersions(const std::vector<std::string>& a, const std::vector<std::string>& b,
                               int depth);
};

class StdVersionRange {
public:
    // Null, {} and [] give the empty range. Otherwise the string forms of "minVersion",
    // "maxVersion" and the elements of "versions". Throws Json::LogicError for members of the wrong
    // kind (an array or object where a text is expected); the caller decides what to do with it.
    explicit StdVersionRange(const Json::Value& value);
    // Empty texts mean no bound; list texts that give no component are dropped; bounds given in the
    // wrong order are exchanged.
    StdVersionRange(const std::string& minimum, const std::string& maximum,
                    const std::vector<std::string>& versions);
    StdVersionRange(const StdVersionRange& other);
    StdVersionRange& operator=(const StdVersionRange& other);
    ~StdVersionRange();

    // The empty version is in every range; otherwise the bounds decide, then the listed versions
    // (each compared to its own depth, so a listed 1.11 admits 1.11.4.8).
    bool IsInRange(const std::vector<std::string>& version) const;

    const std::vector<std::string>& Minimum() const { return m_minimum; }
    const std::vector<std::string>& Maximum() const { return m_maximum; }
    const std::vector<std::vector<std::string>>& Versions() const { return m_versions; }

private:
    void Build(const std::string& minimum, const std::string& maximum,
               const std::vector<std::string>& versions);

    std::vector<std::string> m_minimum;
    std::vector<std::string> m_maximum;
    std::vector<std::vector<std::string>> m_versions;
};

}  // namespace StdUtil
}  // namespace Quorvex
