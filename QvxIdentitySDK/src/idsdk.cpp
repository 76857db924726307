// The C interface: argument and state checks, status mapping, UTF-8 copies into caller buffers,
// the one product-configuration handle, the version query and the event bridge.
//
// Every function may be called from any thread at any time. A call that needs the manager holds
// a CoreCall for its whole length: the last idsdk_deinit or IdServicesMgr::Uninitialize stops new
// calls (they answer 2000) and takes the core down only once no call holds it any more, so no
// pointer into a core outlives it. Argument checks come before the state checks, in the order
// idsdk.h lists them.
#include "QvxIdentitySDK/idsdk.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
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

#include "IdServicesCore.h"
#include "IdServicesObserver.h"
#include "QvxIdentitySDK/IdServicesMgr.h"
#include "SSOPathResolver.h"

using Quorvex::IdentityServices::CoreCall;
using Quorvex::IdentityServices::IdServicesMgr;
using Quorvex::IdentityServices::IdServicesObserver;
using Quorvex::IdentityServices::ProductConfig;
using Quorvex::IdentityServices::Server;
using Quorvex::StdUtil::StdStringUtil;

namespace {

constexpr int kTokenCapacity = 4096;
constexpr int kSessionCapacity = 2048;
// The module writes at most capacity - 1 characters, each at most 4 bytes of UTF-8.
static_assert(IDSDK_MAX_TOKEN_BYTES == (kTokenCapacity - 1) * 4 + 1, "token limit of the header");
static_assert(IDSDK_MAX_SESSION_URI_BYTES == (kSessionCapacity - 1) * 4 + 1, "session limit of the header");

// The application's product configuration inside the live core, or null; its handle is the
// address of g_configTag. Read and written only under g_configMutex.
std::mutex g_configMutex;
ProductConfig* g_productConfig = nullptr;
char g_configTag;

idsdk_product_config Handle() {
    return reinterpret_cast<idsdk_product_config>(&g_configTag);
}

// Whether the bridge is registered with the module. The recursive mutex serialises registration
// (a callback may add or remove callbacks while the module delivers an event).
std::recursive_mutex g_registrationMutex;
bool g_bridgeRegistered = false;

IdServicesObserver& Bridge() {
    static IdServicesObserver bridge;
    return bridge;
}

// Unregisters the bridge from the module and forgets every callback; returns once no callback is
// running on another thread.
void DetachBridge(IdServicesMgr& manager) {
    {
        std::lock_guard<std::recursive_mutex> lock(g_registrationMutex);
        if (g_bridgeRegistered) {
            // The module is told before the registration is forgotten: it would otherwise keep a
            // dangling observer and deliver every event twice after the next registration.
            manager.RemoveObserver(&Bridge());
            g_bridgeRegistered = false;
        }
    }
    Bridge().Clear();
}

// The steps every forwarding call shares: 2000 without a live core, 3004 for anything thrown.
template <typename Body>
int Forward(Body&& body) {
    try {
        CoreCall call;
        if (!call)
            return IDSDK_NOT_INITIALIZED;
        return body(call.Manager());
    } catch (...) {
        return IDSDK_FAILED;
    }
}

// The same for calls that answer a value: fallback without a live core or when anything throws.
template <typename T, typename Body>
T ForwardValue(T fallback, Body&& body) {
    try {
        CoreCall call;
        return call ? body(call.Manager()) : fallback;
    } catch (...) {
        return fallback;
    }
}

int Mapped(int answer) {
    return answer < IDSDK_SUCCESS ? IDSDK_FAILED : answer;
}

bool IsSet(const char* buffer, int length) {
    return buffer != nullptr && length > 0;
}

// A caller's text slot that the module filled ends in a terminator, whatever the module wrote.
void Terminate(char* buffer, int length) {
    if (IsSet(buffer, length) && !std::memchr(buffer, '\0', static_cast<size_t>(length)))
        buffer[length - 1] = '\0';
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
    StdStringUtil::CopyString(utf8, out->buffer, out->length);
    return answer;
}

// The module's text in a wide buffer, never read past its end.
std::wstring TextOf(const std::vector<wchar_t>& buffer) {
    return std::wstring(buffer.data(), wcsnlen(buffer.data(), buffer.size()));
}

int TokenCopyOut(idsdk_string_buffer* out, bool idToken, bool blocking) {
    if (!out || !out->buffer)
        return IDSDK_FAILED;
    // A buffer that cannot even hold the terminator is refused before anything waits for a token.
    if (out->length <= 0)
        return IDSDK_BUFFER_TOO_SMALL;
    return Forward([&](IdServicesMgr& manager) {
        if (idToken && !manager.IsApiAvailable(Quorvex::IdentityServices::API_FEATURE_ID_TOKEN))
            return static_cast<int>(IDSDK_API_NOT_AVAILABLE);
        std::vector<wchar_t> buffer(kTokenCapacity, L'\0');
        const int answer =
            Mapped(idToken ? manager.GetOAuth2IdToken(buffer.data(), kTokenCapacity)
                           : manager.GetOAuth2AccessToken(buffer.data(), kTokenCapacity, blocking));
        return CopyOut(TextOf(buffer), answer, out);
    });
}

// Sets one text of the product configuration; nothing happens for a foreign handle or without a
// live core and a created configuration.
void SetConfigText(idsdk_product_config handle, const char* text,
                   void (ProductConfig::*setter)(const char*)) {
    Forward([&](IdServicesMgr&) {
        std::lock_guard<std::mutex> lock(g_configMutex);
        if (handle == Handle() && g_productConfig)
            (g_productConfig->*setter)(text);
        return static_cast<int>(IDSDK_SUCCESS);
    });
}

bool ValidPort(unsigned int port) {
    return port >= 1 && port <= 65535;
}

thread_local int t_callbackDepth = 0;

}  // namespace

