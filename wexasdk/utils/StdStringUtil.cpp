/*
 * String helpers and three text matchers. The helpers cover byte-wise case mapping, trimming,
 * splitting and joining, search-and-replace, hex dumps and Base64. StdStringMatcherSimple compares
 * against a stored string, keeping a lowercased copy for case-insensitive use.
 * StdStringMatcherRegEx wraps a case-insensitive ECMAScript std::regex. StdStringMatcherWildCard
 * turns ';'-separated wildcard patterns into one regex alternation through SplitString and
 * CombineString, then hands it to the regex matcher. Match methods return 0 on a match.
 */
#include "StdStringUtil.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Trim falls back to this set when its chars argument is null or empty.
const char kDefaultTrimChars[] = " \t\r\n";

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Reverses kBase64Alphabet, so 'A' gives 0 and '/' gives 63. '=' and every other byte give -1,
// which Base64Decode treats as the end of the data.
int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Passes only code units 0 to 255 through the C mapping function, since the ctype functions take
// unsigned char values. Wider characters are returned unchanged.
template <int (*Map)(int)>
std::wstring MapWide(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= 0 && c <= 0xFF) {
            c = static_cast<wchar_t>(Map(static_cast<int>(c)));
        }
    }
    return text;
}

}  // namespace

// Each byte is cast to unsigned char first, because passing a negative char value to tolower or
// toupper is undefined.
std::string StdStringUtil::MakeLower(const std::string& text) {
    std::string result(text);
    for (char& c : result) {
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

std::string StdStringUtil::MakeUpper(const std::string& text) {
    std::string result(text);
    for (char& c : result) {
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    return result;
}

std::wstring StdStringUtil::MakeLower(std::wstring text) {
    return MapWide<tolower>(std::move(text));
}

std::wstring StdStringUtil::MakeUpper(std::wstring text) {
    return MapWide<toupper>(std::move(text));
}

// The set is a std::string, so find tests membership of each byte. Stripping the left side first
// and never letting end pass begin makes an input made only of trim characters give "". For
// example, "  ab\n" with left only gives "ab\n".
std::string StdStringUtil::Trim(const std::string& text, const char* chars, bool left, bool right) {
    const std::string set = (chars == nullptr || *chars == '\0') ? kDefaultTrimChars : chars;
    size_t begin = 0;
    size_t end = text.size();
    if (left) {
        while (begin < end && set.find(text[begin]) != std::string::npos) {
            ++begin;
        }
    }
    if (right) {
        while (end > begin && set.find(text[end - 1]) != std::string::npos) {
            --end;
        }
    }
    return text.substr(begin, end - begin);
}

// Appends to out without clearing it and returns how many pieces it added. A negative maxSplits
// means no limit. Once the limit is reached, the rest of the text is added as one piece. For
// example, "a,,b,c" with "," and keepEmpty false and maxSplits 1 adds "a" and then ",b,c",
// returning 2.
int StdStringUtil::SplitString(std::vector<std::string>& out, const std::string& text,
                               const std::string& separators, bool keepEmpty, int maxSplits) {
    int appended = 0;
    size_t offset = 0;
    while (true) {
        const size_t cut = text.find_first_of(separators, offset);
        if (cut == std::string::npos) {
            break;
        }
        bool goOn = true;
        // With keepEmpty false, adjacent separators produce no piece and use up none of maxSplits.
        if (cut > offset || keepEmpty) {
            out.push_back(text.substr(offset, cut - offset));
            ++appended;
            if (maxSplits >= 0) {
                --maxSplits;
                goOn = maxSplits > 0;
            }
        }
        offset = cut + 1;
        if (!goOn) {
            break;
        }
    }
    // Text after the last separator is added only when non-empty, so "a," yields just "a".
    if (offset < text.size()) {
        out.push_back(text.substr(offset));
        ++appended;
    }
    return appended;
}

// A separator goes in only once result already holds text. With keepEmpty false, {"a","","b"}
// joined by "," gives "a,b".
std::string StdStringUtil::CombineString(const std::vector<std::string>& items, const std::string& separator,
                                         bool keepEmpty) {
    std::string result;
    for (const std::string& item : items) {
        if (item.empty() && !keepEmpty) {
            continue;
        }
        if (!result.empty()) {
            result += separator;
        }
        result += item;
    }
    return result;
}

// Works on a copy and returns the input unchanged when text or find is empty. A count of 0 or less
// places no cap on replacements.
std::string StdStringUtil::FindAndReplace(const std::string& text, const std::string& find,
                                          const std::string& replacement, unsigned long start,
                                          unsigned long end, int count) {
    std::string result(text);
    if (text.empty() || find.empty()) {
        return result;
    }
    const unsigned long kNoEnd = static_cast<unsigned long>(-1);
    size_t position = start;
    while (position <= result.size()) {
        position = result.find(find, position);
        if (position == std::string::npos) {
            break;
        }
        result.replace(position, find.size(), replacement);
        // Searching resumes after the inserted replacement, so a replacement that contains find is
        // not replaced again.
        position += replacement.size();
        if (count > 0 && --count == 0) {
            break;
        }
        if (end != kNoEnd) {
            end += replacement.size();
            if (position > end) {
                break;
            }
        }
    }
    return result;
}

// Each line shows an 8-digit hex offset, bytesPerLine hex pairs grouped by fours with an extra gap
// at the middle, then the printable bytes, with '.' for the rest. With 16 bytes per line, gaps
// fall before bytes 0, 4, 8 and 12, and byte 8 gets one more. A short last line is padded with
// spaces so its text column lines up.
std::string StdStringUtil::HexDump(const void* data, unsigned long length, long long baseOffset,
                                   unsigned int bytesPerLine) {
    std::string result;
    // A line of zero bytes would never consume the data: such a dump is defined as empty.
    if (data == nullptr || length == 0 || bytesPerLine == 0) {
        return result;
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    const unsigned int half = bytesPerLine / 2;
    char buffer[32];
    for (unsigned long lineStart = 0; lineStart < length; lineStart += bytesPerLine) {
        snprintf(buffer, sizeof(buffer), "%08llX  ",
                 static_cast<unsigned long long>(baseOffset) + static_cast<unsigned long long>(lineStart));
        result += buffer;
        for (unsigned int pos = 0; pos < bytesPerLine; ++pos) {
            if (pos % 4 == 0)
                result += ' ';
            if (pos == half)
                result += ' ';
            const unsigned long index = lineStart + pos;
            if (index < length) {
                snprintf(buffer, sizeof(buffer), "%02X", bytes[index]);
                result += buffer;
            } else {
                result += "  ";
            }
        }
        result += "   ";
        for (unsigned int pos = 0; pos < bytesPerLine && lineStart + pos < length; ++pos) {
            if (pos == half)
                result += ' ';
            const unsigned char c = bytes[lineStart + pos];
            result += isprint(c) ? static_cast<char>(c) : '.';
        }
        result += "\r\n";
        // Leaving after the last line keeps lineStart from being advanced past length, where the
        // unsigned addition could wrap.
        if (length - lineStart <= bytesPerLine) {
            break;
        }
    }
    return result;
}

// Packs each 3 bytes into a 24-bit value and emits four 6-bit indices, so "Man" becomes "TWFu".
// One leftover byte gives 2 characters plus "==", and two leftover bytes give 3 characters plus
// "=". The reserve is the exact output size.
std::string StdStringUtil::Base64Encode(const unsigned char* data, unsigned long length) {
    std::string result;
    if (data == nullptr) {
        return result;
    }
    result.reserve((length + 2) / 3 * 4);
    unsigned long i = 0;
    for (; i + 3 <= length; i += 3) {
        const unsigned int v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        result += kBase64Alphabet[(v >> 18) & 63];
        result += kBase64Alphabet[(v >> 12) & 63];
        result += kBase64Alphabet[(v >> 6) & 63];
        result += kBase64Alphabet[v & 63];
    }
    const unsigned long rest = length - i;
    if (rest == 1) {
        const unsigned int v = data[i] << 16;
        result += kBase64Alphabet[(v >> 18) & 63];
        result += kBase64Alphabet[(v >> 12) & 63];
        result += "==";
    } else if (rest == 2) {
        const unsigned int v = (data[i] << 16) | (data[i + 1] << 8);
        result += kBase64Alphabet[(v >> 18) & 63];
        result += kBase64Alphabet[(v >> 12) & 63];
        result += kBase64Alphabet[(v >> 6) & 63];
        result += '=';
    }
    return result;
}

// Collects 6-bit values in group and emits 3 bytes for every 4 characters. It returns the number
// of bytes in out.
int StdStringUtil::Base64Decode(const std::string& text, std::vector<unsigned char>& out) {
    out.clear();
    unsigned int group = 0;
    int filled = 0;
    for (unsigned char c : text) {
        const int value = Base64Value(c);
        if (value < 0) {
            break;  // "=", a line break or any other character ends the data
        }
        group = (group << 6) | static_cast<unsigned int>(value);
        if (++filled == 4) {
            out.push_back(static_cast<unsigned char>(group >> 16));
            out.push_back(static_cast<unsigned char>(group >> 8));
            out.push_back(static_cast<unsigned char>(group));
            group = 0;
            filled = 0;
        }
    }
    // Two leftover characters hold 12 bits, of which the top 8 form one byte. Three hold 18 bits,
    // giving two bytes. A single leftover character adds nothing.
    if (filled == 2) {
        out.push_back(static_cast<unsigned char>(group >> 4));
    } else if (filled == 3) {
        out.push_back(static_cast<unsigned char>(group >> 10));
        out.push_back(static_cast<unsigned char>(group >> 2));
    }
    return static_cast<int>(out.size());
}

// Both conversions return the text unchanged.
std::string StdStringUtil::lstringTostring(const std::string& text) {
    return text;
}

std::string StdStringUtil::StringTolstring(const std::string& text) {
    return text;
}

// Copies at most size - 1 bytes and always writes the terminator. It returns the number of bytes
// copied, and 0 for null pointers or a zero size.
unsigned long long strlcpy(char* dst, const char* src, unsigned long size) {
    if (dst == nullptr || src == nullptr || size == 0) {
        return 0;
    }
    const size_t length = std::min<size_t>(strlen(src), size - 1);
    memcpy(dst, src, length);
    dst[length] = '\0';
    return length;
}

// A null text becomes "". SetMatchCase fills mLowerText when matching ignores case.
StdStringMatcherSimple::StdStringMatcherSimple(const char* text, bool caseSensitive, MatchType type)
    : mText(text ? text : ""), mCaseSensitive(caseSensitive), mType(type) {
    SetMatchCase(caseSensitive);
}

// mLowerText is rebuilt only on the case-insensitive path. SetMatchString does the same, so the
// copy stays current whenever it is read.
void StdStringMatcherSimple::SetMatchCase(bool caseSensitive) {
    mCaseSensitive = caseSensitive;
    if (!caseSensitive) {
        mLowerText = StdStringUtil::MakeLower(mText);
    }
}

void StdStringMatcherSimple::SetMatchString(const char* text) {
    mText = text ? text : "";
    if (!mCaseSensitive) {
        mLowerText = StdStringUtil::MakeLower(mText);
    }
}

void StdStringMatcherSimple::SetMatchType(MatchType type) {
    mType = type;
}

// kMatchWhole returns a strcmp-style ordering, with 0 meaning equal. The prefix, suffix and
// contains types return 0 or -1.
int StdStringMatcherSimple::Match(const std::string& text) const {
    if (mType == kMatchWhole) {
        if (!mCaseSensitive) {
            return strcasecmp(mText.c_str(), text.c_str());
        }
        const size_t common = std::min(mText.size(), text.size());
        const int bytes = common ? memcmp(mText.data(), text.data(), common) : 0;
        if (bytes != 0) {
            return bytes;
        }
        // When one string is a prefix of the other, the size difference decides the order. It is
        // clamped into int range.
        const long long difference =
            static_cast<long long>(mText.size()) - static_cast<long long>(text.size());
        return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, difference)));
    }
    if (mType < kMatchWhole || mType > kMatchContains) {
        return -1;
    }
    const std::string& needle = mCaseSensitive ? mText : mLowerText;
    const std::string haystack = mCaseSensitive ? text : StdStringUtil::MakeLower(text);
    size_t start = 0;
    // For a suffix, the search starts where the needle would have to begin, so only a match at the
    // very end counts.
    if (mType == kMatchSuffix) {
        if (haystack.size() < needle.size()) {
            return -1;
        }
        start = haystack.size() - needle.size();
    }
    const size_t found = haystack.find(needle, start);
    if (found == std::string::npos) {
        return -1;
    }
    switch (mType) {
        case kMatchPrefix:
            return found == 0 ? 0 : -1;
        case kMatchSuffix:
            return found == start ? 0 : -1;
        default:
            return 0;
    }
}

// A null expression is compiled as the empty pattern.
StdStringMatcherRegEx::StdStringMatcherRegEx(const char* expression) {
    SetRegularExpression(expression);
}

void StdStringMatcherRegEx::SetRegularExpression(const char* expression) {
    // Patterns always ignore case.
    mExpression = std::regex(expression ? expression : "", std::regex::ECMAScript | std::regex::icase);
}

// Returns 0 only when the expression matches the whole text, and 1 otherwise.
int StdStringMatcherRegEx::Match(const std::string& text) const {
    return std::regex_match(text, mExpression) ? 0 : 1;
}

// position is both input and output. On entry it is the offset to start searching from. On exit it
// holds the match length, or -1 when nothing matches. The return value is the match offset counted
// from that start, or -1.
int StdStringMatcherRegEx::Find(const std::string& text, int* position) const {
    const long long start = position ? *position : 0;
    if (start < 0 || start >= static_cast<long long>(text.size())) {
        return -1;
    }
    if (position) {
        *position = -1;
    }
    // The search ends at the first NUL byte in the text.
    const size_t zero = text.find('\0');
    const size_t stop = zero == std::string::npos ? text.size() : zero;
    if (static_cast<size_t>(start) > stop) {
        return -1;
    }
    const std::string::const_iterator first = text.begin() + start;
    const std::string::const_iterator last = text.begin() + stop;
    std::match_results<std::string::const_iterator> result;
    if (!std::regex_search(first, last, result, mExpression)) {
        return -1;
    }
    const long long length = result.length(0);
    if (position) {
        *position = static_cast<int>(length);
    }
    // An empty match counts as no match.
    if (length == 0) {
        return -1;
    }
    return static_cast<int>(result.position(0));
}

// The base is built with an empty pattern, which SetWildCardExpression then replaces.
StdStringMatcherWildCard::StdStringMatcherWildCard(const char* expression) : StdStringMatcherRegEx("") {
    SetWildCardExpression(expression);
}

// Only '*' and '.' are rewritten, and other regex characters pass through unchanged. For example,
// "*.txt;a*" becomes "(.*\.txt)|(a.*)". Empty patterns between ';' are dropped. Match then applies
// this to the whole text, ignoring case.
void StdStringMatcherWildCard::SetWildCardExpression(const char* expression) {
    if (expression == nullptr) {
        SetRegularExpression("");
        return;
    }
    std::vector<std::string> patterns;
    StdStringUtil::SplitString(patterns, expression, ";", false, -1);
    std::vector<std::string> wrapped;
    for (const std::string& pattern : patterns) {
        std::string converted;
        for (char c : pattern) {
            if (c == '*') {
                converted += ".*";
            } else if (c == '.') {
                converted += "\\.";
            } else {
                converted += c;
            }
        }
        wrapped.push_back("(" + converted + ")");
    }
    SetRegularExpression(StdStringUtil::CombineString(wrapped, "|", false).c_str());
}
