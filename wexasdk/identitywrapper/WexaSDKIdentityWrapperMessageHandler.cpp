/*
 * Binds the library's handler lookup to a lazily created singleton that answers "GetUserID" and
 * "Login". Each handler moves the request JSON into the reply and edits it in place: UserID checks
 * for "idsdk", reads "pid" and lets an IDSDKWrapper built for that process fill the reply. Only
 * GetUserID catches exceptions.
 */
#include "WexaSDKIdentityWrapperMessageHandler.h"

#include <cerrno>

#include "IDSDKWrapper.h"
#include "PluginLog.h"
#include "StdProcessUtil.h"

namespace Quorvex {
namespace WEXADesktopSDK {

LibraryMessageHandler* ILibraryExports::GetLibraryMessageHandler(Singleton::SingletonFlag flag) {
    // A null instance, as kGetOnly gives before creation, stays null through the static_cast.
    Singleton* instance =
        Singleton::GetInstanceImpl(&WexaSDKIdentityWrapperMessageHandler::InstanceFunctionImpl, flag,
                                   WexaSDKIdentityWrapperMessageHandler::kSingletonName,
                                   WexaSDKIdentityWrapperMessageHandler::kSingletonOrder);
    return static_cast<WexaSDKIdentityWrapperMessageHandler*>(instance);
}

Singleton* WexaSDKIdentityWrapperMessageHandler::InstanceFunctionImpl(Singleton*& slot, SingletonFlag flag) {
    // Only kGetOrCreate builds the handler, and only into an empty slot; any other flag answers
    // what the slot holds, possibly null.
    if (flag == Singleton::kGetOrCreate && slot == nullptr) {
        slot = new WexaSDKIdentityWrapperMessageHandler();
    }
    return slot;
}

WexaSDKIdentityWrapperMessageHandler::WexaSDKIdentityWrapperMessageHandler() {
    RegisterHandler("GetUserID",
                    Handler(static_cast<int (LibraryMessageHandler::*)(const MessageHandlerArgument&)>(
                                &WexaSDKIdentityWrapperMessageHandler::GetUserID),
                            this));
    RegisterHandler("Login",
                    Handler(static_cast<int (LibraryMessageHandler::*)(const MessageHandlerArgument&)>(
                                &WexaSDKIdentityWrapperMessageHandler::Login),
                            this));
}

WexaSDKIdentityWrapperMessageHandler::~WexaSDKIdentityWrapperMessageHandler() = default;

int WexaSDKIdentityWrapperMessageHandler::FinalizeLibrary() {
    // The SDK is cleaned up before the base class finalises, and 0 is answered whatever either
    // step does.
    IDSDKWrapper::CleanUp();
    LibraryMessageHandler::FinalizeLibrary();
    return 0;
}

void WexaSDKIdentityWrapperMessageHandler::BeforeDestroy() {
    // Repeats FinalizeLibrary's clean-up, which the header says finds nothing left to unload on a
    // second run.
    FinalizeLibrary();
}

int WexaSDKIdentityWrapperMessageHandler::GetUserID(const MessageHandlerArgument& argument) {
    // The reply starts as the request itself, so the SDK call edits the request's fields in place.
    argument.reply = std::move(argument.request);
    return WexaSDKIdentityWrapperMessageHandler_GetUserIDEH(&argument.reply);
}

int WexaSDKIdentityWrapperMessageHandler::Login(const MessageHandlerArgument& argument) {
    argument.reply = std::move(argument.request);
    return UserID().Login(argument.reply);
}

int WexaSDKIdentityWrapperMessageHandler_GetUserIDEH(JsonValue* reply) {
    try {
        return UserID().GetUserID(*reply);
    } catch (...) {
        // errno is read before logging, which could change it.
        const int error = errno;
        if (Logger* logger = LoggerTakingLines(Logger::LOGLEVEL_ERROR)) {
            logger->Log(Logger::LOGLEVEL_ERROR, "%s %s", "Failed to get user_id",
                        StdProcessUtil::GetLastErrorString(static_cast<unsigned long>(error)).c_str());
        }
        return 7;
    }
}

int WexaSDKIdentityWrapperMessageHandler_GetUserID(JsonValue* reply) {
    return UserID().GetUserID(*reply);
}

int UserID::GetUserID(JsonValue& reply) {
    // Without "idsdk" the identity SDK is never asked: the reply is emptied and 0 answered.
    if (!reply.HasKey("idsdk")) {
        reply.Clear();
        return 0;
    }
    PluginLog(Logger::LOGLEVEL_DEBUG, "Using Identity to get user ID ...");
    // Read through a const view so the const overload of operator[] serves "pid".
    const JsonValue& request = reply;
    IDSDKWrapper wrapper(static_cast<long long>(request["pid"]));
    return wrapper.GetUserID(reply);
}

int UserID::Login(JsonValue& reply) {
    if (!reply.HasKey("idsdk")) {
        // Unlike GetUserID, a missing "idsdk" answers 8 and leaves the reply holding the request.
        return 8;
    }
    const JsonValue& request = reply;
    IDSDKWrapper wrapper(static_cast<long long>(request["pid"]));
    return wrapper.Login(reply);
}

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