namespace Quorvex {
namespace IdentityServices {

void ForgetInterfaceState(IdServicesMgr& manager) {
    DetachBridge(manager);
    std::lock_guard<std::mutex> lock(g_configMutex);
    g_productConfig = nullptr;
}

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

bool IdServicesObserver::BusyElsewhere(idsdk_event_callback callback, bool skipRemovers) const {
    const std::thread::id self = std::this_thread::get_id();
    for (const Call& call : m_calls) {
        if (call.thread == self || (callback && call.callback != callback))
            continue;
        if (skipRemovers && std::find(m_removers.begin(), m_removers.end(), call.thread) != m_removers.end())
            continue;
        return true;
    }
    return false;
}

void IdServicesObserver::WaitUntilIdle(std::unique_lock<std::mutex>& lock, idsdk_event_callback callback) {
    if (!InCallback()) {
        m_idle.wait(lock, [&] { return !BusyElsewhere(callback, false); });
        return;
    }
    // Two runs of callbacks that each remove a callback the other is running would otherwise
    // wait for each other for ever. Threads waiting here look again once this one is a remover.
    const std::thread::id self = std::this_thread::get_id();
    m_removers.push_back(self);
    m_idle.notify_all();
    m_idle.wait(lock, [&] { return !BusyElsewhere(callback, true); });
    m_removers.erase(std::find(m_removers.begin(), m_removers.end(), self));
}

bool IdServicesObserver::Remove(idsdk_event_callback callback) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_callbacks.erase(callback);
    if (callback)
        WaitUntilIdle(lock, callback);
    return m_callbacks.empty();
}

void IdServicesObserver::Clear() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_callbacks.clear();
    WaitUntilIdle(lock, nullptr);
}

size_t IdServicesObserver::Count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_callbacks.size();
}

bool IdServicesObserver::InCallback() {
    return t_callbackDepth > 0;
}

