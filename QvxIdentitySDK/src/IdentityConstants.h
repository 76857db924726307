// Names shared by the identity SDK's sources: file and folder names, and registry and environment
// names kept for the configuration vocabulary.
#pragma once

#include <string>

namespace Quorvex {
namespace IdentityServices {
namespace IdentityConstants {

// The locale tables, the default locale and the file-name character sets are the identity
// utility library's (IdStdUtil/StdLocaleTables.h), whose locale matching and file-name cleaning
// are their only readers.

inline const std::string kIpcServerListName = "IDSDKIpcServers-v2";
inline const std::wstring kLogConfigFileName = L"IdServices.logconfig";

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
