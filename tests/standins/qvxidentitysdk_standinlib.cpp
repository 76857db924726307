// Stand-in for the identity SDK library (libQvxIdentitySDK.so), as the identity wrapper plug-in
// sees it: the thirteen idsdk_ functions it binds by name, with controllable answers.
//
// Control file: the file named by QV_IDSDK_CONTROL, re-read at every call, holds "key=value"
// lines (unknown keys are ignored):
//   init, deinit, set_product_config, set_server, login, logout, get_user_info, get_token
//                        the status the function answers (default 1000)
//   create_product_config=null     idsdk_create_product_config answers null
//   logged_in=1                    a user is logged in when the library is loaded
//   login_delay_ms, logout_delay_ms  how long after a successful idsdk_login / idsdk_logout the
//                        logged-in state changes (default 0; -1 never)
//   user_id, token       the texts handed out (defaults "user-4711" and "tok-0123456789abcdef")
//   user_id_fill=unterminated      the user id buffer is filled to its end without a zero byte
//   token_delay_ms       idsdk_get_token answers 3004 until this long after its first call of
//                        an initialisation
//   throw=<function>     that function (name without "idsdk_") raises a C++ exception
//   delay_<function>=ms  that function sleeps this long before it answers
//   login_gate=<folder>  idsdk_login creates <folder>/entered, then waits until a byte can be read
//                        from the FIFO <folder>/release (the test decides when the login returns)
// Journal: when QV_IDSDK_JOURNAL names a file, every call appends one line:
//   "<tag> <function> <arguments>" with the build's tag (STANDIN_TAG).
// Build variants: STANDIN_WITHOUT_SET_SERVER leaves idsdk_set_server out; STANDIN_VERSION embeds a
// version text, so that the plug-in's library locator can tell copies apart.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "QvxIdentitySDK/idsdk.h"

#ifndef STANDIN_TAG
#define STANDIN_TAG "full"
#endif

#ifdef STANDIN_VERSION
static const char version[] __attribute__((used)) =
    "$Id: QvxIdentitySDK, v" STANDIN_VERSION " Jan  1 2026 00:00:00 Quorvex Co Ltd $";
#endif

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Clock = std::chrono::steady_clock;

std::mutex gStateMutex;
int gInitCount = 0;
bool gLoggedIn = false;
bool gLoggedInRead = false;
// When the logged-in state flips to gPendingState (a login or logout in progress).
bool gPending = false;
bool gPendingState = false;
Clock::time_point gPendingAt;
bool gTokenAsked = false;
Clock::time_point gTokenFirstAsked;
// The product configuration the handle points to.
void* gProductConfig = nullptr;
int gProductConfigObject = 0;

std::map<std::string, std::string> ReadControl() {
    std::map<std::string, std::string> control;
    const char* path = std::getenv("QV_IDSDK_CONTROL");
    if (path == nullptr) {
        return control;
    }
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return control;
    }
    std::string text;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0 && text.size() < (1u << 20)) {
        text.append(chunk, static_cast<size_t>(got));
    }
    ::close(fd);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        size_t eq = line.find('=');
        if (eq != std::string::npos) {
            control[line.substr(0, eq)] = line.substr(eq + 1);
        }
        start = end + 1;
    }
    return control;
}

std::string Get(const std::map<std::string, std::string>& control, const std::string& key,
                const std::string& fallback) {
    auto it = control.find(key);
    return it == control.end() ? fallback : it->second;
}

long long GetNumber(const std::map<std::string, std::string>& control, const std::string& key,
                    long long fallback) {
    auto it = control.find(key);
    return it == control.end() ? fallback : std::atoll(it->second.c_str());
}

void Journal(const std::string& line) {
    const char* path = std::getenv("QV_IDSDK_JOURNAL");
    if (path == nullptr) {
        return;
    }
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    std::string record = std::string(STANDIN_TAG) + " " + line + "\n";
    ssize_t ignored = ::write(fd, record.data(), record.size());
    (void)ignored;
    ::close(fd);
}

std::string Text(const char* text) {
    return text == nullptr ? "(null)" : text;
}

