// Text toolbox of the HXP utility library: replacing and filtering characters, quoting, splitting
// and joining command lines, naming statuses, reading numbers and booleans, identity texts, and the
// conversions between ordinary texts, OS strings and wide texts.
//
// Character classes and case follow the C locale (ASCII). Every text result is a new string owned by
// the caller; the in/out operations change the caller's string. The trailing log tag is the caller's
// text for log lines; only the number parsers and the two wide conversions write it.
//
// The OS string type is std::string holding UTF-8 on this platform, so the OS-string conversions are
// copies.
#pragma once

#include <set>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "qv_constants.h"

namespace Quorvex {
namespace HXPUtils {
namespace StringUtils {

// ---- Replacing and filtering -------------------------------------------------------------------

// Replaces every occurrence of from, left to right; inserted text is never searched again. An empty
// from changes nothing.
void ReplaceString(std::string& text, const std::string& from, const std::string& to,
                   const std::string& logTag);
void ReplaceString(std::wstring& text, const std::wstring& from, const std::wstring& to,
                   const std::string& logTag);

// Replaces the first occurrence of from; an empty from inserts to at the front.
void ReplaceFirstOccurance(std::string& text, const std::string& from, const std::string& to,
                           const std::string& logTag);

// Removes every character that is neither ASCII alphanumeric nor in allowed, keeping the order.
void RemoveNonAlphanumericCharacters(std::string& text, const std::set<char>& allowed,
                                     const std::string& logTag);
void RemoveNonAlphanumericCharacters(std::wstring& text, const std::set<wchar_t>& allowed,
                                     const std::string& logTag);

// ---- Status names -------------------------------------------------------------------------------

// The name in kHXPStatusMap, or the number in decimal when it has none.
std::string HXPStatusToString(int status, const std::string& logTag);
// The name in kHXPStatusMap; throws std::out_of_range ("map::at") for a value without one.
std::string HXPStatusToString(HXPStatus status, const std::string& logTag);
std::string DHXPStatusToString(int status, const std::string& logTag);
std::string DHXPStatusToString(HXPStatus status, const std::string& logTag);

// ---- Quoting ------------------------------------------------------------------------------------

// Not empty, and first and last characters are double quotes (so a lone double quote counts).
bool IsQuoted(const std::string& text, const std::string& logTag);

// The text in double quotes, unless empty or already quoted.
std::string QuoteString(const std::string& text, const std::string& logTag);
std::wstring QuoteString(const std::wstring& text, const std::string& logTag);

// A quoted text without its first and last character; others unchanged.
std::string UnquoteString(const std::string& text, const std::string& logTag);
std::wstring UnquoteString(const std::wstring& text, const std::string& logTag);

// The path with every double quote removed, then quoted; an empty path stays empty.
std::string QuoteFilePath(const std::string& path, const std::string& logTag);
std::wstring QuoteFilePath(const std::wstring& path, const std::string& logTag);

// The path with every double quote removed.
std::string UnQuoteFilePath(const std::string& path, const std::string& logTag);

// The text between a leading and a trailing backslash-quote sequence; others unchanged.
std::string UnEscapeString(const std::string& text, const std::string& logTag);

// Every double quote preceded by a backslash.
std::string EscapeDoubleQuotesInString(const std::string& text);

// True when some character is white space.
bool DoesStringContainSpaces(const std::string& text);

// QuoteString of a text holding white space, else a copy.
std::string QuoteStringWithSpaces(const std::string& text);

// ---- Command lines ------------------------------------------------------------------------------

// Splits at blanks; double-quoted runs stay whole with their quotes.
std::vector<std::string> SplitStrings(const std::string& commandLine, const std::string& logTag);

// The arguments joined by one blank each, unquoted.
std::string GetCommandLineArgsString(const std::vector<std::string>& arguments, const std::string& logTag);

// ---- Searching and case -------------------------------------------------------------------------

// True when some entry of list occurs inside text.
bool IsExists(const std::vector<std::string>& list, const std::string& text, const std::string& logTag);

// The first character upper-cased.
std::string UpperCaseFirstCharacter(const std::string& text, const std::string& logTag);

// ---- Numbers and booleans -----------------------------------------------------------------------

// An empty text gives 0. A text that does not start with a number, or is out of range, logs a warning
// and answers false, leaving value unchanged.
bool StringToInt(const std::string& text, int& value, const std::string& logTag);
bool StringToUnsignedLong(const std::string& text, unsigned long& value, const std::string& logTag);
bool StringToDouble(const std::string& text, double& value, const std::string& logTag);
// Never fails: no digits give 0, an overflow the largest value.
bool StringToULongLong(const std::string& text, unsigned long long& value, const std::string& logTag);

// Not empty and only the digits 0-9.
bool IsNumber(const std::string& text, const std::string& logTag);

// "true" or "false"; always answers true.
bool BoolToString(const bool& value, std::string& text, const std::string& logTag);

// An empty text gives defaultValue. Otherwise text is lower-cased in place and read as "true" or
// "false"; anything else gives false.
bool StrToBool(std::string& text, const bool& defaultValue, const std::string& logTag);

// ---- Identities ---------------------------------------------------------------------------------

// "Dummy-<first>-<second>".
std::string CreateDummyIdentity(const std::string& first, const std::string& second,
                                const std::string& logTag);
// "Synthetic-<first>-<second>".
std::string CreateSyntheticIdentity(const std::string& first, const std::string& second,
                                    const std::string& logTag);

// ---- OS strings and wide conversions ------------------------------------------------------------

// Copies: the OS string type is std::string on this platform.
std::string StringToOSString(const std::string& text, const std::string& logTag);
std::string OSStringToString(const std::string& osText, const std::string& logTag);
std::string WStringToOSString(const std::wstring& text, const std::string& logTag);
std::wstring OSStringToWString(const std::string& osText, const std::string& logTag);

// UTF-8 to UTF-32. Malformed input logs a warning and gives an empty text; a sequence cut short at
// the end ends the result before it. Not safe to call from two threads at once.
std::wstring StringToWString(const std::string& text, const std::string& logTag);
// UTF-32 to UTF-8. A value above U+10FFFF logs a warning and gives an empty text; a surrogate ends
// the result before it. Not safe to call from two threads at once.
std::string WStringToString(const std::wstring& text, const std::string& logTag);

// The path's native text, unchanged.
std::string PathToOSString(const boost::filesystem::path& path, const std::string& logTag);
std::string PathToString(const boost::filesystem::path& path, const std::string& logTag);

// A null pointer gives an empty text.
std::string CharToOSString(const char* text);

// ---- Identifiers and encodings -----------------------------------------------------------------

// A random (version 4) UUID in its 36-character form, from 16 bytes of the system's random source;
// empty (with a warning) when the source fails.
std::string GenerateUUID(const std::string& logTag);

// "1-<seconds since the epoch in hex>-<24 random hex digits>". Not safe to call from two threads
// at once (it shares GenerateRandomHexString's generator).
std::string GenerateAmznXrayTraceId();

// count random lower-case hexadecimal digits. Not safe to call from two threads at once.
std::string GenerateRandomHexString(unsigned int count);

// Lower-case hexadecimal without leading zeros ("0x" first when prefix); a negative value is written
// as its 64-bit two's complement.
std::string IntToHexString(const long long& value, const bool& prefix);

// Base64 (RFC 4648 alphabet, "=" padding) with a line feed after every 72 characters.
std::string Base64Encode(const std::string& bytes, const std::string& logTag);

// Decodes Base64, skipping white space; every "=" counts as one padding byte to drop. A character
// outside the alphabet throws boost::archive::iterators::dataflow_exception.
std::string Base64Decode(const std::string& text, const std::string& logTag);

}  // namespace StringUtils
}  // namespace HXPUtils
}  // namespace Quorvex
