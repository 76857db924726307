/*
 * Implements the text toolbox with the standard library and Boost: helpers in the unnamed
 * namespaces do the work for both narrow and wide strings, and most public functions wrap them and
 * ignore their log tag. Quoting, filtering and case use fixed ASCII tests, not the process locale,
 * so results do not depend on the environment. The wide converters and the hex-digit generator are
 * function-local statics built on first call that keep state between calls. The number parsers and
 * the UTF conversions turn library exceptions into a warning and a failure answer, while
 * Base64Decode and the HXPStatus overload of HXPStatusToString let theirs reach the caller.
 */
#include "string_utils.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <codecvt>
#include <cstdlib>
#include <locale>
#include <random>
#include <sstream>
#include <stdexcept>

#include <boost/archive/iterators/base64_from_binary.hpp>
#include <boost/archive/iterators/binary_from_base64.hpp>
#include <boost/archive/iterators/dataflow_exception.hpp>
#include <boost/archive/iterators/insert_linebreaks.hpp>
#include <boost/archive/iterators/transform_width.hpp>

#include "log_utils.h"

namespace Quorvex {
namespace HXPUtils {
namespace StringUtils {

namespace {

// Character classes and case of the C locale, whatever the process locale is: bytes from 0x80 up
// are never letters, digits or blanks.
bool IsAsciiAlnum(unsigned int c) {
    // Takes unsigned int so the wide filter can pass wchar_t values unchanged; a value such as 233
    // (U+00E9) fails every range and counts as non-alphanumeric.
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsAsciiSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A char of 0x80 or above is negative or above 'z' and fails the test, so bytes of UTF-8 sequences
// pass through unchanged and multi-byte characters stay whole.
char AsciiToUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char AsciiToLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Builds the "[name]" lead-in of a warning the same way signature_checker_xplat.cpp does.
std::string Prefix(const char* functionName) {
    return UtilsLogStatementManager::LogStatement("[", functionName, "]");
}

// Shared by both ReplaceString overloads, so narrow and wide texts get the same rules.
template <typename Text>
void ReplaceAll(Text& text, const Text& from, const Text& to) {
    if (from.empty()) {
        return;
    }
    // Built into a new text in one pass: replacing in place moves the rest of the text once per
    // occurrence, which grows with the square of the text's length.
    typename Text::size_type position = text.find(from);
    // When nothing matches, the text is left as it is and no new string is built.
    if (position == Text::npos) {
        return;
    }
    Text result;
    typename Text::size_type copied = 0;
    // Each search resumes at copied, the end of the previous match, so matches never overlap:
    // "aaa" with "aa" replaced by "b" gives "ba".
    for (; position != Text::npos; position = text.find(from, copied)) {
        result.append(text, copied, position - copied);
        result.append(to);
        copied = position + from.size();
    }
    // Appends the tail after the last match, then swaps so the caller's string takes the new
    // contents.
    result.append(text, copied, Text::npos);
    text.swap(result);
}

template <typename Text>
bool IsQuotedText(const Text& text) {
    // A single double quote is both front and back, so it counts as quoted; UnquoteString relies
    // on a separate size check for that case.
    return !text.empty() && text.front() == '"' && text.back() == '"';
}

template <typename Text>
Text QuoteText(const Text& text) {
    // Only the two ends are checked: "abc with a quote at the front only is not quoted and becomes
    // ""abc".
    if (text.empty() || IsQuotedText(text)) {
        return text;
    }
    Text quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back('"');
    quoted.append(text);
    quoted.push_back('"');
    return quoted;
}

template <typename Text>
Text WithoutDoubleQuotes(const Text& text) {
    Text result(text);
    // Erase-remove on a copy, so the caller's text keeps its quotes.
    result.erase(std::remove(result.begin(), result.end(), '"'), result.end());
    return result;
}

// The converters between UTF-8 and UTF-32 are built on first use and shared for the rest of the
// process; they carry state, so wide conversions belong to one thread at a time.
using Utf8Converter = std::wstring_convert<std::codecvt_utf8<wchar_t>>;

// Narrow-to-wide and wide-to-narrow calls each use their own converter object, so the two
// directions never share one.
Utf8Converter& NarrowToWideConverter() {
    static Utf8Converter converter;
    return converter;
}

Utf8Converter& WideToNarrowConverter() {
    static Utf8Converter converter;
    return converter;
}

// UTF-16 surrogate halves; WStringToString stops at the first one.
bool IsSurrogate(wchar_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

}  // namespace

// ---- Replacing and filtering -------------------------------------------------------------------

void ReplaceString(std::string& text, const std::string& from, const std::string& to,
                   const std::string& /*logTag*/) {
    ReplaceAll(text, from, to);
}

void ReplaceString(std::wstring& text, const std::wstring& from, const std::wstring& to,
                   const std::string& /*logTag*/) {
    ReplaceAll(text, from, to);
}

void ReplaceFirstOccurance(std::string& text, const std::string& from, const std::string& to,
                           const std::string& /*logTag*/) {
    // An empty from is found at position 0, so to is inserted at the front; "a-b-c" with "-"
    // replaced by "+" gives "a+b-c".
    std::string::size_type position = text.find(from);
    if (position != std::string::npos) {
        text.replace(position, from.size(), to);
    }
}

void RemoveNonAlphanumericCharacters(std::string& text, const std::set<char>& allowed,
                                     const std::string& /*logTag*/) {
    text.erase(std::remove_if(text.begin(), text.end(),
                              [&allowed](char c) {
                                  // The cast to unsigned char makes a byte such as 0xC3 compare as
                                  // 195, not as a negative number; it fails every range, so a
                                  // UTF-8 letter is removed byte by byte unless each byte is in
                                  // allowed.
                                  return !IsAsciiAlnum(static_cast<unsigned char>(c)) &&
                                         allowed.count(c) == 0;
                              }),
               text.end());
}

void RemoveNonAlphanumericCharacters(std::wstring& text, const std::set<wchar_t>& allowed,
                                     const std::string& /*logTag*/) {
    text.erase(std::remove_if(text.begin(), text.end(),
                              [&allowed](wchar_t c) {
                                  return !IsAsciiAlnum(static_cast<unsigned int>(c)) && allowed.count(c) == 0;
                              }),
               text.end());
}

// ---- Status names -------------------------------------------------------------------------------

std::string HXPStatusToString(int status, const std::string& /*logTag*/) {
    // A value the map lacks comes back as its decimal digits, with a minus sign when negative.
    auto entry = kHXPStatusMap.find(static_cast<HXPStatus>(status));
    if (entry != kHXPStatusMap.end()) {
        return entry->second;
    }
    return std::to_string(status);
}

std::string HXPStatusToString(HXPStatus status, const std::string& /*logTag*/) {
    // map::at throws std::out_of_range here instead of answering with a number.
    return kHXPStatusMap.at(status);
}

std::string DHXPStatusToString(int status, const std::string& logTag) {
    // Both D forms forward with the same tag, so their answers equal the plain forms'.
    return HXPStatusToString(status, logTag);
}

std::string DHXPStatusToString(HXPStatus status, const std::string& logTag) {
    return HXPStatusToString(status, logTag);
}

// ---- Quoting ------------------------------------------------------------------------------------

bool IsQuoted(const std::string& text, const std::string& /*logTag*/) {
    return IsQuotedText(text);
}

std::string QuoteString(const std::string& text, const std::string& /*logTag*/) {
    return QuoteText(text);
}

std::wstring QuoteString(const std::wstring& text, const std::string& /*logTag*/) {
    return QuoteText(text);
}

std::string UnquoteString(const std::string& text, const std::string& /*logTag*/) {
    if (!IsQuotedText(text)) {
        return text;
    }
    // Only the lone double quote gets here; substr(1, size - 2) would wrap its length, so it gives
    // an empty text.
    if (text.size() < 2) {
        return std::string();
    }
    return text.substr(1, text.size() - 2);
}

std::wstring UnquoteString(const std::wstring& text, const std::string& logTag) {
    // The wide text goes to UTF-8 and back, so the conversions' limits apply: a surrogate cuts the
    // text, and the return trip logs any warning with an empty tag.
    std::string narrow = WStringToString(text, logTag);
    return StringToWString(UnquoteString(narrow, logTag), std::string());
}

std::string QuoteFilePath(const std::string& path, const std::string& logTag) {
    if (path.empty()) {
        return path;
    }
    // Removing quotes first means a path made only of quotes becomes empty and stays empty, since
    // QuoteString leaves an empty text alone.
    return QuoteString(WithoutDoubleQuotes(path), logTag);
}

std::wstring QuoteFilePath(const std::wstring& path, const std::string& logTag) {
    if (path.empty()) {
        return path;
    }
    return QuoteString(WithoutDoubleQuotes(path), logTag);
}

std::string UnQuoteFilePath(const std::string& path, const std::string& /*logTag*/) {
    if (path.empty()) {
        return path;
    }
    return WithoutDoubleQuotes(path);
}

std::string UnEscapeString(const std::string& text, const std::string& /*logTag*/) {
    const std::string& sequence = QvConditionEvaluatorConst::kEscapeSequence;
    const std::string::size_type length = sequence.size();
    // Both ends must carry the sequence; a sequence at only one end leaves the text as given.
    if (text.size() < length || text.compare(0, length, sequence) != 0 ||
        text.compare(text.size() - length, length, sequence) != 0) {
        return text;
    }
    // A text that is one sequence only begins and ends with the same two characters.
    if (text.size() < 2 * length) {
        return std::string();
    }
    return text.substr(length, text.size() - 2 * length);
}

// Existing backslashes are not doubled: say "hi" becomes say \"hi\", and \" becomes \\".
std::string EscapeDoubleQuotesInString(const std::string& text) {
    std::string escaped;
    // The reservation covers a text without quotes; each quote grows the result by one more
    // character.
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '"') {
            escaped.push_back('\\');
        }
        escaped.push_back(c);
    }
    return escaped;
}

bool DoesStringContainSpaces(const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return IsAsciiSpace(static_cast<unsigned char>(c)); });
}

std::string QuoteStringWithSpaces(const std::string& text) {
    if (DoesStringContainSpaces(text)) {
        return QuoteString(text, std::string());
    }
    return text;
}

// ---- Command lines ------------------------------------------------------------------------------

std::vector<std::string> SplitStrings(const std::string& commandLine, const std::string& /*logTag*/) {
    // Traced example: a "b c" d gives a, then "b c" with its quotes, then d; the quoted run ends
    // its token right away.
    std::vector<std::string> tokens;
    std::string token;
    const std::string::size_type length = commandLine.size();
    for (std::string::size_type i = 0; i < length; ++i) {
        const char c = commandLine[i];
        if (c == ' ') {
            // Every blank ends a token, so runs of blanks give empty tokens.
            tokens.push_back(token);
            token.clear();
        } else if (c == '"') {
            // A quote in the middle of a word joins what came before: a"b c" gives the single
            // token a"b c".
            std::string::size_type closing = commandLine.find('"', i + 1);
            if (closing == std::string::npos) {
                // An unclosed quote takes the rest of the line.
                token.append(commandLine, i, std::string::npos);
                tokens.push_back(token);
                token.clear();
                break;
            }
            token.append(commandLine, i, closing - i + 1);
            tokens.push_back(token);
            token.clear();
            // The character right after the closing quote (normally the separating blank) is
            // skipped by the loop's own step.
            i = closing + 1;
        } else {
            token.push_back(c);
        }
    }
    // A trailing blank leaves token empty here, so "a " gives only "a".
    if (!token.empty()) {
        tokens.push_back(token);
    }
    return tokens;
}

std::string GetCommandLineArgsString(const std::vector<std::string>& arguments,
                                     const std::string& /*logTag*/) {
    std::string line;
    for (const std::string& argument : arguments) {
        line += argument;
        // An empty argument still gets its separator: {"", "x"} gives " x".
        line += QvConst::kOSSpace;
    }
    if (!line.empty()) {
        // pop_back drops one character, the last separator; an empty list gives an empty line.
        line.pop_back();
    }
    return line;
}

// ---- Searching and case -------------------------------------------------------------------------

bool IsExists(const std::vector<std::string>& list, const std::string& text, const std::string& /*logTag*/) {
    return std::any_of(list.begin(), list.end(),
                       [&text](const std::string& entry) { return text.find(entry) != std::string::npos; });
}

std::string UpperCaseFirstCharacter(const std::string& text, const std::string& /*logTag*/) {
    std::string result(text);
    if (!result.empty()) {
        result[0] = AsciiToUpper(result[0]);
    }
    return result;
}

// ---- Numbers and booleans -----------------------------------------------------------------------

bool StringToInt(const std::string& text, int& value, const std::string& logTag) {
    if (text.empty()) {
        value = 0;
        return true;
    }
    try {
        // stoi skips leading white space, reads a sign and digits, and ignores the rest: "42px"
        // gives 42. "px" throws invalid_argument and "99999999999" throws out_of_range; both
        // derive from std::logic_error, so one handler takes them, and value is assigned only on
        // success.
        value = std::stoi(text);
        return true;
    } catch (const std::logic_error& error) {
        LogUtils::Logging(LOGLEVEL_WARNING, Prefix("StringToInt"), logTag,
                          "Exception occurred:", error.what());
    }
    return false;
}

bool StringToUnsignedLong(const std::string& text, unsigned long& value, const std::string& logTag) {
    if (text.empty()) {
        value = 0;
        return true;
    }
    try {
        // strtoul behind stoul accepts a leading minus, so "-1" wraps to the largest unsigned long
        // and reports success.
        value = std::stoul(text);
        return true;
    } catch (const std::logic_error& error) {
        LogUtils::Logging(LOGLEVEL_WARNING, Prefix("StringToUnsignedLong"), logTag,
                          "Exception occurred:", error.what());
    }
    return false;
}

bool StringToDouble(const std::string& text, double& value, const std::string& logTag) {
    if (text.empty()) {
        value = 0;
        return true;
    }
    try {
        // "1e400" exceeds double and throws out_of_range, giving false with value unchanged.
        value = std::stod(text);
        return true;
    } catch (const std::logic_error& error) {
        LogUtils::Logging(LOGLEVEL_WARNING, Prefix("StringToDouble"), logTag,
                          "Exception occurred:", error.what());
    }
    return false;
}

bool StringToULongLong(const std::string& text, unsigned long long& value, const std::string& /*logTag*/) {
    // No end pointer and no errno check: "abc" gives 0, and an overflowing number gives ULLONG_MAX
    // with success either way.
    value = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

bool IsNumber(const std::string& text, const std::string& /*logTag*/) {
    // Signs, blanks and decimal points all fail: "-1", " 1" and "1.0" are not numbers.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool BoolToString(const bool& value, std::string& text, const std::string& /*logTag*/) {
    text = value ? QvManifestConst::kTrue : QvManifestConst::kFalse;
    return true;
}

bool StrToBool(std::string& text, const bool& defaultValue, const std::string& /*logTag*/) {
    if (text.empty()) {
        return defaultValue;
    }
    // The lower-casing changes the caller's string, so after "TRUE" the caller holds "true".
    std::transform(text.begin(), text.end(), text.begin(), AsciiToLower);
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    bool value = false;
    // With boolalpha and the classic locale only the words are read: "1" and "yes" fail and answer
    // false.
    stream >> std::boolalpha >> value;
    if (stream.fail()) {
        return false;
    }
    return value;
}

// ---- Identities ---------------------------------------------------------------------------------

std::string CreateDummyIdentity(const std::string& first, const std::string& second,
                                const std::string& /*logTag*/) {
    // Parts are joined as given: empty parts leave two separators side by side, as in Dummy--x.
    return QvConst::kDummy + QvConst::kSeparator + first + QvConst::kSeparator + second;
}

std::string CreateSyntheticIdentity(const std::string& first, const std::string& second,
                                    const std::string& /*logTag*/) {
    return QvConst::kSynthetic + QvConst::kSeparator + first + QvConst::kSeparator + second;
}

// ---- OS strings and wide conversions ------------------------------------------------------------

std::string StringToOSString(const std::string& text, const std::string& /*logTag*/) {
    return text;
}

std::string OSStringToString(const std::string& osText, const std::string& /*logTag*/) {
    return osText;
}

std::string WStringToOSString(const std::wstring& text, const std::string& logTag) {
    // Both OS forms forward to the UTF conversions with the caller's tag, so their warnings and
    // empty results apply here too.
    return WStringToString(text, logTag);
}

std::wstring OSStringToWString(const std::string& osText, const std::string& logTag) {
    return StringToWString(osText, logTag);
}

std::wstring StringToWString(const std::string& text, const std::string& logTag) {
    try {
        // The converter is built without error strings, so malformed UTF-8 throws
        // std::range_error, caught below and answered with an empty text.
        return NarrowToWideConverter().from_bytes(text);
    } catch (const std::range_error& error) {
        LogUtils::Logging(LOGLEVEL_WARNING, Prefix("StringToWString"), logTag,
                          "Exception occurred:", error.what());
    }
    return std::wstring();
}

std::string WStringToString(const std::wstring& text, const std::string& logTag) {
    // A surrogate is no character of its own: the text ends before it.
    const std::wstring::size_type end = std::find_if(text.begin(), text.end(), IsSurrogate) - text.begin();
    try {
        const wchar_t* first = text.data();
        // Only the part before the first surrogate is converted: L"ab" followed by 0xD800 and
        // L"cd" gives "ab". A value above 0x10FFFF throws and gives an empty text.
        return WideToNarrowConverter().to_bytes(first, first + end);
    } catch (const std::range_error& error) {
        LogUtils::Logging(LOGLEVEL_WARNING, Prefix("WStringToString"), logTag,
                          "Exception occurred:", error.what());
    }
    return std::string();
}

std::string PathToOSString(const boost::filesystem::path& path, const std::string& /*logTag*/) {
    return path.native();
}

std::string PathToString(const boost::filesystem::path& path, const std::string& /*logTag*/) {
    // The empty tag means no caller tag reaches a log line from here.
    return OSStringToString(path.native(), std::string());
}

std::string CharToOSString(const char* text) {
    // std::string cannot be built from a null pointer, so this case is answered first.
    if (text == nullptr) {
        return std::string();
    }
    return StringToOSString(text, std::string());
}

// ---- Identifiers and encodings -----------------------------------------------------------------

namespace {

// Indexed by a value from 0 to 15; the terminating zero is never used.
const char kHexDigits[] = "0123456789abcdef";

// The generator behind the random hexadecimal digits, made on first use and kept until the end.
std::mt19937& HexGenerator() {
    // Seeded once with one 32-bit value from the device; the generator's state then carries across
    // every later call.
    static std::random_device device("default");
    static std::mt19937 generator(device());
    return generator;
}

// Same six characters as IsAsciiSpace, kept beside the Base64 alphabet test.
bool IsBase64Space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsBase64Digit(char c) {
    // Only the standard alphabet: '-' and '_' are not white space either, so Base64Decode throws
    // on them.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::string GenerateUUID(const std::string& logTag) {
    unsigned char bytes[16];
    std::size_t filled = 0;
    // getrandom may fill fewer bytes than asked; the loop continues at filled until all 16 are
    // set.
    while (filled < sizeof bytes) {
        const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        // A call broken by a signal is simply tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero bytes is taken as failure too, so the loop cannot spin without progress.
        if (got <= 0) {
            LogUtils::Logging(LOGLEVEL_WARNING, Prefix("GenerateUUID"), logTag, "Failed to generate UUID");
            return std::string();
        }
        filled += static_cast<std::size_t>(got);
    }
    // Top two bits of byte 8 become 10 (the variant) and the top nibble of byte 6 becomes 4 (the
    // version): 0xFF becomes 0xBF and 0xA7 becomes 0x47.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        text += kHexDigits[bytes[i] >> 4];
        text += kHexDigits[bytes[i] & 0x0F];
        // Dashes after bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits: 32 digits and
        // 4 dashes, 36 characters.
        if (i == 3 || i == 5 || i == 7 || i == 9) {
            text += '-';
        }
    }
    return text;
}

std::string GenerateRandomHexString(unsigned int count) {
    std::mt19937& generator = HexGenerator();
    // Each digit is drawn from 0 to 15 with equal chances.
    std::uniform_int_distribution<int> digit(0, 15);
    std::string text;
    text.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
        text += kHexDigits[digit(generator)];
    }
    return text;
}

std::string GenerateAmznXrayTraceId() {
    const long long seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // The seconds are written without the "0x" prefix.
    return QvConst::kAmznXrayVersion + "-" + IntToHexString(seconds, false) + "-" +
           GenerateRandomHexString(24);
}

std::string IntToHexString(const long long& value, const bool& prefix) {
    std::string digits;
    unsigned long long rest = static_cast<unsigned long long>(value);
    do {
        // Four bits at a time, inserting at the front; the do-while writes "0" for zero. 255 gives
        // "ff", and -1 becomes sixteen f digits.
        digits.insert(digits.begin(), kHexDigits[rest & 0x0F]);
        rest >>= 4;
    } while (rest != 0);
    return prefix ? "0x" + digits : digits;
}

std::string Base64Encode(const std::string& bytes, const std::string& /*logTag*/) {
    namespace it = boost::archive::iterators;
    using Encoder = it::insert_linebreaks<it::base64_from_binary<it::transform_width<const char*, 6, 8>>, 72>;
    // The encoder takes the last group's missing bits from the byte after the text, which a string
    // always has: its terminating zero.
    std::string text(Encoder(bytes.c_str()), Encoder(bytes.c_str() + bytes.size()));
    // (3 - size % 3) % 3 is 0, 2 or 1 padding signs for remainders 0, 1 and 2; they follow the
    // line breaks, so they are never split from the last line.
    text.append((3 - bytes.size() % 3) % 3, '=');
    return text;
}

std::string Base64Decode(const std::string& text, const std::string& /*logTag*/) {
    namespace it = boost::archive::iterators;
    std::size_t padding = 0;
    std::string digits;
    digits.reserve(text.size());
    for (const char c : text) {
        if (c == '=') {
            ++padding;
            // A padding sign stands for zero bits, so the decoder sees a full group: "TWE="
            // becomes "TWEA".
            digits += 'A';
        } else if (IsBase64Digit(c)) {
            digits += c;
        } else if (!IsBase64Space(c)) {
            throw it::dataflow_exception(it::dataflow_exception::invalid_base64_character);
        }
    }
    // The decoder reads further than its end when the digits do not fill their last byte exactly, so
    // it gets only the digits that make whole bytes; the bits left over give nothing.
    const std::size_t byteCount = digits.size() * 6 / 8;
    const std::size_t digitCount = (byteCount * 8 + 5) / 6;
    using Decoder = it::transform_width<it::binary_from_base64<const char*>, 8, 6>;
    std::string bytes(Decoder(digits.c_str()), Decoder(digits.c_str() + digitCount));
    // The min keeps a text of only padding signs from wrapping the size; it gives an empty result.
    bytes.resize(bytes.size() - std::min(padding, bytes.size()));
    return bytes;
}

}  // namespace StringUtils
}  // namespace HXPUtils
}  // namespace Quorvex
