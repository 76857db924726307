#include "QvxIdentitySDK/IdServicesMgr.h"

#include <atomic>
#include <mutex>

#include "IdServicesCore.h"
#include "QvxIdentitySDK/ISSOClientFactory.h"
#include "SSOPathResolver.h"

namespace Quorvex {
namespace IdentityServices {

namespace {

constexpr int kSuccess = 1000;
constexpr int kFailed = 3004;
constexpr int kClientUnavailable = 3005;

// Guards the count and the manager instance; both are also read without it.
std::mutex g_initMutex;
std::atomic<int> g_initCount{0};
std::atomic<IdServicesMgr*> g_instance{nullptr};

ISSOClient* Client() {
    return SSOPathResolver::GetSSOClient();
}

}  // namespace

struct IdServicesMgr::Record {
    ProductConfig fallback;     // copied out when there is no client; never filled
    ProductConfig application;  // filled through the C interface
};

IdServicesMgr::IdServicesMgr() : m_record(new Record) {}

IdServicesMgr::~IdServicesMgr() {
    delete m_record;
}

int IdServicesMgr::Initialize() {
    std::lock_guard<std::mutex> lock(g_initMutex);
    if (g_instance.load()) {
        ++g_initCount;
        return kSuccess;
    }
    ISSOClientModule* module = SSOPathResolver::GetSSOClientModule();
    if (!module)
        return kClientUnavailable;
    // The count is raised only once the manager stands: a module or an allocation that throws
    // leaves the count as it was.
    module->Initialize(0);
    try {
        SSOPathResolver::RefreshClientInterface();
        g_instance.store(new IdServicesMgr);
    } catch (...) {
        module->Uninitialize();
        throw;
    }
    ++g_initCount;
    return kSuccess;
}

int IdServicesInitCount() {
    return g_initCount.load();
}

int IdServicesMgr::Uninitialize() {
    std::lock_guard<std::mutex> lock(g_initMutex);
    if (g_initCount.load() <= 0)
        return kSuccess;
    if (--g_initCount > 0)
        return kSuccess;
    delete g_instance.exchange(nullptr);
    if (ISSOClientModule* module = SSOPathResolver::GetSSOClientModule()) {
        module->Uninitialize();
        SSOPathResolver::ReleaseInstance();
    }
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
