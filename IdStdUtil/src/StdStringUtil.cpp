/*
 * Converts between wide text and UTF-8 or the locale's multibyte form, and copies, compares,
 * deduplicates, splits and joins narrow and wide text. Every UTF-8 path goes through Utf8::Encode
 * and Utf8::Decode. ToUtf8 throws std::range_error where Encode fails, while WideToNarrow falls
 * back to the locale conversion instead. FromUtf8 and NarrowToWide return empty text for malformed
 * input because Decode clears its output. The multibyte conversions and SetLocale depend on the
 * process locale, which setlocale changes for the whole process.
 */
#include "IdStdUtil/StdStringUtil.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <stdexcept>

#include "Utf8.h"

namespace Quorvex {
namespace StdUtil {

namespace Utf8 {

// Writes each wchar_t as one code point of 1 to 4 bytes; U+00E9 becomes 0xC3 0xA9 (0xC0 | 0xE9 >>
// 6, then 0x80 | 0xE9 & 0x3F). A value above U+10FFFF, including a negative wchar_t made large by
// the unsigned cast, empties out and returns false.
bool Encode(const wchar_t* text, size_t length, std::string& out) {
    out.clear();
    // Each character takes at least one byte, so length is a lower bound on the size.
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<uint32_t>(text[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // Surrogate values are written like any other value below U+10000.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c <= 0x10FFFF) {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.clear();
            return false;
        }
    }
    return true;
}

// Turns each 1- to 4-byte sequence into one wchar_t and rejects stray continuation bytes, overlong
// forms and values past U+10FFFF by clearing out and returning false. For example E2 82 AC gives
// (2 << 12) | (2 << 6) | 0x2C = 0x20AC.
bool Decode(const char* data, size_t length, std::wstring& out) {
    out.clear();
    out.reserve(length);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    size_t i = 0;
    while (i < length) {
        const uint32_t c1 = bytes[i];
        const size_t avail = length - i;
        if (c1 < 0x80) {
            out.push_back(static_cast<wchar_t>(c1));
            i += 1;
            continue;
        }
        size_t need;
        // Bytes 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only start overlong
        // two-byte forms.
        if (c1 < 0xC2) {
            out.clear();
            return false;
        } else if (c1 < 0xE0) {
            need = 2;
        } else if (c1 < 0xF0) {
            need = 3;
        } else if (c1 <= 0xF4) {
            need = 4;
        } else {
            out.clear();
            return false;
        }
        // A sequence cut off by the end of the input is dropped with what follows it.
        if (avail < need) {
            return true;
        }
        const uint32_t c2 = bytes[i + 1];
        // E0 followed by less than A0, and F0 followed by less than 90, are overlong forms; F4
        // followed by 90 or more lies above U+10FFFF.
        if ((c2 & 0xC0) != 0x80 || (c1 == 0xE0 && c2 < 0xA0) || (c1 == 0xF0 && c2 < 0x90) ||
            (c1 == 0xF4 && c2 >= 0x90)) {
            out.clear();
            return false;
        }
        uint32_t value;
        if (need == 2) {
            value = ((c1 & 0x1F) << 6) | (c2 & 0x3F);
        } else {
            const uint32_t c3 = bytes[i + 2];
            if ((c3 & 0xC0) != 0x80) {
                out.clear();
                return false;
            }
            if (need == 3) {
                value = ((c1 & 0x0F) << 12) | ((c2 & 0x3F) << 6) | (c3 & 0x3F);
            } else {
                const uint32_t c4 = bytes[i + 3];
                if ((c4 & 0xC0) != 0x80) {
                    out.clear();
                    return false;
                }
                value = ((c1 & 0x07) << 18) | ((c2 & 0x3F) << 12) | ((c3 & 0x3F) << 6) | (c4 & 0x3F);
            }
        }
        out.push_back(static_cast<wchar_t>(value));
        i += need;
    }
    return true;
}

}  // namespace Utf8

std::string StdStringUtil::ToUtf8(const std::wstring& text) {
    std::string out;
    // Throws only for a value past U+10FFFF; any other wide text encodes.
    if (!Utf8::Encode(text.data(), text.size(), out)) {
        throw std::range_error("wstring_convert::to_bytes");
    }
    return out;
}

std::string StdStringUtil::ToUtf8(const wchar_t* text) {
    if (text == nullptr) {
        return std::string();
    }
    return ToUtf8(std::wstring(text));
}

std::wstring StdStringUtil::FromUtf8(const std::string& text) {
    std::wstring out;
    // Decode's result is ignored: malformed input yields empty text, while a sequence cut off at
    // the end yields the text before it.
    Utf8::Decode(text.data(), text.size(), out);
    return out;
}

// When Encode fails, the locale's conversion is tried. It gives empty text if the locale can't
// represent a character, and it stops at an embedded NUL.
std::string StdStringUtil::WideToNarrow(const std::wstring& text) {
    std::string out;
    if (Utf8::Encode(text.data(), text.size(), out)) {
        return out;
    }
    return WideToMultiByte(text.c_str(), text.size());
}

std::string StdStringUtil::WideToNarrow(const wchar_t* text) {
    // Null and empty input both give empty text without building a string.
    if (text == nullptr || *text == L'\0') {
        return std::string();
    }
    return WideToNarrow(std::wstring(text));
}

std::vector<std::string> StdStringUtil::WideToNarrow(const std::vector<std::wstring>& items) {
    std::vector<std::string> out;
    out.reserve(items.size());
    for (const auto& item : items) {
        out.push_back(WideToNarrow(item));
    }
    return out;
}

std::wstring StdStringUtil::NarrowToWide(const std::string& text) {
    return FromUtf8(text);
}

// text must point to a terminated string; its bytes are read as UTF-8 whatever the locale.
std::wstring StdStringUtil::NarrowToWide(const char* text) {
    return FromUtf8(std::string(text));
}

std::vector<std::wstring> StdStringUtil::NarrowToWide(const std::vector<std::string>& items) {
    std::vector<std::wstring> out;
    out.reserve(items.size());
    for (const auto& item : items) {
        out.push_back(NarrowToWide(item));
    }
    return out;
}

// Converts at most maxLength characters, up to the first NUL, with the locale's encoding. The
// first wcstombs call only measures the byte count; (size_t)-1 means some character can't be
// represented and gives empty text. The buffer's two extra zeros keep the result terminated, and
// the copy through c_str stops at the first NUL.
std::string StdStringUtil::WideToMultiByte(const wchar_t* text, size_t maxLength) {
    if (text == nullptr || *text == L'\0' || maxLength == 0) {
        return std::string();
    }
    const std::wstring part(text, wcsnlen(text, maxLength));
    const size_t count = wcstombs(nullptr, part.c_str(), 0);
    if (count == static_cast<size_t>(-1)) {
        return std::string();
    }
    std::string buffer(count + 2, '\0');
    wcstombs(&buffer[0], part.c_str(), count + 2);
    return std::string(buffer.c_str());
}

// Does the reverse of WideToMultiByte, with the same measuring, length limit and empty result when
// a byte sequence is invalid in the locale.
std::wstring StdStringUtil::MultiByteToWide(const char* text, size_t maxLength) {
    if (text == nullptr || *text == '\0' || maxLength == 0) {
        return std::wstring();
    }
    const std::string part(text, strnlen(text, maxLength));
    const size_t count = mbstowcs(nullptr, part.c_str(), 0);
    if (count == static_cast<size_t>(-1)) {
        return std::wstring();
    }
    std::wstring buffer(count + 2, L'\0');
    mbstowcs(&buffer[0], part.c_str(), count + 2);
    return std::wstring(buffer.c_str());
}

std::string StdStringUtil::ToString(const char* text) {
    return std::string(text);
}

std::wstring StdStringUtil::ToWString(const wchar_t* text) {
    return text == nullptr ? std::wstring() : std::wstring(text);
}

const char* StdStringUtil::SetLocale(int category, const char* name) {
    // Names such as "en-US" become "en_US" before setlocale. Names of three characters or fewer,
    // or without '-' or '_' at index 2, pass through unchanged, and a null name only queries the
    // current locale.
    if (name != nullptr && strlen(name) > 3 && (name[2] == '-' || name[2] == '_')) {
        std::string copy(name);
        copy[2] = '_';
        return setlocale(category, copy.c_str());
    }
    return setlocale(category, name);
}

// Returns the length of what lands in dst, counted up to size; a null dst or a zero size copies
// nothing and returns 0.
int StdStringUtil::CopyString(char* dst, size_t size, const char* src) {
    if (dst == nullptr || size == 0) {
        return 0;
    }
    // A null source copies as the empty text instead of crashing.
    strncpy(dst, src != nullptr ? src : "", size);
    return static_cast<int>(strnlen(dst, size));
}

int StdStringUtil::CopyString(const std::string& src, char* dst, int size) {
    if (size <= 0) {
        return 0;
    }
    return CopyString(dst, static_cast<size_t>(size), src.c_str());
}

int StdStringUtil::CopyString(const std::string& src, char* dst, size_t size) {
    return CopyString(dst, size, src.c_str());
}

int StdStringUtil::CopyString(wchar_t* dst, size_t size, const wchar_t* src) {
    if (dst == nullptr || size == 0) {
        return 0;
    }
    // wcsncpy pads or truncates to size characters, then the last slot is forced to NUL, so at
    // most size - 1 characters remain: L"hello" into size 4 gives L"hel" and returns 3.
    wcsncpy(dst, src != nullptr ? src : L"", size);
    dst[size - 1] = L'\0';
    return static_cast<int>(wcsnlen(dst, size));
}

int StdStringUtil::CopyString(const std::wstring& src, wchar_t* dst, int size) {
    // A null dst asks for the length, which is src.size() without the terminator.
    if (dst == nullptr) {
        return static_cast<int>(src.size());
    }
    if (size <= 0) {
        return 0;
    }
    return CopyString(dst, static_cast<size_t>(size), src.c_str());
}

int StdStringUtil::CopyString(const std::string& src, wchar_t* dst, int size) {
    // The length asked for here is the UTF-8 byte count, which is never less than the number of
    // wide characters src decodes to.
    if (dst == nullptr) {
        return static_cast<int>(src.size());
    }
    std::wstring wide;
    // Malformed UTF-8 returns 0 and leaves dst unwritten.
    if (!Utf8::Decode(src.data(), src.size(), wide) || size <= 0) {
        return 0;
    }
    return CopyString(dst, static_cast<size_t>(size), wide.c_str());
}

// Every Compare and CompareNoCase overload stops at the first NUL, so std::string arguments
// compare only up to any embedded NUL.
int StdStringUtil::Compare(const char* a, const char* b) {
    return strcmp(a, b);
}
int StdStringUtil::Compare(const wchar_t* a, const wchar_t* b) {
    return wcscmp(a, b);
}
int StdStringUtil::Compare(const std::string& a, const std::string& b) {
    return strcmp(a.c_str(), b.c_str());
}
int StdStringUtil::Compare(const std::wstring& a, const std::wstring& b) {
    return wcscmp(a.c_str(), b.c_str());
}
int StdStringUtil::CompareNoCase(const char* a, const char* b) {
    return strcasecmp(a, b);
}
int StdStringUtil::CompareNoCase(const wchar_t* a, const wchar_t* b) {
    return wcscasecmp(a, b);
}
int StdStringUtil::CompareNoCase(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str());
}
int StdStringUtil::CompareNoCase(const std::wstring& a, const std::wstring& b) {
    return wcscasecmp(a.c_str(), b.c_str());
}

// Keeps the first item of each group of equal items in its place, erases the later ones and
// returns how many went. With ignoreCase, {"a", "B", "b", "a"} becomes {"a", "B"} and 2 is
// returned. Every pair is compared, so the work grows with the square of the size.
unsigned int StdStringUtil::RemoveDuplicates(std::vector<std::wstring>& items, bool ignoreCase) {
    unsigned int removed = 0;
    for (size_t p = 0; p < items.size(); ++p) {
        size_t q = p + 1;
        while (q < items.size()) {
            const int diff = ignoreCase ? wcscasecmp(items[p].c_str(), items[q].c_str())
                                        : wcscmp(items[p].c_str(), items[q].c_str());
            if (diff == 0) {
                items.erase(items.begin() + static_cast<std::ptrdiff_t>(q));
                ++removed;
            } else {
                ++q;
            }
        }
    }
    return removed;
}

namespace {

// Every character of separators ends a piece. Empty pieces stay unless compress skips a run of
// separators after the first: "a;;b;" gives {"a", "", "b", ""}, and compressed gives {"a", "b",
// ""}. A leading separator still yields an empty first piece; empty text gives no pieces, and
// empty separators give the whole text.
template <typename Text>
std::vector<Text> SplitText(const Text& text, const Text& separators, bool compress) {
    std::vector<Text> pieces;
    if (text.empty()) {
        return pieces;
    }
    if (separators.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (separators.find(text[i]) == Text::npos) {
            ++i;
            continue;
        }
        pieces.push_back(text.substr(start, i - start));
        ++i;
        if (compress) {
            while (i < text.size() && separators.find(text[i]) != Text::npos) {
                ++i;
            }
        }
        start = i;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// Empty items are skipped along with their separator. With quote, an item holding a space and no
// double quote is wrapped in double quotes, so {"a b", "", "c"} joined by "," gives the seven
// characters "a b",c.
template <typename Text>
Text JoinText(const std::vector<Text>& items, const Text& separator, bool quote) {
    using Char = typename Text::value_type;
    Text result;
    for (const auto& item : items) {
        if (item.empty()) {
            continue;
        }
        if (!result.empty()) {
            result += separator;
        }
        if (quote && item.find(Char(' ')) != Text::npos && item.find(Char('"')) == Text::npos) {
            result += Char('"');
            result += item;
            result += Char('"');
        } else {
            result += item;
        }
    }
    return result;
}

}  // namespace

std::vector<std::string> StdStringUtil::Split(const std::string& text, const std::string& separators,
                                              bool compress) {
    return SplitText(text, separators, compress);
}

std::vector<std::wstring> StdStringUtil::Split(const std::wstring& text, const std::wstring& separators,
                                               bool compress) {
    return SplitText(text, separators, compress);
}

std::string StdStringUtil::Join(const std::vector<std::string>& items, const std::string& separator) {
    return JoinText(items, separator, false);
}

std::string StdStringUtil::Join(const std::vector<std::string>& items, const std::string& separator,
                                bool quote) {
    return JoinText(items, separator, quote);
}

std::wstring StdStringUtil::Join(const std::vector<std::wstring>& items, const std::wstring& separator) {
    return JoinText(items, separator, false);
}

std::wstring StdStringUtil::Join(const std::vector<std::wstring>& items, const std::wstring& separator,
                                 bool quote) {
    return JoinText(items, separator, quote);
}

}  // namespace StdUtil
}  // namespace Quorvex
