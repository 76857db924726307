// The plug-in side of the library message protocol: every named message goes to the handler
// registered under its name, and every reply gets "_returnCode".
#pragma once

#include <map>
#include <string>

#include "JsonValue.h"
#include "STLUtils.h"
#include "SingletonManager.h"

namespace Quorvex {
namespace WEXADesktopSDK {

class LibraryMessageHandler;

class ILibraryExports {
public:
    // The plug-in's handler through the registry: flag 0 creates it when missing, flag 1 only gets it.
    static LibraryMessageHandler* GetLibraryMessageHandler(Singleton::SingletonFlag flag);
};

class LibraryMessageHandler : public ILibraryExports {
public:
    // The bounds of a request: a longer text, or one of more values, is answered with
    // kRequestRefused and not read further.
    static constexpr size_t kMaxRequestBytes = 1u << 20;
    static constexpr size_t kMaxRequestValues = 100000;
    // The memory a request's value tree may take; a request that would need more is refused
    // while it is read, like one of too many values.
    static constexpr size_t kMaxRequestTreeBytes = 12u << 20;
    // The longest reply text; a longer one (a request answered back in the pretty form, say) is
    // replaced by a reply of kRequestRefused alone, and never made whole.
    static constexpr size_t kMaxReplyBytes = 4u << 20;
    static constexpr int kRequestRefused = 7;

    struct MessageHandlerArgument {
        std::string name;
        // A handler may take the request (moving it into the reply); it is parsed once and never
        // copied whole.
        mutable JsonValue request;
        // Filled by the handler, which gets the record by const reference.
        mutable JsonValue reply;
    };
    typedef STLUtils::TFunction<int, MessageHandlerArgument, LibraryMessageHandler> Handler;

    virtual int InitializeLibrary(const char* initData);
    virtual int FinalizeLibrary();
    // Parses the data, calls the handler of the name and writes the reply text (with
    // "_returnCode"). False when no handler is registered for the name.
    virtual bool ProcessMessage(const std::string& name, const std::string& data, std::string& reply);
    // The same for a data text of the given length (null for none); a text over kMaxRequestBytes
    // is not read at all.
    bool ProcessMessage(const std::string& name, const char* data, size_t length, std::string& reply);
    virtual ~LibraryMessageHandler();
    virtual bool CallHandler(const std::string& name, const MessageHandlerArgument& argument, int& code);

protected:
    // An empty callable removes the name.
    void RegisterHandler(const std::string& name, const Handler& handler);

private:
    std::map<std::string, Handler> mHandlers;
};

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
