// Stand-in for the identity client plug-in module that libQvxIdentitySDK.so loads.
//
// A shared library exporting `GetSSOClientFactory` (C++ linkage); its objects implement every
// plug-in interface in the SDK's slot order, write each call with its arguments to a journal and
// answer as a control file says.
//
// Environment:
//   QV_IDSDK_STANDIN_JOURNAL  file to which one line per call is appended, for example
//                               GetSSOClientFactory()
//                               ISSOClient::GetOAuth2AccessToken(4096,1)
//                               ISSOLogger::Log(8,"Found client config file at /x")
//                             Texts are quoted, with \ " and line ends escaped. No variable, no
//                             journal.
//   QV_IDSDK_STANDIN_CONTROL  control file, read when the factory is asked for and again at each
//                             ISSOClientModule::Initialize. Lines "key=value"; "#" starts a comment
//                             line. Keys (<Op> is the operation's name without its interface):
//     status.<Op>=N           answer of an operation that answers a status or an int (default 1000;
//                             Initialize, Uninitialize and the int getters default to 1 / 0)
//     bool.<Op>=0|1           answer of an operation that answers bool (default 1, but 0 for
//                             IsOAuth2TokenExpired and IsLoginExpired)
//     text.<Op>=T             text written by GetOAuth2AccessToken, GetOAuth2IdToken, GetSessionUri,
//                             GetProductName, GetProfileInfo, GetSSOServerName,
//                             GetSSOEventServerName, GetSettingsPath, ServerToServerName, Encrypt,
//                             GetSessionState, ToJsonString (UTF-8; \uXXXXXX escapes give any code
//                             point, even one beyond Unicode)
//     unterminated.<Op>=1     fill the whole given buffer with "A" and write no terminator (for
//                             GetUserInfo: every set slot)
//     throw.Initialize=1      ISSOClientModule::Initialize throws std::runtime_error
//     int.<Op>=N              value of GetServer, GetEnvironment, GetOAuth2AccessTokenExpiryDate,
//                             GetLoginExpiryDate, ServerNameToServer
//     user.<0-5>=T            the six text slots that GetUserInfo fills
//     proxy.host=T, proxy.port=N   what GetProxyInfo fills
//     events=T:S,T:S          events that every DispatchEvent delivers to every registered observer,
//                             in order: type T (0 to 5) with status S (type 6 calls OnNotice1,
//                             type 7 OnNotice2)
//     null=G,G                factory getters that answer null: GetLogManager, GetSSOClientModule,
//                             GetSSOClient, GetSSOClientPrivate, GetSSOServerManager, and the log
//                             manager's GetLogger
//     late.GetSSOClient=1     GetSSOClient answers null until ISSOClientModule::Initialize ran
//     delay.<Op>=MS           sleep this long before answering
//   QV_IDSDK_STANDIN_LOADED   file to which the module appends one line each time its code starts
//                             running in a process (its constructor, which runs at load time,
//                             before anything is called): the name the loader gave the module's
//                             file (dladdr), and for the variant with a dependency
//                             " dependency=" and what the dependency answered. No variable, no
//                             line.
//
// Build variants (same source): QV_STANDIN_NO_FACTORY exports no factory at all,
// QV_STANDIN_NULL_FACTORY has a factory that answers null, QV_STANDIN_NULL_CLIENT answers null
// from GetSSOClient always, QV_STANDIN_DEPENDENCY needs a library of its own that it finds beside
// itself (sso_client_module_dependency.cpp, through an RPATH of $ORIGIN).
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QvxIdentitySDK/ISSOClientFactory.h"

using namespace Quorvex::IdentityServices;
using Quorvex::IDSDKLog::LogLevel;
using Quorvex::StdUtil::RetrySchedule;

namespace {

// ---- Texts ----------------------------------------------------------------------------------

std::string Utf8(const std::wstring& text) {
    std::string out;
    for (wchar_t wc : text) {
        auto c = static_cast<unsigned long>(static_cast<std::uint32_t>(wc));
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c <= 0x10FFFF) {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += "\\u{" + std::to_string(c) + "}";
        }
    }
    return out;
}

// UTF-8 to wide; "\uXXXXXX" (hex) gives that value, also beyond Unicode.
std::wstring Wide(const std::string& text) {
    // The lead byte alone decides how many continuation bytes follow. Below 0x80 there are none,
    // below 0xE0 one, below 0xF0 two, and three otherwise. Continuation bytes are not checked, and
    // a sequence cut off by the end of the text keeps the bits gathered so far. For example, C3 A9
    // gives 0x03 and then (0x03<<6)|0x29 = 0xE9.
    std::wstring out;
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'u') {
            size_t end = i + 2;
            while (end < text.size() && end < i + 10 && std::isxdigit(static_cast<unsigned char>(text[end])))
                ++end;
            out += static_cast<wchar_t>(std::stoul(text.substr(i + 2, end - i - 2), nullptr, 16));
            i = end;
            continue;
        }
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        unsigned long value = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        ++i;
        for (int k = 0; k < extra && i < text.size(); ++k, ++i)
            value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        out += static_cast<wchar_t>(value);
    }
    return out;
}

