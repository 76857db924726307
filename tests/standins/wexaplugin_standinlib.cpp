// Stand-in desktop SDK plug-in (libWexaPluginStandin.so) for the host side of the library message
// protocol. Its answers come from the environment:
//   QV_PLUGIN_INIT     what InitializeEx answers (default 0)
//   QV_PLUGIN_REPLY    the reply text of every message (default {"_returnCode": 0}); "@null" for null
//   QV_PLUGIN_JOURNAL  file to which every call appends one line: its name and arguments
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void Journal(const std::string& line) {
    const char* path = std::getenv("QV_PLUGIN_JOURNAL");
    if (path == nullptr) {
        return;
    }
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        std::string record = line + "\n";
        ssize_t ignored = ::write(fd, record.data(), record.size());
        (void)ignored;
        ::close(fd);
    }
}

}  // namespace

PLUGIN_EXPORT int Initialize_WexaPluginStandin() {
    Journal("Initialize");
    return 0;
}

PLUGIN_EXPORT int InitializeEx_WexaPluginStandin(const char* data) {
    Journal(std::string("InitializeEx ") + (data == nullptr ? "(null)" : data));
    const char* answer = std::getenv("QV_PLUGIN_INIT");
    return answer == nullptr ? 0 : std::atoi(answer);
}

PLUGIN_EXPORT char* ProcessMessage_WexaPluginStandin(const char* message, const char* data) {
    Journal(std::string("ProcessMessage ") + (message ? message : "(null)") + " " + (data ? data : "(null)"));
    const char* reply = std::getenv("QV_PLUGIN_REPLY");
    std::string text = reply == nullptr ? "{\"_returnCode\": 0}" : reply;
    if (text == "@null") {
        return nullptr;
    }
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

PLUGIN_EXPORT void FreeMessage_WexaPluginStandin(char* reply) {
    Journal(std::string("FreeMessage ") + (reply == nullptr ? "null" : "reply"));
    delete[] reply;
}

PLUGIN_EXPORT int Finalize_WexaPluginStandin() {
    Journal("Finalize");
    return 0;
}
