// Identifiers, random texts, hex and Base64, number lists, key/value texts, line differences, URL
// parts and byte buffers.
#include <sys/random.h>

#include <boost/archive/iterators/dataflow_exception.hpp>
#include <boost/format.hpp>
#include <boost/uuid/entropy_error.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "IdStdUtil/StdStringUtil.h"

namespace Quorvex {
namespace StdUtil {

namespace {

// The six character sets of RandomString, then the two Base64 alphabets.
const char* const kCharacterTables[] = {
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
    "abcdefghijklmnopqrstuvwxyz",
    "0123456789",
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz",
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-._~",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_",
};
// These are indexes into kCharacterTables: 6 is the alphabet ending in '+' and '/', and 7 the one
// ending in '-' and '_'.
constexpr int kBase64Standard = 6;
constexpr int kBase64UrlSafe = 7;

// Fills the buffer from the kernel's random source, repeating interrupted and short reads.
void FillRandom(void* buffer, size_t length) {
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < length) {
        // With flags 0, getrandom reads the urandom source and blocks until it is initialised. A
        // read may return fewer bytes than asked, so the loop goes on from done.
        const ssize_t n = ::getrandom(out + done, length - done, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Any error other than an interrupt throws entropy_error carrying errno, so a caller
            // never gets a partly filled buffer without notice.
            throw boost::uuids::entropy_error(errno, "getrandom");
        }
        done += static_cast<size_t>(n);
    }
}

// Encodes each 3 bytes as 4 characters of the standard alphabet. A 1- or 2-byte tail becomes 2 or
// 3 characters plus "==" or "=". For example "Ma" is 0x4D6100, whose sextets 19, 22 and 4 give
// "TWE=". The URL-safe form is made afterwards by swapping '+' and '/' for '-' and '_', and the
// padding is kept.
std::string Base64EncodeBytes(const unsigned char* data, size_t length, bool urlSafe, bool lineBreaks) {
    const char* alphabet = kCharacterTables[kBase64Standard];
    std::string out;
    // Reserves four characters per started group of three bytes, about one newline per 54 input
    // bytes (72 characters), and some slack.
    out.reserve((length + 2) / 3 * 4 + length / 54 + 2);
    size_t written = 0;
    const auto put = [&](char c) {
        // A newline goes before the 73rd, 145th and each later 72nd counted character, so every
        // full line holds 72 characters and the text never ends in a newline.
        if (lineBreaks && written > 0 && written % 72 == 0) {
            out += '\n';
        }
        out += c;
        ++written;
    };
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        put(alphabet[(v >> 18) & 0x3F]);
        put(alphabet[(v >> 12) & 0x3F]);
        put(alphabet[(v >> 6) & 0x3F]);
        put(alphabet[v & 0x3F]);
    }
    const size_t rest = length - i;
    if (rest == 1) {
        const uint32_t v = uint32_t(data[i]) << 16;
        put(alphabet[(v >> 18) & 0x3F]);
        put(alphabet[(v >> 12) & 0x3F]);
        out += "==";  // padding never starts a new line
    } else if (rest == 2) {
        const uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
        put(alphabet[(v >> 18) & 0x3F]);
        put(alphabet[(v >> 12) & 0x3F]);
        put(alphabet[(v >> 6) & 0x3F]);
        out += '=';
    }
    // The swap runs over the finished text, so newlines and padding are left as they are.
    if (urlSafe) {
        for (auto& c : out) {
            if (c == '+') {
                c = '-';
            } else if (c == '/') {
                c = '_';
            }
        }
    }
    return out;
}

// Maps the standard alphabet to 0 to 63 and anything else, including '-', '_' and '=', to -1.
// Base64Decode rewrites those three before it calls this.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

bool IsBase64Space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Gives the digit value of a hex character in either case and -1 for anything else; HexToBase64
// uses the -1 to drop separators.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

// Makes 16 random bytes into a version 4, variant 1 UUID written as 8-4-4-4-12 lowercase hex
// digits.
std::string StdStringUtil::NewUuid() {
    unsigned char bytes[16];
    FillRandom(bytes, sizeof bytes);
    // The high nibble of byte 6 becomes 4 and the top two bits of byte 8 become 10: a byte of 0xFF
    // turns into 0x4F and 0xBF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x4F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Dashes go before bytes 4, 6, 8 and 10, which gives 36 characters.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

std::string StdStringUtil::NewCorrelationIdHeader() {
    return "x-correlation-id: idsdk-" + NewUuid();
}

std::string StdStringUtil::NewRequestIdHeader() {
    return "x-request-id: idsdk-" + NewUuid();
}

// substr(14) drops the 14 characters of "x-request-id: " as NewRequestIdHeader writes them, so
// that header with attempt 2 gives "x-retry-id=idsdk-<uuid>,2". A header shorter than 14
// characters makes substr throw std::out_of_range.
std::string StdStringUtil::MakeRetryId(const std::string& requestIdHeader, int attempt) {
    return (boost::format("x-retry-id=%1%,%2%") % requestIdHeader.substr(14) % attempt).str();
}

std::string StdStringUtil::RandomString(RandomCharSet charSet, int16_t length) {
    const int index = static_cast<int>(charSet);
    // Only the first six tables are character sets; any other value returns empty text, so the
    // Base64 alphabets can't be drawn from.
    if (index < 0 || index > 5) {
        return std::string();
    }
    int count = length;
    // CodeVerifier clamps the length into 43 to 128, so 10 becomes 43 and 500 becomes 128. The
    // other sets return empty text for a zero or negative length.
    if (charSet == RandomCharSet::CodeVerifier) {
        count = std::min(std::max(count, 43), 128);
    } else if (count <= 0) {
        return std::string();
    }
    const char* characters = kCharacterTables[index];
    const unsigned n = static_cast<unsigned>(std::strlen(characters));
    // Bytes at or above the largest multiple of n are drawn again, so every character is equally
    // likely.
    const unsigned limit = 256 - 256 % n;
    std::string text;
    text.reserve(static_cast<size_t>(count));
    // Random bytes come 256 at a time, and used starts at the end so the first pass fills the
    // pool. With the 62-character table, 256 % 62 = 8, so limit is 248 and only bytes 248 to 255
    // are drawn again.
    unsigned char pool[256];
    size_t used = sizeof pool;
    while (text.size() < static_cast<size_t>(count)) {
        if (used == sizeof pool) {
            FillRandom(pool, sizeof pool);
            used = 0;
        }
        const unsigned value = pool[used++];
        if (value < limit) {
            text += characters[value % n];
        }
    }
    return text;
}

// Writes two lowercase digits per byte, high nibble first, so {0x0A, 0xFF} gives "0aff". Null data
// gives empty text whatever the length.
std::string StdStringUtil::ToHex(const unsigned char* data, size_t length) {
    if (data == nullptr) {
        return std::string();
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 0x0F];
    }
    return text;
}

std::string StdStringUtil::ToHex(const std::string& bytes) {
    return ToHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string StdStringUtil::Base64Encode(const std::string& bytes, bool urlSafe, bool lineBreaks) {
    return Base64EncodeBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), urlSafe,
                             lineBreaks);
}

