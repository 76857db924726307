// Locale tables and file-name character sets of the identity utility library. The identity SDK's
// shared constants name the same values.
#pragma once

#include <string>
#include <unordered_map>

namespace Quorvex {
namespace StdUtil {

// Supported locales by their aliases ("zh-Hant-HK" -> "zh-TW"), 28 entries.
const std::unordered_map<std::wstring, std::wstring>& LocaleAliasMap();
// Supported locales by language ("pt" -> "pt-PT"), 18 entries.
const std::unordered_map<std::wstring, std::wstring>& LanguageToLocaleMap();

extern const wchar_t kDefaultLocale[];  // "en-US"
// The characters a file name may not hold: \ / : * ? " < > |
extern const wchar_t kInvalidFileNameCharacters[];
// The same set with the backslash escaped, for use inside a regular-expression bracket.
extern const wchar_t kInvalidFileNameCharactersPattern[];

}  // namespace StdUtil
}  // namespace Quorvex
