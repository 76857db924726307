/*
 * Implements the static SSOClientPrivate entry points by handing each call to a provider that is
 * fetched from SSOPathResolver on every call. The providers are the path-resolving core (used
 * under the core mutex), the private client, the server manager and the client module. When a
 * provider is missing, the call returns a fixed fallback (an empty string, 0, false,
 * SERVER_UNKNOWN or nothing) and does not fail. The log file path is built here from the user data
 * directory and three constant elements. GetProductName copies the module's name out of a local
 * buffer.
 */
#include "QvxIdentitySDK/SSOClientPrivate.h"

#include <exception>
#include <mutex>
#include <vector>

#include <IdStdUtil/StdGeneralUtil.h>

#include "IdentityConstants.h"
#include "QvxIdentitySDK/ISSOClientFactory.h"
#include "SSOPathResolver.h"

namespace Quorvex {
namespace IdentityServices {

using StdUtil::StdGeneralUtil;

namespace {

// Runs a member of the core under the core mutex; the core's discovery state is shared with
// plug-in loading.
template <typename Function>
auto WithCore(Function function)
    -> decltype(function(static_cast<SSOPathResolver&>(*SSOPathResolver::GetInstance()))) {
    // The lock is taken before GetInstance, so creating the core and calling into it happen under
    // one lock. The mutex is recursive because core members log through DefaultLogSink, which
    // locks it again on the same thread.
    std::lock_guard<std::recursive_mutex> lock(SSOPathResolver::CoreMutex());
    SSOPathResolver* core = SSOPathResolver::GetInstance();
    // If the core could not be allocated, the caller gets a value-initialized result: an empty
    // string or false.
    if (!core)
        return {};
    return function(*core);
}

// Avoids a doubled separator. Example: "/home/u" + "Logs" and "/home/u/" + "Logs" both give
// "/home/u/Logs".
std::wstring AppendPathElement(const std::wstring& left, const std::wstring& element) {
    if (!left.empty() && left.back() == L'/')
        return left + element;
    return left + L"/" + element;
}

}  // namespace

// Whatever the core reports is dropped, and the result is true even when there is no core.
bool SSOClientPrivate::ExpandPathVariables(std::wstring& path) {
    WithCore([&](SSOPathResolver& core) { return core.ExpandPathVariables(path); });
    return true;
}

std::wstring SSOClientPrivate::GetModuleDirPath(const std::wstring& moduleName) {
    // Takes the same mutex as the core calls, so this lookup does not overlap them.
    std::lock_guard<std::recursive_mutex> lock(SSOPathResolver::CoreMutex());
    return StdGeneralUtil::GetModuleDirPath(moduleName);
}

std::wstring SSOClientPrivate::GetSSOClientConfigFile() {
    return WithCore([](SSOPathResolver& core) { return core.GetSSOClientConfigFile(); });
}

std::wstring SSOClientPrivate::GetSSOClientConfigFileOverride() {
    return WithCore([](SSOPathResolver& core) { return core.GetSSOClientConfigFileOverride(); });
}

void SSOClientPrivate::SetSSOClientConfigFileOverride(std::wstring path) {
    // The lambda returns a value only because WithCore's fallback is "return {}", which a void
    // result could not use.
    WithCore([&](SSOPathResolver& core) {
        core.SetSSOClientConfigFileOverride(path);
        return true;
    });
}

std::wstring SSOClientPrivate::GetSSOServerAppPath() {
    return WithCore([](SSOPathResolver& core) { return core.GetSSOServerAppPath(); });
}

std::wstring SSOClientPrivate::GetSSOServerAppExeDirPath() {
    return WithCore([](SSOPathResolver& core) { return core.GetSSOServerAppExeDirPath(); });
}

std::wstring SSOClientPrivate::GetSSOClientPluginModule() {
    return WithCore([](SSOPathResolver& core) { return core.GetSSOClientPluginModule(); });
}

std::wstring SSOClientPrivate::GetLogFile() {
    std::wstring path = StdGeneralUtil::GetUserDataDirectory();
    path = AppendPathElement(path, IdentityConstants::kLogBaseFolder);
    path = AppendPathElement(path, IdentityConstants::kLogFolderName);
    return AppendPathElement(path, IdentityConstants::kLogFileName);
}

// The body shared by the private-client forwards. For void methods the fallback is empty, which
// makes "return ;", and returning a call that yields void is valid C++.
#define QV_FORWARD_PRIVATE(call, fallback)                                     \
    ISSOClientPrivate* privateClient = SSOPathResolver::GetSSOClientPrivate(); \
    if (!privateClient)                                                        \
        return fallback;                                                       \
    return privateClient->call

std::wstring SSOClientPrivate::ServerToServerName(Server server) {
    QV_FORWARD_PRIVATE(ServerToServerName(server), std::wstring());
}

Server SSOClientPrivate::ServerNameToServer(std::wstring name) {
    // The name is moved into the forwarded call, since it was taken by value.
    QV_FORWARD_PRIVATE(ServerNameToServer(std::move(name)), SERVER_UNKNOWN);
}

std::wstring SSOClientPrivate::Encrypt(const std::wstring& text) {
    QV_FORWARD_PRIVATE(Encrypt(text), std::wstring());
}

std::wstring SSOClientPrivate::GetSettingsPath() {
    QV_FORWARD_PRIVATE(GetSettingsPath(), std::wstring());
}

StdUtil::RetrySchedule SSOClientPrivate::GetActiveOAuth2TokenRefreshRetrySchedule() {
    QV_FORWARD_PRIVATE(GetActiveOAuth2TokenRefreshRetrySchedule(), StdUtil::RetrySchedule());
}

int SSOClientPrivate::SetOAuth2TokenRefreshRetrySchedule(const StdUtil::RetrySchedule& schedule) {
    QV_FORWARD_PRIVATE(SetOAuth2TokenRefreshRetrySchedule(schedule), 0);
}

std::wstring SSOClientPrivate::GetLoginStateCacheFile(std::wstring name, Server server) {
    QV_FORWARD_PRIVATE(GetLoginStateCacheFile(std::move(name), server), std::wstring());
}

std::wstring SSOClientPrivate::GetLoginStateCacheFile(std::wstring name, Server server, bool flag) {
    QV_FORWARD_PRIVATE(GetLoginStateCacheFile(std::move(name), server, flag), std::wstring());
}

int SSOClientPrivate::LoadLoginFromCache(bool flag) {
    QV_FORWARD_PRIVATE(LoadLoginFromCache(flag), 0);
}

void SSOClientPrivate::RaiseEvent(IdServicesConsts::IdServicesEvent event, bool flag) {
    QV_FORWARD_PRIVATE(RaiseEvent(event, flag), );
}

std::string SSOClientPrivate::ToJsonString(Server server, const ProductConfig* config) {
    QV_FORWARD_PRIVATE(ToJsonString(server, config), std::string());
}

bool SSOClientPrivate::FromJsonString(Server* server, ProductConfig* config, const std::string& json) {
    QV_FORWARD_PRIVATE(FromJsonString(server, config, json), false);
}

bool SSOClientPrivate::Equals(const ProductConfig& a, const ProductConfig& b) {
    QV_FORWARD_PRIVATE(Equals(a, b), false);
}

void SSOClientPrivate::LockLoginStateFile() {
    QV_FORWARD_PRIVATE(LockLoginStateFile(), );
}

void SSOClientPrivate::UnlockLoginStateFile() {
    QV_FORWARD_PRIVATE(UnlockLoginStateFile(), );
}

int SSOClientPrivate::Ping(std::map<std::string, std::string>& values) {
    QV_FORWARD_PRIVATE(Ping(values), 0);
}

// Pings with a throwaway map, so whatever the private client puts into the values is discarded.
int SSOClientPrivate::Ping() {
    std::map<std::string, std::string> values;
    return Ping(values);
}

void SSOClientPrivate::ClearEventQueue() {
    QV_FORWARD_PRIVATE(ClearEventQueue(), );
}

int SSOClientPrivate::FreezeSSOServerProcess(int (*callback)(const char*, int, char*, int, void*)) {
    QV_FORWARD_PRIVATE(FreezeSSOServerProcess(callback), 0);
}

std::chrono::seconds SSOClientPrivate::GetKillFrozenServerTimeout() {
    QV_FORWARD_PRIVATE(GetKillFrozenServerTimeout(), std::chrono::seconds(0));
}

void SSOClientPrivate::SetKillFrozenServerTimeout(std::chrono::seconds timeout) {
    QV_FORWARD_PRIVATE(SetKillFrozenServerTimeout(timeout), );
}

std::string SSOClientPrivate::GetSessionState() {
    QV_FORWARD_PRIVATE(GetSessionState(), std::string());
}

#undef QV_FORWARD_PRIVATE

// The same forwarding pattern as above, applied to the server manager.
#define QV_FORWARD_SERVER(call, fallback)                                      \
    ISSOServerManager* serverManager = SSOPathResolver::GetSSOServerManager(); \
    if (!serverManager)                                                        \
        return fallback;                                                       \
    return serverManager->call

bool SSOClientPrivate::StartSSOServerProcess(char** arguments, int count, std::chrono::milliseconds timeout,
                                             long long& processId) {
    QV_FORWARD_SERVER(StartSSOServerProcess(arguments, count, timeout, processId), false);
}

int SSOClientPrivate::GetSSOServerProcessArguments(char** arguments, int count) {
    QV_FORWARD_SERVER(GetSSOServerProcessArguments(arguments, count), 0);
}

void SSOClientPrivate::SetSSOServerProcessArguments(char** arguments, int count) {
    QV_FORWARD_SERVER(SetSSOServerProcessArguments(arguments, count), );
}

int SSOClientPrivate::GetSSOServerName(char* buffer, int size) {
    QV_FORWARD_SERVER(GetSSOServerName(buffer, size), 0);
}

int SSOClientPrivate::GetSSOEventServerName(char* buffer, int size) {
    QV_FORWARD_SERVER(GetSSOEventServerName(buffer, size), 0);
}

#undef QV_FORWARD_SERVER

void SSOClientPrivate::SetProductName(const std::wstring& name) {
    // Without a client module the name is silently not set.
    if (ISSOClientModule* module = SSOPathResolver::GetSSOClientModule())
        module->SetProductName(name.c_str());
}

std::wstring SSOClientPrivate::GetProductName() {
    ISSOClientModule* module = SSOPathResolver::GetSSOClientModule();
    if (!module)
        return std::wstring();
    // The buffer is zero-filled, so a name shorter than 256 wide characters is already terminated.
    const int capacity = 256;
    std::vector<wchar_t> buffer(capacity, L'\0');
    // A module result of 0 or less gives an empty name, whatever was written into the buffer.
    if (module->GetProductName(buffer.data(), capacity) <= 0)
        return std::wstring();
    // Never past the buffer, also when the module wrote no terminator.
    return std::wstring(buffer.data(), wcsnlen(buffer.data(), buffer.size()));
}

}  // namespace IdentityServices
}  // namespace Quorvex
