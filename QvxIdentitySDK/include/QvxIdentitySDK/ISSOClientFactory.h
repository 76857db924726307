// Interfaces between the identity SDK and the identity client plug-in module.
//
// The module is a shared library that exports
//     ISSOClientFactory* GetSSOClientFactory();
// with C++ linkage (symbol "_Z19GetSSOClientFactoryv") and implements the interfaces below; the SDK
// implements IObserver. Both sides are built against these declarations, and the module matches
// operations by their place in the virtual table only: the order of every virtual function here
// is the binary contract, places the SDK does not use included. The virtual destructor pair of
// each interface takes its first two places (for IObserver, its last two).
//
// Conventions of the contract:
// - every object is owned by the module; the SDK never deletes one;
// - a "status" is an int in the numbering of idsdk_status_code: 1000 or more is success;
// - the date values are seconds since the epoch as long long;
// - every buffer is written terminated within its given capacity.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "IdServicesTypes.h"
#include "ProductConfig.h"
#include "idsdk.h"

namespace Quorvex {
namespace IdentityServices {

// Implemented by observers of the module's events (the SDK's event bridge); called by the module,
// on whatever thread it delivers events.
class IObserver {
public:
    virtual void OnEvent0(const std::int32_t& status) = 0;
    virtual void OnEvent1(const std::int32_t& status) = 0;
    virtual void OnEvent2(const std::int32_t& status) = 0;
    virtual void OnEvent3(const std::int32_t& status) = 0;
    virtual void OnEvent4(const std::int32_t& status) = 0;
    virtual void OnNotice1() = 0;
    virtual bool IsActive() = 0;
    virtual void OnEvent5(const std::int32_t& status) = 0;
    virtual void OnNotice2() = 0;
    virtual ~IObserver() = default;
};

class ISSOLogger {
public:
    virtual ~ISSOLogger() = default;
    virtual void Unused2() {}
    virtual void Unused3() {}
    virtual void Unused4() {}
    virtual void Unused5() {}
    virtual void Unused6() {}
    virtual void Unused7() {}
    virtual void Unused8() {}
    virtual void Unused9() {}
    virtual void Unused10() {}
    // The SDK logs with the levels 2 (error), 4 (warning) and 8 (information).
    virtual void Log(const wchar_t* message, IDSDKLog::LogLevel level) = 0;
};

class ISSOLogManager {
public:
    virtual ~ISSOLogManager() = default;
    // The SDK asks for the logger named "QvxIdentitySDK"; null when there is none.
    virtual ISSOLogger* GetLogger(const wchar_t* name) = 0;
};

class ISSOClientModule {
public:
    virtual ~ISSOClientModule() = default;
    // The SDK passes 0, on the first successful initialisation of the process.
    virtual int Initialize(int flags) = 0;
    virtual void Unused3() {}
    // Called when the last initialisation ends.
    virtual int Uninitialize() = 0;
    // Writes the name terminated into buffer (the SDK passes 256 wide characters) and answers a
    // positive number; 0 or less means there is no name.
    virtual int GetProductName(wchar_t* buffer, int capacity) = 0;
    virtual void SetProductName(const wchar_t* name) = 0;
};

class ISSOServerManager {
public:
    virtual ~ISSOServerManager() = default;
    virtual void Unused2() {}
    // Folder of the sign-in helper application and its executable file (set right after loading).
    virtual void SetSSOServerApp(const wchar_t* folder, const wchar_t* executable) = 0;
    virtual void GetSSOServerAppFile(wchar_t* buffer, int size) = 0;
    virtual void GetSSOServerAppExeFile(wchar_t* buffer, int size) = 0;
    virtual void Unused6() {}
    virtual void SetSSOServerName(const char* processName) = 0;
    virtual int GetSSOServerName(char* buffer, int size) = 0;
    virtual void SetSSOEventServerName(const char* eventServerName) = 0;
    virtual int GetSSOEventServerName(char* buffer, int size) = 0;
    virtual bool StartSSOServerProcess(std::chrono::milliseconds timeout, long long& processId) = 0;
    virtual bool StartSSOServerProcess(char** arguments, int count, std::chrono::milliseconds timeout,
                                       long long& processId) = 0;
    virtual int GetSSOServerProcessArguments(char** arguments, int count) = 0;
    virtual void SetSSOServerProcessArguments(char** arguments, int count) = 0;
    virtual bool IsSSOServerProcessRunning(long long& processId) = 0;
    virtual bool IsSSOServerProcessReady() = 0;
    virtual bool QuitSSOServerProcess(std::chrono::milliseconds timeout) = 0;
    // True on success.
    virtual bool QuitAllSSOServerProcesses(std::chrono::milliseconds timeout) = 0;
    virtual void SetSupportBothLocalAndAdmin(bool support) = 0;
};

class ISSOClient {
public:
    virtual ~ISSOClient() = default;
    virtual int GetProductConfig(Server server, ProductConfig& config) = 0;
    virtual int SetProductConfig(Server server, const ProductConfig& config) = 0;
    virtual int GetUserInfo(idsdk_user_info* info) = 0;
    // The SDK passes 2048 zero-filled wide characters.
    virtual int GetSessionUri(const wchar_t* address, bool flag, wchar_t* buffer, int capacity) = 0;
    virtual bool IsOAuth2TokenAvailable() = 0;
    // The SDK passes 4096 zero-filled wide characters.
    virtual int GetOAuth2AccessToken(wchar_t* buffer, int capacity, bool blocking) = 0;
    virtual bool IsLoggedIn() = 0;
    virtual long long GetOAuth2AccessTokenExpiryDate() = 0;
    virtual bool IsOAuth2TokenExpired() = 0;
    virtual long long GetLoginExpiryDate() = 0;
    virtual bool IsLoginExpired() = 0;
    virtual bool IsLoginValid() = 0;
    virtual int RefreshOAuth2Token(bool flag) = 0;
    virtual Server GetServer() = 0;
    virtual int SetServer(Server server) = 0;
    virtual int Logout(int& result, idsdk_logout_flags flags) = 0;
    // The module keeps the observer until it is removed.
    virtual int AddObserver(IObserver* observer) = 0;
    virtual int RemoveObserver(IObserver* observer) = 0;
    virtual int HasProxyInfo(const char* address, unsigned int port) = 0;
    virtual int GetProxyInfo(const char* address, unsigned int port, idsdk_proxy_info* info) = 0;
    virtual int SetProxyInfo(const idsdk_proxy_info* info) = 0;
    virtual int ClearProxyInfo() = 0;
    // May change *length.
    virtual int GetProfileInfo(char* buffer, int* length) = 0;
    virtual int GetEnvironment() = 0;
    // Delivers the pending events to the registered observers during the call.
    virtual int DispatchEvent() = 0;
    virtual bool HasEvent() = 0;
    virtual int Login(int& result) = 0;
    virtual void Unused29() {}
    virtual void SetHostApplicationWindow(long window) = 0;
    virtual int ShowAccountSettings(int& result) = 0;
    virtual int AutomationLogin(const wchar_t* first, const wchar_t* second, bool flag,
                                const wchar_t* third) = 0;
    virtual int SetCallConfig(int interval, int failInterval, int minJitter, int maxJitter,
                              std::string url) = 0;
    virtual int SetBackoffConfig(int failThreshold, int minBackoffSecs, int maxBackoffSecs, int minJitter,
                                 int maxJitter) = 0;
    virtual bool IsApiAvailable(ApiFeature feature) = 0;
    // The SDK passes 4096 zero-filled wide characters.
    virtual int GetOAuth2IdToken(wchar_t* buffer, int capacity) = 0;
};

// Called by the module's helper-process freezing with texts and user data of its own.
typedef int (*FreezeCallback)(const char*, int, char*, int, void*);

class ISSOClientPrivate {
public:
    virtual ~ISSOClientPrivate() = default;
    virtual std::wstring ServerToServerName(Server server) = 0;
    virtual Server ServerNameToServer(std::wstring name) = 0;
    virtual std::wstring Encrypt(const std::wstring& text) = 0;
    virtual std::wstring GetSettingsPath() = 0;
    virtual void Unused6() {}
    virtual StdUtil::RetrySchedule GetActiveOAuth2TokenRefreshRetrySchedule() = 0;
    virtual int SetOAuth2TokenRefreshRetrySchedule(const StdUtil::RetrySchedule& schedule) = 0;
    virtual std::wstring GetLoginStateCacheFile(std::wstring name, Server server) = 0;
    virtual std::wstring GetLoginStateCacheFile(std::wstring name, Server server, bool flag) = 0;
    virtual int LoadLoginFromCache(bool flag) = 0;
    virtual void RaiseEvent(IdServicesConsts::IdServicesEvent event, bool flag) = 0;
    virtual std::string ToJsonString(Server server, const ProductConfig* config) = 0;
    virtual bool FromJsonString(Server* server, ProductConfig* config, const std::string& json) = 0;
    virtual bool Equals(const ProductConfig& a, const ProductConfig& b) = 0;
    virtual void LockLoginStateFile() = 0;
    virtual void UnlockLoginStateFile() = 0;
    virtual int Ping(std::map<std::string, std::string>& values) = 0;
    virtual void Unused19() {}
    virtual void ClearEventQueue() = 0;
    virtual int FreezeSSOServerProcess(FreezeCallback callback) = 0;
    virtual std::chrono::seconds GetKillFrozenServerTimeout() = 0;
    virtual void SetKillFrozenServerTimeout(std::chrono::seconds timeout) = 0;
    virtual std::string GetSessionState() = 0;
};

class ISSOClientFactory {
public:
    virtual ~ISSOClientFactory() = default;
    // Each getter answers an interface owned by the module, or null when it offers none.
    virtual ISSOLogManager* GetLogManager() = 0;
    virtual ISSOClientModule* GetSSOClientModule() = 0;
    virtual ISSOClient* GetSSOClient() = 0;
    virtual ISSOClientPrivate* GetSSOClientPrivate() = 0;
    virtual ISSOServerManager* GetSSOServerManager() = 0;
};

}  // namespace IdentityServices
}  // namespace Quorvex

// Exported by the module (C++ linkage, no namespace).
Quorvex::IdentityServices::ISSOClientFactory* GetSSOClientFactory();