// Null data or a zero or negative length gives empty text.
std::string StdStringUtil::Base64Encode(const char* data, int length, bool urlSafe, bool lineBreaks) {
    if (data == nullptr || length <= 0) {
        return std::string();
    }
    return Base64EncodeBytes(reinterpret_cast<const unsigned char*>(data), static_cast<size_t>(length),
                             urlSafe, lineBreaks);
}

std::string StdStringUtil::Base64Encode(const std::string& bytes, bool urlSafe) {
    return Base64Encode(bytes, urlSafe, false);
}

// The text is taken by value because it is rewritten in place: URL-safe characters become '+' and
// '/', and each '=' becomes 'A' (value 0) and is counted. Decoding then shifts six bits per
// character into bits and emits a byte whenever eight or more are held. Whitespace is skipped, and
// any other character outside the alphabet throws dataflow_exception.
std::string StdStringUtil::Base64Decode(std::string text, bool urlSafe) {
    size_t padding = 0;
    for (auto& c : text) {
        if (urlSafe && c == '-') {
            c = '+';
        } else if (urlSafe && c == '_') {
            c = '/';
        }
        if (c == '=') {
            c = 'A';
            ++padding;
        }
    }
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    uint32_t bits = 0;
    int bitCount = 0;
    for (const char c : text) {
        if (IsBase64Space(c)) {
            continue;
        }
        const int value = Base64Value(c);
        if (value < 0) {
            throw boost::archive::iterators::dataflow_exception(
                boost::archive::iterators::dataflow_exception::invalid_base64_character);
        }
        // Older bits shift off the top of the 32-bit value, which does no harm because only the
        // low bitCount + 8 bits are read.
        bits = (bits << 6) | static_cast<uint32_t>(value);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            out += static_cast<char>((bits >> bitCount) & 0xFF);
        }
    }
    // One byte per '=' is cut from the end, so "TWE=" first decodes to 'M', 'a', 0 and then to
    // "Ma". Leftover bits that don't make up a byte are dropped.
    out.resize(out.size() > padding ? out.size() - padding : 0);
    return out;
}

