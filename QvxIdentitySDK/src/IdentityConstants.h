// Names shared by the identity SDK's sources: file and folder names, registry and environment
// names kept for the configuration vocabulary, and the locale tables.
#pragma once

#include <string>
#include <unordered_map>

namespace Quorvex {
namespace IdentityServices {
namespace IdentityConstants {

// Locale aliases: a locale or language tag to the locale whose texts are used.
inline const std::unordered_map<std::wstring, std::wstring> kLocaleAliasMap = {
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

inline const std::wstring kDefaultLocale = L"en-US";

// Language to locale.
inline const std::unordered_map<std::wstring, std::wstring> kLanguageToLocaleMap = {
    {L"cs", L"cs-CZ"},          {L"de", L"de-DE"},      {L"en", L"en-US"},          {L"es", L"es-ES"},
    {L"fr", L"fr-FR"},          {L"hu", L"hu-HU"},      {L"it", L"it-IT"},          {L"ja", L"ja-JP"},
    {L"ko", L"ko-KR"},          {L"nl", L"nl-NL"},      {L"pl", L"pl-PL"},          {L"ru", L"ru-RU"},
    {L"pt", L"pt-PT"},          {L"zh-Hans", L"zh-CN"}, {L"zh-cmn-Hans", L"zh-CN"}, {L"zh-Hant", L"zh-TW"},
    {L"zh-cmn-Hant", L"zh-TW"}, {L"zh", L"zh-CN"},
};

inline const std::string kIpcServerListName = "IDSDKIpcServers-v2";
inline const std::wstring kLogConfigFileName = L"IdServices.logconfig";

// Characters a file name may not hold, and the same set written for a regular-expression class.
inline const std::wstring kInvalidFileNameChars = L"\\/:*?\"<>|";
inline const std::wstring kInvalidFileNameCharsPattern = L"\\\\/:*?\"<>|";

inline const wchar_t* const kEnableFedRamp = L"EnableFedRamp";
inline const wchar_t* const kCommonDesktopUserKey = L"HKEY_CURRENT_USER\\Software\\Quorvex\\Common Desktop";
inline const wchar_t* const kCommonDesktopMachineKey =
    L"HKEY_LOCAL_MACHINE\\Software\\Quorvex\\Common Desktop";
inline const wchar_t* const kEnableWebPageDevMode = L"EnableWebPageDevMode";
inline const wchar_t* const kLogFileDirVariable = L"IDSDK_LOGFILEDIR";
inline const wchar_t* const kLogLevelVariable = L"IDSDK_LOGLEVEL";
inline const wchar_t* const kDevServerConfigJsonFile = L"DevServerConfigJsonFile";
inline const wchar_t* const kStagingServerConfigJsonFile = L"StagingServerConfigJsonFile";
inline const wchar_t* const kIdentityServicesMachineKey =
    L"HKEY_LOCAL_MACHINE\\Software\\Quorvex\\Identity Services";
inline const wchar_t* const kIdentityServicesUserKey =
    L"HKEY_CURRENT_USER\\Software\\Quorvex\\Identity Services";
inline const wchar_t* const kIdentityServicesKey = L"Software\\Quorvex\\Identity Services";
inline const wchar_t* const kLogFileName = L"IdServices.log";
inline const wchar_t* const kLogFolderName = L"Log";
inline const wchar_t* const kLogBaseFolder = L"Quorvex/Identity Services";
inline const wchar_t* const kEventTriggerFile = L"EventTrigger.tmp";
inline const wchar_t* const kEventFile = L"Event.xml";
inline const wchar_t* const kDatabaseFile = L"idservices.db";
inline const char* const kSecureWebScheme = "https";
inline const char* const kHelperUrlScheme = "qvxidmgr";
inline const char* const kHelperUrlSchemeDotted = "qvx.idmgr";

}  // namespace IdentityConstants
}  // namespace IdentityServices
}  // namespace Quorvex
