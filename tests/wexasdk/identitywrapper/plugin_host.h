// Runs the desktop SDK host stand-in on a copy of the plug-in, laid out in a folder of its own
// inside the sandbox, and reads back the records it prints (replies, return codes, log lines).
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sandbox.h"

namespace idwrappertest {

struct HostRecord {
    std::string kind;
    std::string tag;
    long long number = 0;
    bool isNull = false;
    std::string payload;
};

struct HostRun {
    qvtest::ChildResult child;
    std::vector<HostRecord> records;

    // The records of one kind (and tag, when given), in order.
    std::vector<HostRecord> Of(const std::string& kind, const std::string& tag = "") const;
    // The reply payload of the one reply with this tag ("<missing>" when there is none).
    std::string Reply(const std::string& tag) const;
    // The log lines received by the host, each "<level>|<text>".
    std::vector<std::string> Logs() const;
    bool Logged(int level, const std::string& part) const;
};

// Folders: <root>/host (the host program's copy), <root>/plugin (the plug-in's copy),
// <root>/journal and <root>/control for the stand-in identity SDK.
class PluginLayout {
public:
    PluginLayout();

    // Copies a stand-in identity SDK build ("full", "noserver", "v2", "v2b", "v3") into a folder as
    // libQvxIdentitySDK.so, mode 0755.
    std::string PutSdk(const std::string& variant, const std::string& folder) const;
    void Control(const std::string& text) const;
    std::vector<std::string> Journal() const;
    // Runs the host with the script; "@PLUGIN@" in it stands for the plug-in copy's path.
    HostRun Run(const std::string& script) const;

    // Further environment of the host.
    std::map<std::string, std::string> env;
    // The user the host runs as (root when unset).
    std::optional<uid_t> uid;

    std::string root;
    std::string hostDir;
    std::string pluginDir;
    std::string plugin;
    std::string host;
};

// The standard opening of a script: load the plug-in and install the host's log function.
std::string Start();

int CountContaining(const std::vector<std::string>& lines, const std::string& part);

// A log-level marker file ("/tmp/wexadev", "/tmp/wexadebug") for as long as the object lives, so
// that the tests after it start at the default level.
class MarkerFile {
public:
    explicit MarkerFile(const std::string& path);
    ~MarkerFile();
    MarkerFile(const MarkerFile&) = delete;
    MarkerFile& operator=(const MarkerFile&) = delete;

private:
    std::string mPath;
};

// The reply to a request for the stand-in SDK's signed-in user, as the plug-in writes it.
inline constexpr char kUserReply[] =
    "{\n"
    "    \"_returnCode\": 0,\n"
    "    \"user_info\": {\n"
    "        \"logged_in\": true,\n"
    "        \"provider_name\": \"Identity\",\n"
    "        \"user_id\": \"user-4711\"\n"
    "    }\n"
    "}";

}  // namespace idwrappertest
