// SSOPathResolver: the identity SDK's core. One process-wide object that reads the client
// configuration file, finds the sign-in helper application and the version-compatibility file,
// chooses, checks and loads the identity client plug-in module once, and hands out the module's
// interfaces. It also owns the SDK's logging path: messages wait in a bounded buffer until the
// plug-in's logger exists.
//
// Locking: one process-wide recursive core mutex guards the core's creation, its discovery and
// loading state, the interface pointers, the plug-in logger and the message buffer. It is never
// held across a forwarded call into the module by the getters' callers.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <IdStdUtil/StdVersionUtil.h>

#include "QvxIdentitySDK/ISSOClientFactory.h"
#include "QvxIdentitySDK/IdServicesTypes.h"
#include "SdkFormat.h"

namespace Json {
class Value;
}

namespace Quorvex {
namespace IdentityServices {

// Parses a JSON configuration file (read as ReadConfigFile allows) with the JSON library's default
// reader settings; comments are accepted. False when it cannot be read or parsed.
bool ReadJsonDocument(const std::wstring& path, Json::Value& root);

// Makes logger the plug-in logger that every later message goes to.
void SetPluginLogger(ISSOLogger* logger);

using Version = std::vector<std::string>;
using LogLevel = IDSDKLog::LogLevel;

// One plug-in build listed in the version-compatibility file.
struct VersionCompatibilityEntry {
    std::wstring module;
    std::wstring modulePath;  // expanded
    Version version;
    std::vector<StdUtil::StdVersionRange> compatibleRanges;
    std::vector<StdUtil::StdVersionRange> excludedRanges;
    // The module path with its variables replaced but its links not resolved: the path the
    // loader checks, since a link's own folder decides who can change where it leads.
    std::wstring modulePathAsWritten;

    // Order of the newest-first sort.
    static bool IsNewerThan(const VersionCompatibilityEntry& a, const VersionCompatibilityEntry& b);
};

class SSOPathResolver {
public:
    using LogSink = std::function<void(std::wstring, LogLevel)>;

    // The SDK's own version.
    static const char kSdkVersion[];  // "1.11.4.8"
    // The most messages kept while no plug-in logger exists; later ones are only counted.
    static const size_t kMaxPendingMessages = 1000;

    static std::recursive_mutex& CoreMutex();

    // The core, created on first use.
    static SSOPathResolver* GetInstance();
    // Forgets the core and the interfaces at the end of the last initialisation (the module stays
    // loaded, the plug-in logger stays in use). Always true.
    static bool ReleaseInstance();

    // --- Logging ------------------------------------------------------------------------------
    void Log(const std::wstring& message, LogLevel level);
    template <typename... Args>
    void Log(LogLevel level, const wchar_t* format, const Args&... args) {
        Log(FormatMessage(format, args...), level);
    }
    static void DefaultLogSink(std::wstring message, LogLevel level);
    static void FlushLogBuffer();

    // --- Configuration discovery --------------------------------------------------------------
    bool ResolvePathVariable(std::wstring name, std::wstring& value);
    // Path variables with this core's resolver, then the canonical form. Always true.
    bool ExpandPathVariables(std::wstring& path);
    bool ExpandPathVariables(std::vector<std::wstring>& paths);
    bool FindFileInSearchPaths(const std::wstring& fileName, const std::vector<std::wstring>& folders,
                               std::wstring& found);
    bool FindSSOClientConfigFile();
    bool LoadClientConfig();
    bool FindSSOServerApp();
    std::wstring GetSSOServerAppExeFile();
    bool FindVersionCompatibilityFile();
    std::wstring GetVersionCompatibilityFile();

    // Callers of the exported path helpers (under the core mutex).
    std::wstring GetSSOClientConfigFile();
    std::wstring GetSSOClientConfigFileOverride();
    void SetSSOClientConfigFileOverride(const std::wstring& path);
    std::wstring GetSSOServerAppPath();
    std::wstring GetSSOServerAppExeDirPath();
    std::wstring GetSSOClientPluginModule();

    // --- Plug-in selection and loading ----------------------------------------------------------
    bool ReadVersionCompatibility(const std::wstring& file, const std::string& key,
                                  std::vector<VersionCompatibilityEntry>& entries);
    bool SelectCompatibleEntry(const std::string& key, const Version& version,
                               VersionCompatibilityEntry& entry);
    bool FindCompatibleClientPlugin();
    std::wstring GetClientPluginFileName();
    bool LoadClientPlugin();
    bool EnsureLoaded();

    // The module's interfaces; null (with a logged error) when the module or the interface is
    // missing. The first call of a core loads the module.
    static ISSOClientModule* GetSSOClientModule();
    static ISSOServerManager* GetSSOServerManager();
    static ISSOClient* GetSSOClient();
    static ISSOClientPrivate* GetSSOClientPrivate();
    // Asks the factory for the client once more when none is held.
    static void RefreshClientInterface();

    // Whether a located file may be used: discovery never uses a path relative to the working
    // folder.
    static bool ExistsAt(const std::wstring& path);

private:
    SSOPathResolver();

    static std::atomic<SSOPathResolver*> s_core;

    // Replaces the path variables of a configured folder and makes it canonical; a folder that is
    // not absolute afterwards is left as it is (and never searched). asWritten, when given, gets
    // the folder with its variables replaced but before it was made canonical.
    void ExpandSearchFolder(std::wstring& folder, std::wstring* asWritten = nullptr);
    std::wstring ShownList(const std::vector<std::wstring>& folders);

    std::vector<std::wstring> m_extraSearchFolders;
    LogSink m_logSink;
    Version m_ownVersion;
    std::wstring m_versionCompatibilityFileOverride;
    std::wstring m_versionCompatibilityFile;
    std::wstring m_ssoServerFolder;
    std::wstring m_clientConfigFileOverride;
    std::wstring m_clientConfigFile;
    std::wstring m_clientPluginPath;
    std::wstring m_clientPluginPathAsWritten;  // links not resolved; what the module check walks
    std::wstring m_ssoServerAppName;
    std::wstring m_ssoServerExeName;
    std::vector<std::wstring> m_searchPaths;
    std::string m_ssoServerProcessName;
    std::string m_ssoEventServerName;
    std::wstring m_bundleId;
    std::wstring m_versionCompatibilityFolder;
    bool m_supportBothLocalAndAdmin = false;
    std::wstring m_opensslModuleName;
    std::wstring m_opensslModulePath;
    unsigned m_configState = 0;  // 0 not read, 1 read, 2 attempted and not read

    void* m_libraryHandle = nullptr;
    ISSOClientFactory* m_factory = nullptr;
    unsigned m_loadState = 0;  // 0 not tried, 1 loaded, 2 tried and not loaded

    // Set while the helper search runs, so that a search folder naming the helper's own variables
    // does not start the search again from inside itself.
    bool m_searchingHelper = false;
};

}  // namespace IdentityServices
}  // namespace Quorvex
