// The identity wrapper plug-in's message handling with any bytes as the request JSON: the first
// byte picks the message, the rest is the data text. No identity SDK lies beside the fuzzer, so
// requests that reach for it fail to load it and answer 2000 at once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "JsonValue.h"
#include "LibraryMessageHandler.h"
#include "LogMasking.h"

using Quorvex::WEXADesktopSDK::ILibraryExports;
using Quorvex::WEXADesktopSDK::JsonValue;
using Quorvex::WEXADesktopSDK::LibraryMessageHandler;
using Quorvex::WEXADesktopSDK::MaskAccessTokens;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kNames[] = {"GetUserID", "Login", "Nope"};
    if (size == 0) {
        return 0;
    }
    const std::string name = kNames[data[0] % 3];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    LibraryMessageHandler* handler = ILibraryExports::GetLibraryMessageHandler(0);
    std::string reply;
    handler->ProcessMessage(name, text, reply);

    // Every reply is a whole JSON object holding "_returnCode".
    if (reply.rfind("{\n", 0) != 0 || reply.back() != '}') {
        std::abort();
    }
    JsonValue parsed;
    if (!parsed.FromJsonString(reply.c_str()) || !parsed.HasKey("_returnCode")) {
        std::abort();
    }
    // Every request text is masked before it is logged, so the masking must take any text. Each
    // masked value ("***" for a string of at least one quote) follows a key of at least 14 bytes
    // and adds at most four bytes.
    const std::string masked = MaskAccessTokens(text);
    if (masked.size() > text.size() + 4 * (text.size() / 14)) {
        std::abort();
    }
    return 0;
}
