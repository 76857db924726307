// The core's logging path and its configuration discovery.
#include "SSOPathResolver.h"

#include <json/json.h>
#include <sys/stat.h>

#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <utility>

#include <IdStdUtil/InstalledVersions.h>
#include <IdStdUtil/StdGeneralUtil.h>
#include <IdStdUtil/StdStringUtil.h>

#include "IdentityConstants.h"
#include "SdkFiles.h"

namespace Quorvex {
namespace IdentityServices {

using StdUtil::StdGeneralUtil;
using StdUtil::StdStringUtil;

// Parsed once by the constructor into m_ownVersion.
const char SSOPathResolver::kSdkVersion[] = "1.11.4.8";
// Created by the first successful GetInstance and never deleted. Lookups read it without the lock
// once it is set.
std::atomic<SSOPathResolver*> SSOPathResolver::s_core{nullptr};

namespace {

// The bare name searched for by FindSSOClientConfigFile. It is also stored as the result when that
// search fails.
const wchar_t kClientConfigFileName[] = L"QvxIdentitySDK.config";
const wchar_t kVersionCompatibilityFileName[] = L"IDSDKVersionCompatibility.config";
// An absolute folder that LoadClientConfig appends after the configured search paths whenever the
// config file parses.
const wchar_t kHelperInstallFolder[] = L"/opt/Quorvex/QvxIdentityManager/Current";
// Serves as the file searched for, the app name and the exe name of the helper.
const wchar_t kHelperName[] = L"QvxIdentityManager";
// LoadClientConfig sets these names and this one whether or not a config file was loaded.
const char kHelperProcessName[] = "Quorvex.IDSDK.DefaultProcess-v2";
const char kEventServerName[] = "Quorvex.IDSDK.DefaultServer-v2";

// Process-wide logging state. Never destroyed: messages may still be logged while the process
// exits.
struct LogState {
    // While set, each message goes straight to it and nothing is queued.
    ISSOLogger* pluginLogger = nullptr;
    // Messages kept until FlushLogBuffer; there are never more than kMaxPendingMessages of them.
    std::deque<std::pair<std::wstring, LogLevel>> pending;
    // Counts the messages turned away while the queue was full. The next flush reports them as one
    // warning and resets the count to zero.
    unsigned long long dropped = 0;
};

LogState& TheLogState() {
    // A function-local static pointer, so it is created on first use and never freed.
    static LogState* state = new LogState;
    return *state;
}

// Writes a message as UTF-8 on the standard output with the narrow stream (the wide stream would
// fix the stream's orientation and swallow the host's own narrow output).
void EchoToStandardOutput(const std::wstring& message) {
    // Converting to UTF-8 first lets the text go out through the narrow stream.
    std::string text = StdStringUtil::WideToNarrow(message);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed at once, so each message has reached stdout when the call returns.
    std::fflush(stdout);
}

bool IsAbsolute(const std::wstring& path) {
    // Only a leading slash counts. A path that is still "%ExePath%" before expansion, or an empty
    // path, is relative.
    return !path.empty() && path[0] == L'/';
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    // Examples: ("/a", "b") and ("/a/", "b") give "/a/b"; ("", "b") gives "b"; ("/a", "/b") gives
    // "/a/b".
    if (folder.empty() || folder.back() == L'/' || (!name.empty() && name[0] == L'/'))
        return folder + name;
    return folder + L"/" + name;
}

// String form of a JSON member as the JSON library converts it (null gives ""); throws
// Json::LogicError for arrays and objects.
std::string StringForm(const Json::Value& value) {
    return value.isNull() ? std::string() : value.asString();
}

}  // namespace

// ---- Logging -----------------------------------------------------------------------------------

std::recursive_mutex& SSOPathResolver::CoreMutex() {
    // The mutex is never freed, like the log state. It is recursive because WithCore holds it
    // while core members log through DefaultLogSink, which locks it again on the same thread.
    static std::recursive_mutex* mutex = new std::recursive_mutex;
    return *mutex;
}

void SSOPathResolver::Log(const std::wstring& message, LogLevel level) {
    // The constructor sets the sink to DefaultLogSink; a null sink drops the message.
    if (m_logSink)
        m_logSink(message, level);
}

// Without a plugin logger, error messages are printed at once and also queued, so they show even
// if no logger ever arrives. Once the queue is full, messages are only counted.
void SSOPathResolver::DefaultLogSink(std::wstring message, LogLevel level) {
    std::lock_guard<std::recursive_mutex> lock(CoreMutex());
    LogState& state = TheLogState();
    if (state.pluginLogger) {
        state.pluginLogger->Log(message.c_str(), level);
        return;
    }
    if (level == IDSDKLog::LOG_LEVEL_ERROR)
        EchoToStandardOutput(message);
    if (state.pending.size() < kMaxPendingMessages)
        state.pending.emplace_back(std::move(message), level);
    else
        ++state.dropped;
}

void SSOPathResolver::FlushLogBuffer() {
    std::lock_guard<std::recursive_mutex> lock(CoreMutex());
    LogState& state = TheLogState();
    std::deque<std::pair<std::wstring, LogLevel>> pending;
    // Swapping empties the shared queue first. Messages logged during the loop below (the mutex is
    // recursive) land in the new queue and are not printed by this flush.
    pending.swap(state.pending);
    if (state.dropped > 0) {
        // Example: 3 dropped messages add one warning at the end of the kept messages, and the
        // count returns to 0.
        pending.emplace_back(
            FormatMessage(L"%1% further messages were not kept while no plugin logger existed",
                          state.dropped),
            IDSDKLog::LOG_LEVEL_WARNING);
        state.dropped = 0;
    }
    // If no plugin logger has been set by now, everything kept is printed to stdout.
    for (const auto& [message, level] : pending) {
        if (state.pluginLogger)
            state.pluginLogger->Log(message.c_str(), level);
        else
            EchoToStandardOutput(std::wstring(message.c_str()));  // up to the first NUL
    }
}

// Set by plug-in loading (SSOPluginLoader.cpp).
void SetPluginLogger(ISSOLogger* logger) {
    std::lock_guard<std::recursive_mutex> lock(SSOPathResolver::CoreMutex());
    TheLogState().pluginLogger = logger;
}

// ---- The core ----------------------------------------------------------------------------------

SSOPathResolver::SSOPathResolver()
    : m_logSink(&SSOPathResolver::DefaultLogSink),
      m_ownVersion(StdUtil::StdVersionUtil::FromString(kSdkVersion)) {}

SSOPathResolver* SSOPathResolver::GetInstance() {
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees a fully built core.
    SSOPathResolver* core = s_core.load(std::memory_order_acquire);
    if (core)
        return core;
    std::lock_guard<std::recursive_mutex> lock(CoreMutex());
    // A relaxed reload is enough here, because the mutex already orders it after any earlier
    // store.
    core = s_core.load(std::memory_order_relaxed);
    if (!core) {
        try {
            core = new SSOPathResolver;
        } catch (const std::exception&) {
            // When allocation fails, s_core stays null, so the next call tries again.
            return nullptr;
        }
        s_core.store(core, std::memory_order_release);
    }
    return core;
}

bool SSOPathResolver::ExistsAt(const std::wstring& path) {
    // A relative path never counts as existing. lstat examines the link itself, so a symbolic link
    // whose target is missing still counts as present.
    if (!IsAbsolute(path))
        return false;
    try {
        std::string narrow = StdStringUtil::ToUtf8(path);
        struct stat status {};
        // A path that cannot be converted to UTF-8 counts as not existing.
        return lstat(narrow.c_str(), &status) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

bool SSOPathResolver::ResolvePathVariable(std::wstring name, std::wstring& value) {
    // The two folder variables both resolve to the cached helper folder, and SSOServerAppExeFile
    // resolves to the full file path.
    const bool helperFolder = StdStringUtil::CompareNoCase(name, L"SSOServerAppPath") == 0 ||
                              StdStringUtil::CompareNoCase(name, L"SSOServerAppExeDirPath") == 0;
    if (helperFolder || StdStringUtil::CompareNoCase(name, L"SSOServerAppExeFile") == 0) {
        // While the helper search runs, its own variables stay unresolved.
        if (m_searchingHelper)
            return false;
        if (helperFolder) {
            // The search runs only while the folder is still unknown; later lookups use the cached
            // folder.
            if (m_ssoServerFolder.empty())
                FindSSOServerApp();
            value = m_ssoServerFolder;
        } else {
            value = GetSSOServerAppExeFile();
        }
        return !value.empty();
    }
    if (StdStringUtil::CompareNoCase(name, L"SSOServicesModulePath") == 0) {
        // Resolved by StdGeneralUtil::GetModuleDirPath with an empty module name.
        value = StdGeneralUtil::GetModuleDirPath(L"");
        return !value.empty();
    }
    // Every other name is left to StdGeneralUtil. An empty value counts as unresolved for every
    // variable.
    value = StdGeneralUtil::ResolvePathVariable(name);
    return !value.empty();
}

bool SSOPathResolver::ExpandPathVariables(std::wstring& path) {
    // The expansion result is ignored, and the function always returns true.
    StdGeneralUtil::ExpandPathVariables(path, [this](std::wstring name, std::wstring& value) {
        return ResolvePathVariable(std::move(name), value);
    });
    return true;
}

bool SSOPathResolver::ExpandPathVariables(std::vector<std::wstring>& paths) {
    // Each folder is expanded and, if absolute, made canonical before duplicates are removed. Two
    // entries that end up naming the same folder are therefore searched and shown once.
    for (std::wstring& path : paths)
        ExpandSearchFolder(path);
    StdStringUtil::RemoveDuplicates(paths, false);
    return true;
}

void SSOPathResolver::ExpandSearchFolder(std::wstring& folder, std::wstring* asWritten) {
    // asWritten first receives the text as given. After a successful expansion it is overwritten
    // with the expanded form, before that form is made canonical.
    std::wstring expanded = folder;
    if (asWritten)
        *asWritten = folder;
    try {
        StdGeneralUtil::ReplacePathVariables(expanded, [this](std::wstring name, std::wstring& value) {
            return ResolvePathVariable(std::move(name), value);
        });
    } catch (const std::exception&) {
        // A variable whose folder cannot be found (no home folder): the folder stays as written.
        return;
    }
    if (asWritten)
        *asWritten = expanded;
    // A relative folder is never made canonical: that would turn it into a folder below the
    // working folder, which is never searched.
    if (IsAbsolute(expanded))
        expanded = StdGeneralUtil::GetCanonicalPath(expanded);
    folder = expanded;
}

std::wstring SSOPathResolver::ShownList(const std::vector<std::wstring>& folders) {
    // Works on a copy, so the caller's list is unchanged. The result is used only as log text, one
    // folder per line.
    std::vector<std::wstring> shown = folders;
    ExpandPathVariables(shown);
    StdStringUtil::RemoveDuplicates(shown, false);
    return StdStringUtil::Join(shown, L"\n");
}

bool SSOPathResolver::FindFileInSearchPaths(const std::wstring& fileName,
                                            const std::vector<std::wstring>& folders, std::wstring& found) {
    // Cleared first, so found is empty on every false result.
    found.clear();
    std::vector<std::wstring> expanded = folders;
    ExpandPathVariables(expanded);
    // Only absolute folders: an empty or relative one would search the working folder.
    std::vector<std::wstring> absolute;
    for (const std::wstring& folder : expanded) {
        if (IsAbsolute(folder))
            absolute.push_back(folder);
    }
    try {
        return StdGeneralUtil::FindFileInPaths(fileName, absolute, found);
    } catch (const std::exception&) {
        // A folder on the way that cannot be searched: the file counts as not found.
        found.clear();
        return false;
    }
}

bool SSOPathResolver::FindSSOClientConfigFile() {
    // A stored name ends the lookup with true, whether it is a found path, the bare fallback name
    // or the override.
    if (!m_clientConfigFile.empty())
        return true;
    if (m_clientConfigFileOverride.empty()) {
        // Search order: the executable's folder, then the module's folder, then any extra folders.
        std::vector<std::wstring> folders = {L"%ExePath%", L"%SSOServicesModulePath%"};
        folders.insert(folders.end(), m_extraSearchFolders.begin(), m_extraSearchFolders.end());
        const std::wstring shown = ShownList(folders);
        Log(IDSDKLog::LOG_LEVEL_INFO, L"Searching for client config file %1% in the following paths:\n%2%",
            kClientConfigFileName, shown);
        std::wstring found;
        if (FindFileInSearchPaths(kClientConfigFileName, folders, found)) {
            m_clientConfigFile = found;
            Log(IDSDKLog::LOG_LEVEL_INFO, L"Found client config file at %1%", m_clientConfigFile);
            return true;
        }
        // The bare name is kept as the file's name, but a relative path is never read.
        m_clientConfigFile = kClientConfigFileName;
        Log(IDSDKLog::LOG_LEVEL_WARNING,
            L"Failed to find client config file %1% in the following paths:\n%2%", kClientConfigFileName,
            shown);
        return false;
    }
    // The override is used as given, without expansion. The function returns true even when the
    // file is missing; that case is only logged as an error.
    m_clientConfigFile = m_clientConfigFileOverride;
    if (ExistsAt(m_clientConfigFile))
        Log(IDSDKLog::LOG_LEVEL_INFO, L"Found client config file override at %1%", m_clientConfigFile);
    else
        Log(IDSDKLog::LOG_LEVEL_ERROR, L"Failed to find client config file override %1%", m_clientConfigFile);
    return true;
}

// Parses a JSON file with the JSON library's default reader settings (comments accepted).
bool ReadJsonDocument(const std::wstring& path, Json::Value& root) {
    // The reason text from ReadConfigFile is not used; any read failure or thrown exception gives
    // false.
    std::string content;
    std::string reason;
    try {
        if (!ReadConfigFile(StdStringUtil::ToUtf8(path), content, reason))
            return false;
    } catch (const std::exception&) {
        return false;
    }
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        // The parser's error text is discarded; a parse failure or a thrown exception gives false.
        return reader->parse(content.data(), content.data() + content.size(), &root, &errors);
    } catch (const std::exception&) {
        return false;
    }
}

bool SSOPathResolver::LoadClientConfig() {
    // m_configState is 0 before any load, 1 after a good load, and 2 while loading or after a
    // failed load. The first call returns true whatever the outcome; later calls return whether
    // the state is 1.
    if (m_configState != 0)
        return m_configState == 1;
    // Set before any work, so that FindSSOServerApp, reached through the expansion of a helper
    // variable in the search paths, sees a nonzero state and does not start loading again.
    m_configState = 2;
    if (m_clientConfigFile.empty())
        FindSSOClientConfigFile();
    // A missing file, or the relative bare fallback name, skips loading and leaves the state at 2.
    if (ExistsAt(m_clientConfigFile)) {
        Log(IDSDKLog::LOG_LEVEL_INFO, L"Loading client config file %1%", m_clientConfigFile);
        Json::Value root;
        bool parsed = ReadJsonDocument(m_clientConfigFile, root);
        if (parsed) {
            // Read everything first, so that a member of the wrong JSON type leaves the core as if the
            // file were invalid.
            std::wstring bundleId, compatibilityFolder, opensslName, opensslPath;
            std::string searchPaths;
            bool supportBoth = false;
            try {
                // Missing members read as null and become "" through StringForm. A root that is
                // not an object, or a member that is an array or object, throws here.
                const Json::Value& server = root["ssoServer"];
                bundleId = StdStringUtil::FromUtf8(StringForm(server["bundleId"]));
                compatibilityFolder =
                    StdStringUtil::FromUtf8(StringForm(server["VersionCompatibilityConfigfilePath"]));
                searchPaths = StringForm(server["searchPaths"]);
                const Json::Value& support = server["supportBothLocalAndAdmin"];
                // A missing member means false; a string value throws and makes the file count as
                // invalid.
                supportBoth = support.isNull() ? false : support.asBool();
                const Json::Value& openssl = root["openssl"];
                opensslName = StdStringUtil::FromUtf8(StringForm(openssl["moduleName"]));
                opensslPath = StdStringUtil::FromUtf8(StringForm(openssl["modulePath"]));
            } catch (const std::exception&) {
                parsed = false;
            }
            if (parsed) {
                m_bundleId = bundleId;
                m_versionCompatibilityFolder = compatibilityFolder;
                const std::wstring wideSearchPaths = StdStringUtil::FromUtf8(searchPaths);
                // An empty or absent searchPaths value leaves m_searchPaths as it was.
                if (!wideSearchPaths.empty()) {
                    // Example: "/opt/a;%ExePath%/b" gives two folders, and each is expanded and
                    // made canonical when absolute.
                    m_searchPaths = StdStringUtil::Split(wideSearchPaths, L";", true);
                    ExpandPathVariables(m_searchPaths);
                }
                m_supportBothLocalAndAdmin = supportBoth;
                Log(IDSDKLog::LOG_LEVEL_INFO, L"Configuration to support both local and admin: %1%.",
                    std::string(supportBoth ? "Yes" : "No"));
                // Appended last, after the configured folders, on every good load.
                m_searchPaths.push_back(kHelperInstallFolder);
                Log(IDSDKLog::LOG_LEVEL_INFO, L"Getting QvxIdentityManager path from install folder: %1%",
                    JoinPath(kHelperInstallFolder, kHelperName));
                m_opensslModuleName = opensslName;
                m_opensslModulePath = opensslPath;
                m_configState = 1;
            }
        }
        if (!parsed)
            Log(IDSDKLog::LOG_LEVEL_ERROR, L"Failed to load client config file %1%. Invalid file format.",
                m_clientConfigFile);
    }
    // These are set whether or not the file loaded, so the helper search always has a name to look
    // for.
    m_ssoServerAppName = kHelperName;
    m_ssoServerExeName = kHelperName;
    m_ssoServerProcessName = kHelperProcessName;
    m_ssoEventServerName = kEventServerName;
    return true;
}

bool SSOPathResolver::FindSSOServerApp() {
    // A cached folder ends the search with true.
    if (!m_ssoServerFolder.empty())
        return true;
    // A nested call made while this search expands its own folders fails fast instead of
    // recursing.
    if (m_searchingHelper)
        return false;
    // Raises the flag for its scope and lowers it on every return path, including exceptions.
    struct SearchGuard {
        bool& flag;
        explicit SearchGuard(bool& f) : flag(f) { flag = true; }
        ~SearchGuard() { flag = false; }
    };
    // Loading the config first sets m_searchPaths, m_supportBothLocalAndAdmin and the app name.
    if (m_configState == 0)
        LoadClientConfig();
    if (!m_ssoServerFolder.empty())
        return true;
    SearchGuard guard(m_searchingHelper);

    // Search order: the module's folder, the executable's folder, the configured paths, and
    // finally the install folder appended by LoadClientConfig.
    std::vector<std::wstring> folders = {L"%SSOServicesModulePath%", L"%ExePath%"};
    folders.insert(folders.end(), m_searchPaths.begin(), m_searchPaths.end());
    std::string version;
    std::string installPath;
    bool installed = false;
    // The install list is read for the latest installed helper; an install list that throws names
    // no folder.
    try {
        installed =
            StdUtil::GetLatestInstalledVersion(version, installPath, StdUtil::kIdentityManagerInstallList);
    } catch (const std::exception&) {
        // An install list that is not INI text names no helper.
        installed = false;
    }
    if (installed && !installPath.empty()) {
        const std::wstring path = StdStringUtil::FromUtf8(installPath);
        Log(IDSDKLog::LOG_LEVEL_INFO, L"Getting latest QvxIdentityManager path from install ini file: %1%",
            path);
        // With supportBothLocalAndAdmin set, the installed path is searched before every other
        // folder; otherwise it is searched last.
        if (m_supportBothLocalAndAdmin)
            folders.insert(folders.begin(), path);
        else
            folders.push_back(path);
    }
    const std::wstring shown = ShownList(folders);
    Log(IDSDKLog::LOG_LEVEL_INFO, L"Searching for SSO server app %1% in the following paths:\n%2%",
        m_ssoServerAppName, shown);
    // The name is empty only if LoadClientConfig has not reached its end. It is checked after
    // logging, so the search list is still written to the log.
    if (m_ssoServerAppName.empty())
        return false;
    std::wstring found;
    if (FindFileInSearchPaths(m_ssoServerAppName, folders, found)) {
        // The folder is the parent of the canonical path. Example: "/opt/x/QvxIdentityManager"
        // gives "/opt/x", and "/QvxIdentityManager" (slash at index 0) gives "/".
        std::wstring canonical = StdGeneralUtil::GetCanonicalPath(found);
        const size_t slash = canonical.find_last_of(L'/');
        m_ssoServerFolder =
            slash == std::wstring::npos ? std::wstring() : canonical.substr(0, slash == 0 ? 1 : slash);
        m_searchingHelper = false;
        Log(IDSDKLog::LOG_LEVEL_INFO, L"Found SSO server app at %1%", GetSSOServerAppExeFile());
        return true;
    }
    Log(IDSDKLog::LOG_LEVEL_ERROR, L"Failed to find SSO server app %1% in the following paths:\n%2%",
        m_ssoServerAppName, shown);
    return false;
}

std::wstring SSOPathResolver::GetSSOServerAppExeFile() {
    // The search runs once when the folder is unknown. If it still fails, the result is an empty
    // string.
    if (m_ssoServerFolder.empty())
        FindSSOServerApp();
    if (m_ssoServerFolder.empty())
        return L"";
    // Example: folder "/opt/x" with exe name "QvxIdentityManager" gives
    // "/opt/x/QvxIdentityManager".
    return JoinPath(StdGeneralUtil::GetCanonicalPath(m_ssoServerFolder), m_ssoServerExeName);
}

bool SSOPathResolver::FindVersionCompatibilityFile() {
    // For a stored path, reports whether it exists now. A stored bare fallback name is relative,
    // so it gives false.
    if (!m_versionCompatibilityFile.empty())
        return ExistsAt(m_versionCompatibilityFile);
    if (!m_versionCompatibilityFileOverride.empty()) {
        // The override is used as given and returns true even when the file is missing; that case
        // is only logged as an error.
        m_versionCompatibilityFile = m_versionCompatibilityFileOverride;
        if (ExistsAt(m_versionCompatibilityFile))
            Log(IDSDKLog::LOG_LEVEL_INFO, L"Found version compatibility file override at %1%",
                m_versionCompatibilityFile);
        else
            Log(IDSDKLog::LOG_LEVEL_ERROR, L"Failed to find version compatibility file override %1%",
                m_versionCompatibilityFile);
        return true;
    }
    // Expanding %SSOServerAppPath% here runs the helper search if it has not run yet.
    std::vector<std::wstring> folders = {L"%SSOServerAppPath%"};
    const std::wstring shown = ShownList(folders);
    Log(IDSDKLog::LOG_LEVEL_INFO,
        L"Searching for version compatibility file %1% in the following paths:\n%2%",
        kVersionCompatibilityFileName, shown);
    std::wstring found;
    bool located = FindFileInSearchPaths(kVersionCompatibilityFileName, folders, found);
    if (!located) {
        // The configured folder comes second; an empty one names no folder (never the working
        // folder).
        folders.push_back(m_versionCompatibilityFolder);
        located = FindFileInSearchPaths(kVersionCompatibilityFileName, folders, found);
    }
    if (located) {
        m_versionCompatibilityFile = found;
        Log(IDSDKLog::LOG_LEVEL_INFO, L"Found version compatibility file at %1%", m_versionCompatibilityFile);
        return true;
    }
    // After a failed search the bare name is stored, as for the client config file, and is
    // returned by GetVersionCompatibilityFile.
    m_versionCompatibilityFile = kVersionCompatibilityFileName;
    Log(IDSDKLog::LOG_LEVEL_ERROR,
        L"Failed to find version compatibility file %1% in the following paths:\n%2%",
        kVersionCompatibilityFileName, shown);
    return false;
}

std::wstring SSOPathResolver::GetVersionCompatibilityFile() {
    if (m_versionCompatibilityFile.empty())
        FindVersionCompatibilityFile();
    return m_versionCompatibilityFile;
}

std::wstring SSOPathResolver::GetSSOClientConfigFile() {
    if (m_clientConfigFile.empty())
        FindSSOClientConfigFile();
    return m_clientConfigFile;
}

std::wstring SSOPathResolver::GetSSOClientConfigFileOverride() {
    return m_clientConfigFileOverride;
}

void SSOPathResolver::SetSSOClientConfigFileOverride(const std::wstring& path) {
    // An override is accepted only before config loading has started. Later calls are ignored and
    // logged as an error.
    if (m_configState != 0) {
        Log(IDSDKLog::LOG_LEVEL_ERROR,
            L"Failed to set client config file override %1% since client config file %2% is already loaded",
            path, m_clientConfigFile);
        return;
    }
    // Clearing the stored file makes the next lookup take the override.
    m_clientConfigFile.clear();
    Log(IDSDKLog::LOG_LEVEL_INFO, L"Client config file override set to %1%", path);
    m_clientConfigFileOverride = path;
}

std::wstring SSOPathResolver::GetSSOServerAppPath() {
    if (m_ssoServerFolder.empty())
        FindSSOServerApp();
    return m_ssoServerFolder;
}

std::wstring SSOPathResolver::GetSSOServerAppExeDirPath() {
    // Returns the helper's folder, the same value as GetSSOServerAppPath.
    return GetSSOServerAppPath();
}

std::wstring SSOPathResolver::GetSSOClientPluginModule() {
    // FindCompatibleClientPlugin is called only while no plugin path is stored.
    if (m_clientPluginPath.empty())
        FindCompatibleClientPlugin();
    return m_clientPluginPath;
}

}  // namespace IdentityServices
}  // namespace Quorvex
