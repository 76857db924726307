// Text functions of the identity utility library: conversion between the identity SDK's wide text
// (one Unicode code point per 32-bit wchar_t) and UTF-8 or locale multibyte text, copying into
// caller-owned buffers, comparison, duplicate removal, splitting and joining.
//
// Every function is static, keeps no state and owns nothing beyond its result. Caller buffers
// (dst) are owned by the caller and must hold `size` elements; the functions never write past them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Quorvex {
namespace StdUtil {

// Character sets of StdStringUtil::RandomString.
enum class RandomCharSet : int {
    Printable = 0,     // the 95 printable ASCII characters, blank to tilde
    Upper = 1,         // A-Z
    Lower = 2,         // a-z
    Digits = 3,        // 0-9
    AlphaNumeric = 4,  // 0-9A-Za-z
    CodeVerifier = 5,  // 0-9A-Za-z and "-._~", 43 to 128 characters
};

enum class Base64Alphabet : int {
    Standard = 0,  // ...+/
    UrlSafe = 1,   // ...-_
};

// The parts of a URL, each without its delimiters.
struct UrlParts {
    std::string scheme;
    std::string authority;
    std::string path;
    std::string query;
    std::string fragment;
};

using ByteBuffer = std::vector<uint8_t>;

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

    // --- Case, trimming, search, wrapping ---------------------------------------------------
    // White space and case forms are those of the global std::locale at each call.

    static std::string ToUpper(const std::string& text);
    static std::string ToLower(const std::string& text);
    static std::wstring ToUpper(const std::wstring& text);
    static std::wstring ToLower(const std::wstring& text);

    static std::string TrimLeft(const std::string& text);
    static std::string TrimRight(const std::string& text);
    static std::string Trim(const std::string& text);
    static std::string TrimLeft(const std::string& text, char c);
    static std::string TrimRight(const std::string& text, char c);
    static std::string Trim(const std::string& text, char c);
    static void TrimLeftInPlace(std::string& text);
    static void TrimRightInPlace(std::string& text);
    static void TrimInPlace(std::string& text);
    static void TrimLeftInPlace(std::string& text, char c);
    static void TrimRightInPlace(std::string& text, char c);
    static void TrimInPlace(std::string& text, char c);
    static void TrimAll(std::vector<std::string>& items);
    static void TrimAll(std::vector<std::string>& items, char c);
    static std::wstring TrimLeft(const std::wstring& text);
    static std::wstring TrimRight(const std::wstring& text);
    static std::wstring Trim(const std::wstring& text);
    // The one-sided wide trims take an 8-bit char, compared sign-extended: a char above 0x7F
    // matches no character. The both-ends wide trims take a full wchar_t.
    static std::wstring TrimLeft(const std::wstring& text, char c);
    static std::wstring TrimRight(const std::wstring& text, char c);
    static std::wstring Trim(const std::wstring& text, wchar_t c);
    static void TrimLeftInPlace(std::wstring& text);
    static void TrimRightInPlace(std::wstring& text);
    static void TrimInPlace(std::wstring& text);
    static void TrimLeftInPlace(std::wstring& text, char c);
    static void TrimRightInPlace(std::wstring& text, char c);
    static void TrimInPlace(std::wstring& text, wchar_t c);
    static void TrimAll(std::vector<std::wstring>& items);
    static void TrimAll(std::vector<std::wstring>& items, wchar_t c);

    // An empty part is found in every non-empty text; nothing is found in an empty text.
    static bool Contains(const std::string& text, const std::string& part, bool caseSensitive);
    static bool Contains(const std::wstring& text, const std::wstring& part, bool caseSensitive);
    // An empty text starts with nothing; every non-empty text starts with the empty prefix.
    static bool StartsWith(const std::string& text, const std::string& prefix, bool caseSensitive);
    static bool StartsWith(const std::wstring& text, const std::wstring& prefix, bool caseSensitive);
    // Compared as C strings (strcmp / strcasecmp and wide twins); the list's end when none is equal.
    static std::vector<std::string>::const_iterator FindInList(const std::vector<std::string>& list,
                                                               const std::string& text, bool caseSensitive);
    static std::vector<std::wstring>::const_iterator FindInList(const std::vector<std::wstring>& list,
                                                                const std::wstring& text, bool caseSensitive);
    static bool ContainsInList(const std::vector<std::string>& list, const std::string& text,
                               bool caseSensitive);
    static bool ContainsInList(const std::vector<std::wstring>& list, const std::wstring& text,
                               bool caseSensitive);

