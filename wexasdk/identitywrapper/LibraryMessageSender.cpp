/*
 * Finds, loads and talks to one plug-in library that exports five C functions whose names share a
 * suffix. LocateLibrary ranks the existing, checked copies in the configured folder and two
 * special folders by embedded version and then by priority. Load, which ProcessMessage calls on
 * demand, passes the winner to LoadLibraryWithPath, which may try a newer certified copy from the
 * SDK bin folder first. SetLibraryHandle binds the exports, and an initialise call sets mState,
 * whose codes 1, 8 and 12 stop any further load attempt. Messages travel as JSON text through
 * CallProcessMessage, and the plug-in's answer is returned to it through FreeMessage. The
 * configured folder is a single static value shared by every sender.
 */
#include "LibraryMessageSender.h"

#include <cstdarg>
#include <set>

#include "LogMasking.h"
#include "Logger.h"
#include "StdProcessUtil.h"
#include "TrustedLibrary.h"
#include "WexaSDKFolder.h"

namespace Quorvex {
namespace WEXADesktopSDK {

namespace {

// The configured library folder; empty at load.
Path sLibraryPath;

// One ranked candidate. The std::set keeps these sorted so that its last element is the one
// chosen.
struct WEXALibraryEntry {
    Path path;
    unsigned long long version;
    int priority;

