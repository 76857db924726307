// The C interface: argument and state checks, status mapping, UTF-8 copies into caller buffers,
// the one product-configuration handle, the version query and the event bridge.
#include "QvxIdentitySDK/idsdk.h"

#include <atomic>
#include <cwchar>
#include <exception>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <IdStdUtil/InstalledVersions.h>
#include <IdStdUtil/StdProcessUtil.h>
#include <IdStdUtil/StdStringUtil.h>

#include "IdServicesObserver.h"
#include "QvxIdentitySDK/IdServicesMgr.h"
#include "SSOPathResolver.h"

using Quorvex::IdentityServices::IdServicesMgr;
using Quorvex::IdentityServices::IdServicesObserver;
using Quorvex::IdentityServices::ProductConfig;
using Quorvex::IdentityServices::Server;
using Quorvex::StdUtil::StdStringUtil;

namespace {

constexpr int kTokenCapacity = 4096;
constexpr int kSessionCapacity = 2048;

// The product-configuration pointer; its address is the handle that the C interface hands out.
std::atomic<ProductConfig*> g_productConfig{nullptr};

idsdk_product_config Handle() {
    return reinterpret_cast<idsdk_product_config>(&g_productConfig);
}

// The configuration a handle stands for; a handle that is not the SDK's gives null.
ProductConfig* ConfigOf(idsdk_product_config handle) {
    if (handle != Handle())
        return nullptr;
    return g_productConfig.load();
}

// Whether the bridge is registered with the module. The recursive mutex serialises registration
// (a callback may add or remove callbacks while the module delivers an event).
std::recursive_mutex g_registrationMutex;
bool g_bridgeRegistered = false;

IdServicesObserver& Bridge() {
    static IdServicesObserver bridge;
    return bridge;
}

// The manager while the SDK is initialised, else null.
IdServicesMgr* Manager() {
    return IdServicesMgr::IsInitialized() ? IdServicesMgr::GetInstance() : nullptr;
}

int Mapped(int answer) {
    return answer < IDSDK_SUCCESS ? IDSDK_FAILED : answer;
}

bool IsSet(const char* buffer, int length) {
    return buffer != nullptr && length > 0;
}

// Copies text as UTF-8 into out when it fits with its terminator: exactly out->length bytes,
// zero-padded. Otherwise nothing is written and the answer is 3017.
int CopyOut(const std::wstring& text, int answer, idsdk_string_buffer* out) {
    std::string utf8;
    try {
        utf8 = StdStringUtil::ToUtf8(text);
    } catch (const std::exception&) {
        return IDSDK_FAILED;
    }
    if (out->length <= 0 || static_cast<size_t>(out->length) <= utf8.size())
        return IDSDK_BUFFER_TOO_SMALL;
    if (!out->buffer)
        return IDSDK_FAILED;
    StdStringUtil::CopyString(utf8, out->buffer, out->length);
    return answer;
}

// The module's text in a wide buffer, never read past its end.
std::wstring TextOf(const std::vector<wchar_t>& buffer) {
    return std::wstring(buffer.data(), wcsnlen(buffer.data(), buffer.size()));
}

int TokenCopyOut(idsdk_string_buffer* out, bool idToken, bool blocking) {
    if (!out)
        return IDSDK_FAILED;
    IdServicesMgr* manager = Manager();
    if (!manager)
        return IDSDK_NOT_INITIALIZED;
    if (idToken && !manager->IsApiAvailable(Quorvex::IdentityServices::API_FEATURE_ID_TOKEN))
        return IDSDK_API_NOT_AVAILABLE;
    std::vector<wchar_t> buffer(kTokenCapacity, L'\0');
    const int answer =
        Mapped(idToken ? manager->GetOAuth2IdToken(buffer.data(), kTokenCapacity)
                       : manager->GetOAuth2AccessToken(buffer.data(), kTokenCapacity, blocking));
    return CopyOut(TextOf(buffer), answer, out);
}

bool ValidPort(unsigned int port) {
    return port >= 1 && port <= 65535;
}

}  // namespace

