// Driver of the identity SDK's C interface for end-to-end tests and the demo: runs the commands
// given as arguments in order, in one process, and prints one line per command (and one per event
// that reaches a callback):
//   init | deinit | login | refresh | dispatch | clear_proxy | get_server | get_environment
//   bool:<which>                 idsdk_get_boolean
//   versions:<helperLen>:<sdkLen> idsdk_get_versions (0 leaves a pair unset)
//   token:<len> | token_blocking:<len> | id_token:<len>   prints the status and the text
//   session:<len>:<address>
//   config:<clientId>:<scope>:<line>:<release>:<build> then set_config:<server>
//   set_server:<n> | logout:<flags> | set_host:<n> | set_pid:<n> | quit:<ms>
//   user:<len> | profile:<len>
//   add_callback:<A|B>:<label> | remove_callback:<A|B>
//   rename:<from>:<to>           renames a file or folder (to make files appear between calls)
//   dlopen:<path>                loads a library as a host of the SDK might (ok or failed)
// Lines: "<command> <status> [<text>]"; events: "event <callback> <label> <type> <status>".
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "QvxIdentitySDK/idsdk.h"

namespace {

// Splits on ':'; getline yields no field after a trailing colon, so an empty one is added:
// "session:64:" gives {"session", "64", ""}, and "a::b" gives {"a", "", "b"}. An empty argument
// gives no fields at all.
std::vector<std::string> Fields(const std::string& command) {
    std::vector<std::string> fields;
    std::stringstream stream(command);
    std::string field;
    while (std::getline(stream, field, ':'))
        fields.push_back(field);
    if (!command.empty() && command.back() == ':')
        fields.push_back("");
    return fields;
}

// A missing field and text that atoi cannot read both give 0, so "token" behaves like "token:0".
int Number(const std::vector<std::string>& fields, size_t index) {
    return index < fields.size() ? std::atoi(fields[index].c_str()) : 0;
}

// The text of a buffer as the SDK left it: up to its first NUL, never past its length.
std::string TextOf(const std::vector<char>& buffer) {
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

// Holds each label's text for the rest of the process; the pointer to that text is what
// add_callback hands the SDK as user data and what the callbacks later print.
std::map<std::string, std::string> g_labels;

// userData is read as a C string, so this callback must only be registered with a label pointer as
// its user data, as add_callback does.
void CallbackA(idsdk_event_type type, idsdk_status_code status, void* userData) {
    std::printf("event A %s %d %d\n", static_cast<const char*>(userData), static_cast<int>(type),
                static_cast<int>(status));
}

void CallbackB(idsdk_event_type type, idsdk_status_code status, void* userData) {
    std::printf("event B %s %d %d\n", static_cast<const char*>(userData), static_cast<int>(type),
                static_cast<int>(status));
}

// Every name other than "B" selects A, so add_callback and remove_callback without a callback
// field both use A.
idsdk_event_callback CallbackNamed(const std::string& name) {
    return name == "B" ? &CallbackB : &CallbackA;
}

// The buffer holds one byte more than the length given to the SDK, so the text stays
// NUL-terminated even when the SDK fills all length bytes. A length of 0 or less passes a null
// pointer with that length.
int RunStringCommand(const std::string& name, int length, std::string& text) {
    std::vector<char> buffer(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    idsdk_string_buffer out{length > 0 ? buffer.data() : nullptr, length};
    int status;
    if (name == "token")
        status = idsdk_get_token(&out);
    else if (name == "token_blocking")
        status = idsdk_get_token_blocking(&out);
    else
        status = idsdk_get_id_token(&out);
    // Dropping the spare byte keeps TextOf within length: with "token:4" and "abcd" written, five
    // bytes become four and the text is "abcd".
    buffer.resize(static_cast<size_t>(length > 0 ? length : 0));
    text = TextOf(buffer);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // The handle made by the last "config" command, or null before any; "set_config" passes
    // whatever is held here, null included.
    idsdk_product_config config = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string command = argv[i];
        const std::vector<std::string> f = Fields(command);
        // With no fields (an empty argument) the name is the whole command, which no branch
        // matches.
        const std::string& name = f.empty() ? command : f[0];
        std::string line;
        if (name == "init") {
            line = std::to_string(idsdk_init());
        } else if (name == "deinit") {
            line = std::to_string(idsdk_deinit());
        } else if (name == "login") {
            line = std::to_string(idsdk_login());
        } else if (name == "refresh") {
            line = std::to_string(idsdk_refresh_token());
        } else if (name == "dispatch") {
            line = std::to_string(idsdk_dispatch_events());
        } else if (name == "clear_proxy") {
            line = std::to_string(idsdk_clear_proxy_info());
        } else if (name == "get_server") {
            line = std::to_string(idsdk_get_server());
        } else if (name == "get_environment") {
            line = std::to_string(idsdk_get_environment());
        } else if (name == "bool") {
            line = idsdk_get_boolean(Number(f, 1)) ? "true" : "false";
        } else if (name == "versions") {
            // Each buffer has a spare byte, removed by pop_back after the call; a length of 0
            // passes a null pointer, so "versions:0:16" asks only for the SDK's version.
            std::vector<char> helper(static_cast<size_t>(Number(f, 1)) + 1, '\0');
            std::vector<char> sdk(static_cast<size_t>(Number(f, 2)) + 1, '\0');
            idsdk_versions versions{Number(f, 1) ? helper.data() : nullptr, Number(f, 1),
                                    Number(f, 2) ? sdk.data() : nullptr, Number(f, 2)};
            const int status = idsdk_get_versions(&versions);
            helper.pop_back();
            sdk.pop_back();
            line = std::to_string(status) + " helper=" + TextOf(helper) + " sdk=" + TextOf(sdk);
        } else if (name == "token" || name == "token_blocking" || name == "id_token") {
            std::string text;
            const int status = RunStringCommand(name, Number(f, 1), text);
            line = std::to_string(status) + " " + text;
        } else if (name == "session") {
            const int length = Number(f, 1);
            std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
            idsdk_string_buffer out{buffer.data(), length};
            const std::string address = f.size() > 2 ? command.substr(command.find(':', 8) + 1) : "";
            const int status = idsdk_get_session_uri(address.c_str(), true, &out);
            buffer.pop_back();
            line = std::to_string(status) + " " + TextOf(buffer);
        } else if (name == "config") {
            // Missing fields give null for the client id and scope and skip the matching setters;
            // the answer only tells whether a handle came back.
            config = idsdk_create_product_config(f.size() > 1 ? f[1].c_str() : nullptr,
                                                 f.size() > 2 ? f[2].c_str() : nullptr);
            if (f.size() > 3)
                idsdk_set_product_line_name(config, f[3].c_str());
            if (f.size() > 4)
                idsdk_set_product_release_id(config, f[4].c_str());
            if (f.size() > 5)
                idsdk_set_product_build_id(config, f[5].c_str());
            line = config ? "handle" : "null";
        } else if (name == "set_config") {
            line = std::to_string(idsdk_set_product_config(Number(f, 1), config));
        } else if (name == "set_server") {
            line = std::to_string(idsdk_set_server(Number(f, 1)));
        } else if (name == "logout") {
            // Base 0 lets flags be written in hex or octal, such as "logout:0x3".
            line = std::to_string(idsdk_logout(
                static_cast<idsdk_logout_flags>(std::strtol(f.size() > 1 ? f[1].c_str() : "0", nullptr, 0))));
        } else if (name == "set_host") {
            line = std::to_string(idsdk_set_host(Number(f, 1)));
        } else if (name == "set_pid") {
            line = std::to_string(idsdk_set_process_id(Number(f, 1)));
        } else if (name == "quit") {
            line = std::to_string(idsdk_quit_server_process(Number(f, 1)));
        } else if (name == "user") {
            const int length = Number(f, 1);
            std::vector<char> id(static_cast<size_t>(length) + 1, '\0');
            // Value-initialised, so every field other than the user id buffer and its length
            // starts at zero or null.
            idsdk_user_info info{};
            info.userId = id.data();
            info.userIdLength = length;
            const int status = idsdk_get_user_info(&info);
            id.pop_back();
            line = std::to_string(status) + " " + TextOf(id);
        } else if (name == "profile") {
            const int length = Number(f, 1);
            std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
            idsdk_profile_info info{buffer.data(), length};
            const int status = idsdk_get_profile_info(&info);
            buffer.pop_back();
            // info.length is printed as the SDK left it after the call, next to the text.
            line = std::to_string(status) + " " + std::to_string(info.length) + " " + TextOf(buffer);
        } else if (name == "add_callback") {
            const std::string label = f.size() > 2 ? f[2] : "";
            g_labels[label] = label;  // keeps the label's text alive as user data
            // The label pointer, not a copy, is given to the SDK, so events print the label
            // registered with that callback.
            line = std::to_string(idsdk_add_event_callback(CallbackNamed(f.size() > 1 ? f[1] : "A"),
                                                           const_cast<char*>(g_labels[label].c_str())));
        } else if (name == "remove_callback") {
            line = std::to_string(idsdk_remove_event_callback(CallbackNamed(f.size() > 1 ? f[1] : "A")));
        } else if (name == "dlopen") {
            // substr(7) takes everything after "dlopen:", so the path may contain colons. The
            // handle is never closed, so the library stays loaded for later commands.
            line = dlopen(command.substr(7).c_str(), RTLD_LAZY) ? "ok" : "failed";
        } else if (name == "rename") {
            // Paths are split on ':', so neither may contain a colon. Fewer than three fields
            // makes at() throw std::out_of_range, which nothing here catches.
            line = std::rename(f.at(1).c_str(), f.at(2).c_str()) == 0 ? "ok" : "failed";
        } else {
            // Stops at the first unknown command with exit status 2; later commands never run.
            std::fprintf(stderr, "unknown command %s\n", command.c_str());
            return 2;
        }
        // Each answer is the command as given, then its result; flushing after each line keeps the
        // answers in step with output the SDK and the callbacks write to the same stream.
        std::printf("%s %s\n", command.c_str(), line.c_str());
        std::fflush(stdout);
    }
    return 0;
}