    // The comparison goes by version, then priority, then path text. For example, two copies at
    // version 5 with priorities 100 and 1 put the priority 100 copy last, and the path text keeps
    // two distinct paths with equal version and priority as separate entries.
    bool operator<(const WEXALibraryEntry& other) const {
        if (version != other.version) {
            return version < other.version;
        }
        if (priority != other.priority) {
            return priority < other.priority;
        }
        return path.str() < other.path.str();
    }
};

Logger* LoggerIfEnabled(Logger::LogLevel level) {
    // This asks for kGetOrCreate, so logging through this file creates the logger when it is
    // missing.
    Logger* logger = Logger::GetInstance(Singleton::kGetOrCreate);
    return logger != nullptr && logger->IsLogEnabled(level) ? logger : nullptr;
}

// A candidate counts only when it exists; one that may not be loaded is left out and logged.
bool UsableCandidate(const Path& file) {
    if (!file.Exists()) {
        return false;
    }
    std::string reason;
    TrustedLibraryFile checked;
    // A file must pass both the file check and the dependency check, and the reason from whichever
    // failed is logged.
    if (!CheckTrustedLibrary(file.str(), &checked, &reason) || !CheckLibraryDependencies(checked, &reason)) {
        if (Logger* logger = LoggerIfEnabled(Logger::LOGLEVEL_WARN)) {
            logger->Log(Logger::LOGLEVEL_WARN, "Library %s skipped: the file %s", file.c_str(),
                        reason.c_str());
        }
        return false;
    }
    return true;
}

}  // namespace

// For example, moduleFile "libidentity.so" with a null suffix gives the name "identity" and the
// ending "_identity", so the exports become "Initialize_identity", "ProcessMessage_identity" and
// so on.
LibraryMessageSender::LibraryMessageSender(const char* moduleFile, const char* suffix)
    : mModuleFile(moduleFile) {
    std::string ending;
    if (suffix != nullptr) {
        ending = suffix;
    } else if (moduleFile != nullptr) {
        std::string name = mModuleFile.FileNameWithoutExt().str();
        if (name.compare(0, 3, "lib") == 0) {
            name = name.substr(3);
        }
        ending = "_" + name;
    }
    mInitializeName = "Initialize" + ending;
    mInitializeExName = "InitializeEx" + ending;
    mFinalizeName = "Finalize" + ending;
    mProcessMessageName = "ProcessMessage" + ending;
    mFreeMessageName = "FreeMessage" + ending;
}

LibraryMessageSender::~LibraryMessageSender() {
    UnLoad();
}

Path LibraryMessageSender::LocateLibrary(bool appendModule, bool /*unused*/) const {
    const Path moduleName = GetModuleName();
    const bool relative = sLibraryPath.IsRelativePath();
    std::set<WEXALibraryEntry> entries;
    // The linear scan is needed because the set orders by version and priority. The same file
    // reached from two folders would have equal versions but different priorities, and without the
    // scan it would be kept twice.
    auto consider = [&](const Path& file, int priority) {
        if (!UsableCandidate(file)) {
            return;
        }
        for (const auto& entry : entries) {
            if (entry.path == file) {
                return;
            }
        }
        entries.insert(WEXALibraryEntry{file, file.GetVersion(), priority});
    };

    // An absolute configured folder is considered once, with priority 100, so on an equal version
    // it beats both folders below.
    if (!relative && !sLibraryPath.empty()) {
        consider(sLibraryPath.Append(moduleName), 100);
    }
    const Path ownFolder = Path::GetSpecialFolderPath(4, false).Parent();
    const Path folders[2] = {ownFolder, Path::GetSpecialFolderPath(3, false).Parent()};
    // folders[0] gets priority 1 and folders[1] gets priority 0. With a relative configured path,
    // each folder tries folder/configured/module and falls back to folder/module when that is
    // absent.
    for (int i = 0; i < 2; ++i) {
        const Path& folder = folders[i];
        if (folder.empty()) {
            continue;
        }
        Path candidate = folder.Append(moduleName);
        if (relative && !sLibraryPath.empty()) {
            Path configured = folder.Append(sLibraryPath).Append(moduleName);
            if (configured.Exists()) {
                candidate = configured;
            }
        }
        consider(candidate, 1 - i);
    }

    // When no copy passes, this falls back to ownFolder even though no usable module was found
    // there.
    Path result = entries.empty() ? ownFolder : entries.rbegin()->path.Parent();
    return appendModule ? result.Append(moduleName) : result;
}

// The checks are made once without the lock and again under mLoadLock, so a thread that waited for
// another thread's load returns its result instead of loading a second time.
int LibraryMessageSender::Load() {
    if (IsLoaded()) {
        return 0;
    }
    if (IsDisabled()) {
        return mState;
    }
    StdAutoMutexLock lock(mLoadLock, -1);
    if (IsLoaded()) {
        return 0;
    }
    if (IsDisabled()) {
        return mState;
    }
    if (!LoadLibraryWithPath(LocateLibrary(false))) {
        // A failure that left mState at 0 is reported as 1. Because mState itself stays 0, a later
        // Load call tries again. When mState already holds 1, 8 or 12, IsDisabled makes later
        // calls return that code without retrying.
        return mState == 0 ? 1 : mState;
    }
    return 0;
}

bool LibraryMessageSender::LoadLibraryWithPath(const Path& folder) {
    const Path moduleName = GetModuleName();
    if (Logger* logger = LoggerIfEnabled(Logger::LOGLEVEL_DEBUG)) {
        logger->Log(Logger::LOGLEVEL_DEBUG, "Trying to load library %s from %s", moduleName.c_str(),
                    folder.c_str());
    }
    // mCurrentPath holds the folder after a load (it is set back to the candidate at the end of
    // each pass), so asking for the same folder again only reports whether the library is loaded.
    if (!mCurrentPath.empty() && mCurrentPath == folder) {
        return IsLoaded();
    }
    UnLoad();
    if (!folder.Exists()) {
        if (Logger* logger = LoggerIfEnabled(Logger::LOGLEVEL_WARN)) {
            logger->Log(Logger::LOGLEVEL_WARN, "Library %s not found %s", moduleName.c_str(), folder.c_str());
        }
        return false;
    }

    std::vector<Path> candidates;
    const Path common = GetCommonLibPath(moduleName.c_str());
    // The common copy is tried first only when its version is strictly higher than that of the
    // copy in the folder and its certificate verifies. The folder always stays as the last
    // candidate.
    if (common.GetVersion() > folder.Append(moduleName).GetVersion() &&
        StdProcessUtil::VerifyCertificate(common.str())) {
        candidates.push_back(common.Parent());
    }
    candidates.push_back(folder);

    for (const Path& candidate : candidates) {
        UnLoad();
        // For the attempt and its log line, mCurrentPath briefly holds the full file path.
        mCurrentPath = candidate.Append(mModuleFile);
        if (!mCurrentPath.Exists()) {
            continue;
        }
        // Checked as a whole path and loaded by its real path; see TrustedLibrary.h.
        std::string error;
        void* handle = LoadTrustedLibrary(mCurrentPath.str(), &error);
        if (!error.empty()) {
            error += ". ";
        }
        SetLibraryHandle(handle);
        // This lets UnLoad call Finalize and close the handle, because the handle was opened here.
        mLoadedBySender = true;
        const bool loaded = IsLoaded();
        if (handle != nullptr && !loaded) {
            // A library without ProcessMessage is of no use; it is not kept open.
            StdProcessUtil::LibraryUnLoad(handle);
            mHandle = nullptr;
        }
        Logger::LogLevel level = loaded ? Logger::LOGLEVEL_DEBUG : Logger::LOGLEVEL_ERROR;
        if (Logger* logger = LoggerIfEnabled(level)) {
            std::string detail =
                loaded ? std::string()
                       : error + StdProcessUtil::GetLastErrorString(static_cast<unsigned long>(-1));
            logger->Log(level, "%s load WEXA SDK library from %s. %s", loaded ? "Successfully" : "Failed to",
                        mCurrentPath.c_str(), detail.c_str());
        }
        mCurrentPath = candidate;
        // InitializeEx, which receives mInitData, is preferred over Initialize. When the load
        // failed, SetLibraryHandle left both pointers null, so mState keeps its earlier value.
        if (mInitializeEx != nullptr) {
            mState = mInitializeEx(mInitData.c_str());
        } else if (mInitialize != nullptr) {
            mState = mInitialize();
        }
        // State 12 unloads the library, and because IsDisabled(12) is true, later Load calls
        // return 12 without loading again.
        if (mState == 12) {
            UnLoad();
        }
        // Only a successful load stops the loop. Otherwise the next candidate is tried after
        // another UnLoad.
        if (loaded) {
            break;
        }
    }
    return IsLoaded();
}

void LibraryMessageSender::UnLoad() {
    // The guard is IsLoaded, meaning a bound ProcessMessage, so a handle without that export is
    // not finalised here.
    if (!IsLoaded()) {
        return;
    }
    // An adopted handle is only forgotten. Finalize runs before the library is closed, while its
    // code is still mapped.
    if (mLoadedBySender && mHandle != nullptr) {
        if (mFinalize != nullptr) {
            mFinalize();
        }
        StdProcessUtil::LibraryUnLoad(mHandle);
    }
    mLoadedBySender = false;
    mInitialize = nullptr;
    mInitializeEx = nullptr;
    mFinalize = nullptr;
    mProcessMessage = nullptr;
    mFreeMessage = nullptr;
    mHandle = nullptr;
    mCurrentPath = Path();
}

bool LibraryMessageSender::SetLibraryHandle(void* handle) {
    mHandle = handle;
    // The exports are bound only when none are bound yet. If ProcessMessage is missing, every
    // other pointer is cleared too, so the sender never looks half loaded.
    if (mProcessMessage == nullptr && handle != nullptr) {
        mInitialize = reinterpret_cast<InitializeFunction>(
            StdProcessUtil::LibraryGetAddress(handle, mInitializeName.c_str()));
        mInitializeEx = reinterpret_cast<InitializeExFunction>(
            StdProcessUtil::LibraryGetAddress(handle, mInitializeExName.c_str()));
        mFinalize = reinterpret_cast<FinalizeFunction>(
            StdProcessUtil::LibraryGetAddress(handle, mFinalizeName.c_str()));
        mProcessMessage = reinterpret_cast<ProcessMessageFunction>(
            StdProcessUtil::LibraryGetAddress(handle, mProcessMessageName.c_str()));
        mFreeMessage = reinterpret_cast<FreeMessageFunction>(
            StdProcessUtil::LibraryGetAddress(handle, mFreeMessageName.c_str()));
        if (mProcessMessage == nullptr) {
            mInitialize = nullptr;
            mInitializeEx = nullptr;
            mFinalize = nullptr;
            mFreeMessage = nullptr;
        }
    }
    return IsLoaded();
}

int LibraryMessageSender::ProcessMessage(const std::string& message, const JsonValue& request,
                                         JsonValue& reply) {
    int state = Load();
    if (state != 0) {
        return state;
    }
    WEXAString data = request.GetJsonString();
    std::string replyText;
    // A null JSON text is sent as an empty string. A false return, meaning no ProcessMessage is
    // bound, gives 8.
    if (!CallProcessMessage(message, data.c_str() == nullptr ? "" : data.c_str(), replyText)) {
        return 8;
    }
    reply.FromJsonString(replyText.c_str());
    // A reply without "_returnCode" gives 2. Otherwise the plug-in's own code is returned, and 0
    // means success.
    if (!reply.HasKey("_returnCode")) {
        return 2;
    }
    return static_cast<int>(reply["_returnCode"]);
}

int LibraryMessageSender::ProcessMessageWithArguments(const std::string& message, JsonValue& reply,
                                                      const char* key, ...) {
    JsonValue request;
    va_list arguments;
    va_start(arguments, key);
    while (key != nullptr) {
        const char* value = va_arg(arguments, const char*);
        request[key].SetString(value == nullptr ? "" : value);
        if (value == nullptr) {
            break;
        }
        key = va_arg(arguments, const char*);
    }
    va_end(arguments);
    return ProcessMessage(message, request, reply);
}

bool LibraryMessageSender::CallProcessMessage(const std::string& message, const std::string& data,
                                              std::string& reply) {
    reply.clear();
    if (mProcessMessage == nullptr) {
        return false;
    }
    // The logger is fetched once, so the request line and the result line are both written or both
    // left out.
    Logger* logger = LoggerIfEnabled(Logger::LOGLEVEL_DEV);
    if (logger != nullptr) {
        logger->Log(Logger::LOGLEVEL_DEV, "CallProcessMessage: %s, data: %s", message.c_str(),
                    MaskAccessTokens(data).c_str());
    }
    char* answer = mProcessMessage(message.c_str(), data.c_str());
    if (answer != nullptr) {
        // The answer is copied before FreeMessage, because its buffer is handed back to the
        // plug-in.
        reply = answer;
    }
    if (logger != nullptr) {
        logger->Log(Logger::LOGLEVEL_DEV, "CallProcessMessage: %s, result: %s", message.c_str(),
                    reply.c_str());
    }
    if (mFreeMessage != nullptr) {
        mFreeMessage(answer);
    }
    return true;
}

// This is virtual so that a subclass can supply a different common copy to LoadLibraryWithPath.
Path LibraryMessageSender::GetCommonLibPath(const char* name) {
    return GetSDKCommonLibPath(name);
}

Path LibraryMessageSender::GetSDKCommonLibPath(const char* name) {
    return WexaSDKFolder::GetWEXASDKBinFolderPath(name);
}

Path LibraryMessageSender::GetTempLibraryPath() {
    // The bin folder's path with "_" and the process id added, for example "<bin>_4321" for
    // process 4321, so each process gets its own folder.
    return Path(WexaSDKFolder::GetWEXASDKBinFolderPath(nullptr).str() + "_" +
                std::to_string(StdProcessUtil::GetPid()));
}

bool LibraryMessageSender::RemoveTempLibraryPath(const Path& folder) {
    return folder.DeleteDirectoryRecursive();
}

void LibraryMessageSender::SetLibraryPath(const Path& path, bool apply) {
    sLibraryPath = path;
    // A path that names an existing file is reduced to its folder.
    if (sLibraryPath.Exists() && !sLibraryPath.IsDir()) {
        sLibraryPath = sLibraryPath.Parent();
    }
    if (apply) {
        Path applied = sLibraryPath;
        // A relative path is resolved against the first special folder when the result exists
        // there, otherwise against the second, before it is passed to LibrarySetPath.
        if (!applied.empty() && applied.IsRelativePath()) {
            Path beside = Path::GetSpecialFolderPath(4, false).Parent().Append(applied);
            applied =
                beside.Exists() ? beside : Path::GetSpecialFolderPath(3, false).Parent().Append(applied);
        }
        StdProcessUtil::LibrarySetPath(applied);
    }
}

Path LibraryMessageSender::GetLibraryPath() {
    // This returns the path as stored, without the resolution that apply performs.
    return sLibraryPath;
}

LibraryMessageSender_AutoSetLibraryPath::LibraryMessageSender_AutoSetLibraryPath(const char* path,
                                                                                 bool apply) {
    LibraryMessageSender::SetLibraryPath(Path(path), apply);
}

LibraryMessageSender_AutoSetLibraryPath::~LibraryMessageSender_AutoSetLibraryPath() {
    // Only the stored path is cleared. Whatever apply passed to LibrarySetPath stays in effect.
    LibraryMessageSender::SetLibraryPath(Path(), false);
}

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