namespace Quorvex {
namespace IdentityServices {

void IdServicesObserver::OnEvent0(const std::int32_t& status) {
    Notify(IDSDK_EVENT_0, status);
}
void IdServicesObserver::OnEvent1(const std::int32_t& status) {
    Notify(IDSDK_EVENT_1, status);
}
void IdServicesObserver::OnEvent2(const std::int32_t& status) {
    Notify(IDSDK_EVENT_2, status);
}
void IdServicesObserver::OnEvent3(const std::int32_t& status) {
    Notify(IDSDK_EVENT_3, status);
}
void IdServicesObserver::OnEvent4(const std::int32_t& status) {
    Notify(IDSDK_EVENT_4, status);
}
void IdServicesObserver::OnNotice1() {}
bool IdServicesObserver::IsActive() {
    return true;
}
void IdServicesObserver::OnEvent5(const std::int32_t& /*status*/) {
    Notify(IDSDK_EVENT_5, IDSDK_SUCCESS);
}
void IdServicesObserver::OnNotice2() {}

void IdServicesObserver::Add(idsdk_event_callback callback, void* userData) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callbacks[callback] = userData;
}

bool IdServicesObserver::Remove(idsdk_event_callback callback) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callbacks.erase(callback);
    return m_callbacks.empty();
}

void IdServicesObserver::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callbacks.clear();
}

size_t IdServicesObserver::Count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_callbacks.size();
}

void IdServicesObserver::Notify(idsdk_event_type type, std::int32_t status) {
    // Called from a copy, so that a callback may add or remove callbacks.
    std::vector<std::pair<idsdk_event_callback, void*>> callbacks;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        callbacks.assign(m_callbacks.begin(), m_callbacks.end());
    }
    for (const auto& [callback, userData] : callbacks)
        callback(type, static_cast<idsdk_status_code>(status), userData);
}

}  // namespace IdentityServices
}  // namespace Quorvex

