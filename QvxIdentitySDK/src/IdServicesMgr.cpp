#include "QvxIdentitySDK/IdServicesMgr.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "IdServicesCore.h"
#include "IdServicesObserver.h"
#include "ProductConfigRecord.h"
#include "QvxIdentitySDK/ISSOClientFactory.h"
#include "SSOPathResolver.h"

namespace Quorvex {
namespace IdentityServices {

namespace {

constexpr int kSuccess = 1000;
constexpr int kFailed = 3004;
constexpr int kClientUnavailable = 3005;

// The gate (see IdServicesCore.h). Everything below is guarded by g_gateMutex; the count and the
// instance are also read without it.
std::mutex g_gateMutex;
std::condition_variable g_gateChanged;
std::atomic<int> g_initCount{0};
std::atomic<IdServicesMgr*> g_instance{nullptr};  // the manager while the core is live
bool g_opening = false;                           // the first initialisation is loading the module
std::thread::id g_openingThread;
bool g_closing = false;          // the last uninitialisation is taking the core down
bool g_teardownPending = false;  // the core goes when the last CoreCall is released
int g_callsInFlight = 0;         // CoreCalls held, on every thread
thread_local int t_callDepth = 0;

ISSOClient* Client() {
    return SSOPathResolver::GetSSOClient();
}

}  // namespace

// Internal to the library: nothing of it (its one manager object included) is exported.
struct __attribute__((visibility("hidden"))) IdServicesMgr::Record {
    ProductConfig fallback;     // copied out when there is no client; never filled
    ProductConfig application;  // filled through the C interface