// Escapes only backslash, double quote, CR and LF, so that one call stays on one journal line: a"b
// becomes "a\"b". Other control bytes pass through unchanged.
std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += std::string("\\") + c;
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out + "\"";
}
// A null pointer is journaled as the bare word null, without quotes, so a test can tell it apart
// from an empty text, which shows as "".
std::string Quote(const wchar_t* text) {
    return text ? Quote(Utf8(text)) : "null";
}
std::string Quote(const char* text) {
    return text ? Quote(std::string(text)) : "null";
}

// ---- Control and journal --------------------------------------------------------------------

class Control {
public:
    // Parses the control file outside the lock and swaps the result in under it. Readers on other
    // threads therefore see either the old set of keys or the new one, never a half-read file. A
    // missing or unreadable file leaves the set empty, and every answer then falls back to its
    // default.
    void Load() {
        std::map<std::string, std::string> values;
        const char* path = std::getenv("QV_IDSDK_STANDIN_CONTROL");
        if (path && *path) {
            std::ifstream in(path);
            std::string line;
            while (std::getline(in, line)) {
                // Blank and "#" lines are skipped, and a line without '=' is ignored. A key given
                // twice keeps its last value.
                if (line.empty() || line[0] == '#')
                    continue;
                const size_t equals = line.find('=');
                if (equals != std::string::npos)
                    values[line.substr(0, equals)] = line.substr(equals + 1);
            }
        }
        // The journal path is read again at every Load, so a test can change
        // QV_IDSDK_STANDIN_JOURNAL between asking for the factory and calling Initialize.
        const char* journal = std::getenv("QV_IDSDK_STANDIN_JOURNAL");
        std::lock_guard<std::mutex> lock(m_mutex);
        m_values = std::move(values);
        m_journal = journal ? journal : "";
        m_hasDelays = false;
        // Lets Call skip the per-call lookup of a delay key when the file names no "delay." key at
        // all.
        for (const auto& entry : m_values)
            m_hasDelays = m_hasDelays || entry.first.rfind("delay.", 0) == 0;
    }

    std::string Get(const std::string& key, const std::string& fallback = "") const {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_values.find(key);
        return it == m_values.end() ? fallback : it->second;
    }
    // A missing key and a key with an empty value both give the fallback. A value that does not
    // start with a number makes std::stoll throw, and a value like "12ms" reads as 12.
    long long Int(const std::string& key, long long fallback) const {
        const std::string value = Get(key);
        return value.empty() ? fallback : std::stoll(value);
    }
    // True for a key present with any value, even an empty one or "0". So "throw.Initialize=0"
    // still throws, and "unterminated.X=0" still fills the buffer.
    bool Has(const std::string& key) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_values.count(key) != 0;
    }
    // Splits on commas without trimming. "null=GetLogger, GetSSOClient" therefore matches
    // GetLogger but not GetSSOClient, whose piece keeps its leading space.
    bool InList(const std::string& key, const std::string& item) const {
        std::stringstream list(Get(key));
        std::string piece;
        while (std::getline(list, piece, ','))
            if (piece == item)
                return true;
        return false;
    }

    // Journals a call and waits for its delay.
    void Call(const std::string& op, const std::string& args = "") {
        // Copies the journal path and delay flag under m_mutex, then writes and sleeps outside it.
        // A long delay on one call thus does not hold back Load or lookups on other threads.
        std::string journal;
        bool hasDelays;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            journal = m_journal;
            hasDelays = m_hasDelays;
        }
        if (!journal.empty()) {
            const std::string line = op + "(" + args + ")\n";
            // m_journalMutex keeps two threads of this process from writing at once. The file is
            // reopened in append mode for each line, so lines of other processes also land at its
            // end.
            std::lock_guard<std::mutex> lock(m_journalMutex);
            if (FILE* file = std::fopen(journal.c_str(), "a")) {
                std::fwrite(line.data(), 1, line.size(), file);
                std::fclose(file);
            }
        }
        if (hasDelays) {
            // The delay key uses the operation name after the last "::".
            // "ISSOClient::GetOAuth2AccessToken" reads delay.GetOAuth2AccessToken, and
            // "GetSSOClientFactory" reads delay.GetSSOClientFactory. The sleep comes after the
            // journal line, so a test sees that the call began before it returns.
            const size_t colons = op.rfind("::");
            const long long ms =
                Int("delay." + (colons == std::string::npos ? op : op.substr(colons + 2)), 0);
            if (ms > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
    }

private:
    // Guards m_values, m_journal and m_hasDelays. It is mutable so that the const getters can lock
    // it.
    mutable std::mutex m_mutex;
    std::mutex m_journalMutex;
    std::map<std::string, std::string> m_values;
    std::string m_journal;
    bool m_hasDelays = false;
};

Control& TheControl() {
    // One Control per loaded module, built on the first call. Until Load runs, every lookup gives
    // its default and no call is journaled, because the journal path is still empty.
    static Control control;
    return control;
}

// Numbers go through std::to_string. The overloads below take pointers and strings so that these
// are quoted instead. bool becomes 1 or 0, because for an exact match a non-template overload wins
// over this template.
template <typename T>
std::string Arg(const T& value) {
    return std::to_string(value);
}
inline std::string Arg(const char* value) {
    return Quote(value);
}
inline std::string Arg(char* value) {
    return Quote(static_cast<const char*>(value));
}
inline std::string Arg(const wchar_t* value) {
    return Quote(value);
}
inline std::string Arg(wchar_t* value) {
    return Quote(static_cast<const wchar_t*>(value));
}
inline std::string Arg(const std::string& value) {
    return Quote(value);
}
inline std::string Arg(const std::wstring& value) {
    return Quote(Utf8(value));
}
inline std::string Arg(bool value) {
    return value ? "1" : "0";
}
template <typename T, typename... Rest>
std::string Args(const T& first, const Rest&... rest) {
    // Joins the formatted arguments with commas through a fold over the comma operator. Args(4096,
    // true) gives 4096,1, and Args(8, L"x") gives 8,"x".
    std::string text = Arg(first);
    ((text += "," + Arg(rest)), ...);
    return text;
}