extern "C" {

int idsdk_init(void) {
    try {
        if (Quorvex::StdUtil::StdProcessUtil::IsRestrictedProcess())
            return IDSDK_INIT_REFUSED;
        const int answer = IdServicesMgr::Initialize();
        g_productConfig.store(nullptr);
        return Mapped(answer);
    } catch (const std::exception&) {
        return IDSDK_FAILED;
    }
}

int idsdk_deinit(void) {
    try {
        {
            // The module is told before the registration is forgotten: it would otherwise keep a
            // dangling observer and deliver every event twice after the next registration.
            std::lock_guard<std::recursive_mutex> lock(g_registrationMutex);
            if (g_bridgeRegistered) {
                if (IdServicesMgr* manager = IdServicesMgr::GetInstance())
                    manager->RemoveObserver(&Bridge());
                g_bridgeRegistered = false;
            }
            Bridge().Clear();
        }
        const int answer = IdServicesMgr::Uninitialize();
        g_productConfig.store(nullptr);
        return answer >= IDSDK_SUCCESS ? answer : IDSDK_FAILED;
    } catch (const std::exception&) {
        return IDSDK_FAILED;
    }
}

bool idsdk_get_boolean(int which) {
    try {
        if (which == IDSDK_BOOL_INITIALIZED)
            return IdServicesMgr::IsInitialized();
        IdServicesMgr* manager = IdServicesMgr::GetInstance();
        if (!manager)
            return false;
        switch (which) {
            case IDSDK_BOOL_LOGGED_IN:
                return manager->IsLoggedIn();
            case IDSDK_BOOL_LOGIN_VALID:
                return manager->IsLoginValid();
            case IDSDK_BOOL_TOKEN_EXPIRED:
                return manager->IsOAuth2TokenExpired();
            default:
                return false;
        }
    } catch (const std::exception&) {
        return false;
    }
}

idsdk_product_config idsdk_create_product_config(const char* clientId, const char* scope) {
    IdServicesMgr* manager = Manager();
    if (!manager)
        return nullptr;
    try {
        ProductConfig* config = manager->GetProductConfigObj();
        g_productConfig.store(config);
        config->SetOAuth2ClientID(clientId);
        config->SetOAuth2TokenScope(scope);
        return Handle();
    } catch (const std::exception&) {
        return nullptr;
    }
}

void idsdk_set_product_line_name(idsdk_product_config handle, const char* text) {
    if (ProductConfig* config = ConfigOf(handle)) {
        try {
            config->SetProductLineName(text);
        } catch (const std::exception&) {
        }
    }
}

void idsdk_set_product_release_id(idsdk_product_config handle, const char* text) {
    if (ProductConfig* config = ConfigOf(handle)) {
        try {
            config->SetProductReleaseId(text);
        } catch (const std::exception&) {
        }
    }
}

void idsdk_set_product_build_id(idsdk_product_config handle, const char* text) {
    if (ProductConfig* config = ConfigOf(handle)) {
        try {
            config->SetProductBuildId(text);
        } catch (const std::exception&) {
        }
    }
}

int idsdk_set_product_config(int server, idsdk_product_config handle) {
    try {
        IdServicesMgr* manager = Manager();
        if (!manager)
            return IDSDK_NOT_INITIALIZED;
        ProductConfig* config = ConfigOf(handle);
        if (!config)
            return IDSDK_FAILED;
        return manager->SetProductConfig(static_cast<Server>(server), *config);
    } catch (const std::exception&) {
        return IDSDK_FAILED;
    }
}

int idsdk_set_host(long window) {
    if (window == 0)
        return IDSDK_INVALID_HOST;
    try {
        IdServicesMgr* manager = Manager();
        if (!manager)
            return IDSDK_NOT_INITIALIZED;
        manager->SetHostApplicationWindow(window);
        return IDSDK_SUCCESS;
    } catch (const std::exception&) {
        return IDSDK_FAILED;
    }
}

int idsdk_set_process_id(int pid) {
    if (pid < 1)
        return IDSDK_INVALID_PROCESS_ID;
    try {
        IdServicesMgr* manager = Manager();
        if (!manager)
            return IDSDK_NOT_INITIALIZED;
        manager->SetHostApplicationWindow(static_cast<long>(pid));
        return IDSDK_SUCCESS;
    } catch (const std::exception&) {
        return IDSDK_FAILED;
    }
}

int idsdk_login(void) {
    try {
        IdServicesMgr* manager = Manager();
        if (!manager)
            return IDSDK_NOT_INITIALIZED;
        int dropped = 0;
        return Mapped(manager->Login(dropped));
    } catch (const std::exception&) {
        return IDSDK_FAILED;
    }
}

int idsdk_logout(idsdk_logout_flags flags) {
    try {
        IdServicesMgr* manager = Manager();
        if (!manager)
            return IDSDK_NOT_INITIALIZED;
        int dropped = 0;
        return Mapped(manager->Logout(dropped, flags));
    } catch (const std::exception&) {
        return IDSDK_FAILED;
    }
}

int idsdk_set_server(int server) {
    try {
        IdServicesMgr* manager = Manager();
        if (!manager)
            return IDSDK_NOT_INITIALIZED;
        return Mapped(manager->SetServer(static_cast<Server>(server)));
    } catch (const std::exception&) {
        return IDSDK_FAILED;
    }
}

int idsdk_get_server(void) {
    try {
        IdServicesMgr* manager = Manager();
        return manager ? static_cast<int>(manager->GetServer()) : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

int idsdk_get_environment(void) {
    try {
        IdServicesMgr* manager = Manager();
        return manager ? manager->GetEnvironment() : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

int idsdk_get_token(idsdk_string_buffer* out) {
    try {
        return TokenCopyOut(out, false, false);
    } catch (const std::exception&) {
        return IDSDK_FAILED;
    }
}

int idsdk_get_token_blocking(idsdk_string_buffer* out) {
    try {
        return TokenCopyOut(out, false, true);
    } catch (const std::exception&) {
        return IDSDK_FAILED;
    }
}

int idsdk_get_id_token(idsdk_string_buffer* out) {
    try {
        return TokenCopyOut(out, true, false);
    } catch (const std::exception&) {
        return IDSDK_FAILED;
    }
}

int idsdk_refresh_token(void) {
    try {
        IdServicesMgr* manager = Manager();
        if (!manager)
            return IDSDK_NOT_INITIALIZED;
        return manager->RefreshOAuth2Token(false);
    } catch (const std::exception&) {
        return IDSDK_FAILED;
    }
}

int idsdk_get_user_info(idsdk_user_info* info) {
    if (!info ||
        !(IsSet(info->userId, info->userIdLength) || IsSet(info->userName, info->userNameLength) ||
          IsSet(info->email, info->emailLength) || IsSet(info->firstName, info->firstNameLength) ||
          IsSet(info->lastName, info->lastNameLength) || IsSet(info->displayName, info->displayNameLength)))
        return IDSDK_FAILED;
    try {
        IdServicesMgr* manager = Manager();
        if (!manager)
            return IDSDK_NOT_INITIALIZED;
        return Mapped(manager->GetUserInfo(info));
    } catch (const std::exception&) {
        return IDSDK_FAILED;
    }
}

int idsdk_get_profile_info(idsdk_profile_info* info) {
    if (!info)
        return IDSDK_NULL_PROFILE_INFO;
    try {
        IdServicesMgr* manager = Manager();
        if (!manager)
            return IDSDK_NOT_INITIALIZED;
        return manager->GetProfileInfo(info->buffer, &info->length);
    } catch (const std::exception&) {
        return IDSDK_FAILED;
    }
}

int idsdk_get_session_uri(const char* address, bool flag, idsdk_string_buffer* out) {
    if (!address || !out || !IsSet(out->buffer, out->length))
        return IDSDK_FAILED;
    try {
        IdServicesMgr* manager = Manager();
        if (!manager)
            return IDSDK_NOT_INITIALIZED;
        const std::wstring wideAddress = StdStringUtil::FromUtf8(address);
        std::vector<wchar_t> buffer(kSessionCapacity, L'\0');
        const int answer = manager->GetSessionUri(wideAddress.c_str(), flag, buffer.data(), kSessionCapacity);
        if (answer < IDSDK_SUCCESS)
            return IDSDK_FAILED;
        if (answer != IDSDK_SUCCESS)
            return answer;
        return CopyOut(TextOf(buffer), IDSDK_SUCCESS, out);
    } catch (const std::exception&) {
        return IDSDK_FAILED;
    }
}

int idsdk_has_proxy_info(const char* address, unsigned int port) {
    try {
        IdServicesMgr* manager = Manager();
        if (!manager)
            return IDSDK_NOT_INITIALIZED;
        if (address && *address && !ValidPort(port))
            return IDSDK_INVALID_PROXY_PORT;
        return Mapped(manager->HasProxyInfo(address, port));
    } catch (const std::exception&) {
        return IDSDK_FAILED;
    }
}

int idsdk_get_proxy_info(idsdk_proxy_info* info, const char* address, unsigned int port) {
    if (!info)
        return IDSDK_NULL_PROXY_INFO;
    if (address && *address && !ValidPort(port))
        return IDSDK_INVALID_PROXY_PORT;
    try {
        IdServicesMgr* manager = Manager();
        if (!manager)
            return IDSDK_NOT_INITIALIZED;
        return Mapped(manager->GetProxyInfo(address, port, info));
    } catch (const std::exception&) {
        return IDSDK_FAILED;
    }
}

int idsdk_set_proxy_info(const idsdk_proxy_info* info) {
    if (!info)
        return IDSDK_NULL_PROXY_INFO;
    if (!info->host || info->hostLength <= 0 || info->host[0] == '\0')
        return IDSDK_EMPTY_PROXY_HOST;
    if (!ValidPort(info->port))
        return IDSDK_INVALID_PROXY_PORT;
    try {
        IdServicesMgr* manager = Manager();
        if (!manager)
            return IDSDK_NOT_INITIALIZED;
        return Mapped(manager->SetProxyInfo(info));
    } catch (const std::exception&) {
        return IDSDK_FAILED;
    }
}

int idsdk_clear_proxy_info(void) {
    try {
        IdServicesMgr* manager = Manager();
        if (!manager)
            return IDSDK_NOT_INITIALIZED;
        return Mapped(manager->ClearProxyInfo());
    } catch (const std::exception&) {
        return IDSDK_FAILED;
    }
}

int idsdk_add_event_callback(idsdk_event_callback callback, void* userData) {
    try {
        std::lock_guard<std::recursive_mutex> lock(g_registrationMutex);
        if (!g_bridgeRegistered) {
            IdServicesMgr* manager = Manager();
            if (!manager)
                return IDSDK_NOT_INITIALIZED;
            manager->AddObserver(&Bridge());
            g_bridgeRegistered = true;
        }
        if (callback)
            Bridge().Add(callback, userData);
        return IDSDK_SUCCESS;
    } catch (const std::exception&) {
        return IDSDK_FAILED;
    }
}

int idsdk_remove_event_callback(idsdk_event_callback callback) {
    try {
        IdServicesMgr* manager = Manager();
        if (!manager)
            return IDSDK_NOT_INITIALIZED;
        std::lock_guard<std::recursive_mutex> lock(g_registrationMutex);
        const bool empty = Bridge().Remove(callback);
        if (empty && g_bridgeRegistered) {
            manager->RemoveObserver(&Bridge());
            g_bridgeRegistered = false;
        }
        return IDSDK_SUCCESS;
    } catch (const std::exception&) {
        return IDSDK_FAILED;
    }
}

int idsdk_dispatch_events(void) {
    try {
        IdServicesMgr* manager = Manager();
        if (!manager)
            return IDSDK_NOT_INITIALIZED;
        return manager->DispatchEvent();
    } catch (const std::exception&) {
        return IDSDK_FAILED;
    }
}

int idsdk_quit_server_process(int timeoutMs) {
    try {
        IdServicesMgr* manager = Manager();
        if (!manager)
            return IDSDK_NOT_INITIALIZED;
        return manager->QuitAllSSOServerProcesses(static_cast<long long>(timeoutMs))
                   ? IDSDK_SUCCESS
                   : IDSDK_QUIT_SERVER_FAILED;
    } catch (const std::exception&) {
        return IDSDK_FAILED;
    }
}

int idsdk_get_versions(idsdk_versions* versions) {
    if (!versions)
        return IDSDK_SUCCESS;
    const bool helperSet = IsSet(versions->helperVersion, versions->helperVersionLength);
    const bool sdkSet = IsSet(versions->sdkVersion, versions->sdkVersionLength);
    if (!helperSet && !sdkSet)
        return IDSDK_INVALID_VERSIONS_ARGUMENT;
    if (helperSet) {
        std::string helperVersion;
        std::string installPath;
        try {
            Quorvex::StdUtil::GetLatestInstalledVersion(helperVersion, installPath,
                                                        Quorvex::StdUtil::kIdentityManagerInstallList);
        } catch (const std::exception&) {
            // An install list that is not INI text names no version.
            helperVersion.clear();
        }
        StdStringUtil::CopyString(helperVersion, versions->helperVersion, versions->helperVersionLength);
    }
    if (sdkSet)
        StdStringUtil::CopyString(std::string(Quorvex::IdentityServices::SSOPathResolver::kSdkVersion),
                                  versions->sdkVersion, versions->sdkVersionLength);
    return IDSDK_SUCCESS;
}

}  // extern "C"
