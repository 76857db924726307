// Case conversion, trimming, searching, splitting once, shortening and wrapping.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <locale>

#include "IdStdUtil/StdStringUtil.h"

namespace Quorvex {
namespace StdUtil {

namespace {

// Each character is mapped on its own through the global locale's ctype facet, so the result
// always has the input's length; a character with no single-character counterpart in that locale
// keeps its value.
template <typename Text>
Text MapCase(const Text& text, bool upper) {
    const std::locale locale;
    Text result(text);
    for (auto& c : result) {
        c = upper ? std::toupper(c, locale) : std::tolower(c, locale);
    }
    return result;
}

// Trims characters matching `match` from the chosen ends.
template <typename Text, typename Match>
void TrimWith(Text& text, bool left, bool right, Match match) {
    // The right end is cut first; when every character matches, this empties the text and the left
    // loop then has nothing left to scan.
    if (right) {
        size_t end = text.size();
        while (end > 0 && match(text[end - 1])) {
            --end;
        }
        text.erase(end);
    }
    if (left) {
        size_t start = 0;
        while (start < text.size() && match(text[start])) {
            ++start;
        }
        text.erase(0, start);
    }
}

// Whitespace is judged by the global locale at call time, so tabs and line breaks go as well as
// spaces, while inner whitespace stays: "\t a b \n" trims to "a b".
template <typename Text>
void TrimSpace(Text& text, bool left, bool right) {
    const std::locale locale;
    TrimWith(text, left, right, [&](typename Text::value_type c) { return std::isspace(c, locale); });
}

// Only characters equal to c are removed, runs of them included: trimming 'x' from both ends of
// "xxaxbxx" gives "axb".
template <typename Text, typename Char>
void TrimChar(Text& text, bool left, bool right, Char c) {
    TrimWith(text, left, right, [c](typename Text::value_type x) { return x == c; });
}

// The sign-extended value of an 8-bit character, as a wide character.
wchar_t Widen(char c) {
    return static_cast<wchar_t>(static_cast<signed char>(c));
}

// An empty part or an empty text yields begin(); for an empty text that equals end(), so nothing
// is found in it, while an empty part counts as found at position 0 of any non-empty text. Without
// case sensitivity both characters are upper-cased by the global locale and then compared.
template <typename Text>
typename Text::const_iterator Find(const Text& text, const Text& part, bool caseSensitive) {
    if (part.empty() || text.empty()) {
        return text.begin();
    }
    if (caseSensitive) {
        return std::search(text.begin(), text.end(), part.begin(), part.end());
    }
    const std::locale locale;
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [&](typename Text::value_type a, typename Text::value_type b) {
                           return std::toupper(a, locale) == std::toupper(b, locale);
                       });
}

template <typename Text>
bool ContainsText(const Text& text, const Text& part, bool caseSensitive) {
    return Find(text, part, caseSensitive) != text.end();
}

// The empty check is needed because Find returns begin() for an empty text, which here would count
// as a match. Only the first match is tested, so "abab" starts with "ab" but "xab" does not, since
// its first match is at position 1.
template <typename Text>
bool StartsWithText(const Text& text, const Text& prefix, bool caseSensitive) {
    if (text.empty()) {
        return false;
    }
    return Find(text, prefix, caseSensitive) == text.begin();
}

}  // namespace

std::string StdStringUtil::ToUpper(const std::string& text) {
    return MapCase(text, true);
}
std::string StdStringUtil::ToLower(const std::string& text) {
    return MapCase(text, false);
}
std::wstring StdStringUtil::ToUpper(const std::wstring& text) {
    return MapCase(text, true);
}
std::wstring StdStringUtil::ToLower(const std::wstring& text) {
    return MapCase(text, false);
}

// The copying overloads trim a copy and leave the argument as it was; the InPlace overloads
// further down change the caller's string.
std::string StdStringUtil::TrimLeft(const std::string& text) {
    std::string copy(text);
    TrimSpace(copy, true, false);
    return copy;
}
std::string StdStringUtil::TrimRight(const std::string& text) {
    std::string copy(text);
    TrimSpace(copy, false, true);
    return copy;
}
std::string StdStringUtil::Trim(const std::string& text) {
    std::string copy(text);
    TrimSpace(copy, true, true);
    return copy;
}
std::string StdStringUtil::TrimLeft(const std::string& text, char c) {
    std::string copy(text);
    TrimChar(copy, true, false, c);
    return copy;
}
std::string StdStringUtil::TrimRight(const std::string& text, char c) {
    std::string copy(text);
    TrimChar(copy, false, true, c);
    return copy;
}
std::string StdStringUtil::Trim(const std::string& text, char c) {
    std::string copy(text);
    TrimChar(copy, true, true, c);
    return copy;
}
void StdStringUtil::TrimLeftInPlace(std::string& text) {
    TrimSpace(text, true, false);
}
void StdStringUtil::TrimRightInPlace(std::string& text) {
    TrimSpace(text, false, true);
}
void StdStringUtil::TrimInPlace(std::string& text) {
    TrimSpace(text, true, true);
}
void StdStringUtil::TrimLeftInPlace(std::string& text, char c) {
    TrimChar(text, true, false, c);
}
void StdStringUtil::TrimRightInPlace(std::string& text, char c) {
    TrimChar(text, false, true, c);
}
void StdStringUtil::TrimInPlace(std::string& text, char c) {
    TrimChar(text, true, true, c);
}
// Each item is trimmed where it stands; items that end up empty stay in the vector.
void StdStringUtil::TrimAll(std::vector<std::string>& items) {
    for (auto& item : items) {
        TrimSpace(item, true, true);
    }
}
void StdStringUtil::TrimAll(std::vector<std::string>& items, char c) {
    for (auto& item : items) {
        TrimChar(item, true, true, c);
    }
}

std::wstring StdStringUtil::TrimLeft(const std::wstring& text) {
    std::wstring copy(text);
    TrimSpace(copy, true, false);
    return copy;
}
std::wstring StdStringUtil::TrimRight(const std::wstring& text) {
    std::wstring copy(text);
    TrimSpace(copy, false, true);
    return copy;
}
std::wstring StdStringUtil::Trim(const std::wstring& text) {
    std::wstring copy(text);
    TrimSpace(copy, true, true);
    return copy;
}
std::wstring StdStringUtil::TrimLeft(const std::wstring& text, char c) {
    std::wstring copy(text);
    TrimChar(copy, true, false, Widen(c));
    return copy;
}
std::wstring StdStringUtil::TrimRight(const std::wstring& text, char c) {
    std::wstring copy(text);
    TrimChar(copy, false, true, Widen(c));
    return copy;
}
std::wstring StdStringUtil::Trim(const std::wstring& text, wchar_t c) {
    std::wstring copy(text);
    TrimChar(copy, true, true, c);
    return copy;
}
void StdStringUtil::TrimLeftInPlace(std::wstring& text) {
    TrimSpace(text, true, false);
}
void StdStringUtil::TrimRightInPlace(std::wstring& text) {
    TrimSpace(text, false, true);
}
void StdStringUtil::TrimInPlace(std::wstring& text) {
    TrimSpace(text, true, true);
}
void StdStringUtil::TrimLeftInPlace(std::wstring& text, char c) {
    TrimChar(text, true, false, Widen(c));
}
void StdStringUtil::TrimRightInPlace(std::wstring& text, char c) {
    TrimChar(text, false, true, Widen(c));
}
void StdStringUtil::TrimInPlace(std::wstring& text, wchar_t c) {
    TrimChar(text, true, true, c);
}
void StdStringUtil::TrimAll(std::vector<std::wstring>& items) {
    for (auto& item : items) {
        TrimSpace(item, true, true);
    }
}
void StdStringUtil::TrimAll(std::vector<std::wstring>& items, wchar_t c) {
    for (auto& item : items) {
        TrimChar(item, true, true, c);
    }
}

bool StdStringUtil::Contains(const std::string& text, const std::string& part, bool caseSensitive) {
    return ContainsText(text, part, caseSensitive);
}
bool StdStringUtil::Contains(const std::wstring& text, const std::wstring& part, bool caseSensitive) {
    return ContainsText(text, part, caseSensitive);
}
bool StdStringUtil::StartsWith(const std::string& text, const std::string& prefix, bool caseSensitive) {
    return StartsWithText(text, prefix, caseSensitive);
}
bool StdStringUtil::StartsWith(const std::wstring& text, const std::wstring& prefix, bool caseSensitive) {
    return StartsWithText(text, prefix, caseSensitive);
}

// Whole strings are compared, not parts, and the first equal item or end() is returned; the
// comparison runs on the C strings, so it stops at the first null character in either one.
std::vector<std::string>::const_iterator StdStringUtil::FindInList(const std::vector<std::string>& list,
                                                                   const std::string& text,
                                                                   bool caseSensitive) {
    return std::find_if(list.begin(), list.end(), [&](const std::string& item) {
        return (caseSensitive ? strcmp(item.c_str(), text.c_str())
                              : strcasecmp(item.c_str(), text.c_str())) == 0;
    });
}

std::vector<std::wstring>::const_iterator StdStringUtil::FindInList(const std::vector<std::wstring>& list,
                                                                    const std::wstring& text,
                                                                    bool caseSensitive) {
    return std::find_if(list.begin(), list.end(), [&](const std::wstring& item) {
        return (caseSensitive ? wcscmp(item.c_str(), text.c_str())
                              : wcscasecmp(item.c_str(), text.c_str())) == 0;
    });
}

// True exactly when FindInList finds an equal item, under the same case rule.
bool StdStringUtil::ContainsInList(const std::vector<std::string>& list, const std::string& text,
                                   bool caseSensitive) {
    return FindInList(list, text, caseSensitive) != list.end();
}

bool StdStringUtil::ContainsInList(const std::vector<std::wstring>& list, const std::wstring& text,
                                   bool caseSensitive) {
    return FindInList(list, text, caseSensitive) != list.end();
}

// The split is at the first character of text that is any one of separators, and the second part
// starts separators.size() characters after it; with "=" as separator, "key = v" gives "key " and
// " v", or "key" and "v" when trimmed. With no match, or an empty text or separator set, first
// gets the whole text, second is left as it was, and false is returned.
bool StdStringUtil::SplitAtFirst(const std::string& text, const std::string& separators, std::string& first,
                                 std::string& second, bool trim) {
    bool found = false;
    const size_t p = separators.empty() ? std::string::npos : text.find_first_of(separators);
    if (text.empty() || p == std::string::npos) {
        first = text;
    } else {
        first = text.substr(0, p);
        second = text.substr(p + separators.size());
        found = true;
    }
    if (trim) {
        TrimInPlace(first);
        TrimInPlace(second);
    }
    return found;
}

// The text is cut only when more than the marker's length would be dropped: with maxLength 10 the
// marker has 15 characters, so a 30-character text becomes its first 10 characters plus the
// marker, while a 20-character text is returned whole.
std::string StdStringUtil::Truncate(const std::string& text, size_t maxLength) {
    static const char kMarker[] = "... <truncated>";
    const size_t markerLength = sizeof kMarker - 1;
    if (text.size() > maxLength && text.size() - maxLength > markerLength) {
        return text.substr(0, maxLength) + kMarker;
    }
    return text;
}

// Breaks are inserted after every width characters but never after the last one; with width 3,
// "abcdefg" becomes "abc\ndef\ng". The reserve allows one extra character per full line plus one
// more.
std::string StdStringUtil::WrapLines(const std::string& text, size_t width, bool finalNewline) {
    if (text.empty() || width == 0) {
        return text;
    }
    std::string result;
    result.reserve(text.size() + text.size() / width + 1);
    for (size_t i = 0; i < text.size(); ++i) {
        result += text[i];
        if ((i + 1) % width == 0 && i + 1 < text.size()) {
            result += '\n';
        }
    }
    // The final newline is added only when the last line is full: "abcdef" with width 3 becomes
    // "abc\ndef\n", but "abcdefg" gets no newline at the end.
    if (finalNewline && text.size() % width == 0) {
        result += '\n';
    }
    return result;
}

}  // namespace StdUtil
}  // namespace Quorvex