// Without a status.<op> key, the caller's fallback is answered: 1000 unless the operation passes
// another.
int Status(const std::string& op, int fallback = 1000) {
    return static_cast<int>(TheControl().Int("status." + op, fallback));
}
bool Bool(const std::string& op, bool fallback = true) {
    return TheControl().Int("bool." + op, fallback) != 0;
}

// Writes the configured text of op into a wide buffer of the given capacity, terminated, or
// filled without a terminator when asked to.
void WriteWide(const std::string& op, const std::string& fallback, wchar_t* buffer, int capacity) {
    // A null buffer or a capacity of zero or less writes nothing, while the calling operation
    // still answers its status.
    if (!buffer || capacity <= 0)
        return;
    if (TheControl().Has("unterminated." + op)) {
        for (int i = 0; i < capacity; ++i)
            buffer[i] = L'A';
        return;
    }
    // Capacity counts wide characters including the terminator. With capacity 4 and the default
    // "standin-id-token", "sta" and L'\0' are written. A shorter text leaves the rest of the
    // buffer as it was.
    const std::wstring text = Wide(TheControl().Get("text." + op, fallback));
    const size_t count = std::min(text.size(), static_cast<size_t>(capacity - 1));
    std::wmemcpy(buffer, text.data(), count);
    buffer[count] = L'\0';
}

void WriteNarrow(const std::string& op, const std::string& fallback, char* buffer, int size) {
    if (!buffer || size <= 0)
        return;
    // The same rules as WriteWide, counted in bytes. Truncating to size-1 bytes can cut a
    // multi-byte UTF-8 character in two.
    if (TheControl().Has("unterminated." + op)) {
        std::memset(buffer, 'A', static_cast<size_t>(size));
        return;
    }
    const std::string text = TheControl().Get("text." + op, fallback);
    const size_t count = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
}

std::string ProductText(const ProductConfig& config, int (ProductConfig::*getter)(char*, int) const) {
    // The getter gets 255 while the buffer holds 256 zeroed bytes. The last byte stays zero, so
    // std::string(buffer) ends inside the array even if the getter writes no terminator. A length
    // of zero or less gives an empty text.
    char buffer[256] = {};
    const int length = (config.*getter)(buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer) : "";
}

std::string Describe(const ProductConfig& config) {
    // Gives the five texts quoted and comma-joined, for example
    // "client","scope","line","release","build". The journal and Equals both use it.
    return Args(ProductText(config, &ProductConfig::GetOAuth2ClientID),
                ProductText(config, &ProductConfig::GetOAuth2AccessTokenScope),
                ProductText(config, &ProductConfig::GetProductLineName),
                ProductText(config, &ProductConfig::GetProductReleaseId),
                ProductText(config, &ProductConfig::GetProductBuildId));
}

// Set by Initialize only after its throw check passes, and cleared by Uninitialize. GetSSOClient
// reads it when late.GetSSOClient is set. It is atomic so that a write on one thread is seen by a
// read on another without a lock.
std::atomic<bool> g_moduleInitialized{false};

// ---- Interfaces -----------------------------------------------------------------------------

class StandinLogger : public ISSOLogger {
public:
    void Log(const wchar_t* message, LogLevel level) override {
        // The level is journaled first, as a number, and the message second.
        TheControl().Call("ISSOLogger::Log", Args(static_cast<int>(level), message));
    }
};

class StandinLogManager : public ISSOLogManager {
public:
    ISSOLogger* GetLogger(const wchar_t* name) override {
        TheControl().Call("ISSOLogManager::GetLogger", Args(name));
        // Every name gets the same logger object; the name only shows in the journal.
        return TheControl().InList("null", "GetLogger") ? nullptr : &m_logger;
    }

private:
    StandinLogger m_logger;
};

class StandinModule : public ISSOClientModule {
public:
    int Initialize(int flags) override {
        // Reloads the control file before journaling, so this line already uses the journal path
        // and delays in force now. A test can rewrite the file between asking for the factory and
        // calling Initialize.
        TheControl().Load();
        TheControl().Call("ISSOClientModule::Initialize", Args(flags));
        // The throw comes after the journal line, so the test still sees the call, and
        // g_moduleInitialized keeps its earlier value.
        if (TheControl().Has("throw.Initialize"))
            throw std::runtime_error("stand-in module: Initialize throws");
        g_moduleInitialized = true;
        // Without a status.Initialize key this answers 1, not 1000.
        return Status("Initialize", 1);
    }
    int Uninitialize() override {
        TheControl().Call("ISSOClientModule::Uninitialize");
        g_moduleInitialized = false;
        return Status("Uninitialize", 1);
    }
    int GetProductName(wchar_t* buffer, int capacity) override {
        TheControl().Call("ISSOClientModule::GetProductName", Args(capacity));
        // With no text.GetProductName key the caller gets an empty, terminated string.
        WriteWide("GetProductName", "", buffer, capacity);
        return Status("GetProductName", 0);
    }
    void SetProductName(const wchar_t* name) override {
        TheControl().Call("ISSOClientModule::SetProductName", Args(name));
    }
};

