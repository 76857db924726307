// SSOClientPrivate: path helpers answered by the SDK itself, and forwarders to the client plug-in
// module's ISSOClientPrivate, ISSOServerManager and ISSOClientModule. Each forwarder loads the
// module on first need (also before IdServicesMgr::Initialize) and answers the value noted beside
// it when the module or its interface is missing.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "IdServicesExport.h"
#include "IdServicesTypes.h"
#include "ProductConfig.h"

namespace Quorvex {
namespace IdentityServices {

class QVX_IDSDK_EXPORT SSOClientPrivate {
public:
    // Expands the %Name% path variables of path in place (the SDK's own ones: SSOServerAppPath,
    // SSOServerAppExeDirPath, SSOServerAppExeFile, SSOServicesModulePath; then the general ones)
    // and makes it canonical. Always true.
    static bool ExpandPathVariables(std::wstring& path);
    // Folder of the SDK library file; the name is not used.
    static std::wstring GetModuleDirPath(const std::wstring& moduleName);
    // The client configuration file in use, located first when not yet known.
    static std::wstring GetSSOClientConfigFile();
    static std::wstring GetSSOClientConfigFileOverride();
    // Takes effect only before the configuration is read; refused (and logged) afterwards.
    static void SetSSOClientConfigFileOverride(std::wstring path);
    // Folder of the sign-in helper application, searched first when not yet known.
    static std::wstring GetSSOServerAppPath();
    static std::wstring GetSSOServerAppExeDirPath();  // the same, or empty when not found
    // Path of the chosen client plug-in module, chosen first when not yet known.
    static std::wstring GetSSOClientPluginModule();
    // <user data folder>/Quorvex/Identity Services/Log/IdServices.log
    static std::wstring GetLogFile();

    static std::wstring ServerToServerName(Server server);                                    // empty
    static Server ServerNameToServer(std::wstring name);                                      // -1
    static std::wstring Encrypt(const std::wstring& text);                                    // empty
    static std::wstring GetSettingsPath();                                                    // empty
    static StdUtil::RetrySchedule GetActiveOAuth2TokenRefreshRetrySchedule();                 // all zero
    static int SetOAuth2TokenRefreshRetrySchedule(const StdUtil::RetrySchedule& schedule);    // 0
    static std::wstring GetLoginStateCacheFile(std::wstring name, Server server);             // empty
    static std::wstring GetLoginStateCacheFile(std::wstring name, Server server, bool flag);  // empty
    static int LoadLoginFromCache(bool flag);                                                 // 0
    static void RaiseEvent(IdServicesConsts::IdServicesEvent event, bool flag);
    static std::string ToJsonString(Server server, const ProductConfig* config);                 // empty
    static bool FromJsonString(Server* server, ProductConfig* config, const std::string& json);  // false
    static bool Equals(const ProductConfig& a, const ProductConfig& b);                          // false
    static void LockLoginStateFile();
    static void UnlockLoginStateFile();
    static int Ping(std::map<std::string, std::string>& values);  // 0
    static int Ping();                                            // 0
    static void ClearEventQueue();
    static int FreezeSSOServerProcess(int (*callback)(const char*, int, char*, int, void*));  // 0
    static std::chrono::seconds GetKillFrozenServerTimeout();                                 // 0
    static void SetKillFrozenServerTimeout(std::chrono::seconds timeout);
    static std::string GetSessionState();  // empty
    static bool StartSSOServerProcess(char** arguments, int count, std::chrono::milliseconds timeout,
                                      long long& processId);               // false
    static int GetSSOServerProcessArguments(char** arguments, int count);  // 0
    static void SetSSOServerProcessArguments(char** arguments, int count);
    static int GetSSOServerName(char* buffer, int size);       // 0
    static int GetSSOEventServerName(char* buffer, int size);  // 0
    static void SetProductName(const std::wstring& name);
    static std::wstring GetProductName();  // empty
};

}  // namespace IdentityServices
}  // namespace Quorvex