std::string StdStringUtil::Base64Decode(const std::string& text) {
    return Base64Decode(std::string(text), false);
}

// Encodes the bytes that a hex text spells into Base64 without building a byte buffer. Non-hex
// characters such as spaces or colons are dropped first, and then every six digits (three bytes)
// become four characters.
std::string StdStringUtil::HexToBase64(const char* hex, int length, Base64Alphabet alphabetChoice) {
    const int alphabetIndex = static_cast<int>(alphabetChoice);
    // An alphabetChoice of 0 selects the standard alphabet and 1 the URL-safe one; any other
    // value, a null hex or a non-positive length gives empty text.
    if (hex == nullptr || length <= 0 || (alphabetIndex != 0 && alphabetIndex != 1)) {
        return std::string();
    }
    const char* alphabet = kCharacterTables[alphabetIndex == 0 ? kBase64Standard : kBase64UrlSafe];
    std::string digits;
    for (int i = 0; i < length; ++i) {
        if (HexValue(hex[i]) >= 0) {
            digits += hex[i];
        }
    }
    if (digits.empty()) {
        return std::string();
    }
    // byteCount rounds an odd digit count up, and padding fills out to a multiple of three bytes:
    // 2 bytes need one '=' and 4 bytes need two.
    const size_t byteCount = (digits.size() + 1) / 2;
    const size_t padding = (3 - byteCount % 3) % 3;
    std::string out;
    for (size_t start = 0; start < digits.size(); start += 6) {
        const size_t chunkDigits = std::min<size_t>(6, digits.size() - start);
        uint32_t value = 0;
        for (size_t i = 0; i < chunkDigits; ++i) {
            value = (value << 4) | static_cast<uint32_t>(HexValue(digits[start + i]));
        }
        const size_t k = (chunkDigits + 1) / 2;
        const size_t bits = 8 * k;
        // k + 1 characters from the most significant end, the missing low bits zero.
        for (size_t c = 0; c <= k; ++c) {
            // For "4d61", k is 2 and bits is 16, so the shifts 10, 4 and -2 give sextets 19, 22
            // and 4, that is "TWE", and the padding then makes "TWE=". A negative shift moves the
            // low bits left into the top of the sextet.
            const long shift = static_cast<long>(bits) - 6 * static_cast<long>(c + 1);
            const uint32_t sextet = shift >= 0 ? (value >> shift) & 0x3F : (value << -shift) & 0x3F;
            out += alphabet[sextet];
        }
    }
    // The '=' padding is added for the URL-safe alphabet as well.
    out.append(padding, '=');
    return out;
}