class StandinServerManager : public ISSOServerManager {
public:
    void SetSSOServerApp(const wchar_t* folder, const wchar_t* executable) override {
        TheControl().Call("ISSOServerManager::SetSSOServerApp", Args(folder, executable));
    }
    void GetSSOServerAppFile(wchar_t* buffer, int size) override {
        TheControl().Call("ISSOServerManager::GetSSOServerAppFile", Args(size));
        WriteWide("GetSSOServerAppFile", "", buffer, size);
    }
    void GetSSOServerAppExeFile(wchar_t* buffer, int size) override {
        TheControl().Call("ISSOServerManager::GetSSOServerAppExeFile", Args(size));
        WriteWide("GetSSOServerAppExeFile", "", buffer, size);
    }
    void SetSSOServerName(const char* name) override {
        TheControl().Call("ISSOServerManager::SetSSOServerName", Args(name));
    }
    int GetSSOServerName(char* buffer, int size) override {
        TheControl().Call("ISSOServerManager::GetSSOServerName", Args(size));
        WriteNarrow("GetSSOServerName", "", buffer, size);
        return Status("GetSSOServerName", 0);
    }
    void SetSSOEventServerName(const char* name) override {
        TheControl().Call("ISSOServerManager::SetSSOEventServerName", Args(name));
    }
    int GetSSOEventServerName(char* buffer, int size) override {
        TheControl().Call("ISSOServerManager::GetSSOEventServerName", Args(size));
        WriteNarrow("GetSSOEventServerName", "", buffer, size);
        return Status("GetSSOEventServerName", 0);
    }
    bool StartSSOServerProcess(std::chrono::milliseconds timeout, long long& processId) override {
        TheControl().Call("ISSOServerManager::StartSSOServerProcess", Args(timeout.count()));
        // Both StartSSOServerProcess overloads share this int key, the bool key and the journal
        // name. processId becomes 0 when the key is missing.
        processId = TheControl().Int("int.StartSSOServerProcess", 0);
        return Bool("StartSSOServerProcess");
    }
    bool StartSSOServerProcess(char** arguments, int count, std::chrono::milliseconds timeout,
                               long long& processId) override {
        std::string list;
        // The arguments are journaled quoted after count and timeout: count 2, 5000 ms, a and b
        // give 2,5000,"a","b". A null array journals only count and timeout.
        for (int i = 0; arguments && i < count; ++i)
            list += "," + Quote(arguments[i]);
        TheControl().Call("ISSOServerManager::StartSSOServerProcess", Args(count, timeout.count()) + list);
        processId = TheControl().Int("int.StartSSOServerProcess", 0);
        return Bool("StartSSOServerProcess");
    }
    int GetSSOServerProcessArguments(char** /*arguments*/, int count) override {
        TheControl().Call("ISSOServerManager::GetSSOServerProcessArguments", Args(count));
        // The array handed in is left untouched; only the status, default 0, comes from the
        // control.
        return Status("GetSSOServerProcessArguments", 0);
    }
    void SetSSOServerProcessArguments(char** arguments, int count) override {
        std::string list;
        for (int i = 0; arguments && i < count; ++i)
            list += "," + Quote(arguments[i]);
        TheControl().Call("ISSOServerManager::SetSSOServerProcessArguments", Args(count) + list);
    }
    bool IsSSOServerProcessRunning(long long& processId) override {
        // Journals the processId it was handed and leaves it unchanged.
        TheControl().Call("ISSOServerManager::IsSSOServerProcessRunning", Args(processId));
        return Bool("IsSSOServerProcessRunning");
    }
    bool IsSSOServerProcessReady() override {
        TheControl().Call("ISSOServerManager::IsSSOServerProcessReady");
        return Bool("IsSSOServerProcessReady");
    }
    bool QuitSSOServerProcess(std::chrono::milliseconds timeout) override {
        TheControl().Call("ISSOServerManager::QuitSSOServerProcess", Args(timeout.count()));
        return Bool("QuitSSOServerProcess");
    }
    bool QuitAllSSOServerProcesses(std::chrono::milliseconds timeout) override {
        TheControl().Call("ISSOServerManager::QuitAllSSOServerProcesses", Args(timeout.count()));
        return Bool("QuitAllSSOServerProcesses");
    }
    void SetSupportBothLocalAndAdmin(bool support) override {
        TheControl().Call("ISSOServerManager::SetSupportBothLocalAndAdmin", Args(support));
    }
};

