// Strict UTF-8 coding shared by the text functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Quorvex {
namespace StdUtil {
namespace Utf8 {

// False (and out empty) when a character lies above U+10FFFF.
bool Encode(const wchar_t* text, size_t length, std::string& out);

// False (and out empty) for bytes that are not well-formed UTF-8. A sequence cut off by the end
// of the input is dropped; the characters before it are kept and the answer is true.
bool Decode(const char* data, size_t length, std::wstring& out);

}  // namespace Utf8
}  // namespace StdUtil
}  // namespace Quorvex
