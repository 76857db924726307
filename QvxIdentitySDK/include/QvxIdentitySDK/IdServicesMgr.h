// IdServicesMgr: the identity SDK's process-wide manager.
//
// Initialize and Uninitialize bring the SDK up and down under a reference count, the same count
// as idsdk_init and idsdk_deinit, in any mix and from any threads: the first Initialize loads the
// client plug-in module (3005 when none can be loaded; the process then never tries again), later
// ones only count; the Uninitialize that brings the count to 0 takes the SDK down as the last
// idsdk_deinit does (see idsdk.h: new C calls answer 2000, the C calls running are waited for, the
// C interface's callbacks and product configuration are forgotten), then uninitialises the module
// and forgets it, so that a later Initialize reads the configuration and loads the module afresh
// (the module itself stays mapped). An Initialize while the SDK is being taken down waits until it
// is down; from inside a C call or callback, which cannot wait, it answers 3005.
//
// There is one manager object per process and it is never freed: a pointer kept from GetInstance
// stays valid after the last Uninitialize, and the next Initialize uses the same object again, with
// an empty application configuration.
//
// The members forward to the module's ISSOClient on the caller's thread and answer the module's
// result unchanged; without the module's client they answer the fixed value noted beside them.
#pragma once

#include "IdServicesExport.h"
#include "IdServicesTypes.h"
#include "ProductConfig.h"
#include "idsdk.h"

namespace Quorvex {
namespace IdentityServices {

class IObserver;

class QVX_IDSDK_EXPORT IdServicesMgr {
public:
    static int Initialize();    // 1000, or 3005 when no module can be loaded
    static int Uninitialize();  // always 1000
    // The manager instance; null while the SDK is not initialised or is being taken down.
    static IdServicesMgr* GetInstance();
    static bool IsInitialized();

    int Login();  // does nothing: 1000
    int Login(int& result);
    int Logout(int& result, idsdk_logout_flags flags);
    int ShowAccountSettings(int& result);
    // Without the module: copies the (empty) fallback configuration into config, which keeps every
    // text it has, and answers 3005.
    int GetProductConfig(Server server, ProductConfig& config) const;
    int SetProductConfig(Server server, const ProductConfig& config);
    // The application's configuration, which the C interface fills.
    ProductConfig* GetProductConfigObj();
    bool IsLoggedIn() const;                                                              // false
    bool IsLoginValid() const;                                                            // false
    bool IsLoginExpired() const;                                                          // false
    long long GetLoginExpiryDate() const;                                                 // 0
    bool IsOAuth2TokenAvailable() const;                                                  // false
    bool IsOAuth2TokenExpired() const;                                                    // true
    long long GetOAuth2AccessTokenExpiryDate() const;                                     // 0
    int GetOAuth2AccessToken(wchar_t* buffer, int capacity, bool blocking);               // 3005
    int GetOAuth2IdToken(wchar_t* buffer, int capacity);                                  // 3005
    int RefreshOAuth2Token(bool flag);                                                    // 3005
    int SetServer(Server server);                                                         // 3005
    Server GetServer() const;                                                             // 0
    int GetEnvironment() const;                                                           // 0
    int GetUserInfo(idsdk_user_info* info);                                               // 3004
    int GetSessionUri(const wchar_t* address, bool flag, wchar_t* buffer, int capacity);  // 3004
    void SetHostApplicationWindow(long window);
    int AddObserver(IObserver* observer);                      // 1000 whatever the module answers; 3005
    int RemoveObserver(IObserver* observer);                   // 1000 whatever the module answers; 3005
    int DispatchEvent();                                       // 3005
    bool HasEvent() const;                                     // false
    int HasProxyInfo(const char* address, unsigned int port);  // 3005
    int GetProxyInfo(const char* address, unsigned int port, idsdk_proxy_info* info);  // 3005
    int SetProxyInfo(const idsdk_proxy_info* info);                                    // 3005
    int ClearProxyInfo();                                                              // 3005
    int GetProfileInfo(char* buffer, int* length);                                     // 3005
    bool IsApiAvailable(ApiFeature feature) const;                                     // false
    // Ends every sign-in helper process within timeoutMs milliseconds; true on success.
    bool QuitAllSSOServerProcesses(long long timeoutMs) const;  // false

    IdServicesMgr(const IdServicesMgr&) = delete;
    IdServicesMgr& operator=(const IdServicesMgr&) = delete;

    struct Record;  // the two product configurations; defined inside the library

private:
    IdServicesMgr();
    ~IdServicesMgr();

    Record* m_record;
};

}  // namespace IdentityServices
}  // namespace Quorvex