    // first = text before the first character of separators; second = the text that starts the
    // full length of separators after it. Without a separator: first = text, second unchanged,
    // false. Throws std::out_of_range when that start lies beyond the text (first already set).
    static bool SplitAtFirst(const std::string& text, const std::string& separators, std::string& first,
                             std::string& second, bool trim);
    // The first maxLength bytes and "... <truncated>" when that makes the text shorter.
    static std::string Truncate(const std::string& text, size_t maxLength);
    // A line feed after every width-th byte followed by more; a final one only when finalNewline
    // and the last line is full. A width of 0 leaves the text as it is.
    static std::string WrapLines(const std::string& text, size_t width, bool finalNewline);

    // --- Identifiers, hex, Base64, request texts -----------------------------------------------

    // A random (version 4) UUID from the kernel's random source, 36 lower-case characters.
    // Throws boost::uuids::entropy_error when the random source fails.
    static std::string NewUuid();
    static std::string NewCorrelationIdHeader();  // "x-correlation-id: idsdk-<uuid>"
    static std::string NewRequestIdHeader();      // "x-request-id: idsdk-<uuid>"
    // "x-retry-id=<header from its 15th character>,<attempt>"; std::out_of_range for a header
    // shorter than 14 characters.
    static std::string MakeRetryId(const std::string& requestIdHeader, int attempt);
    // Every character drawn uniformly (no modulo bias) from the kernel's random source.
    // CodeVerifier lengths are clamped to 43..128; other sets give "" for a length of 0 or below.
    // Throws boost::uuids::entropy_error when the random source fails.
    static std::string RandomString(RandomCharSet charSet, int16_t length);

    // Two lower-case digits per byte; null data gives "".
    static std::string ToHex(const unsigned char* data, size_t length);
    static std::string ToHex(const std::string& bytes);
    // Padded Base64; lineBreaks puts a line feed after every 72 characters that are followed by more.
    static std::string Base64Encode(const std::string& bytes, bool urlSafe, bool lineBreaks);
    static std::string Base64Encode(const char* data, int length, bool urlSafe = false,
                                    bool lineBreaks = false);
    static std::string Base64Encode(const std::string& bytes, bool urlSafe = false);
    // White space is skipped; every '=' counts as padding wherever it stands. Throws
    // boost::archive::iterators::dataflow_exception ("attempt to decode a value not in base64 char
    // set") for any other character outside the alphabet.
    static std::string Base64Decode(std::string text, bool urlSafe);
    static std::string Base64Decode(const std::string& text);
    // The bytes written as the hex digits among the first length characters, as padded Base64.
    static std::string HexToBase64(const char* hex, int length, Base64Alphabet alphabet);

    static std::string Join(const std::vector<int>& items, const std::string& separator);
    static std::string Join(const std::vector<long long>& items, const std::string& separator);

    // "k=v&k2=v2": pieces without '=' or with an empty value are skipped; a value ends at a line
    // feed; a later key wins. No decoding.
    static std::map<std::string, std::string> ParseKeyValuePairs(const std::string& text);
    // A line-by-line report of the differences of two lists (with a look-ahead of 10 lines for
    // extra and missing lines); true when the lists differ.
    static bool DiffLines(const std::vector<std::string>& first, const std::vector<std::string>& second,
                          bool verbose, std::string& report);
    static bool DiffLines(const std::vector<std::string>& first, const std::vector<std::string>& second,
                          std::string& report);
    // Splits a URL as RFC 3986 appendix B does. False (parts unchanged) for an empty URL or one that
    // does not match (a NUL in the fragment).
    static bool ParseUrl(const std::string& url, UrlParts& parts, bool omitAuthority);

    static ByteBuffer ToBytes(const std::string& text);
    static ByteBuffer ToBytes(const char* text);
    static std::string FromBytes(const ByteBuffer& bytes);
    // Null dst: the buffer's length. Otherwise copies min(size, length) bytes and a NUL after them
    // when there is room; returns the number of bytes copied. A size of 0 or below copies nothing.
    static int CopyBytes(const ByteBuffer& bytes, char* dst, int size);
    static void AppendBytes(const void* data, int length, ByteBuffer& bytes);
};

}  // namespace StdUtil
}  // namespace Quorvex
