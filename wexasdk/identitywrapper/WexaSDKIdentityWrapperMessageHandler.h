// The identity wrapper's message handler: a named singleton answering "GetUserID" and "Login".
#pragma once

#include "LibraryMessageHandler.h"
#include "SingletonManager.h"

namespace Quorvex {
namespace WEXADesktopSDK {

class WexaSDKIdentityWrapperMessageHandler : public LibraryMessageHandler, public Singleton {
public:
    static constexpr const char* kSingletonName = "WexaSDKIdentityWrapperMessageHandler";
    static constexpr int kSingletonOrder = 100;

    static Singleton* InstanceFunctionImpl(Singleton*& slot, SingletonFlag flag);

    // Unloads the identity SDK and forgets its functions; a second run finds nothing to unload.
    int FinalizeLibrary() override;
    ~WexaSDKIdentityWrapperMessageHandler() override;
    void BeforeDestroy() override;

    int GetUserID(const MessageHandlerArgument& argument);
    int Login(const MessageHandlerArgument& argument);

private:
    WexaSDKIdentityWrapperMessageHandler();
};

// Selects the identity SDK as provider for the two messages.
class UserID {
public:
    int GetUserID(JsonValue& reply);
    int Login(JsonValue& reply);
};

// "GetUserID" with every exception turned into 7.
int WexaSDKIdentityWrapperMessageHandler_GetUserIDEH(JsonValue* reply);
int WexaSDKIdentityWrapperMessageHandler_GetUserID(JsonValue* reply);

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
