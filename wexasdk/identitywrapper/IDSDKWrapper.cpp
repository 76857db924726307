#include "IDSDKWrapper.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "CountTimer.h"
#include "LibraryMessageSender.h"
#include "PluginLog.h"
#include "RequestGate.h"
#include "StdProcessUtil.h"
#include "StdStringUtil.h"

namespace Quorvex {
namespace WEXADesktopSDK {

namespace {

// The identity SDK's C records as this client hands them over: caller-owned (buffer, length) pairs.
struct IdsdkStringBuffer {
    char* buffer;
    int length;
};
struct IdsdkTextSlot {
    char* buffer;
    int length;
};
struct IdsdkUserInfo {
    uint64_t reserved;
    IdsdkTextSlot slots[6];
};
// Room behind the six slots: members there belong to the client plug-in module, which may write them.
struct IdsdkUserInfoRecord {
    IdsdkUserInfo info;
    unsigned char moduleMembers[256];
};
typedef void* IdsdkProductConfig;

typedef int (*StatusFunction)();
typedef bool (*GetBooleanFunction)(int);
typedef IdsdkProductConfig (*CreateProductConfigFunction)(const char*, const char*);
typedef void (*SetProductTextFunction)(IdsdkProductConfig, const char*);
typedef int (*SetProductConfigFunction)(int, IdsdkProductConfig);
typedef int (*SetServerFunction)(int);
typedef int (*LogoutFunction)(uint32_t);
typedef int (*GetUserInfoFunction)(IdsdkUserInfo*);
typedef int (*GetTokenFunction)(IdsdkStringBuffer*);

constexpr int kSuccess = 1000;
constexpr int kNotInitialized = 2000;
constexpr int kIsInitialized = 1;
constexpr int kIsLoggedIn = 2;
constexpr uint32_t kLogoutFlags = 0x10000000;
constexpr int kUserIdBufferSize = 64;
constexpr int kTokenBufferSize = 4096;
constexpr long long kLongestTokenWait = 15000;
const char* const kClientIds[2] = {"Tq7RnWz3Lp0HcYv8Dm4SxKe1Ub6JgAf9", "Ha2Nq5Vw8Rk3Ty6Pz9Lm1Cx4Bs7Dj0Ge"};
const char kProviderName[] = "Identity";

// The loader is made once and never destroyed: the identity SDK is unloaded only by a
// finalisation that no request runs beside, never by the end of the process, when host threads may
// still be inside the SDK.
LibraryCFunctionCaller& Caller() {
    alignas(LibraryCFunctionCaller) static unsigned char storage[sizeof(LibraryCFunctionCaller)];
    static LibraryCFunctionCaller* caller = new (storage) LibraryCFunctionCaller(nullptr);
    return *caller;
}
// Locating and loading happen on one thread at a time.
std::mutex sLoaderLock;
std::mutex& LoaderLock() {
    return sLoaderLock;
}
// Set by the unload hook: from then on the identity SDK stays loaded until the process ends.
std::atomic<bool> sKeepLoaded{false};

// Whether the request this thread handles was asked to stop waiting.
bool RequestCancelled() {
    RequestRecord* request = RequestGate::Current();
    return request != nullptr && request->IsCancelled();
}

// Tests the condition at once, then every tenth of the limit (every second for a limit above
// 59999 ms or none), until it holds or the limit has passed. The pauses end early when the request
// is asked to stop, so a "_cancel", a finalisation or an unload never waits out a pause.
template <typename Condition>
bool WaitForRequestCondition(Condition condition, long long timeoutMs) {
    if (condition()) {
        return true;
    }
    CountTimer timer(timeoutMs, false, false);
    const long long interval = (timeoutMs < 0 || timeoutMs > 59999) ? 1000 : timeoutMs / 10;
    const RequestRecord* request = RequestGate::Current();
    while (true) {
        RequestGate::SleepUnlessCancelled(request, interval);
        if (timer.UpdateTimeDuration(false)) {
            return false;
        }
        if (condition()) {
            return true;
        }
    }
}

template <typename Function>
Function Bind(const char* name) {
    return reinterpret_cast<Function>(IDSDKWrapper_GetIDSDKCaller(true)->GetFunction(name));
}

// The status of a function without arguments; a missing function or an answer of 0 counts as 2000.
int IDSDK_CALL_API(const char* name) {
    StatusFunction function = Bind<StatusFunction>(name);
    int status = function == nullptr ? 0 : function();
    return status == 0 ? kNotInitialized : status;
}

bool GetBoolean(int which) {
    GetBooleanFunction function = Bind<GetBooleanFunction>("idsdk_get_boolean");
    return function != nullptr && function(which);
}

int OrNotInitialized(int status) {
    return status == 0 ? kNotInitialized : status;
}

// A text the identity SDK wrote into a buffer, never read past the buffer's end.
WEXAString BoundedText(const char* buffer, int size) {
    std::string text(buffer, strnlen(buffer, static_cast<size_t>(size)));
    return WEXAString(text.c_str());
}

void IDSDKWrapper_Wait(const JsonValue& request, bool& logoutWanted) {
    // The stop flag is the request's own, clear since the request started: a "_cancel" that came
    // while the login was still being started ends this wait at its first test.
    long long limit = request.HasKey("wait") ? static_cast<long long>(request["wait"]) : -1;
    CountTimer timer(1000, false, false);
    const char* what = logoutWanted ? "logout" : "login";
    PluginLog(Logger::LOGLEVEL_DEBUG, "IDSDKWrapper::Login: waiting for %s to complete", what);
    WaitForRequestCondition([&] { return GetBoolean(kIsLoggedIn) != logoutWanted || RequestCancelled(); },
                            limit);
    timer.UpdateTimeDuration(false);
    const bool cancelled = RequestCancelled();
    PluginLog(Logger::LOGLEVEL_DEBUG, "IDSDKWrapper::Login: %s to %s in %s", what,
              cancelled ? "cancelled" : "completed", timer.GetString(2, true).c_str());
}

int IDSDKWrapper_GetAccessToken(IDSDKWrapperStringManager& manager, JsonValue& reply, long long timeout) {
    if (timeout < 1 || timeout > kLongestTokenWait) {
        timeout = kLongestTokenWait;
    }
    PluginLog(Logger::LOGLEVEL_INFO, "IDSDKWrapper::GetUserID - access token fetch start - max wait %s",
              CountTimer::SGetString(timeout, 2, true).c_str());
    int status = 1001;
    CountTimer timer(1, false, false);
    auto condition = [&]() -> bool {
        IDSDKWrapperStringManager::Data& buffer = manager.GetBuffer("at", kTokenBufferSize);
        GetTokenFunction getToken = Bind<GetTokenFunction>("idsdk_get_token");
        IdsdkStringBuffer record{buffer.buffer, buffer.size};
        status = OrNotInitialized(getToken == nullptr ? 0 : getToken(&record));
        if (status != kSuccess) {
            // Finalisation and unload stop the wait; the host is ending the session.
            return RequestCancelled();
        }
        UserID_UpdateAccessTokenJson(reply, BoundedText(buffer.buffer, buffer.size));
        return true;
    };
    const bool reached = WaitForRequestCondition(condition, timeout) && status == kSuccess;
    timer.UpdateTimeDuration(false);
    PluginLog(Logger::LOGLEVEL_INFO, "IDSDKWrapper::GetUserID - access token fetch end - actual wait %s %s",
              timer.GetString(2, true).c_str(), reached ? "" : "timeout");
    return status;
}

}  // namespace

LibraryCFunctionCaller* IDSDKWrapper_GetIDSDKCaller(bool load) {
    LibraryCFunctionCaller& caller = Caller();
    if (load && !caller.HasHandle()) {
        std::lock_guard<std::mutex> hold(LoaderLock());
        if (!caller.HasHandle()) {
            LibraryMessageSender sender("libQvxIdentitySDK.so", nullptr);
            Path folder = sender.LocateLibrary(false, false);
            caller.SetLibraryPath(folder.Append(Path("libQvxIdentitySDK.so")).c_str());
        }
    }
    return &caller;
}

IDSDKWrapperStringManager::Data& IDSDKWrapperStringManager::GetBuffer(const std::string& name, int size) {
    Data& data = mBuffers[name];
    if (size < 0) {
        size = 0;
    }
    if (data.bytes.size() != static_cast<size_t>(size)) {
        data.bytes.resize(static_cast<size_t>(size), '\0');
    }
    data.buffer = data.bytes.data();
    data.size = static_cast<int>(data.bytes.size());
    return data;
}

IDSDKWrapper::IDSDKWrapper(long long pid) : mPid(pid > 0 ? pid : StdProcessUtil::GetPid()) {}

IDSDKWrapper::~IDSDKWrapper() {
    // Only the request whose own idsdk_init succeeded undoes it: a host that initialised the SDK
    // itself, and a request running beside this one, keep their initialisation.
    if (mInitializedHere && GetBoolean(kIsInitialized)) {
        IDSDK_CALL_API("idsdk_deinit");
    }
}

int IDSDKWrapper::Initialize(const JsonValue& request) {
    if (GetBoolean(kIsInitialized)) {
        return 0;
    }
    int status = IDSDK_CALL_API("idsdk_init");
    if (status != kSuccess) {
        PluginLog(Logger::LOGLEVEL_ERROR, "IDSDKWrapper: idsdk_init failed with %d", status);
        return status;
    }
    mInitializedHere = true;

    for (int server = 0; server < 2; ++server) {
        auto create = Bind<CreateProductConfigFunction>("idsdk_create_product_config");
        IdsdkProductConfig config = create == nullptr ? nullptr : create(kClientIds[server], "data:read");
        if (config == nullptr) {
            PluginLog(Logger::LOGLEVEL_ERROR, "IDSDKWrapper: idsdk_create_product_config failed");
            return 7;
        }
        if (auto set = Bind<SetProductTextFunction>("idsdk_set_product_line_name")) {
            set(config, "WEXA Desktop SDK");
        }
        if (auto set = Bind<SetProductTextFunction>("idsdk_set_product_release_id")) {
            set(config, "Quill");
        }
        if (auto set = Bind<SetProductTextFunction>("idsdk_set_product_build_id")) {
            set(config, "5.1.2.0");
        }
        auto setConfig = Bind<SetProductConfigFunction>("idsdk_set_product_config");
        status = OrNotInitialized(setConfig == nullptr ? 0 : setConfig(server, config));
        if (status != kSuccess) {
            PluginLog(Logger::LOGLEVEL_ERROR, "IDSDKWrapper: idsdk_set_product_config failed with %d",
                      status);
            return status;
        }
    }

    WEXAString environment = request["zephyl_env"];
    std::string lowered = StdStringUtil::MakeLower(environment.c_str() == nullptr ? "" : environment.c_str());
    if (!lowered.empty()) {
        auto setServer = Bind<SetServerFunction>("idsdk_set_server");
        status = OrNotInitialized(setServer == nullptr ? 0 : setServer(lowered == "stg" ? 1 : 0));
        if (status != kSuccess) {
            PluginLog(Logger::LOGLEVEL_ERROR, "IDSDKWrapper: idsdk_set_server failed with %d", status);
            return status;
        }
    }
    PluginLog(Logger::LOGLEVEL_DEBUG, "IDSDK intialized");
    return 0;
}

int IDSDKWrapper::GetUserID(JsonValue& reply) {
    // The request moves out of the reply, which is thereby emptied; it is never copied.
    const JsonValue request = std::move(reply);
    const bool tokenWanted = request.HasKey("access_token");
    reply.Clear();
    int result = Initialize(request);
    if (result != 0) {
        return result;
    }
    if (!GetBoolean(kIsLoggedIn)) {
        PluginLog(Logger::LOGLEVEL_ERROR, "IDSDKWrapper::GetUserID user is not logged in yet");
        return 0;
    }

    IDSDKWrapperStringManager manager;
    IDSDKWrapperStringManager::Data& userId = manager.GetBuffer("ui", kUserIdBufferSize);
    IdsdkUserInfoRecord record{};
    record.info.slots[0] = IdsdkTextSlot{userId.buffer, userId.size};
    auto getUserInfo = Bind<GetUserInfoFunction>("idsdk_get_user_info");
    int status = OrNotInitialized(getUserInfo == nullptr ? 0 : getUserInfo(&record.info));
    if (status == kSuccess) {
        UserID_UpdateJson(reply, BoundedText(userId.buffer, userId.size), true, kProviderName);
    } else {
        PluginLog(Logger::LOGLEVEL_ERROR, "IDSDKWrapper: idsdk_get_user_info failed with %d", status);
        result = status;
    }

    if (tokenWanted) {
        int tokenStatus =
            IDSDKWrapper_GetAccessToken(manager, reply, static_cast<long long>(request["_timeout"]));
        if (tokenStatus != kSuccess) {
            PluginLog(Logger::LOGLEVEL_ERROR, "IDSDKWrapper: idsdk_get_token failed with %d", tokenStatus);
        }
    }
    return result;
}

int IDSDKWrapper::Login(JsonValue& reply) {
    // Every key is read before GetUserID takes the request out of the reply.
    const JsonValue& request = reply;
    if (request.HasKey("_cancel")) {
        // Runs on a second host thread beside a waiting "Login": only the stop flags of the
        // "Login" requests in flight are touched.
        PluginLog(Logger::LOGLEVEL_DEBUG, "IDSDKWrapper: Cancelling wait");
        RequestGate::CancelLogins(RequestGate::Current());
        return 0;
    }
    int result = Initialize(request);
    if (result != 0) {
        return result;
    }
    const bool loggedIn = GetBoolean(kIsLoggedIn);
    bool logoutWanted = request.HasKey("logged_in") && !static_cast<bool>(request["logged_in"]);

    if (loggedIn && logoutWanted) {
        auto logout = Bind<LogoutFunction>("idsdk_logout");
        int status = OrNotInitialized(logout == nullptr ? 0 : logout(kLogoutFlags));
        if (status != kSuccess) {
            PluginLog(Logger::LOGLEVEL_ERROR, "IDSDKWrapper: idsdk_logout failed with %d", status);
            return status;
        }
        IDSDKWrapper_Wait(request, logoutWanted);
        return 0;
    }
    if (!loggedIn && !logoutWanted) {
        int status = IDSDK_CALL_API("idsdk_login");
        if (status == kSuccess) {
            IDSDKWrapper_Wait(request, logoutWanted);
        } else {
            // A login that could not start answers its status, as a failed logout does; the
            // reply is then the request.
            PluginLog(Logger::LOGLEVEL_ERROR, "IDSDKWrapper: idsdk_login failed with %d", status);
            return status;
        }
    }
    return GetUserID(reply);
}

void IDSDKWrapper::CleanUp() {
    if (sKeepLoaded.load()) {
        return;
    }
    std::lock_guard<std::mutex> hold(LoaderLock());
    IDSDKWrapper_GetIDSDKCaller(false)->CleanUp();
}

void IDSDKWrapper::KeepLoaded() {
    sKeepLoaded = true;
}

void IDSDKWrapper::Abandon() {
    std::lock_guard<std::mutex> hold(LoaderLock());
    IDSDKWrapper_GetIDSDKCaller(false)->Abandon();
}

void IDSDKWrapper::StopWait(bool stop) {
    if (stop) {
        RequestGate::CancelLogins(nullptr);
    }
}

void UserID_UpdateJson(JsonValue& reply, const WEXAString& userId, bool loggedIn,
                       const std::string& providerName) {
    if (userId.size() == 0) {
        return;
    }
    JsonValue info;
    info["provider_name"].SetString(providerName.c_str());
    info["user_id"].SetString(userId.c_str());
    info["logged_in"] = JsonValue(loggedIn);
    if (LoggerTakingLines(Logger::LOGLEVEL_INFO) != nullptr) {
        WEXAString text = info.GetJsonString();
        PluginLog(Logger::LOGLEVEL_INFO, "Got user_id %s", text.c_str() == nullptr ? "" : text.c_str());
    }
    reply["user_info"] = std::move(info);
}

void UserID_UpdateAccessTokenJson(JsonValue& reply, const WEXAString& token) {
    if (token.size() == 0) {
        return;
    }
    reply["access_token"].SetString(token.c_str());
    // The token itself never reaches the log.
    PluginLog(Logger::LOGLEVEL_INFO, "Got access_token of %d characters", static_cast<int>(token.size()));
}

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
