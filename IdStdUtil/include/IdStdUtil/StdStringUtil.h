// Text functions of the identity utility library: conversion between the identity SDK's wide text
// (one Unicode code point per 32-bit wchar_t) and UTF-8 or locale multibyte text, copying into
// caller-owned buffers, comparison, duplicate removal, splitting and joining.
//
// Every function is static, keeps no state and owns nothing beyond its result. Caller buffers
// (dst) are owned by the caller and must hold `size` elements; the functions never write past them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Quorvex {
namespace StdUtil {

class StdStringUtil {
public:
    // --- Conversions -----------------------------------------------------------------------

    // Strict UTF-8 encoding. Throws std::range_error("wstring_convert::to_bytes") when a character
    // lies above U+10FFFF (every negative wchar_t included). Surrogate values encode in 3 bytes.
    static std::string ToUtf8(const std::wstring& text);
    // As above for a terminated text; null gives "".
    static std::string ToUtf8(const wchar_t* text);

    // Strict UTF-8 decoding; text that is not well-formed gives "" (never throws for bad input).
    // An incomplete sequence at the very end is dropped and the text before it returned.
    static std::wstring FromUtf8(const std::string& text);

    // UTF-8 encoding, falling back to the C locale's wcstombs when UTF-8 cannot encode the text.
    // Never throws for bad input.
    static std::string WideToNarrow(const std::wstring& text);
    // Null or empty gives "".
    static std::string WideToNarrow(const wchar_t* text);
    static std::vector<std::string> WideToNarrow(const std::vector<std::wstring>& items);

    // Exactly FromUtf8.
    static std::wstring NarrowToWide(const std::string& text);
    // FromUtf8 of a terminated text; text must not be null.
    static std::wstring NarrowToWide(const char* text);
    static std::vector<std::wstring> NarrowToWide(const std::vector<std::string>& items);

    // wcstombs / mbstowcs of at most maxLength characters (bytes) in the current C locale;
    // null, empty, maxLength 0 or an unconvertible text give "".
    static std::string WideToMultiByte(const wchar_t* text, size_t maxLength);
    static std::wstring MultiByteToWide(const char* text, size_t maxLength);

    // Copy of a terminated text; text must not be null.
    static std::string ToString(const char* text);
    // Copy of a terminated wide text; null gives "".
    static std::wstring ToWString(const wchar_t* text);

    // setlocale(category, name), with a name such as "en-US" asked for as "en_US" (third character
    // '-' or '_' and longer than three characters). Null only queries. Returns what setlocale returns.
    static const char* SetLocale(int category, const char* name);

    // --- Copying into caller buffers -------------------------------------------------------

    // strncpy(dst, src, size): no terminator is added when src fills the buffer. Returns
    // strnlen(dst, size).
    static int CopyString(char* dst, size_t size, const char* src);
    static int CopyString(const std::string& src, char* dst, int size);
    static int CopyString(const std::string& src, char* dst, size_t size);
    // wcsncpy, then dst[size - 1] = 0: the wide copy is always terminated. Returns wcsnlen(dst, size).
    static int CopyString(wchar_t* dst, size_t size, const wchar_t* src);
    // Null dst: the length of src without copying; size <= 0: 0.
    static int CopyString(const std::wstring& src, wchar_t* dst, int size);
    // src is UTF-8. Null dst: the length of src in BYTES; text that does not decode: 0, nothing written.
    static int CopyString(const std::string& src, wchar_t* dst, int size);

    // --- Comparison (strcmp / wcscmp / strcasecmp / wcscasecmp; stops at the first NUL) ----

    static int Compare(const char* a, const char* b);
    static int Compare(const wchar_t* a, const wchar_t* b);
    static int Compare(const std::string& a, const std::string& b);
    static int Compare(const std::wstring& a, const std::wstring& b);
    static int CompareNoCase(const char* a, const char* b);
    static int CompareNoCase(const wchar_t* a, const wchar_t* b);
    static int CompareNoCase(const std::string& a, const std::string& b);
    static int CompareNoCase(const std::wstring& a, const std::wstring& b);

    // --- Lists -------------------------------------------------------------------------------

    // Keeps the first occurrence of every value, in order; returns the number removed.
    static unsigned int RemoveDuplicates(std::vector<std::wstring>& items, bool ignoreCase);

    // Every character of separators separates pieces. compress: a run of separators counts as one.
    // An empty text gives no pieces; empty separators give the whole text.
    static std::vector<std::string> Split(const std::string& text, const std::string& separators,
                                          bool compress);
    static std::vector<std::wstring> Split(const std::wstring& text, const std::wstring& separators,
                                           bool compress);

    // Empty items are skipped. quote: an item with a blank and without '"' is enclosed in '"'.
    static std::string Join(const std::vector<std::string>& items, const std::string& separator);
    static std::string Join(const std::vector<std::string>& items, const std::string& separator, bool quote);
    static std::wstring Join(const std::vector<std::wstring>& items, const std::wstring& separator);
    static std::wstring Join(const std::vector<std::wstring>& items, const std::wstring& separator,
                             bool quote);
};

}  // namespace StdUtil
}  // namespace Quorvex
