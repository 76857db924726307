// The five exports of libWexaSDKIdentityWrapper.so and its unload hook.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "IDSDKWrapper.h"
#include "LibraryMessageHandler.h"
#include "LogMasking.h"
#include "PluginLog.h"
#include "RequestGate.h"
#include "STLUtils.h"
#include "SingletonManager.h"
#include "StdStringUtil.h"
#include "WexaCompany.h"

#define WEXA_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// The C++ runtime's exit registration with this library as owner: the function runs at process
// end. The library is linked never to be unloaded (-z nodelete), so a host's dlclose runs nothing
// here and unmaps nothing: a thread still inside an export finishes it.
extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* dso);
extern "C" void* __dso_handle;

static const char version[] __attribute__((used)) =
    "$Id: WexaSDKIdentityWrapper, v5.1.2.0 " __DATE__ " " __TIME__ " " WEXA_COMPANY_MARKER " $";

WEXA_PLUGIN_EXPORT int Initialize_WexaSDKIdentityWrapper();
WEXA_PLUGIN_EXPORT int InitializeEx_WexaSDKIdentityWrapper(const char* initData);
WEXA_PLUGIN_EXPORT char* ProcessMessage_WexaSDKIdentityWrapper(const char* message, const char* data);
WEXA_PLUGIN_EXPORT void FreeMessage_WexaSDKIdentityWrapper(char* reply);
WEXA_PLUGIN_EXPORT int Finalize_WexaSDKIdentityWrapper();

using Quorvex::WEXADesktopSDK::HostLogGuard;
using Quorvex::WEXADesktopSDK::IDSDKWrapper;
using Quorvex::WEXADesktopSDK::ILibraryExports;
using Quorvex::WEXADesktopSDK::JsonValue;
using Quorvex::WEXADesktopSDK::LibraryMessageHandler;
using Quorvex::WEXADesktopSDK::LoggerTakingLines;
using Quorvex::WEXADesktopSDK::MaskAccessTokens;
using Quorvex::WEXADesktopSDK::RequestGate;
using Quorvex::WEXADesktopSDK::RequestScope;
using Quorvex::WEXADesktopSDK::WEXAString;

namespace {

// The longest the unload hook waits for requests in flight to leave, once asked to stop waiting.
constexpr long long kUnloadWaitMilliseconds = 10000;

std::atomic<bool> sUnloading{false};
std::atomic<bool> sUnloadFinalizeRegistered{false};

// The logger's redirection: the host's log function, called only through the guard that unload
// and process end close.
void HostLogForwarder(const char* text, int level, Logger::DefaultFunction defaultFunction) {
    HostLogGuard::Forward(text, level, defaultFunction);
}

// Finalises the handler and releases every singleton, the Logger last.
int ReleaseEverything() {
    int result = 0;
    if (LibraryMessageHandler* handler = ILibraryExports::GetLibraryMessageHandler(Singleton::kGetOnly)) {
        result = handler->FinalizeLibrary();
    }
    SingletonManager::Instance(Singleton::kDestroy);
    return result;
}

// Runs once, at process end, while every static object of the library still exists.
// Other host threads may still be inside an export or the identity SDK: the SDK is never unloaded
// here, and what a request uses is released only once no request is left.
void FinalizeAtUnload(void* /*unused*/ = nullptr) {
    if (sUnloading.exchange(true)) {
        return;
    }
    HostLogGuard::Remove(true);
    IDSDKWrapper::KeepLoaded();
    if (RequestGate::CloseForUnload(kUnloadWaitMilliseconds)) {
        ReleaseEverything();
        IDSDKWrapper::Abandon();
    }
}

// Registered on the first export call, so it runs (at process end) before the
// destructors of every static object constructed earlier, the singleton registry's releaser among
// them.
void RegisterFinalizeAtUnload() {
    if (!sUnloadFinalizeRegistered.exchange(true)) {
        __cxa_atexit(&FinalizeAtUnload, nullptr, &__dso_handle);
    }
}

// "logger_fn" is taken only as a complete hexadecimal address (with or without 0x) that is not 0.
bool ReadHostAddress(const char* text, void** address) {
    if (text == nullptr) {
        return false;
    }
    const char* digits = text;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits += 2;
    }
    const size_t count = std::strlen(digits);
    if (count == 0 || count > 16 || std::strspn(digits, "0123456789abcdefABCDEF") != count) {
        return false;
    }
    void* value = nullptr;
    if (!STLUtils::ChangeType<std::string, void*>(std::string(text), value) || value == nullptr) {
        return false;
    }
    *address = value;
    return true;
}

}  // namespace

// Runs when the process ends (the library is never unloaded before). Normally the registered
// finalisation has already run, or the host finalised; then there is nothing left to do.
__attribute__((destructor)) static void DllMain_UnLoad() {
    FinalizeAtUnload();
}

