/*
 * Copies text through unchanged except where a quoted key that decodes to the masked key is
 * followed by a colon and a quoted value; that value becomes "***". EndOfString bounds each
 * literal, honouring backslashes, and IsMaskedKey decodes escapes before comparing, so an escaped
 * spelling of the key is caught too.
 */
#include "LogMasking.h"

#include <cctype>
#include <cstdlib>

namespace Quorvex {
namespace WEXADesktopSDK {

namespace {

const char kMaskedKey[] = "access_token";

// The index just after the string literal that starts at `start` (a quote), or the text's end.
size_t EndOfString(const std::string& text, size_t start) {
    for (size_t i = start + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            // A backslash skips the next character, so an escaped quote does not end the literal;
            // an unterminated literal runs to the text's end.
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return text.size();
}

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

// Whether the literal (quotes included) spells the masked key, its escapes decoded.
bool IsMaskedKey(const std::string& literal) {
    if (literal.size() < 2 || literal.back() != '"') {
        return false;
    }
    std::string decoded;
    for (size_t i = 1; i + 1 < literal.size(); ++i) {
        char c = literal[i];
        if (c != '\\') {
            decoded += c;
            continue;
        }
        // A backslash with nothing left before the closing quote has no escape to decode.
        if (++i + 1 > literal.size() - 1) {
            return false;
        }
        char escape = literal[i];
        if (escape == 'u') {
            if (i + 4 >= literal.size()) {
                return false;
            }
            int value = 0;
            for (int k = 1; k <= 4; ++k) {
                int digit = HexValue(literal[i + k]);
                if (digit < 0) {
                    return false;
                }
                value = value * 16 + digit;
            }
            if (value == 0 || value > 0x7F) {
                return false;
            }
            decoded += static_cast<char>(value);
            i += 4;
        } else {
            decoded += escape;
        }
        // Stops decoding once the text is longer than the key could be.
        if (decoded.size() > sizeof kMaskedKey) {
            return false;
        }
    }
    return decoded == kMaskedKey;
}

size_t SkipBlanks(const std::string& text, size_t at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    return at;
}

}  // namespace

std::string MaskAccessTokens(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '"') {
            out += text[i++];
            continue;
        }
        size_t end = EndOfString(text, i);
        std::string literal = text.substr(i, end - i);
        out += literal;
        i = end;
        if (!IsMaskedKey(literal)) {
            continue;
        }
        size_t colon = SkipBlanks(text, i);
        if (colon >= text.size() || text[colon] != ':') {
            continue;
        }
        size_t value = SkipBlanks(text, colon + 1);
        if (value < text.size() && text[value] == '"') {
            // The blanks and colon between key and value are kept, so {"access_token" : "abc"}
            // becomes {"access_token" : "***"}. A value that is not a string is left as it is.
            out.append(text, i, value - i);
            out += "\"***\"";
            i = EndOfString(text, value);
        }
    }
    return out;
}

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
