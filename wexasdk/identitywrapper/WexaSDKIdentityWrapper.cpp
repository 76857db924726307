// The five exports of libWexaSDKIdentityWrapper.so and its unload hook.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "LibraryMessageHandler.h"
#include "LogMasking.h"
#include "Logger.h"
#include "STLUtils.h"
#include "SingletonManager.h"
#include "StdStringUtil.h"
#include "WexaCompany.h"

#define WEXA_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// The C++ runtime's exit registration with this library as owner: the function runs when the
// library is unloaded, or at process end while it is still loaded, and never after an unload.
extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* dso);
extern "C" void* __dso_handle;

static const char version[] __attribute__((used)) =
    "$Id: WexaSDKIdentityWrapper, v5.1.2.0 " __DATE__ " " __TIME__ " " WEXA_COMPANY_MARKER " $";

WEXA_PLUGIN_EXPORT int Initialize_WexaSDKIdentityWrapper();
WEXA_PLUGIN_EXPORT int InitializeEx_WexaSDKIdentityWrapper(const char* initData);
WEXA_PLUGIN_EXPORT char* ProcessMessage_WexaSDKIdentityWrapper(const char* message, const char* data);
WEXA_PLUGIN_EXPORT void FreeMessage_WexaSDKIdentityWrapper(char* reply);
WEXA_PLUGIN_EXPORT int Finalize_WexaSDKIdentityWrapper();

using Quorvex::WEXADesktopSDK::ILibraryExports;
using Quorvex::WEXADesktopSDK::JsonValue;
using Quorvex::WEXADesktopSDK::LibraryMessageHandler;
using Quorvex::WEXADesktopSDK::MaskAccessTokens;
using Quorvex::WEXADesktopSDK::WEXAString;

namespace {

// The host's log function. The logger calls it through HostLogForwarder, which stops passing
// messages on once the library is being unloaded or the process ends: the host's own objects
// may be gone by then.
std::atomic<Logger::RedirectionFunction> sHostLogFunction{nullptr};
std::atomic<bool> sUnloading{false};
std::atomic<bool> sUnloadFinalizeRegistered{false};

void HostLogForwarder(const char* text, int level, Logger::DefaultFunction defaultFunction) {
    Logger::RedirectionFunction host = sHostLogFunction.load();
    if (host != nullptr && !sUnloading.load()) {
        host(text, level, defaultFunction);
    }
}

// Finalises once, while every static object of the library still exists.
void FinalizeAtUnload(void* /*unused*/ = nullptr) {
    if (sUnloading.exchange(true)) {
        return;
    }
    Finalize_WexaSDKIdentityWrapper();
}

// Registered on the first export call, so it runs (at unload or process end) before the
// destructors of every static object constructed earlier, the singleton registry's releaser and
// the identity SDK's loader among them.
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

void LogDev(const char* format, const std::string& first, const std::string& second) {
    Logger* logger = Logger::GetInstance(Singleton::kGetOrCreate);
    if (logger != nullptr && logger->IsLogEnabled(Logger::LOGLEVEL_DEV)) {
        logger->Log(Logger::LOGLEVEL_DEV, format, first.c_str(), second.c_str());
    }
}

}  // namespace

// Runs when the library is unloaded or the process ends. Normally the registered finalisation has
// already run, or the host finalised; then there is nothing left to do.
__attribute__((destructor)) static void DllMain_UnLoad() {
    FinalizeAtUnload();
}

int Initialize_WexaSDKIdentityWrapper() {
    return InitializeEx_WexaSDKIdentityWrapper(nullptr);
}

int InitializeEx_WexaSDKIdentityWrapper(const char* initData) {
    try {
        RegisterFinalizeAtUnload();
        const std::string text = initData == nullptr ? "" : initData;
        JsonValue settings;
        settings.FromJsonString(text.c_str());
        WEXAString addressText = settings["logger_fn"];
        void* address = nullptr;
        if (ReadHostAddress(addressText.c_str(), &address)) {
            if (Logger* logger = Logger::GetInstance(Singleton::kGetOrCreate)) {
                sHostLogFunction = reinterpret_cast<Logger::RedirectionFunction>(address);
                logger->mRedirectionFunction = &HostLogForwarder;
            }
        }
        {
            Logger* logger = Logger::GetInstance(Singleton::kGetOrCreate);
            if (logger != nullptr && logger->IsLogEnabled(Logger::LOGLEVEL_DEV)) {
                logger->Log(Logger::LOGLEVEL_DEV, "Initialize_WexaSDKIdentityWrapper called with %s",
                            MaskAccessTokens(text).c_str());
            }
        }
        LibraryMessageHandler* handler = ILibraryExports::GetLibraryMessageHandler(Singleton::kGetOrCreate);
        return handler == nullptr ? -1 : handler->InitializeLibrary(initData);
    } catch (...) {
        // Nothing may cross the C boundary into the host; this arises only from exhausted memory.
        return -1;
    }
}

char* ProcessMessage_WexaSDKIdentityWrapper(const char* message, const char* data) {
    try {
        RegisterFinalizeAtUnload();
        const std::string name = message == nullptr ? "" : message;
        const std::string dataText = data == nullptr ? "" : data;
        LogDev("ProcessMessage_WexaSDKIdentityWrapper: msg: '%s' msgData: %s", name,
               MaskAccessTokens(dataText));
        if (message == nullptr) {
            return nullptr;
        }
        LibraryMessageHandler* handler = ILibraryExports::GetLibraryMessageHandler(Singleton::kGetOrCreate);
        if (handler == nullptr) {
            return nullptr;
        }
        std::string reply;
        if (!handler->ProcessMessage(name, dataText, reply)) {
            if (Logger* logger = Logger::GetInstance(Singleton::kGetOrCreate)) {
                logger->Log(Logger::LOGLEVEL_WARN, "No message handler for %s\n", name.c_str());
            }
        }
        if (reply.empty()) {
            return nullptr;
        }
        char* result = new char[reply.size() + 1];
        strlcpy(result, reply.c_str(), reply.size() + 1);
        LogDev("ProcessMessage_WexaSDKIdentityWrapper msg: '%s' result: %s", name, MaskAccessTokens(reply));
        return result;
    } catch (...) {
        // Nothing may cross the C boundary into the host; this arises only from exhausted memory.
        return nullptr;
    }
}

void FreeMessage_WexaSDKIdentityWrapper(char* reply) {
    delete[] reply;
}

int Finalize_WexaSDKIdentityWrapper() {
    if (Logger* logger = Logger::GetInstance(Singleton::kGetOnly)) {
        logger->Log(Logger::LOGLEVEL_INFO, "Finalize_WexaSDKIdentityWrapper called");
    }
    int result = 0;
    if (LibraryMessageHandler* handler = ILibraryExports::GetLibraryMessageHandler(Singleton::kGetOnly)) {
        result = handler->FinalizeLibrary();
    }
    SingletonManager::Instance(Singleton::kDestroy);
    sHostLogFunction = nullptr;
    return result;
}