class StandinClient : public ISSOClient {
public:
    int GetProductConfig(Server server, ProductConfig& config) override {
        TheControl().Call("ISSOClient::GetProductConfig", Args(static_cast<int>(server)));
        // Only a non-empty text.GetProductConfig sets the client ID. All other fields of config
        // stay as the caller passed them.
        const std::string id = TheControl().Get("text.GetProductConfig");
        if (!id.empty())
            config.SetOAuth2ClientID(id.c_str());
        return Status("GetProductConfig");
    }
    int SetProductConfig(Server server, const ProductConfig& config) override {
        TheControl().Call("ISSOClient::SetProductConfig",
                          Args(static_cast<int>(server)) + "," + Describe(config));
        return Status("SetProductConfig");
    }
    int GetUserInfo(idsdk_user_info* info) override {
        TheControl().Call("ISSOClient::GetUserInfo");
        if (info) {
            std::pair<char*, int> slots[] = {
                {info->userId, info->userIdLength},     {info->userName, info->userNameLength},
                {info->email, info->emailLength},       {info->firstName, info->firstNameLength},
                {info->lastName, info->lastNameLength}, {info->displayName, info->displayNameLength}};
            // Slots with a null buffer or a length of zero or less are skipped. With
            // unterminated.GetUserInfo, every usable slot is filled with 'A' over its full length.
            // Otherwise a slot whose user.N key exists gets that text, and slots without a key
            // keep their contents.
            for (int i = 0; i < 6; ++i) {
                if (slots[i].first && slots[i].second > 0 && TheControl().Has("unterminated.GetUserInfo")) {
                    std::memset(slots[i].first, 'A', static_cast<size_t>(slots[i].second));
                    continue;
                }
                const std::string key = "user." + std::to_string(i);
                if (slots[i].first && slots[i].second > 0 && TheControl().Has(key)) {
                    const std::string text = TheControl().Get(key);
                    // strncpy pads the rest of the slot with zeros, and the last byte is forced to
                    // zero. With length 4 and "alice" the slot holds "ali".
                    std::strncpy(slots[i].first, text.c_str(), static_cast<size_t>(slots[i].second));
                    slots[i].first[slots[i].second - 1] = '\0';
                }
            }
        }
        // The status comes from the control even when info is null.
        return Status("GetUserInfo");
    }
    int GetSessionUri(const wchar_t* address, bool flag, wchar_t* buffer, int capacity) override {
        TheControl().Call("ISSOClient::GetSessionUri", Args(address, flag, capacity));
        WriteWide("GetSessionUri", "https://session.example/standin", buffer, capacity);
        return Status("GetSessionUri");
    }
    bool IsOAuth2TokenAvailable() override {
        TheControl().Call("ISSOClient::IsOAuth2TokenAvailable");
        return Bool("IsOAuth2TokenAvailable");
    }
    int GetOAuth2AccessToken(wchar_t* buffer, int capacity, bool blocking) override {
        TheControl().Call("ISSOClient::GetOAuth2AccessToken", Args(capacity, blocking));
        WriteWide("GetOAuth2AccessToken", "standin-access-token", buffer, capacity);
        return Status("GetOAuth2AccessToken");
    }
    bool IsLoggedIn() override {
        TheControl().Call("ISSOClient::IsLoggedIn");
        return Bool("IsLoggedIn");
    }
    long long GetOAuth2AccessTokenExpiryDate() override {
        TheControl().Call("ISSOClient::GetOAuth2AccessTokenExpiryDate");
        return TheControl().Int("int.GetOAuth2AccessTokenExpiryDate", 0);
    }
    bool IsOAuth2TokenExpired() override {
        TheControl().Call("ISSOClient::IsOAuth2TokenExpired");
        return Bool("IsOAuth2TokenExpired", false);
    }
    long long GetLoginExpiryDate() override {
        TheControl().Call("ISSOClient::GetLoginExpiryDate");
        return TheControl().Int("int.GetLoginExpiryDate", 0);
    }
    bool IsLoginExpired() override {
        TheControl().Call("ISSOClient::IsLoginExpired");
        return Bool("IsLoginExpired", false);
    }
    bool IsLoginValid() override {
        TheControl().Call("ISSOClient::IsLoginValid");
        return Bool("IsLoginValid");
    }
    int RefreshOAuth2Token(bool flag) override {
        TheControl().Call("ISSOClient::RefreshOAuth2Token", Args(flag));
        return Status("RefreshOAuth2Token");
    }
    Server GetServer() override {
        TheControl().Call("ISSOClient::GetServer");
        return static_cast<Server>(TheControl().Int("int.GetServer", 0));
    }
    int SetServer(Server server) override {
        TheControl().Call("ISSOClient::SetServer", Args(static_cast<int>(server)));
        return Status("SetServer");
    }
    int Logout(int& result, idsdk_logout_flags flags) override {
        TheControl().Call("ISSOClient::Logout", Args(static_cast<int>(flags)));
        // Login, Logout and ShowAccountSettings always set result to 7; only the returned status
        // follows the control.
        result = 7;
        return Status("Logout");
    }
    int AddObserver(IObserver* observer) override {
        // The observer mutex is held through Call. A delay.AddObserver therefore also holds back
        // DispatchEvent's copy and RemoveObserver until the delay ends.
        std::lock_guard<std::mutex> lock(m_observerMutex);
        // A list, not a set: an observer added twice hears every event twice.
        m_observers.push_back(observer);
        // Journals the list size after adding, so the first add shows as AddObserver(1).
        TheControl().Call("ISSOClient::AddObserver", Args(static_cast<int>(m_observers.size())));
        return Status("AddObserver");
    }
    int RemoveObserver(IObserver* observer) override {
        std::lock_guard<std::mutex> lock(m_observerMutex);
        // Removes only the first matching entry, so an observer added twice stays in the list
        // once. An unknown pointer leaves the list unchanged. The size is journaled after the
        // removal.
        for (auto it = m_observers.begin(); it != m_observers.end(); ++it) {
            if (*it == observer) {
                m_observers.erase(it);
                break;
            }
        }
        TheControl().Call("ISSOClient::RemoveObserver", Args(static_cast<int>(m_observers.size())));
        return Status("RemoveObserver");
    }
    int HasProxyInfo(const char* address, unsigned int port) override {
        TheControl().Call("ISSOClient::HasProxyInfo", Args(address, port));
        return Status("HasProxyInfo");
    }
    int GetProxyInfo(const char* address, unsigned int port, idsdk_proxy_info* info) override {
        TheControl().Call("ISSOClient::GetProxyInfo", Args(address, port));
        if (info) {
            const std::string host = TheControl().Get("proxy.host");
            // The host is copied only into a non-null buffer with a positive length, and a missing
            // proxy.host gives an empty string. The port is always set, to 0 without proxy.port.
            if (info->host && info->hostLength > 0) {
                std::strncpy(info->host, host.c_str(), static_cast<size_t>(info->hostLength));
                info->host[info->hostLength - 1] = '\0';
            }
            info->port = static_cast<unsigned int>(TheControl().Int("proxy.port", 0));
        }
        return Status("GetProxyInfo");
    }
    int SetProxyInfo(const idsdk_proxy_info* info) override {
        // Journals exactly hostLength bytes of host, zero bytes included, rather than stopping at
        // a terminator. A negative length counts as 0.
        TheControl().Call(
            "ISSOClient::SetProxyInfo",
            info ? Args(std::string(info->host, static_cast<size_t>(std::max(0, info->hostLength))),
                        info->port)
                 : "null");
        return Status("SetProxyInfo");
    }
    int ClearProxyInfo() override {
        TheControl().Call("ISSOClient::ClearProxyInfo");
        return Status("ClearProxyInfo");
    }
    int GetProfileInfo(char* buffer, int* length) override {
        // *length is in and out. The journal shows the value handed in, or -1 for a null pointer.
        // Afterwards *length holds the number of text bytes written, without the terminator. With
        // *length 8 and the 21-byte default, 7 bytes plus terminator are written, and *length
        // becomes 7. With unterminated.GetProfileInfo the buffer is filled with 'A', yet *length
        // still follows the text.
        TheControl().Call("ISSOClient::GetProfileInfo", Args(length ? *length : -1));
        const std::string text = TheControl().Get("text.GetProfileInfo", "{\"profile\":\"standin\"}");
        if (buffer && length && *length > 0) {
            WriteNarrow("GetProfileInfo", text, buffer, *length);
            *length = static_cast<int>(std::min(text.size(), static_cast<size_t>(*length - 1)));
        }
        return Status("GetProfileInfo");
    }
    int GetEnvironment() override {
        TheControl().Call("ISSOClient::GetEnvironment");
        return static_cast<int>(TheControl().Int("int.GetEnvironment", 0));
    }
    int DispatchEvent() override {
        TheControl().Call("ISSOClient::DispatchEvent");
        // Observers are copied under the lock and called without it. A callback may then call
        // AddObserver or RemoveObserver without blocking on the non-recursive mutex; such changes
        // count from the next dispatch.
        std::vector<IObserver*> observers;
        {
            std::lock_guard<std::mutex> lock(m_observerMutex);
            observers = m_observers;
        }
        // Events are never consumed: every DispatchEvent replays the whole list. "events=1:2000,6"
        // sends OnEvent1(2000) to each observer in the order they were added, then OnNotice1 to
        // each. An entry without a colon gets status 1000. A non-numeric type reads as 0 through
        // atoi, and types outside 0 to 7 are ignored.
        std::stringstream list(TheControl().Get("events"));
        std::string event;
        while (std::getline(list, event, ',')) {
            const size_t colon = event.find(':');
            const int type = std::atoi(event.substr(0, colon).c_str());
            const std::int32_t status =
                colon == std::string::npos ? 1000 : std::atoi(event.substr(colon + 1).c_str());
            for (IObserver* observer : observers) {
                switch (type) {
                    case 0:
                        observer->OnEvent0(status);
                        break;
                    case 1:
                        observer->OnEvent1(status);
                        break;
                    case 2:
                        observer->OnEvent2(status);
                        break;
                    case 3:
                        observer->OnEvent3(status);
                        break;
                    case 4:
                        observer->OnEvent4(status);
                        break;
                    case 5:
                        observer->OnEvent5(status);
                        break;
                    case 6:
                        observer->OnNotice1();
                        break;
                    case 7:
                        observer->OnNotice2();
                        break;
                    default:
                        break;
                }
            }
        }
        return Status("DispatchEvent");
    }
    bool HasEvent() override {
        TheControl().Call("ISSOClient::HasEvent");
        // The default is whether events is non-empty. Because dispatching consumes nothing, the
        // answer stays true as long as the key is set, unless bool.HasEvent says otherwise.
        return Bool("HasEvent", !TheControl().Get("events").empty());
    }
    int Login(int& result) override {
        TheControl().Call("ISSOClient::Login");
        result = 7;
        return Status("Login");
    }
    void SetHostApplicationWindow(long window) override {
        TheControl().Call("ISSOClient::SetHostApplicationWindow", Args(window));
    }
    int ShowAccountSettings(int& result) override {
        TheControl().Call("ISSOClient::ShowAccountSettings");
        result = 7;
        return Status("ShowAccountSettings");
    }
    int AutomationLogin(const wchar_t* first, const wchar_t* second, bool flag,
                        const wchar_t* third) override {
        TheControl().Call("ISSOClient::AutomationLogin", Args(first, second, flag, third));
        return Status("AutomationLogin");
    }
    int SetCallConfig(int interval, int failInterval, int minJitter, int maxJitter,
                      std::string url) override {
        // The url is journaled quoted as the last argument.
        TheControl().Call("ISSOClient::SetCallConfig",
                          Args(interval, failInterval, minJitter, maxJitter, url));
        return Status("SetCallConfig");
    }
    int SetBackoffConfig(int failThreshold, int minBackoffSecs, int maxBackoffSecs, int minJitter,
                         int maxJitter) override {
        TheControl().Call("ISSOClient::SetBackoffConfig",
                          Args(failThreshold, minBackoffSecs, maxBackoffSecs, minJitter, maxJitter));
        return Status("SetBackoffConfig");
    }
    bool IsApiAvailable(ApiFeature feature) override {
        TheControl().Call("ISSOClient::IsApiAvailable", Args(static_cast<int>(feature)));
        return Bool("IsApiAvailable");
    }
    int GetOAuth2IdToken(wchar_t* buffer, int capacity) override {
        TheControl().Call("ISSOClient::GetOAuth2IdToken", Args(capacity));
        WriteWide("GetOAuth2IdToken", "standin-id-token", buffer, capacity);
        return Status("GetOAuth2IdToken");
    }

private:
    std::mutex m_observerMutex;
    std::vector<IObserver*> m_observers;
};