void IdServicesObserver::Notify(idsdk_event_type type, std::int32_t status) {
    // The callbacks registered when the event arrives, each called only while it is still
    // registered: a callback may add or remove callbacks, and one removed meanwhile is skipped.
    std::vector<idsdk_event_callback> callbacks;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        callbacks.reserve(m_callbacks.size());
        for (const auto& entry : m_callbacks)
            callbacks.push_back(entry.first);
    }
    const std::thread::id self = std::this_thread::get_id();
    for (idsdk_event_callback callback : callbacks) {
        void* userData = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto found = m_callbacks.find(callback);
            if (found == m_callbacks.end())
                continue;
            userData = found->second;
            m_calls.push_back(Call{callback, self});
        }
        // Marks the call finished however the callback leaves.
        struct Finished {
            IdServicesObserver& observer;
            idsdk_event_callback callback;
            std::thread::id self;
            ~Finished() {
                --t_callbackDepth;
                std::lock_guard<std::mutex> lock(observer.m_mutex);
                for (auto it = observer.m_calls.begin(); it != observer.m_calls.end(); ++it) {
                    if (it->callback == callback && it->thread == self) {
                        observer.m_calls.erase(it);
                        break;
                    }
                }
                observer.m_idle.notify_all();
            }
        } finished{*this, callback, self};
        ++t_callbackDepth;
        callback(type, static_cast<idsdk_status_code>(status), userData);
    }
}

}  // namespace IdentityServices
}  // namespace Quorvex