// Journal, delay and exception common to every function; returns the control for the answer.
std::map<std::string, std::string> Enter(const std::string& function, const std::string& arguments) {
    Journal(arguments.empty() ? function : function + " " + arguments);
    std::map<std::string, std::string> control = ReadControl();
    long long delay = GetNumber(control, "delay_" + function, 0);
    if (delay > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    }
    if (Get(control, "throw", "") == function) {
        throw std::runtime_error("stand-in identity SDK: " + function + " raised");
    }
    return control;
}

// Settles a login or logout in progress; called under gStateMutex.
void Settle(const std::map<std::string, std::string>& control) {
    if (!gLoggedInRead) {
        gLoggedIn = GetNumber(control, "logged_in", 0) != 0;
        gLoggedInRead = true;
    }
    if (gPending && Clock::now() >= gPendingAt) {
        gLoggedIn = gPendingState;
        gPending = false;
    }
}

void StartChange(const std::map<std::string, std::string>& control, bool loggedIn, const char* key) {
    long long delay = GetNumber(control, key, 0);
    if (delay < 0) {
        return;
    }
    gPending = true;
    gPendingState = loggedIn;
    gPendingAt = Clock::now() + std::chrono::milliseconds(delay);
    Settle(control);
}

int Status(const std::map<std::string, std::string>& control, const char* key) {
    return static_cast<int>(GetNumber(control, key, 1000));
}

}  // namespace

#ifdef STANDIN_WITH_DEPENDENCY
// The library this build needs, found beside it through its RUNPATH of $ORIGIN.
extern "C" const char* QvxStandinDependencyAnswer();
#endif

STANDIN_EXPORT int idsdk_init(void) {
#ifdef STANDIN_WITH_DEPENDENCY
    Journal(std::string("dependency ") + QvxStandinDependencyAnswer());
#endif
    auto control = Enter("init", "");
    std::lock_guard<std::mutex> lock(gStateMutex);
    int status = Status(control, "init");
    if (status == 1000) {
        if (gInitCount++ == 0) {
            gTokenAsked = false;
        }
        gProductConfig = nullptr;
    }
    return status;
}

STANDIN_EXPORT int idsdk_deinit(void) {
    auto control = Enter("deinit", "");
    std::lock_guard<std::mutex> lock(gStateMutex);
    if (gInitCount > 0) {
        --gInitCount;
    }
    gProductConfig = nullptr;
    return Status(control, "deinit");
}

STANDIN_EXPORT bool idsdk_get_boolean(int which) {
    auto control = Enter("get_boolean", std::to_string(which));
    std::lock_guard<std::mutex> lock(gStateMutex);
    Settle(control);
    if (which == 1) {
        return gInitCount > 0;
    }
    if (which == 2) {
        return gInitCount > 0 && gLoggedIn;
    }
    return false;
}

STANDIN_EXPORT idsdk_product_config idsdk_create_product_config(const char* clientId, const char* scope) {
    auto control = Enter("create_product_config", Text(clientId) + " " + Text(scope));
    std::lock_guard<std::mutex> lock(gStateMutex);
    if (gInitCount == 0 || Get(control, "create_product_config", "") == "null") {
        return nullptr;
    }
    gProductConfig = &gProductConfigObject;
    return reinterpret_cast<idsdk_product_config>(&gProductConfig);
}

STANDIN_EXPORT void idsdk_set_product_line_name(idsdk_product_config config, const char* text) {
    Enter("set_product_line_name", std::string(config ? "handle " : "null ") + Text(text));
}

STANDIN_EXPORT void idsdk_set_product_release_id(idsdk_product_config config, const char* text) {
    Enter("set_product_release_id", std::string(config ? "handle " : "null ") + Text(text));
}

STANDIN_EXPORT void idsdk_set_product_build_id(idsdk_product_config config, const char* text) {
    Enter("set_product_build_id", std::string(config ? "handle " : "null ") + Text(text));
}

STANDIN_EXPORT int idsdk_set_product_config(int server, idsdk_product_config config) {
    auto control = Enter("set_product_config", std::to_string(server) + (config ? " handle" : " null"));
    std::lock_guard<std::mutex> lock(gStateMutex);
    if (gInitCount == 0) {
        return 2000;
    }
    return Status(control, "set_product_config");
}