class StandinClientPrivate : public ISSOClientPrivate {
public:
    std::wstring ServerToServerName(Server server) override {
        TheControl().Call("ISSOClientPrivate::ServerToServerName", Args(static_cast<int>(server)));
        return Wide(TheControl().Get("text.ServerToServerName", "standin-server"));
    }
    Server ServerNameToServer(std::wstring name) override {
        TheControl().Call("ISSOClientPrivate::ServerNameToServer", Args(name));
        return static_cast<Server>(TheControl().Int("int.ServerNameToServer", 0));
    }
    std::wstring Encrypt(const std::wstring& text) override {
        TheControl().Call("ISSOClientPrivate::Encrypt", Args(text));
        return Wide(TheControl().Get("text.Encrypt", "encrypted"));
    }
    std::wstring GetSettingsPath() override {
        TheControl().Call("ISSOClientPrivate::GetSettingsPath");
        return Wide(TheControl().Get("text.GetSettingsPath", "/standin/settings"));
    }
    RetrySchedule GetActiveOAuth2TokenRefreshRetrySchedule() override {
        TheControl().Call("ISSOClientPrivate::GetActiveOAuth2TokenRefreshRetrySchedule");
        RetrySchedule schedule;
        // Words 0 to 3 default to 1, 2, 3 and 4; an int.RetrySchedule.N key replaces word N.
        for (int i = 0; i < 4; ++i)
            schedule.words[i] = TheControl().Int("int.RetrySchedule." + std::to_string(i), i + 1);
        return schedule;
    }
    int SetOAuth2TokenRefreshRetrySchedule(const RetrySchedule& schedule) override {
        TheControl().Call("ISSOClientPrivate::SetOAuth2TokenRefreshRetrySchedule",
                          Args(schedule.words[0], schedule.words[1], schedule.words[2], schedule.words[3]));
        return Status("SetOAuth2TokenRefreshRetrySchedule");
    }
    std::wstring GetLoginStateCacheFile(std::wstring name, Server server) override {
        TheControl().Call("ISSOClientPrivate::GetLoginStateCacheFile", Args(name, static_cast<int>(server)));
        // The path comes from name alone; server and flag show up only in the journal.
        return L"/standin/cache/" + name;
    }
    std::wstring GetLoginStateCacheFile(std::wstring name, Server server, bool flag) override {
        TheControl().Call("ISSOClientPrivate::GetLoginStateCacheFile",
                          Args(name, static_cast<int>(server), flag));
        return L"/standin/cache/" + name;
    }
    int LoadLoginFromCache(bool flag) override {
        TheControl().Call("ISSOClientPrivate::LoadLoginFromCache", Args(flag));
        return Status("LoadLoginFromCache");
    }
    void RaiseEvent(IdServicesConsts::IdServicesEvent event, bool flag) override {
        TheControl().Call("ISSOClientPrivate::RaiseEvent", Args(static_cast<int>(event), flag));
    }
    std::string ToJsonString(Server server, const ProductConfig* config) override {
        TheControl().Call("ISSOClientPrivate::ToJsonString",
                          Args(static_cast<int>(server)) + "," + (config ? Describe(*config) : "null"));
        return TheControl().Get("text.ToJsonString", "{}");
    }
    bool FromJsonString(Server* server, ProductConfig* config, const std::string& json) override {
        TheControl().Call("ISSOClientPrivate::FromJsonString", Args(json));
        // Whatever the json text, server becomes 1 and the product line name becomes "from-json".
        // Only the return value comes from bool.FromJsonString.
        if (server)
            *server = static_cast<Server>(1);
        if (config)
            config->SetProductLineName("from-json");
        return Bool("FromJsonString");
    }
    bool Equals(const ProductConfig& a, const ProductConfig& b) override {
        TheControl().Call("ISSOClientPrivate::Equals");
        // Compares only the five texts that Describe gathers, so configs differing elsewhere still
        // count as equal.
        return Describe(a) == Describe(b);
    }
    void LockLoginStateFile() override { TheControl().Call("ISSOClientPrivate::LockLoginStateFile"); }
    void UnlockLoginStateFile() override { TheControl().Call("ISSOClientPrivate::UnlockLoginStateFile"); }
    int Ping(std::map<std::string, std::string>& values) override {
        TheControl().Call("ISSOClientPrivate::Ping", Args(static_cast<int>(values.size())));
        // Journals how many entries were handed in, then adds or overwrites the "standin" entry.
        values["standin"] = "pong";
        return Status("Ping");
    }
    void ClearEventQueue() override { TheControl().Call("ISSOClientPrivate::ClearEventQueue"); }
    int FreezeSSOServerProcess(FreezeCallback callback) override {
        TheControl().Call("ISSOClientPrivate::FreezeSSOServerProcess", Args(callback != nullptr));
        return Status("FreezeSSOServerProcess");
    }
    std::chrono::seconds GetKillFrozenServerTimeout() override {
        TheControl().Call("ISSOClientPrivate::GetKillFrozenServerTimeout");
        // Defaults to 30 seconds without int.GetKillFrozenServerTimeout.
        return std::chrono::seconds(TheControl().Int("int.GetKillFrozenServerTimeout", 30));
    }
    void SetKillFrozenServerTimeout(std::chrono::seconds timeout) override {
        TheControl().Call("ISSOClientPrivate::SetKillFrozenServerTimeout", Args(timeout.count()));
    }
    std::string GetSessionState() override {
        TheControl().Call("ISSOClientPrivate::GetSessionState");
        return TheControl().Get("text.GetSessionState", "standin-state");
    }
};