int Initialize_WexaSDKIdentityWrapper() {
    return InitializeEx_WexaSDKIdentityWrapper(nullptr);
}

int InitializeEx_WexaSDKIdentityWrapper(const char* initData) {
    RequestScope scope(false);
    if (!scope.Entered()) {
        return -1;
    }
    try {
        RegisterFinalizeAtUnload();
        const std::string text = initData == nullptr ? "" : initData;
        JsonValue settings;
        settings.FromJsonString(text.c_str());
        WEXAString addressText = settings["logger_fn"];
        void* address = nullptr;
        if (ReadHostAddress(addressText.c_str(), &address)) {
            if (Logger* logger = Logger::GetInstance(Singleton::kGetOrCreate)) {
                HostLogGuard::Install(reinterpret_cast<HostLogGuard::HostFunction>(address));
                logger->mRedirectionFunction = &HostLogForwarder;
            }
        } else {
            // A missing, empty or unreadable address changes nothing: the function installed
            // earlier stays, its object kept loaded by the guard even when the host that gave it
            // went without Finalize (the library outlives a host's dlclose).
            HostLogGuard::ForgetUnlessHeld();
        }
        if (Logger* logger = LoggerTakingLines(Logger::LOGLEVEL_DEV)) {
            logger->Log(Logger::LOGLEVEL_DEV, "Initialize_WexaSDKIdentityWrapper called with %s",
                        MaskAccessTokens(text).c_str());
        }
        LibraryMessageHandler* handler = ILibraryExports::GetLibraryMessageHandler(Singleton::kGetOrCreate);
        return handler == nullptr ? -1 : handler->InitializeLibrary(initData);
    } catch (...) {
        // Nothing may cross the C boundary into the host; this arises only from exhausted memory.
        return -1;
    }
}

char* ProcessMessage_WexaSDKIdentityWrapper(const char* message, const char* data) {
    RequestScope scope(message != nullptr && std::strcmp(message, "Login") == 0);
    if (!scope.Entered()) {
        return nullptr;
    }
    try {
        RegisterFinalizeAtUnload();
        const std::string name = message == nullptr ? "" : message;
        // Never read past the bound: a longer request is refused without being read further.
        const size_t limit = LibraryMessageHandler::kMaxRequestBytes;
        const size_t length = data == nullptr ? 0 : strnlen(data, limit + 1);
        if (Logger* logger = LoggerTakingLines(Logger::LOGLEVEL_DEV)) {
            const std::string shown =
                length > limit ? std::string("(longer than the limit, not read)")
                               : MaskAccessTokens(std::string(data == nullptr ? "" : data, length));
            logger->Log(Logger::LOGLEVEL_DEV, "ProcessMessage_WexaSDKIdentityWrapper: msg: '%s' msgData: %s",
                        name.c_str(), shown.c_str());
        }
        if (message == nullptr) {
            return nullptr;
        }
        LibraryMessageHandler* handler = ILibraryExports::GetLibraryMessageHandler(Singleton::kGetOrCreate);
        if (handler == nullptr) {
            return nullptr;
        }
        std::string reply;
        if (!handler->ProcessMessage(name, data == nullptr ? "" : data, length, reply)) {
            if (Logger* logger = LoggerTakingLines(Logger::LOGLEVEL_WARN)) {
                logger->Log(Logger::LOGLEVEL_WARN, "No message handler for %s\n", name.c_str());
            }
        }
        if (reply.empty()) {
            return nullptr;
        }
        char* result = new char[reply.size() + 1];
        strlcpy(result, reply.c_str(), reply.size() + 1);
        if (Logger* logger = LoggerTakingLines(Logger::LOGLEVEL_DEV)) {
            logger->Log(Logger::LOGLEVEL_DEV, "ProcessMessage_WexaSDKIdentityWrapper msg: '%s' result: %s",
                        name.c_str(), MaskAccessTokens(reply).c_str());
        }
        return result;
    } catch (...) {
        // Nothing may cross the C boundary into the host; this arises only from exhausted memory.
        return nullptr;
    }
}

void FreeMessage_WexaSDKIdentityWrapper(char* reply) {
    delete[] reply;
}

// Waits for the requests in flight (asking them to stop waiting) and holds new ones back until it
// is done, so nothing is released or unloaded under a request.
int Finalize_WexaSDKIdentityWrapper() {
    if (!RequestGate::BeginFinalize()) {
        return 0;
    }
    if (Logger* logger = LoggerTakingLines(Logger::LOGLEVEL_INFO, Singleton::kGetOnly)) {
        logger->Log(Logger::LOGLEVEL_INFO, "Finalize_WexaSDKIdentityWrapper called");
    }
    const int result = ReleaseEverything();
    HostLogGuard::Remove(false);
    RequestGate::EndFinalize();
    return result;
}
