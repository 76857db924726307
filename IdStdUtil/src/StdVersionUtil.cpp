/*
 * Turns dotted version text into lists of trimmed components and orders two such lists component
 * by component: where both components read as integers that differ, the numbers decide; otherwise
 * a case-insensitive text comparison does. StdVersionRange keeps a lower bound, an upper bound and
 * a list of single versions, filled by Build from JSON or from three strings. IsInRange accepts a
 * version that lies within the bounds or matches a listed one. Bounds and listed versions are
 * compared only over their own length, so each one covers every version that starts with it.
 */
#include "IdStdUtil/StdVersionUtil.h"

#include <cerrno>
#include <cstdlib>
#include <locale>

#include "IdStdUtil/StdStringUtil.h"

namespace Quorvex {
namespace StdUtil {

namespace {

using Version = std::vector<std::string>;

void TrimRight(std::string& text, const std::locale& locale) {
    while (!text.empty() && std::isspace(text.back(), locale)) {
        text.pop_back();
    }
}

void TrimLeft(std::string& text, const std::locale& locale) {
    size_t i = 0;
    while (i < text.size() && std::isspace(text[i], locale)) {
        ++i;
    }
    text.erase(0, i);
}

// A component read the way stoll reads it: white space, a sign, digits; false when there is no
// leading number or it lies outside the 64-bit range.
bool ParseNumber(const std::string& text, long long& number) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // errno is cleared first because strtoll sets it only on failure, so a leftover ERANGE would
    // otherwise reject a valid number.
    errno = 0;
    number = strtoll(begin, &end, 10);
    return end != begin && errno != ERANGE;
}

}  // namespace

// The result is always true. The version is cleared, the text trimmed, split at dots, and each
// piece trimmed, with empty pieces dropped: " 1. .2 " gives {"1", "2"}.
bool StdVersionUtil::ParseVersion(std::vector<std::string>& version, std::string text) {
    version.clear();
    if (text.empty()) {
        return true;
    }
    const std::locale locale;
    TrimRight(text, locale);
    TrimLeft(text, locale);
    for (auto& piece : StdStringUtil::Split(text, ".", true)) {
        TrimRight(piece, locale);
        TrimLeft(piece, locale);
        if (!piece.empty()) {
            version.push_back(std::move(piece));
        }
    }
    return true;
}

std::vector<std::string> StdVersionUtil::FromString(const std::string& text) {
    Version version;
    ParseVersion(version, text);
    return version;
}

std::string StdVersionUtil::ToString(const std::vector<std::string>& version) {
    std::string text;
    for (size_t i = 0; i < version.size(); ++i) {
        text += version[i];
        if (i + 1 < version.size()) {
            text += '.';
        }
    }
    return text;
}

int StdVersionUtil::CompareVersions(const std::vector<std::string>& a, const std::vector<std::string>& b,
                                    int depth) {
    // It is static so that x and y can refer to it for components one list lacks; a missing
    // component is compared as empty text.
    static const std::string kEmpty;
    const size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const std::string& x = i < a.size() ? a[i] : kEmpty;
        const std::string& y = i < b.size() ? b[i] : kEmpty;
        long long xn = 0;
        long long yn = 0;
        // Numbers decide only when both components read as numbers and differ, so "10" ranks above
        // "9"; "1a" and "1b" both read as 1 and fall through to the text comparison.
        if (ParseNumber(x, xn) && ParseNumber(y, yn) && xn != yn) {
            return xn < yn ? -1 : 1;
        }
        const int text = StdStringUtil::CompareNoCase(x, y);
        if (text < 0) {
            return -1;
        }
        if (text > 0) {
            return 1;
        }
        // A depth of zero or less compares all components; a positive depth stops after that many
        // equal ones: with depth 2, {"1","2","3"} and {"1","2","9"} compare equal.
        if (depth > 0 && i + 1 >= static_cast<size_t>(depth)) {
            return 0;
        }
    }
    return 0;
}

// An empty JSON value leaves all parts empty. A "versions" array is read element by element, a
// non-empty object throws, and any other value adds no listed versions; a missing minVersion or
// maxVersion reads as empty text and sets no bound.
StdVersionRange::StdVersionRange(const Json::Value& value) {
    if (value.empty()) {
        return;
    }
    std::vector<std::string> listed;
    const Json::Value& versions = value["versions"];
    if (versions.isArray()) {
        for (const auto& element : versions) {
            listed.push_back(element.asString());
        }
    } else if (versions.isObject() && !versions.empty()) {
        // Typed access of an object with members as a list is a logic error of the JSON library.
        throw Json::LogicError("versions must be an array");
    }
    Build(value["minVersion"].asString(), value["maxVersion"].asString(), listed);
}

StdVersionRange::StdVersionRange(const std::string& minimum, const std::string& maximum,
                                 const std::vector<std::string>& versions) {
    Build(minimum, maximum, versions);
}

StdVersionRange::StdVersionRange(const StdVersionRange& other) = default;
StdVersionRange& StdVersionRange::operator=(const StdVersionRange& other) = default;
StdVersionRange::~StdVersionRange() = default;

void StdVersionRange::Build(const std::string& minimum, const std::string& maximum,
                            const std::vector<std::string>& versions) {
    if (!minimum.empty()) {
        m_minimum = StdVersionUtil::FromString(minimum);
    }
    if (!maximum.empty()) {
        m_maximum = StdVersionUtil::FromString(maximum);
    }
    for (const auto& text : versions) {
        if (text.empty()) {
            continue;
        }
        Version version;
        StdVersionUtil::ParseVersion(version, text);
        if (!version.empty()) {
            m_versions.push_back(std::move(version));
        }
    }
    // Bounds given the wrong way round are swapped after a full-length comparison, so "2.0" and
    // "1.5" give minimum 1.5 and maximum 2.0.
    if (!m_minimum.empty() && !m_maximum.empty() &&
        StdVersionUtil::CompareVersions(m_minimum, m_maximum, -1) > 0) {
        m_minimum.swap(m_maximum);
    }
}

// An empty version is always accepted. A version outside the bounds can still match a listed
// version over that listed version's length, so a listed "2" accepts "2.5.1"; with no bounds and
// no list, every non-empty version is rejected.
bool StdVersionRange::IsInRange(const std::vector<std::string>& version) const {
    if (version.empty()) {
        return true;
    }
    const bool hasMin = !m_minimum.empty();
    const bool hasMax = !m_maximum.empty();
    if (hasMin || hasMax) {
        bool passes = true;
        if (hasMin) {
            passes =
                StdVersionUtil::CompareVersions(version, m_minimum, static_cast<int>(m_minimum.size())) >= 0;
        }
        // A maximum of "1.2" is compared over two components only, so "1.2.7" still passes it.
        if (passes && hasMax) {
            passes =
                StdVersionUtil::CompareVersions(version, m_maximum, static_cast<int>(m_maximum.size())) <= 0;
        }
        if (passes) {
            return true;
        }
    }
    for (const auto& listed : m_versions) {
        if (StdVersionUtil::CompareVersions(listed, version, static_cast<int>(listed.size())) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace StdUtil
}  // namespace Quorvex
