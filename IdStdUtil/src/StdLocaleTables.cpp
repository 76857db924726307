/*
 * Holds the fixed locale tables and file-name character sets. MapToSupportedLocale tries
 * LocaleAliasMap on the full tag first, then LanguageToLocaleMap on the language part.
 * GetUserLocale falls back to kDefaultLocale. Each map is a function-local static, built on first
 * use (an initialisation that C++11 makes thread-safe), and handed out by const reference.
 */
#include "IdStdUtil/StdLocaleTables.h"

namespace Quorvex {
namespace StdUtil {

const wchar_t kDefaultLocale[] = L"en-US";
const wchar_t kInvalidFileNameCharacters[] = L"\\/:*?\"<>|";
// Holds the same characters as kInvalidFileNameCharacters, except that the backslash at the front
// appears twice.
const wchar_t kInvalidFileNameCharactersPattern[] = L"\\\\/:*?\"<>|";

// Supported locales map to themselves. Hong Kong and Macau forms go to "zh-TW", and a few bare
// language codes go straight to one locale.
const std::unordered_map<std::wstring, std::wstring>& LocaleAliasMap() {
    static const std::unordered_map<std::wstring, std::wstring> kMap{
        {L"cs-CZ", L"cs-CZ"},      {L"de-DE", L"de-DE"},      {L"en-US", L"en-US"},
        {L"es-ES", L"es-ES"},      {L"fr-FR", L"fr-FR"},      {L"hu-HU", L"hu-HU"},
        {L"it-IT", L"it-IT"},      {L"ja-JP", L"ja-JP"},      {L"ko-KR", L"ko-KR"},
        {L"nl-NL", L"nl-NL"},      {L"pl-PL", L"pl-PL"},      {L"pt-BR", L"pt-BR"},
        {L"pt-PT", L"pt-PT"},      {L"ru-RU", L"ru-RU"},      {L"zh-CN", L"zh-CN"},
        {L"zh-HK", L"zh-TW"},      {L"zh-MO", L"zh-TW"},      {L"zh-TW", L"zh-TW"},
        {L"zh-Hans-CN", L"zh-CN"}, {L"zh-Hant-HK", L"zh-TW"}, {L"zh-Hant-MO", L"zh-TW"},
        {L"zh-Hant-TW", L"zh-TW"}, {L"ru", L"ru-RU"},         {L"cs", L"cs-CZ"},
        {L"ja", L"ja-JP"},         {L"ko", L"ko-KR"},         {L"pl", L"pl-PL"},
        {L"hu", L"hu-HU"},
    };
    return kMap;
}

// Keys are language parts as MapToSupportedLocale cuts them. "pt" gives "pt-PT", so "pt-BR" is
// reached only through the exact alias.
const std::unordered_map<std::wstring, std::wstring>& LanguageToLocaleMap() {
    static const std::unordered_map<std::wstring, std::wstring> kMap{
        {L"cs", L"cs-CZ"},      {L"de", L"de-DE"},          {L"en", L"en-US"},
        {L"es", L"es-ES"},      {L"fr", L"fr-FR"},          {L"hu", L"hu-HU"},
        {L"it", L"it-IT"},      {L"ja", L"ja-JP"},          {L"ko", L"ko-KR"},
        {L"nl", L"nl-NL"},      {L"pl", L"pl-PL"},          {L"ru", L"ru-RU"},
        {L"pt", L"pt-PT"},      {L"zh-Hans", L"zh-CN"},     {L"zh-cmn-Hans", L"zh-CN"},
        {L"zh-Hant", L"zh-TW"}, {L"zh-cmn-Hant", L"zh-TW"}, {L"zh", L"zh-CN"},
    };
    return kMap;
}

}  // namespace StdUtil
}  // namespace Quorvex
