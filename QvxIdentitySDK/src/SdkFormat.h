// Message texts of the identity SDK: wide "%1%" templates filled with Boost.Format. Wide texts are
// inserted as they are; narrow texts (fixed words and system error texts) are widened character
// by character.
#pragma once

#include <boost/format.hpp>

#include <string>

namespace Quorvex {
namespace IdentityServices {

inline std::wstring FormatArgument(const std::wstring& text) {
    return text;
}
inline std::wstring FormatArgument(const wchar_t* text) {
    return text ? text : L"";
}
inline std::wstring FormatArgument(const std::string& text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (char c : text)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return wide;
}
inline std::wstring FormatArgument(const char* text) {
    return FormatArgument(std::string(text ? text : ""));
}
inline std::wstring FormatArgument(long long value) {
    return std::to_wstring(value);
}
inline std::wstring FormatArgument(unsigned long long value) {
    return std::to_wstring(value);
}

template <typename... Args>
std::wstring FormatMessage(const wchar_t* format, const Args&... args) {
    boost::wformat message(format);
    ((message % FormatArgument(args)), ...);
    return message.str();
}

}  // namespace IdentityServices
}  // namespace Quorvex