    // The one manager object of the process. It is never freed: a pointer an application kept from
    // an earlier initialisation still points to a live object, which the next initialisation uses
    // again with an empty application configuration.
    static IdServicesMgr& Instance() {
        static IdServicesMgr* const instance = new IdServicesMgr;
        return *instance;
    }
    static void Forget(IdServicesMgr& manager) {
        ProductConfig::Record::Clear(manager.m_record->application);
    }
};

IdServicesMgr::IdServicesMgr() : m_record(new Record) {}

IdServicesMgr::~IdServicesMgr() {
    delete m_record;
}

namespace {

// Takes the core down: g_closing is set and no CoreCall is held. Reopens the gate however it
// ends. Answers 1000, or 3004 when the module threw.
int FinishTeardown() {
    struct Reopen {
        ~Reopen() {
            std::lock_guard<std::mutex> lock(g_gateMutex);
            g_closing = false;
            g_gateChanged.notify_all();
        }
    } reopen;
    IdServicesMgr& manager = IdServicesMgr::Record::Instance();
    IdServicesMgr::Record::Forget(manager);
    try {
        // A callback added by a call that was already in flight when the gate closed goes too.
        ForgetInterfaceState(manager);
    } catch (...) {
        // The module is uninitialised all the same.
    }
    try {
        if (ISSOClientModule* module = SSOPathResolver::GetSSOClientModule()) {
            module->Uninitialize();
            SSOPathResolver::ReleaseInstance();
        }
    } catch (...) {
        return kFailed;
    }
    return kSuccess;
}

// Holds the live core like a call in flight; the gate is held by the caller.
IdServicesMgr& EnterCallLocked() {
    ++g_callsInFlight;
    ++t_callDepth;
    return *g_instance.load();
}

// Ends a call in flight; the last one ends a teardown left pending by an uninitialisation from
// inside a call.
void LeaveCall() {
    bool teardown = false;
    {
        std::lock_guard<std::mutex> lock(g_gateMutex);
        --t_callDepth;
        if (--g_callsInFlight == 0) {
            teardown = g_teardownPending;
            g_teardownPending = false;
            g_gateChanged.notify_all();
        }
    }
    if (teardown)
        FinishTeardown();
}

#ifdef QV_IDSDK_GATE_HOOK
std::atomic<void (*)()> g_countDownHook{nullptr};
#endif

// Test builds only: lets a test line another thread up with an uninitialisation that has not yet
// taken the gate.
void BeforeCountDown() {
#ifdef QV_IDSDK_GATE_HOOK
    if (void (*hook)() = g_countDownHook.load())
        hook();
#endif
}

}  // namespace

#ifdef QV_IDSDK_GATE_HOOK
__attribute__((visibility("default"))) void SetCountDownHook(void (*hook)()) {
    g_countDownHook.store(hook);
}
#endif

bool InsideCoreCall() {
    return t_callDepth > 0 || IdServicesObserver::InCallback();
}

CoreCall::CoreCall() {
    std::lock_guard<std::mutex> lock(g_gateMutex);
    if (g_closing || g_initCount.load() == 0)
        return;
    if (g_instance.load())
        m_manager = &EnterCallLocked();
}

CoreCall::~CoreCall() {
    if (m_manager)
        LeaveCall();
}

int InitializeCore() {
    std::unique_lock<std::mutex> gate(g_gateMutex);
    for (;;) {
        // Neither the module's own initialisation nor a call or callback of a core going down can
        // wait for what it stands in.
        if (g_opening && g_openingThread == std::this_thread::get_id())
            return kFailed;
        if (g_closing && InsideCoreCall())
            return kFailed;
        if (!g_opening && !g_closing)
            break;
        g_gateChanged.wait(gate);
    }
    if (g_initCount.load() > 0) {
        ++g_initCount;
        return kSuccess;
    }
    g_opening = true;
    g_openingThread = std::this_thread::get_id();
    gate.unlock();
    struct Opened {
        ~Opened() {
            std::lock_guard<std::mutex> lock(g_gateMutex);
            g_opening = false;
            g_openingThread = std::thread::id();
            g_gateChanged.notify_all();
        }
    } opened;
    ISSOClientModule* module = SSOPathResolver::GetSSOClientModule();
    if (!module)
        return kClientUnavailable;
    // The count is raised only once the manager stands: a module or an allocation that throws
    // leaves the count as it was.
    module->Initialize(0);
    IdServicesMgr* manager = nullptr;
    try {
        SSOPathResolver::RefreshClientInterface();
        manager = &IdServicesMgr::Record::Instance();
    } catch (...) {
        module->Uninitialize();
        throw;
    }
    std::lock_guard<std::mutex> lock(g_gateMutex);
    g_instance.store(manager);
    ++g_initCount;
    return kSuccess;
}

int UninitializeCore(bool forgetInterface) {
    BeforeCountDown();
    std::unique_lock<std::mutex> gate(g_gateMutex);
    const bool nested = InsideCoreCall();
    while (g_closing) {
        // Another uninitialisation is taking the core down already; from inside a call or callback
        // there is nothing left to undo and nothing to wait for.
        if (nested)
            return kSuccess;
        g_gateChanged.wait(gate);
    }
    const int count = g_initCount.load();
    if (count == 0)
        return kSuccess;
    if (count > 1) {
        // Counted down and, when asked, the C interface's state forgotten as one step: an
        // initialisation on another thread after the count was read cannot leave the callbacks
        // of this uninitialisation in place. The core stays up for the others and is held like a
        // call in flight until its callbacks are forgotten, so that it cannot go down under that.
        --g_initCount;
        if (!forgetInterface)
            return kSuccess;
        IdServicesMgr& manager = EnterCallLocked();
        gate.unlock();
        struct Held {
            ~Held() { LeaveCall(); }
        } held;
        try {
            ForgetInterfaceState(manager);
        } catch (...) {
            // The count is down all the same; as when the last uninitialisation forgets them.
        }
        return kSuccess;
    }
    // From here on the core counts as not initialised for everyone.
    g_closing = true;
    g_initCount.store(0);
    IdServicesMgr& manager = *g_instance.exchange(nullptr);
    gate.unlock();
    try {
        ForgetInterfaceState(manager);
    } catch (...) {
    }
    gate.lock();
    if (g_callsInFlight > 0) {
        // From inside a call the core goes when the last call in flight is over.
        if (nested) {
            g_teardownPending = true;
            return kSuccess;
        }
        g_gateChanged.wait(gate, [] { return g_callsInFlight == 0; });
    }
    gate.unlock();
    return FinishTeardown();
}

int IdServicesMgr::Initialize() {
    const int answer = InitializeCore();
    // A call that cannot wait for the core going down finds no module to work with.
    return answer == kFailed ? kClientUnavailable : answer;
}

int IdServicesMgr::Uninitialize() {
    UninitializeCore(false);
    return kSuccess;
}

IdServicesMgr* IdServicesMgr::GetInstance() {
    return g_instance.load();
}

bool IdServicesMgr::IsInitialized() {
    return g_initCount.load() > 0;
}

int IdServicesMgr::Login() {
    return kSuccess;
}

int IdServicesMgr::Login(int& result) {
    ISSOClient* client = Client();
    return client ? client->Login(result) : kClientUnavailable;
}

int IdServicesMgr::Logout(int& result, idsdk_logout_flags flags) {
    ISSOClient* client = Client();
    return client ? client->Logout(result, flags) : kClientUnavailable;
}

int IdServicesMgr::ShowAccountSettings(int& result) {
    ISSOClient* client = Client();
    return client ? client->ShowAccountSettings(result) : kClientUnavailable;
}

int IdServicesMgr::GetProductConfig(Server server, ProductConfig& config) const {
    ISSOClient* client = Client();
    if (!client) {
        config = m_record->fallback;
        return kClientUnavailable;
    }
    return client->GetProductConfig(server, config);
}

int IdServicesMgr::SetProductConfig(Server server, const ProductConfig& config) {
    ISSOClient* client = Client();
    return client ? client->SetProductConfig(server, config) : kClientUnavailable;
}

ProductConfig* IdServicesMgr::GetProductConfigObj() {
    return &m_record->application;
}

bool IdServicesMgr::IsLoggedIn() const {
    ISSOClient* client = Client();
    return client ? client->IsLoggedIn() : false;
}

bool IdServicesMgr::IsLoginValid() const {
    ISSOClient* client = Client();
    return client ? client->IsLoginValid() : false;
}

bool IdServicesMgr::IsLoginExpired() const {
    ISSOClient* client = Client();
    return client ? client->IsLoginExpired() : false;
}

long long IdServicesMgr::GetLoginExpiryDate() const {
    ISSOClient* client = Client();
    return client ? client->GetLoginExpiryDate() : 0;
}

bool IdServicesMgr::IsOAuth2TokenAvailable() const {
    ISSOClient* client = Client();
    return client ? client->IsOAuth2TokenAvailable() : false;
}

bool IdServicesMgr::IsOAuth2TokenExpired() const {
    ISSOClient* client = Client();
    return client ? client->IsOAuth2TokenExpired() : true;
}

long long IdServicesMgr::GetOAuth2AccessTokenExpiryDate() const {
    ISSOClient* client = Client();
    return client ? client->GetOAuth2AccessTokenExpiryDate() : 0;
}

int IdServicesMgr::GetOAuth2AccessToken(wchar_t* buffer, int capacity, bool blocking) {
    ISSOClient* client = Client();
    return client ? client->GetOAuth2AccessToken(buffer, capacity, blocking) : kClientUnavailable;
}

int IdServicesMgr::GetOAuth2IdToken(wchar_t* buffer, int capacity) {
    ISSOClient* client = Client();
    return client ? client->GetOAuth2IdToken(buffer, capacity) : kClientUnavailable;
}

int IdServicesMgr::RefreshOAuth2Token(bool flag) {
    ISSOClient* client = Client();
    return client ? client->RefreshOAuth2Token(flag) : kClientUnavailable;
}

int IdServicesMgr::SetServer(Server server) {
    ISSOClient* client = Client();
    return client ? client->SetServer(server) : kClientUnavailable;
}

Server IdServicesMgr::GetServer() const {
    ISSOClient* client = Client();
    return client ? client->GetServer() : static_cast<Server>(0);
}

int IdServicesMgr::GetEnvironment() const {
    ISSOClient* client = Client();
    return client ? client->GetEnvironment() : 0;
}

int IdServicesMgr::GetUserInfo(idsdk_user_info* info) {
    ISSOClient* client = Client();
    return client ? client->GetUserInfo(info) : kFailed;
}

int IdServicesMgr::GetSessionUri(const wchar_t* address, bool flag, wchar_t* buffer, int capacity) {
    ISSOClient* client = Client();
    return client ? client->GetSessionUri(address, flag, buffer, capacity) : kFailed;
}

void IdServicesMgr::SetHostApplicationWindow(long window) {
    if (ISSOClient* client = Client())
        client->SetHostApplicationWindow(window);
}

int IdServicesMgr::AddObserver(IObserver* observer) {
    ISSOClient* client = Client();
    if (!client)
        return kClientUnavailable;
    client->AddObserver(observer);
    return kSuccess;
}

int IdServicesMgr::RemoveObserver(IObserver* observer) {
    ISSOClient* client = Client();
    if (!client)
        return kClientUnavailable;
    client->RemoveObserver(observer);
    return kSuccess;
}

int IdServicesMgr::DispatchEvent() {
    ISSOClient* client = Client();
    return client ? client->DispatchEvent() : kClientUnavailable;
}

bool IdServicesMgr::HasEvent() const {
    ISSOClient* client = Client();
    return client ? client->HasEvent() : false;
}

int IdServicesMgr::HasProxyInfo(const char* address, unsigned int port) {
    ISSOClient* client = Client();
    return client ? client->HasProxyInfo(address, port) : kClientUnavailable;
}

int IdServicesMgr::GetProxyInfo(const char* address, unsigned int port, idsdk_proxy_info* info) {
    ISSOClient* client = Client();
    return client ? client->GetProxyInfo(address, port, info) : kClientUnavailable;
}

int IdServicesMgr::SetProxyInfo(const idsdk_proxy_info* info) {
    ISSOClient* client = Client();
    return client ? client->SetProxyInfo(info) : kClientUnavailable;
}

int IdServicesMgr::ClearProxyInfo() {
    ISSOClient* client = Client();
    return client ? client->ClearProxyInfo() : kClientUnavailable;
}

int IdServicesMgr::GetProfileInfo(char* buffer, int* length) {
    ISSOClient* client = Client();
    return client ? client->GetProfileInfo(buffer, length) : kClientUnavailable;
}

bool IdServicesMgr::IsApiAvailable(ApiFeature feature) const {
    ISSOClient* client = Client();
    return client ? client->IsApiAvailable(feature) : false;
}

bool IdServicesMgr::QuitAllSSOServerProcesses(long long timeoutMs) const {
    ISSOServerManager* manager = SSOPathResolver::GetSSOServerManager();
    return manager ? manager->QuitAllSSOServerProcesses(std::chrono::milliseconds(timeoutMs)) : false;
}

}  // namespace IdentityServices
}  // namespace Quorvex
