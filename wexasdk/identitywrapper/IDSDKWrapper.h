// The run-time client of the identity SDK: one object per request, driving the SDK's C interface
// through functions bound by name from the library that the locator chose.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "LibraryCFunctionCaller.h"

namespace Quorvex {
namespace WEXADesktopSDK {

// The one loader of the identity SDK. With load set, a library not loaded yet is located and loaded.
LibraryCFunctionCaller* IDSDKWrapper_GetIDSDKCaller(bool load);

// Named byte buffers handed to the identity SDK; one manager per reading of the user.
class IDSDKWrapperStringManager {
public:
    struct Data {
        std::vector<char> bytes;
        char* buffer = nullptr;
        int size = 0;
    };
    // The buffer of that name, resized (new bytes zero) to the size asked for.
    Data& GetBuffer(const std::string& name, int size);

private:
    std::map<std::string, Data> mBuffers;
};

class IDSDKWrapper {
public:
    // A process id of 0 or below stands for this process.
    explicit IDSDKWrapper(long long pid);
    // De-initialises the identity SDK when this request's own idsdk_init succeeded.
    ~IDSDKWrapper();

    IDSDKWrapper(const IDSDKWrapper&) = delete;
    IDSDKWrapper& operator=(const IDSDKWrapper&) = delete;

    // 0, 7 (no product configuration handle) or the failing identity SDK status.
    int Initialize(const JsonValue& request);
    // The reply holds the request on entry.
    int GetUserID(JsonValue& reply);
    int Login(JsonValue& reply);

    // Unloads the identity SDK and forgets its functions, unless KeepLoaded was called.
    static void CleanUp();
    // From now on the identity SDK is never unloaded (the library's unload hook: another host
    // thread may still be inside the SDK).
    static void KeepLoaded();
    // Forgets the identity SDK's functions and handle without unloading it (the unload hook, once
    // no request is left).
    static void Abandon();
    // True: stops the wait of every "Login" in flight.
    static void StopWait(bool stop);

    long long GetRequesterPid() const { return mPid; }

private:
    long long mPid;
    bool mInitializedHere = false;
};

void UserID_UpdateJson(JsonValue& reply, const WEXAString& userId, bool loggedIn,
                       const std::string& providerName);
void UserID_UpdateAccessTokenJson(JsonValue& reply, const WEXAString& token);

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