extern "C" {

int idsdk_init(void) {
    try {
        if (Quorvex::StdUtil::StdProcessUtil::IsRestrictedProcess())
            return IDSDK_INIT_REFUSED;
        const int answer = Quorvex::IdentityServices::InitializeCore();
        std::lock_guard<std::mutex> configLock(g_configMutex);
        g_productConfig = nullptr;
        return Mapped(answer);
    } catch (...) {
        return IDSDK_FAILED;
    }
}

int idsdk_deinit(void) {
    try {
        // Every deinit forgets the callbacks and the product configuration, also one that leaves
        // the core up for other initialisations (decided under the gate with the count-down). The
        // last one closes the gate first and forgets them while the core goes down.
        return Mapped(Quorvex::IdentityServices::UninitializeCore(true));
    } catch (...) {
        return IDSDK_FAILED;
    }
}

bool idsdk_get_boolean(int which) {
    return ForwardValue(false, [&](IdServicesMgr& manager) {
        switch (which) {
            case IDSDK_BOOL_INITIALIZED:
                return true;
            case IDSDK_BOOL_LOGGED_IN:
                return manager.IsLoggedIn();
            case IDSDK_BOOL_LOGIN_VALID:
                return manager.IsLoginValid();
            case IDSDK_BOOL_TOKEN_EXPIRED:
                return manager.IsOAuth2TokenExpired();
            default:
                return false;
        }
    });
}

idsdk_product_config idsdk_create_product_config(const char* clientId, const char* scope) {
    return ForwardValue(idsdk_product_config{nullptr}, [&](IdServicesMgr& manager) {
        std::lock_guard<std::mutex> lock(g_configMutex);
        g_productConfig = manager.GetProductConfigObj();
        g_productConfig->SetOAuth2ClientID(clientId);
        g_productConfig->SetOAuth2TokenScope(scope);
        return Handle();
    });
}

void idsdk_set_product_line_name(idsdk_product_config handle, const char* text) {
    SetConfigText(handle, text, &ProductConfig::SetProductLineName);
}

void idsdk_set_product_release_id(idsdk_product_config handle, const char* text) {
    SetConfigText(handle, text, &ProductConfig::SetProductReleaseId);
}

void idsdk_set_product_build_id(idsdk_product_config handle, const char* text) {
    SetConfigText(handle, text, &ProductConfig::SetProductBuildId);
}

int idsdk_set_product_config(int server, idsdk_product_config handle) {
    if (handle != Handle())
        return IDSDK_FAILED;
    return Forward([&](IdServicesMgr& manager) {
        // The module reads a copy taken under the lock, so that setters on other threads never
        // change the record while the module reads it.
        ProductConfig copy;
        {
            std::lock_guard<std::mutex> lock(g_configMutex);
            if (!g_productConfig)
                return static_cast<int>(IDSDK_FAILED);
            copy = *g_productConfig;
        }
        return manager.SetProductConfig(static_cast<Server>(server), copy);
    });
}

int idsdk_set_host(long window) {
    if (window == 0)
        return IDSDK_INVALID_HOST;
    return Forward([&](IdServicesMgr& manager) {
        manager.SetHostApplicationWindow(window);
        return static_cast<int>(IDSDK_SUCCESS);
    });
}

int idsdk_set_process_id(int pid) {
    if (pid < 1)
        return IDSDK_INVALID_PROCESS_ID;
    return Forward([&](IdServicesMgr& manager) {
        manager.SetHostApplicationWindow(static_cast<long>(pid));
        return static_cast<int>(IDSDK_SUCCESS);
    });
}

int idsdk_login(void) {
    return Forward([](IdServicesMgr& manager) {
        int dropped = 0;
        return Mapped(manager.Login(dropped));
    });
}

int idsdk_logout(idsdk_logout_flags flags) {
    return Forward([&](IdServicesMgr& manager) {
        int dropped = 0;
        return Mapped(manager.Logout(dropped, flags));
    });
}

int idsdk_set_server(int server) {
    return Forward(
        [&](IdServicesMgr& manager) { return Mapped(manager.SetServer(static_cast<Server>(server))); });
}

int idsdk_get_server(void) {
    return ForwardValue(-1, [](IdServicesMgr& manager) { return static_cast<int>(manager.GetServer()); });
}

int idsdk_get_environment(void) {
    return ForwardValue(-1, [](IdServicesMgr& manager) { return manager.GetEnvironment(); });
}

int idsdk_get_token(idsdk_string_buffer* out) {
    return TokenCopyOut(out, false, false);
}

int idsdk_get_token_blocking(idsdk_string_buffer* out) {
    return TokenCopyOut(out, false, true);
}

int idsdk_get_id_token(idsdk_string_buffer* out) {
    return TokenCopyOut(out, true, false);
}

int idsdk_refresh_token(void) {
    return Forward([](IdServicesMgr& manager) { return manager.RefreshOAuth2Token(false); });
}

int idsdk_get_user_info(idsdk_user_info* info) {
    if (!info ||
        !(IsSet(info->userId, info->userIdLength) || IsSet(info->userName, info->userNameLength) ||
          IsSet(info->email, info->emailLength) || IsSet(info->firstName, info->firstNameLength) ||
          IsSet(info->lastName, info->lastNameLength) || IsSet(info->displayName, info->displayNameLength)))
        return IDSDK_FAILED;
    // The lengths as the caller gave them: the module must not widen a slot.
    const idsdk_user_info given = *info;
    return Forward([&](IdServicesMgr& manager) {
        const int answer = Mapped(manager.GetUserInfo(info));
        Terminate(given.userId, given.userIdLength);
        Terminate(given.userName, given.userNameLength);
        Terminate(given.email, given.emailLength);
        Terminate(given.firstName, given.firstNameLength);
        Terminate(given.lastName, given.lastNameLength);
        Terminate(given.displayName, given.displayNameLength);
        return answer;
    });
}

int idsdk_get_profile_info(idsdk_profile_info* info) {
    if (!info)
        return IDSDK_NULL_PROFILE_INFO;
    const idsdk_profile_info given = *info;
    return Forward([&](IdServicesMgr& manager) {
        const int answer = manager.GetProfileInfo(info->buffer, &info->length);
        if (info->buffer == given.buffer)
            Terminate(given.buffer, given.length);
        return answer;
    });
}

int idsdk_get_session_uri(const char* address, bool flag, idsdk_string_buffer* out) {
    if (!address || !out || !IsSet(out->buffer, out->length))
        return IDSDK_FAILED;
    return Forward([&](IdServicesMgr& manager) {
        const std::wstring wideAddress = StdStringUtil::FromUtf8(address);
        std::vector<wchar_t> buffer(kSessionCapacity, L'\0');
        const int answer = manager.GetSessionUri(wideAddress.c_str(), flag, buffer.data(), kSessionCapacity);
        if (answer < IDSDK_SUCCESS)
            return static_cast<int>(IDSDK_FAILED);
        if (answer != IDSDK_SUCCESS)
            return answer;
        return CopyOut(TextOf(buffer), IDSDK_SUCCESS, out);
    });
}

int idsdk_has_proxy_info(const char* address, unsigned int port) {
    if (address && *address && !ValidPort(port))
        return IDSDK_INVALID_PROXY_PORT;
    return Forward([&](IdServicesMgr& manager) { return Mapped(manager.HasProxyInfo(address, port)); });
}

int idsdk_get_proxy_info(idsdk_proxy_info* info, const char* address, unsigned int port) {
    if (!info)
        return IDSDK_NULL_PROXY_INFO;
    if (address && *address && !ValidPort(port))
        return IDSDK_INVALID_PROXY_PORT;
    char* const host = info->host;
    const int hostLength = info->hostLength;
    return Forward([&](IdServicesMgr& manager) {
        const int answer = Mapped(manager.GetProxyInfo(address, port, info));
        Terminate(host, hostLength);
        return answer;
    });
}

int idsdk_set_proxy_info(const idsdk_proxy_info* info) {
    if (!info)
        return IDSDK_NULL_PROXY_INFO;
    if (!info->host || info->hostLength <= 0 || info->host[0] == '\0')
        return IDSDK_EMPTY_PROXY_HOST;
    if (!ValidPort(info->port))
        return IDSDK_INVALID_PROXY_PORT;
    return Forward([&](IdServicesMgr& manager) { return Mapped(manager.SetProxyInfo(info)); });
}

int idsdk_clear_proxy_info(void) {
    return Forward([](IdServicesMgr& manager) { return Mapped(manager.ClearProxyInfo()); });
}

int idsdk_add_event_callback(idsdk_event_callback callback, void* userData) {
    return Forward([&](IdServicesMgr& manager) {
        std::lock_guard<std::recursive_mutex> lock(g_registrationMutex);
        if (!g_bridgeRegistered) {
            manager.AddObserver(&Bridge());
            g_bridgeRegistered = true;
        }
        if (callback)
            Bridge().Add(callback, userData);
        return static_cast<int>(IDSDK_SUCCESS);
    });
}

int idsdk_remove_event_callback(idsdk_event_callback callback) {
    try {
        CoreCall call;
        // Waits, with no lock of ours held, until the callback is running on no other thread; also
        // without a live core, since a deinit on another thread may be waiting for that callback.
        Bridge().Remove(callback);
        if (!call)
            return IDSDK_NOT_INITIALIZED;
        std::lock_guard<std::recursive_mutex> lock(g_registrationMutex);
        if (Bridge().Count() == 0 && g_bridgeRegistered) {
            call.Manager().RemoveObserver(&Bridge());
            g_bridgeRegistered = false;
        }
        return IDSDK_SUCCESS;
    } catch (...) {
        return IDSDK_FAILED;
    }
}

int idsdk_dispatch_events(void) {
    return Forward([](IdServicesMgr& manager) { return manager.DispatchEvent(); });
}

int idsdk_quit_server_process(int timeoutMs) {
    return Forward([&](IdServicesMgr& manager) {
        return manager.QuitAllSSOServerProcesses(static_cast<long long>(timeoutMs))
                   ? static_cast<int>(IDSDK_SUCCESS)
                   : static_cast<int>(IDSDK_QUIT_SERVER_FAILED);
    });
}

int idsdk_get_versions(idsdk_versions* versions) {
    if (!versions)
        return IDSDK_SUCCESS;
    const bool helperSet = IsSet(versions->helperVersion, versions->helperVersionLength);
    const bool sdkSet = IsSet(versions->sdkVersion, versions->sdkVersionLength);
    if (!helperSet && !sdkSet)
        return IDSDK_INVALID_VERSIONS_ARGUMENT;
    try {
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
    } catch (...) {
        return IDSDK_FAILED;
    }
    return IDSDK_SUCCESS;
}

}  // extern "C"
