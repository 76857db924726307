/*
 * Dispatches named JSON messages to registered handler callables and turns each result into reply
 * text of bounded length. ProcessMessage checks the request's length, parses it within value and
 * memory limits, passes the parsed record to CallHandler, then sets "_returnCode" and writes the
 * reply within kMaxReplyBytes. CallHandler and the two library hooks are virtual, so a subclass
 * can change the dispatch or do setup. The base hooks return 0.
 */
#include "LibraryMessageHandler.h"

#include "PluginLog.h"

namespace Quorvex {
namespace WEXADesktopSDK {

int LibraryMessageHandler::InitializeLibrary(const char* /*initData*/) {
    return 0;
}

int LibraryMessageHandler::FinalizeLibrary() {
    return 0;
}

LibraryMessageHandler::~LibraryMessageHandler() = default;

bool LibraryMessageHandler::ProcessMessage(const std::string& name, const std::string& data,
                                           std::string& reply) {
    return ProcessMessage(name, data.c_str(), data.size(), reply);
}

bool LibraryMessageHandler::ProcessMessage(const std::string& name, const char* data, size_t length,
                                           std::string& reply) {
    MessageHandlerArgument argument;
    argument.name = name;
    int code = -1;
    // A refused request still counts as handled. Only a name that has no handler makes the result
    // false.
    bool handled = true;
    JsonValue::ParseResult parsed = JsonValue::kParsed;
    if (length > kMaxRequestBytes) {
        // Reusing kTooManyValues sends an over-long text into the shared refusal branch below
        // without parsing it.
        parsed = JsonValue::kTooManyValues;
        PluginLog(Logger::LOGLEVEL_WARN, "Message %s refused: its request is longer than %zu bytes",
                  name.c_str(), kMaxRequestBytes);
    } else if (data != nullptr && length > 0) {
        // Null or empty data leaves the request as a default value, and the handler still runs.
        // Any parse result other than the two refusals also reaches the handler.
        parsed = argument.request.FromJsonText(data, length, kMaxRequestValues, kMaxRequestTreeBytes);
        if (parsed == JsonValue::kTooManyValues) {
            PluginLog(Logger::LOGLEVEL_WARN, "Message %s refused: its request holds more than %zu values",
                      name.c_str(), kMaxRequestValues);
        } else if (parsed == JsonValue::kTooLarge) {
            PluginLog(Logger::LOGLEVEL_WARN,
                      "Message %s refused: its request would take more than %zu bytes of memory",
                      name.c_str(), kMaxRequestTreeBytes);
        }
    }
    if (parsed == JsonValue::kTooManyValues || parsed == JsonValue::kTooLarge) {
        code = kRequestRefused;
    } else {
        handled = CallHandler(name, argument, code);
    }
    // This is set after the handler runs, so any "_returnCode" the handler wrote is replaced by
    // its return value, by 2 for an unknown name, or by kRequestRefused for a refused request.
    argument.reply["_returnCode"] = JsonValue(code);
    // Written straight into the reply text, when it is within its bound.
    if (!JsonValueConversion::GetJsonString(argument.reply.GetImpl(), kMaxReplyBytes, reply)) {
        PluginLog(Logger::LOGLEVEL_WARN, "Message %s refused: its reply would be longer than %zu bytes",
                  name.c_str(), kMaxReplyBytes);
        // The oversized tree is cleared first, and the reply that replaces it holds only
        // "_returnCode", never a partial text.
        argument.reply.Clear();
        JsonValue refused;
        refused["_returnCode"] = JsonValue(kRequestRefused);
        reply = JsonValueConversion::GetJsonString(refused.GetImpl());
    }
    return handled;
}

bool LibraryMessageHandler::CallHandler(const std::string& name, const MessageHandlerArgument& argument,
                                        int& code) {
    auto found = mHandlers.find(name);
    if (found == mHandlers.end()) {
        code = 2;
        return false;
    }
    code = found->second(argument);  // an empty callable answers 0
    return true;
}

// Registering a name again replaces its handler.
void LibraryMessageHandler::RegisterHandler(const std::string& name, const Handler& handler) {
    if (handler.IsEmpty()) {
        mHandlers.erase(name);
    } else {
        mHandlers[name] = handler;
    }
}

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