#ifndef STANDIN_WITHOUT_SET_SERVER
STANDIN_EXPORT int idsdk_set_server(int server) {
    auto control = Enter("set_server", std::to_string(server));
    std::lock_guard<std::mutex> lock(gStateMutex);
    if (gInitCount == 0) {
        return 2000;
    }
    return Status(control, "set_server");
}
#endif

STANDIN_EXPORT int idsdk_login(void) {
    auto control = Enter("login", "");
    const std::string gate = Get(control, "login_gate", "");
    if (!gate.empty()) {
        int entered = ::open((gate + "/entered").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (entered >= 0) {
            ::close(entered);
        }
        int release = ::open((gate + "/release").c_str(), O_RDONLY | O_CLOEXEC);
        if (release >= 0) {
            char byte;
            ssize_t ignored = ::read(release, &byte, 1);
            (void)ignored;
            ::close(release);
        }
    }
    std::lock_guard<std::mutex> lock(gStateMutex);
    if (gInitCount == 0) {
        return 2000;
    }
    int status = Status(control, "login");
    if (status == 1000) {
        StartChange(control, true, "login_delay_ms");
    }
    return status;
}

STANDIN_EXPORT int idsdk_logout(idsdk_logout_flags flags) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(flags));
    auto control = Enter("logout", hex);
    std::lock_guard<std::mutex> lock(gStateMutex);
    if (gInitCount == 0) {
        return 2000;
    }
    int status = Status(control, "logout");
    if (status == 1000) {
        StartChange(control, false, "logout_delay_ms");
    }
    return status;
}

STANDIN_EXPORT int idsdk_get_user_info(idsdk_user_info* info) {
    std::string arguments = "null";
    if (info != nullptr) {
        arguments = "slot0 " + std::to_string(info->userIdLength);
        const char* others[] = {info->userName, info->email, info->firstName, info->lastName,
                                info->displayName};
        for (int i = 0; i < 5; ++i) {
            if (others[i] != nullptr) {
                arguments += " slot" + std::to_string(i + 1);
            }
        }
    }
    auto control = Enter("get_user_info", arguments);
    if (info == nullptr || info->userId == nullptr || info->userIdLength <= 0) {
        return 3004;
    }
    std::lock_guard<std::mutex> lock(gStateMutex);
    if (gInitCount == 0) {
        return 2000;
    }
    int status = Status(control, "get_user_info");
    if (status != 1000) {
        return status;
    }
    char* buffer = info->userId;
    size_t length = static_cast<size_t>(info->userIdLength);
    if (Get(control, "user_id_fill", "") == "unterminated") {
        std::memset(buffer, 'u', length);
        return status;
    }
    std::string id = Get(control, "user_id", "user-4711");
    if (id.size() + 1 > length) {
        return 3017;
    }
    std::memset(buffer, 0, length);
    std::memcpy(buffer, id.data(), id.size());
    return status;
}

STANDIN_EXPORT int idsdk_get_token(idsdk_string_buffer* out) {
    auto control = Enter("get_token", out == nullptr ? "null" : std::to_string(out->length));
    if (out == nullptr) {
        return 3004;
    }
    std::lock_guard<std::mutex> lock(gStateMutex);
    if (gInitCount == 0) {
        return 2000;
    }
    if (!gTokenAsked) {
        gTokenAsked = true;
        gTokenFirstAsked = Clock::now();
    }
    long long delay = GetNumber(control, "token_delay_ms", 0);
    if (delay < 0 || Clock::now() < gTokenFirstAsked + std::chrono::milliseconds(delay)) {
        return 3004;
    }
    int status = Status(control, "get_token");
    std::string token = Get(control, "token", "tok-0123456789abcdef");
    if (out->buffer == nullptr || out->length <= 0 || token.size() + 1 > static_cast<size_t>(out->length)) {
        return 3017;
    }
    std::memset(out->buffer, 0, static_cast<size_t>(out->length));
    std::memcpy(out->buffer, token.data(), token.size());
    return status;
}