// The text of each number is never empty, so an empty text means the first item, and {1, -2}
// joined by "," gives "1,-2".
std::string StdStringUtil::Join(const std::vector<int>& items, const std::string& separator) {
    std::string text;
    for (const int item : items) {
        if (!text.empty()) {
            text += separator;
        }
        text += std::to_string(item);
    }
    return text;
}

std::string StdStringUtil::Join(const std::vector<long long>& items, const std::string& separator) {
    std::string text;
    for (const long long item : items) {
        if (!text.empty()) {
            text += separator;
        }
        text += std::to_string(item);
    }
    return text;
}

// Splits on '&' and keeps the pieces that hold '='. The key is the text before the first '=', and
// the value is what follows, up to the first newline. Pieces without '=' and empty values are
// skipped, and a repeated key keeps its last value, so "a=1&b=&c&a=2" gives {a: "2"}. The key may
// be empty: "=x" gives {"": "x"}.
std::map<std::string, std::string> StdStringUtil::ParseKeyValuePairs(const std::string& text) {
    std::map<std::string, std::string> pairs;
    size_t start = 0;
    // Using <= means the piece after a final '&' is still looked at, and so is empty text; start =
    // end + 1 then moves past the size and ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string piece = text.substr(start, end - start);
        const size_t equals = piece.find('=');
        if (equals != std::string::npos) {
            std::string value = piece.substr(equals + 1);
            value = value.substr(0, value.find('\n'));
            if (!value.empty()) {
                pairs[piece.substr(0, equals)] = value;
            }
        }
        start = end + 1;
    }
    return pairs;
}

bool StdStringUtil::DiffLines(const std::vector<std::string>& first, const std::vector<std::string>& second,
                              bool verbose, std::string& report) {
    report.clear();
    const size_t f = first.size();
    const size_t s = second.size();
    const auto same = [](const std::string& a, const std::string& b) {
        return strcmp(a.c_str(), b.c_str()) == 0;
    };
    // Whether `list` holds `wanted` within the next ten lines after `from`, confirmed by the line
    // after the find matching `next` (or the window or a list ending right after it).
    const auto lookAhead = [&](const std::vector<std::string>& list, size_t from,
                               const std::vector<std::string>& other, size_t at) {
        for (size_t k = from + 1; k <= from + 10 && k < list.size(); ++k) {
            if (!same(list[k], other[at])) {
                continue;
            }
            if (k + 1 > from + 10 || k + 1 >= list.size() || at + 1 >= other.size()) {
                return true;
            }
            return same(list[k + 1], other[at + 1]);
        }
        return false;
    };
    bool differ = f != s;
    std::vector<std::string> lines;
    size_t i = 0;
    size_t j = 0;
    // step numbers the report lines from 1 and counts loop passes, not i or j once they drift
    // apart. The loop runs until both indexes reach the longer length.
    for (size_t step = 1; std::min(i, j) < std::max(f, s); ++step) {
        if (i < f && j < s) {
            if (same(first[i], second[j])) {
                if (verbose) {
                    lines.push_back(
                        (boost::format("Matched item %1%: %2% == %3%") % step % first[i] % second[j]).str());
                }
                ++i;
                ++j;
            } else if (lookAhead(second, j, first, i)) {
                lines.push_back((boost::format("Line %1%: <Missing> != %2%") % step % second[j]).str());
                differ = true;
                ++j;
            } else if (lookAhead(first, i, second, j)) {
                lines.push_back((boost::format("Line %1%: %2% != <Missing>") % step % first[i]).str());
                differ = true;
                ++i;
            } else {
                lines.push_back((boost::format("Line %1%: %2% != %3%") % step % first[i] % second[j]).str());
                differ = true;
                ++i;
                ++j;
            }
            continue;
        }
        // Once one list is used up, each remaining line of the other is reported as missing. Both
        // indexes still advance, so the loop ends after the longer list.
        if (i < f) {
            lines.push_back((boost::format("Line %1%: %2% != <Missing>") % step % first[i]).str());
            differ = true;
        } else if (j < s) {
            lines.push_back((boost::format("Line %1%: <Missing> != %2%") % step % second[j]).str());
            differ = true;
        }
        ++i;
        ++j;
    }
    // The report joins its lines with newlines and has no trailing one; matched lines appear in it
    // only when verbose is set.
    for (size_t n = 0; n < lines.size(); ++n) {
        if (n > 0) {
            report += '\n';
        }
        report += lines[n];
    }
    return differ;
}