class StandinFactory : public ISSOClientFactory {
public:
    ISSOLogManager* GetLogManager() override {
        TheControl().Call("ISSOClientFactory::GetLogManager");
        return Answer("GetLogManager", &m_logManager);
    }
    ISSOClientModule* GetSSOClientModule() override {
        TheControl().Call("ISSOClientFactory::GetSSOClientModule");
        return Answer("GetSSOClientModule", &m_module);
    }
    ISSOClient* GetSSOClient() override {
        TheControl().Call("ISSOClientFactory::GetSSOClient");
#ifdef QV_STANDIN_NULL_CLIENT
        return nullptr;
#else
        // This check comes before the null list. With late.GetSSOClient set, the answer is null
        // until Initialize has run and again after Uninitialize.
        if (TheControl().Has("late.GetSSOClient") && !g_moduleInitialized)
            return nullptr;
        return Answer("GetSSOClient", &m_client);
#endif
    }
    ISSOClientPrivate* GetSSOClientPrivate() override {
        TheControl().Call("ISSOClientFactory::GetSSOClientPrivate");
        return Answer("GetSSOClientPrivate", &m_private);
    }
    ISSOServerManager* GetSSOServerManager() override {
        TheControl().Call("ISSOClientFactory::GetSSOServerManager");
        return Answer("GetSSOServerManager", &m_serverManager);
    }

private:
    template <typename T>
    static T* Answer(const char* getter, T* object) {
        // Matches exact getter names from the null list. The getter has already journaled its call
        // before answering null.
        return TheControl().InList("null", getter) ? nullptr : object;
    }