bool StdStringUtil::DiffLines(const std::vector<std::string>& first, const std::vector<std::string>& second,
                              std::string& report) {
    return DiffLines(first, second, false, report);
}

bool StdStringUtil::ParseUrl(const std::string& url, UrlParts& parts, bool omitAuthority) {
    if (url.empty()) {
        return false;
    }
    // The split of RFC 3986 appendix B, "^(([^:\/?#]+):)?(//([^\/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?"
    // read as a POSIX extended expression (so a backslash is one of the excluded characters and '.'
    // matches anything but NUL), done by hand: a regular-expression engine recurses once per
    // character and runs out of stack on long texts.
    UrlParts result;
    size_t pos = 0;
    const size_t schemeEnd = url.find_first_of(":\\/?#");
    if (schemeEnd != std::string::npos && schemeEnd > 0 && url[schemeEnd] == ':') {
        result.scheme = url.substr(0, schemeEnd);
        pos = schemeEnd + 1;
    }
    // The authority runs from after "//" to the next '\', '/', '?' or '#', or to the end. In the
    // example it is "h", the path is "/p", the query "q" and the fragment "f".
    if (url.compare(pos, 2, "//") == 0) {
        const size_t end = std::min(url.find_first_of("\\/?#", pos + 2), url.size());
        result.authority = url.substr(pos + 2, end - pos - 2);
        pos = end;
    }
    size_t end = std::min(url.find_first_of("?#", pos), url.size());
    result.path = url.substr(pos, end - pos);
    pos = end;
    if (pos < url.size() && url[pos] == '?') {
        end = std::min(url.find('#', pos + 1), url.size());
        result.query = url.substr(pos + 1, end - pos - 1);
        pos = end;
    }
    // A NUL in the fragment fails the whole parse.
    if (pos < url.size()) {  // '#'
        result.fragment = url.substr(pos + 1);
        if (result.fragment.find('\0') != std::string::npos) {
            return false;
        }
    }
    if (omitAuthority) {
        result.authority.clear();
    }
    // parts is assigned only here, so a failed parse leaves it unchanged.
    parts = std::move(result);
    return true;
}

ByteBuffer StdStringUtil::ToBytes(const std::string& text) {
    return ByteBuffer(text.begin(), text.end());
}

// Copies the bytes before the terminating NUL, without the NUL itself.
ByteBuffer StdStringUtil::ToBytes(const char* text) {
    const size_t length = std::strlen(text);
    return ByteBuffer(text, text + length);
}

std::string StdStringUtil::FromBytes(const ByteBuffer& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A null dst asks for the byte count. Otherwise at most size bytes are copied, and a terminator is
// added only when room remains: 3 bytes into a size of 4 are terminated, but 4 bytes are not.
int StdStringUtil::CopyBytes(const ByteBuffer& bytes, char* dst, int size) {
    if (dst == nullptr) {
        return static_cast<int>(bytes.size());
    }
    if (size <= 0) {
        return 0;
    }
    dst[0] = '\0';
    const size_t n = std::min(static_cast<size_t>(size), bytes.size());
    if (n > 0) {
        std::memcpy(dst, bytes.data(), n);
    }
    if (n < static_cast<size_t>(size)) {
        dst[n] = '\0';
    }
    return static_cast<int>(n);
}

// A null data pointer or a zero or negative length leaves bytes unchanged; otherwise the raw bytes
// are appended at the end.
void StdStringUtil::AppendBytes(const void* data, int length, ByteBuffer& bytes) {
    if (data == nullptr || length <= 0) {
        return;
    }
    const auto* begin = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), begin, begin + length);
}

}  // namespace StdUtil
}  // namespace Quorvex