    // The objects live inside the static factory, so every getter hands out the same object each
    // time and earlier pointers keep pointing at it.
    StandinLogManager m_logManager;
    StandinModule m_module;
    StandinClient m_client;
    StandinClientPrivate m_private;
    StandinServerManager m_serverManager;
};

#ifdef QV_STANDIN_DEPENDENCY
extern "C" const char* QvxStandinDependencyAnswer();
#endif

// Notes that the module's code runs in this process, under which file name.
__attribute__((constructor)) void NoteLoaded() {
    // Runs when the module is loaded, before any of its functions is called. An unset or empty
    // variable writes nothing.
    const char* path = std::getenv("QV_IDSDK_STANDIN_LOADED");
    if (!path || !*path)
        return;
    Dl_info info{};
    // dladdr on this function's own address gives the file the loader mapped the module from,
    // under the name it was loaded by. "unknown" stands in when dladdr fails or gives no name.
    std::string line =
        dladdr(reinterpret_cast<void*>(&NoteLoaded), &info) && info.dli_fname ? info.dli_fname : "unknown";
#ifdef QV_STANDIN_DEPENDENCY
    line += std::string(" dependency=") + QvxStandinDependencyAnswer();
#endif
    line += "\n";
    // One write of the whole line, so that lines of several processes never mix.
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    // The open fails, and no line is written, when the file cannot be opened, including when
    // O_NOFOLLOW meets a symbolic link as the last path part.
    if (fd >= 0) {
        if (write(fd, line.data(), line.size()) < 0) {
            // Nothing to do: the test sees the line missing.
        }
        close(fd);
    }
}

}  // namespace

#ifndef QV_STANDIN_NO_FACTORY
__attribute__((visibility("default"))) ISSOClientFactory* GetSSOClientFactory() {
    // Load runs before Call, so the first journal line, GetSSOClientFactory(), already goes to the
    // path just read. The call is journaled in the null-factory build too.
    TheControl().Load();
    TheControl().Call("GetSSOClientFactory");
#ifdef QV_STANDIN_NULL_FACTORY
    return nullptr;
#else
    // Built once, on the first call. Later calls reload the control file but return the same
    // object. The function has C++ linkage, so it is exported under its mangled name.
    static StandinFactory factory;
    return &factory;
#endif
}
#endif
