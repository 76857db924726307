#include "xplat_hxp_log_helper.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <boost/system/error_code.hpp>

#include <cerrno>
#include <exception>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "folder_walk.h"
#include "fs_identity.h"
#include "log_statement_manager.h"
#include "log_utils.h"
#include "os_utils.h"
#include "plim_file_utils.h"
#include "process_utils.h"
#include "qv_constants.h"
#include "string_utils.h"
#include "unique_fd.h"

using Quorvex::Log::Logger;
using Quorvex::Log::LogLevel;
using Quorvex::PlimUtils::FileUtils;
namespace fs = boost::filesystem;

const std::string HXPLogHelper::kDefaultLogConfigFileName = "qv.logconfig";
const std::string HXPLogHelper::kDeploymentLogConfigFileName = "qvd.logconfig";
const std::string HXPLogHelper::kDefaultLogBaseDirectory = "TOVR";
const std::unordered_map<std::string, LogLevel> HXPLogHelper::kLogLevelStringMap = {
    {"Off", LogLevel::Off},     {"Fatal", LogLevel::Fatal},       {"Error", LogLevel::Error},
    {"Warn", LogLevel::Warn},   {"Info", LogLevel::Info},         {"Debug", LogLevel::Debug},
    {"Trace", LogLevel::Trace}, {"DebugDev", LogLevel::DebugDev}, {"Test", LogLevel::Test},
    {"Perf", LogLevel::Perf},
};
std::mutex HXPLogHelper::logMutex;

namespace {

using Quorvex::HXPUtils::UniqueFd;
using Quorvex::Log::FsIdentity;
using Quorvex::Log::ScopedFsIdentity;

// What the set-up makes: nobody but the owner may write. Existing entries keep their modes.
const mode_t kNewFolderMode = 0755;
const mode_t kNewFileMode = 0644;

// Folders are only walked: O_PATH needs search permission alone, so a log folder of mode 0300 is
// used as it is.
const int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

void LogWarning(const char* function, const char* what, const std::string& path) {
    Logger::GenericLog(LogStatementManager::LogStatement("[", function, "]", " ", what, path).c_str(),
                       LogLevel::Warn);
}

fs::filesystem_error SystemError(const char* operation, const std::string& path, int error) {
    return fs::filesystem_error(operation, fs::path(path),
                                boost::system::error_code(error, boost::system::system_category()));
}

bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "/" && name != "." && name != "..";
}

// Who the set-up acts as inside the folder dir. A process running as root acts as the folder's
// owner when that is another user (the log of a root run lies in the logged-in user's home): it
// can then do nothing there that the user could not, and what it makes belongs to the user.
FsIdentity IdentityInside(int dir) {
    FsIdentity identity;
    struct stat info {};
    if (::geteuid() != 0 || ::fstat(dir, &info) != 0 || info.st_uid == 0) {
        return identity;
    }
    identity.uid = info.st_uid;
    const struct passwd* user = ::getpwuid(info.st_uid);
    identity.gid = user != nullptr ? user->pw_gid : info.st_gid;
    return identity;
}

// A log file's path split into the folder it is reached through (taken as it is) and the log
// folders below it (at most two: the file's folder and the one above, the folders the set-up
// creates). The log folders and the file are never reached through a symbolic link.
struct LogFileLocation {
    std::string base;
    std::vector<std::string> folders;  // outermost first
    std::string fileName;
};

LogFileLocation SplitLogFilePath(const fs::path& file) {
    LogFileLocation location;
    location.fileName = file.filename().string();
    fs::path folder = file.parent_path();
    while (location.folders.size() < 2 && IsPlainName(folder.filename().string())) {
        location.folders.insert(location.folders.begin(), folder.filename().string());
        folder = folder.parent_path();
    }
    location.base = folder.empty() ? "." : folder.string();
    return location;
}

std::string Join(const std::string& folder, const std::string& name) {
    return (fs::path(folder) / name).string();
}

// Opens the base folder of location; when create is set a missing one is made with its parents.
UniqueFd OpenBase(const LogFileLocation& location, bool create) {
    UniqueFd base(::open(location.base.c_str(), kFolderFlags));
    if (!base.Valid() && errno == ENOENT && create) {
        // Missing folders are made one at a time from descriptors, each given its mode by fchmod;
        // the process's creation mask, which every thread shares, is never changed.
        const int error = Quorvex::HXPUtils::FolderWalk::OpenFolder(location.base, true,
                                                                    static_cast<int>(kNewFolderMode), base);
        if (error != 0) {
            throw SystemError("boost::filesystem::create_directories", location.base, error);
        }
    }
    if (!base.Valid() && create) {
        throw SystemError("boost::filesystem::create_directories", location.base, errno);
    }
    return base;
}

// Opens the folder that holds the log file: the base, then each log folder below it without
// following a link. Missing folders are made (mode 0755, as the owner of the folder they are made
// in) when create is set; a folder that cannot be made throws filesystem_error. Otherwise, and for
// a link or a non-folder where a log folder should be (left alone, with a warning when warnAs
// names the operation, and *refused set), the answer is an invalid descriptor. opened receives the
// log folders that could be opened, outermost first.
UniqueFd OpenLogFolder(const LogFileLocation& location, bool create, const char* warnAs,
                       std::vector<std::string>* openedPaths = nullptr, bool* refused = nullptr) {
    if (refused != nullptr) {
        *refused = false;
    }
    UniqueFd folder = OpenBase(location, create);
    std::string path = location.base;
    for (const std::string& name : location.folders) {
        if (!folder.Valid()) {
            break;
        }
        path = Join(path, name);
        const int flags = kFolderFlags | O_NOFOLLOW;
        UniqueFd child(::openat(folder.Get(), name.c_str(), flags));
        if (!child.Valid() && errno == ENOENT && create) {
            {
                ScopedFsIdentity identity(IdentityInside(folder.Get()));
                if (::mkdirat(folder.Get(), name.c_str(), kNewFolderMode) == 0) {
                    // The mode is set on the folder just made, whatever the creation mask.
                    UniqueFd made(::openat(folder.Get(), name.c_str(),
                                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                    if (!made.Valid() || ::fchmod(made.Get(), kNewFolderMode) != 0) {
                        throw SystemError("boost::filesystem::create_directories", path, errno);
                    }
                } else if (errno != EEXIST) {
                    throw SystemError("boost::filesystem::create_directories", path, errno);
                }
            }
            child = UniqueFd(::openat(folder.Get(), name.c_str(), flags));
        }
        if (!child.Valid()) {
            const int error = errno;
            struct stat info {};
            if (::fstatat(folder.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                !S_ISDIR(info.st_mode)) {
                if (refused != nullptr) {
                    *refused = true;
                }
                if (warnAs != nullptr) {
                    LogWarning(
                        warnAs,
                        S_ISLNK(info.st_mode) ? "Symbolic link left alone:" : "Not a folder, left alone:",
                        path);
                }
            } else if (error != ENOENT && create) {
                throw SystemError("boost::filesystem::create_directories", path, error);
            }
            return UniqueFd();
        }
        folder = std::move(child);
        if (openedPaths != nullptr) {
            openedPaths->push_back(path);
        }
    }
    return folder;
}

// Examines the entry name of dir without following a link. Existing entries keep their modes, so
// nothing is changed; a link or a file with a second name where a log file goes is reported.
// Throws filesystem_error when the entry cannot be examined.
void CheckEntryAt(int dir, const std::string& name, const std::string& path) {
    struct stat info {};
    if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return;
        }
        throw SystemError("boost::filesystem::status", path, errno);
    }
    if (S_ISLNK(info.st_mode)) {
        LogWarning("SetPermissionsToPath", "Symbolic link left alone:", path);
    } else if (S_ISREG(info.st_mode) && info.st_nlink > 1) {
        LogWarning("SetPermissionsToPath", "File with several hard links left alone:", path);
    }
}

// CheckEntryAt, with a failure turned into one warning line.
void CheckEntryAtLogged(int dir, const std::string& name, const std::string& path) {
    try {
        CheckEntryAt(dir, name, path);
    } catch (const fs::filesystem_error& error) {
        Logger::GenericLog(LogStatementManager::LogStatement("[", "SetPermissionsToPath", "]", " ",
                                                             "Exception occurred:", error.what())
                               .c_str(),
                           LogLevel::Warn);
    }
}

// Creates the entry name of dir as an empty file of mode 0644, as the folder's owner, unless
// something is there already; never follows a link and changes nothing that exists.
bool CreateEmptyFileAt(int dir, const std::string& name, const char* function, const std::string& path) {
    UniqueFd fd;
    {
        ScopedFsIdentity identity(IdentityInside(dir));
        fd = UniqueFd(::openat(dir, name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                               kNewFileMode));
    }
    if (fd.Valid()) {
        // The mode is set on the file just made, whatever the creation mask.
        return ::fchmod(fd.Get(), kNewFileMode) == 0;
    }
    struct stat info {};
    if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        LogWarning(function, "Symbolic link left alone:", path);
    }
    return false;
}

// The value of one header item; a failing source leaves the item empty so the set-up goes on.
std::string HeaderValue(const std::function<std::string()>& source) {
    try {
        return Quorvex::HXPUtils::StringUtils::StringToOSString(source(), "");
    } catch (const std::exception&) {
        return std::string();
    }
}

}  // namespace

HXPLogHelper::HXPLogHelper() {
    maskTerminators.emplace(FormatType::JsonString, std::string("\n,}"));
    maskTerminators.emplace(FormatType::CommandLine, std::string("\n,"));
}

LogLevel HXPLogHelper::GetLogLevel() {
    return Logger::GetLogLevel();
}

void HXPLogHelper::SetLogLevel(LogLevel level) {
    Logger::SetLogLevel(level);
}

void HXPLogHelper::SetLogLevel(const std::string& level) {
    Logger::SetLogLevel(kLogLevelStringMap.at(level));
}

std::string HXPLogHelper::GetLogLocation() {
    return (fs::path(FileUtils::GetDefaultLogLocation()) / kDefaultLogBaseDirectory).string();
}

std::string HXPLogHelper::GetLogLocationByHomeEnv() {
    return std::string();
}

void HXPLogHelper::LogMessage(int level, const char* text) {
    LogLevel mapped;
    switch (level) {
        case LOGLEVEL_TRACE:
            mapped = LogLevel::Trace;
            break;
        case LOGLEVEL_DEBUG:
            mapped = LogLevel::Debug;
            break;
        case LOGLEVEL_INFO:
            mapped = LogLevel::Info;
            break;
        case LOGLEVEL_WARNING:
            mapped = LogLevel::Warn;
            break;
        case LOGLEVEL_ERROR:
            mapped = LogLevel::Error;
            break;
        case LOGLEVEL_FATAL:
            mapped = LogLevel::Fatal;
            break;
        default:
            return;
    }
    const std::string line(text);
    Logger::GenericLog(line.c_str(), mapped);
}

std::string HXPLogHelper::GetJsonStringKeyToMask(const std::string& keyword) {
    return "\"" + keyword + "\":";
}

std::string HXPLogHelper::GetCommandLineKeyToMask(const std::string& keyword) {
    return keyword + ":";
}

void HXPLogHelper::InsertKeywordsToMask(const std::string& keyword, const HXPLogHelper::FormatType& format) {
    std::string key;
    if (format == FormatType::JsonString) {
        key = GetJsonStringKeyToMask(keyword);
    } else if (format == FormatType::CommandLine) {
        key = GetCommandLineKeyToMask(keyword);
    } else {
        return;
    }
    auto terminators = maskTerminators.find(format);
    if (terminators == maskTerminators.end()) {
        return;
    }
    using Quorvex::HXPUtils::StringUtils::StringToOSString;
    settings.component.masks.emplace(StringToOSString(key, ""), StringToOSString(terminators->second, ""));
}

void HXPLogHelper::SetPermissionsToPath(fs::path& path) {
    try {
        const std::string name = path.filename().string();
        if (!IsPlainName(name)) {
            return;
        }
        const fs::path parent = path.parent_path();
        UniqueFd dir(::open(parent.empty() ? "." : parent.c_str(), kFolderFlags));
        if (!dir.Valid()) {
            if (errno == ENOENT || errno == ENOTDIR) {
                return;
            }
            throw SystemError("boost::filesystem::status", path.string(), errno);
        }
        CheckEntryAt(dir.Get(), name, path.string());
    } catch (const fs::filesystem_error& error) {
        Logger::GenericLog(LogStatementManager::LogStatement("[", "SetPermissionsToPath", "]", " ",
                                                             "Exception occurred:", error.what())
                               .c_str(),
                           LogLevel::Warn);
    }
}

void HXPLogHelper::SetLogFolderFilePermissions(const std::string& logFilePath) {
    const LogFileLocation location = SplitLogFilePath(fs::path(logFilePath));
    UniqueFd dir;
    try {
        dir = OpenLogFolder(location, false, "SetPermissionsToPath");
    } catch (const fs::filesystem_error& error) {
        Logger::GenericLog(LogStatementManager::LogStatement("[", "SetPermissionsToPath", "]", " ",
                                                             "Exception occurred:", error.what())
                               .c_str(),
                           LogLevel::Warn);
        return;
    }
    if (dir.Valid() && IsPlainName(location.fileName)) {
        CheckEntryAtLogged(dir.Get(), location.fileName, logFilePath);
        CheckEntryAtLogged(dir.Get(), location.fileName + ".lock", logFilePath + ".lock");
    }
}

void HXPLogHelper::CreateAndSetPermissionForLogFilePath(fs::path& path) {
    try {
        if (path.parent_path().empty()) {
            return;
        }
        const LogFileLocation location = SplitLogFilePath(path);
        if (!IsPlainName(location.fileName)) {
            return;
        }
        UniqueFd dir = OpenLogFolder(location, false, "CreateAndSetPermissionForLogFilePath");
        if (!dir.Valid()) {
            return;
        }
        CreateEmptyFileAt(dir.Get(), location.fileName, "CreateAndSetPermissionForLogFilePath",
                          path.string());
        CheckEntryAtLogged(dir.Get(), location.fileName, path.string());
    } catch (const fs::filesystem_error&) {
        // A companion file is a convenience; the set-up goes on without it.
    }
}

bool HXPLogHelper::CreateLogFilePath(const std::string& logFilePath) {
    if (logFilePath.empty()) {
        return false;
    }
    struct stat info {};
    if (::lstat(logFilePath.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            LogWarning("CreateLogFilePath", "Symbolic link left alone:", logFilePath);
            return false;
        }
        return true;
    }
    const LogFileLocation location = SplitLogFilePath(fs::path(logFilePath));
    if (!IsPlainName(location.fileName)) {
        return false;
    }
    UniqueFd dir = OpenLogFolder(location, true, "CreateLogFilePath");
    if (!dir.Valid()) {
        return false;
    }
    // The lock file is made while the log file is open, as log4cplus expects both to exist. Both
    // are made as the folder's owner.
    UniqueFd logFile;
    {
        ScopedFsIdentity identity(IdentityInside(dir.Get()));
        logFile = UniqueFd(::openat(dir.Get(), location.fileName.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                    kNewFileMode));
    }
    // The mode is set on the file just made, whatever the creation mask.
    if (!logFile.Valid() || ::fchmod(logFile.Get(), kNewFileMode) != 0) {
        return false;
    }
    // The answer is about the log file: a lock file that cannot be made (a link standing in its
    // place, warned about) leaves the log file made all the same.
    CreateEmptyFileAt(dir.Get(), location.fileName + ".lock", "CreateLogFilePath", logFilePath + ".lock");
    return true;
}

bool HXPLogHelper::CreateAndSetLogFilePathPermissions(const std::string& fileName, const std::string& folder,
                                                      std::string& logFilePath) {
    return CreateAndSetLogFilePathPermissionsWithBasePath(FileUtils::GetDefaultLogLocation(), fileName,
                                                          folder, logFilePath);
}

bool HXPLogHelper::CreateAndSetLogFilePathPermissionsWithBasePath(const std::string& basePath,
                                                                  const std::string& fileName,
                                                                  const std::string& folder,
                                                                  std::string& logFilePath) {
    logFilePath = basePath;
    FileUtils::AppendPath(logFilePath, folder);
    FileUtils::AppendPath(logFilePath, fileName);
    try {
        const bool created = CreateLogFilePath(logFilePath);
        SetLogFolderFilePermissions(logFilePath);
        return created;
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

void HXPLogHelper::PopulateLogHeader(Quorvex::PlimUtils::LogComponent& component) {
    if (!component.detailedHeader) {
        return;
    }
    using namespace Quorvex::HXPUtils;
    auto& items = component.headerItems;
    items.emplace_back("Version", HeaderValue([] { return std::string("3.8.0.22"); }));
    items.emplace_back("OS-Name", HeaderValue([] { return std::string("Linux"); }));
    items.emplace_back("OS-Version", HeaderValue([] { return OSUtils::GetOSVersion(""); }));
    items.emplace_back("OS-Locale", HeaderValue([] { return OSUtils::GetLocale(""); }));
    items.emplace_back(
        "Running-Mode", HeaderValue([] {
            return std::string(ProcessUtils::IsCurrentProcessRunningAsRoot("") ? "root" : "user");
        }));
    items.emplace_back("Build-Mode", HeaderValue([] { return std::string("Release"); }));
}

bool HXPLogHelper::LogSetup() {
    if (settings.logFilePath.empty() || settings.appName.empty()) {
        return false;
    }
    const std::map<std::string, std::string> environment = {
        {"LogPath", settings.logFilePath},
        {"AppName", settings.appName},
    };
    const std::string configFile =
        Quorvex::HXPUtils::StringUtils::OSStringToString(settings.logConfigFilePath, "");
    PopulateLogHeader(settings.component);
    if (!configFile.empty()) {
        // The log file is written only through a descriptor of its folder, reached without
        // following a link, never by its path: what lies in the folder may be replaced at any time
        // by the folder's owner.
        Quorvex::Log::CheckedLogFile logFile;
        logFile.path = settings.logFilePath;
        UniqueFd folder;
        try {
            folder = OpenLogFolder(SplitLogFilePath(fs::path(settings.logFilePath)), false, "LogSetup");
        } catch (const fs::filesystem_error&) {
            // Left without a folder: the configuration's log file stays unwritten.
        }
        if (folder.Valid()) {
            logFile.folder = folder.Get();
            logFile.identity = IdentityInside(folder.Get());
        }
        Quorvex::Log::LogConfigurator::Configure(configFile.c_str(), environment, logFile);
        Logger::InitInstance(std::move(settings.component));
        std::string marker = FileUtils::GetDefaultLogLocation();
        FileUtils::AppendPath(marker, "plim.trace");
        if (FileUtils::PathExists(marker)) {
            Logger::SetLogLevel(LogLevel::Trace);
        }
    }
    Quorvex::HXPUtils::LogUtils::SetupLog(settings.component.name,
                                          std::function<void(int, char const*)>(&HXPLogHelper::LogMessage));
    return true;
}

std::string HXPLogHelper::ProgramFolder(const std::string& subFolder) {
    std::string folder = FileUtils::GetAppParentPath();
    if (!subFolder.empty()) {
        folder += "/" + Quorvex::HXPUtils::StringUtils::StringToOSString(subFolder, "");
    }
    return folder;
}

bool HXPLogHelper::CommonLogSetup(const std::string& logFileName, const std::string& folder,
                                  const std::string& appName, const std::string& componentName,
                                  const bool& detailedHeader, const std::string& subFolder,
                                  const std::string& configFileName, bool inSetupRes,
                                  const std::vector<std::string>& companions) {
    CreateAndSetLogFilePathPermissions(logFileName, folder, settings.logFilePath);
    CreateCompanions(companions);
    settings.appName = appName;
    settings.component.name = Quorvex::HXPUtils::StringUtils::StringToOSString(componentName, "");
    settings.component.detailedHeader = detailedHeader;
    SetConfigFilePath(subFolder, configFileName, inSetupRes);
    return LogSetup();
}

void HXPLogHelper::CreateCompanions(const std::vector<std::string>& companions) {
    for (const std::string& companion : companions) {
        fs::path path = fs::path(settings.logFilePath).parent_path() / companion;
        CreateAndSetPermissionForLogFilePath(path);
    }
}

void HXPLogHelper::SetConfigFilePath(const std::string& subFolder, const std::string& configFileName,
                                     bool inSetupRes) {
    settings.logConfigFilePath = ProgramFolder(subFolder);
    if (inSetupRes) {
        FileUtils::AppendPath(settings.logConfigFilePath, QvSetup::kSetupResourceDir);
    }
    FileUtils::AppendPath(settings.logConfigFilePath, configFileName);
}

bool HXPLogHelper::BootrunLogSetup(const std::string& componentName, const bool& detailedHeader,
                                   const std::string& subFolder) {
    return CommonLogSetup("Bootrun.log", kDefaultLogBaseDirectory, "Boot Run", componentName, detailedHeader,
                          subFolder, kDefaultLogConfigFileName, true, {});
}

bool HXPLogHelper::ComponentLogSetup(const std::string& componentName, const std::string& appName,
                                     const std::string& logConfigDirectory) {
    using Quorvex::HXPUtils::StringUtils::StringToOSString;
    if (logConfigDirectory.empty()) {
        return false;
    }
    try {
        if (!fs::exists(fs::status(logConfigDirectory))) {
            return false;
        }
        CreateAndSetLogFilePathPermissions("Install.log", kDefaultLogBaseDirectory, settings.logFilePath);
        settings.appName = StringToOSString(appName, "");
        settings.component.name = StringToOSString(componentName, "");
        settings.logConfigFilePath = StringToOSString(logConfigDirectory, "");
        FileUtils::AppendPath(settings.logConfigFilePath, kDefaultLogConfigFileName);
    } catch (const fs::filesystem_error&) {
        return false;
    }
    return LogSetup();
}

bool HXPLogHelper::InstallerLogSetup(const std::string& componentName, const bool& detailedHeader,
                                     const std::string& subFolder) {
    return CommonLogSetup("Install.log", kDefaultLogBaseDirectory, "Install Manager", componentName,
                          detailedHeader, subFolder, kDefaultLogConfigFileName, true, {});
}

bool HXPLogHelper::GenericLogSetup(const std::string& componentName, const bool& detailedHeader,
                                   const std::string& subFolder, const bool& useUserLogLocation) {
    const std::string name = Quorvex::HXPUtils::StringUtils::StringToOSString(componentName, "");
    if (!useUserLogLocation) {
        return CommonLogSetup(name + ".log", kDefaultLogBaseDirectory, name, name, detailedHeader, subFolder,
                              kDefaultLogConfigFileName, true, {});
    }
    settings.logFilePath = FileUtils::GetUserDefaultLogLocation();
    FileUtils::AppendPath(settings.logFilePath, kDefaultLogBaseDirectory);
    FileUtils::AppendPath(settings.logFilePath, name + ".log");
    try {
        CreateLogFilePath(settings.logFilePath);
        SetLogFolderFilePermissions(settings.logFilePath);
    } catch (const fs::filesystem_error&) {
        // The set-up goes on; the configuration decides what happens without the file.
    }
    settings.appName = name;
    settings.component.name = name;
    settings.component.detailedHeader = detailedHeader;
    SetConfigFilePath(subFolder, kDefaultLogConfigFileName, true);
    return LogSetup();
}

bool HXPLogHelper::ProcessManagerLogSetup(const std::string& componentName, const bool& detailedHeader,
                                          const std::string& subFolder) {
    return CommonLogSetup("ProcessManager.log", kDefaultLogBaseDirectory, "Process Launcher", componentName,
                          detailedHeader, subFolder, kDefaultLogConfigFileName, true, {});
}

bool HXPLogHelper::LogAnalyzerLogSetup(const std::string& componentName, const bool& detailedHeader,
                                       const std::string& subFolder) {
    return CommonLogSetup("LogAnalyzer.log", kDefaultLogBaseDirectory, "Log Analyzer", componentName,
                          detailedHeader, subFolder, kDefaultLogConfigFileName, true, {});
}

bool HXPLogHelper::WBNLogSetup(const std::string& componentName, const bool& detailedHeader,
                               const std::string& subFolder) {
    return CommonLogSetup("QvSignatureValidator.log", "WBN", "QvSignatureValidator", componentName,
                          detailedHeader, subFolder, kDefaultLogConfigFileName, true, {});
}

bool HXPLogHelper::HXPLogSetupWithBasePath(const std::string& basePath, const std::string& componentName,
                                           const bool& detailedHeader, const std::string& subFolder,
                                           const std::string& configFileName) {
    settings.logFilePath = basePath;
    FileUtils::AppendPath(settings.logFilePath, kDefaultLogBaseDirectory);
    FileUtils::AppendPath(settings.logFilePath, "HXP.log");
    try {
        CreateLogFilePath(settings.logFilePath);
        SetLogFolderFilePermissions(settings.logFilePath);
    } catch (const fs::filesystem_error&) {
        // The set-up goes on; the configuration decides what happens without the file.
    }
    CreateCompanions({"HXP-UI.log"});
    settings.appName = "HXP";
    settings.component.name = Quorvex::HXPUtils::StringUtils::StringToOSString(componentName, "");
    settings.component.detailedHeader = detailedHeader;
    SetConfigFilePath(subFolder, configFileName, true);
    return LogSetup();
}

bool HXPLogHelper::HXPLogSetup(const std::string& componentName, const bool& detailedHeader,
                               const std::string& subFolder, const std::string& configFileName) {
    return CommonLogSetup("HXP.log", kDefaultLogBaseDirectory, "HXP", componentName, detailedHeader,
                          subFolder, configFileName, true, {"ui-launcher.log", "HXP-UI.log"});
}

bool HXPLogHelper::HXPDelegateLogSetup(const std::string& componentName, const bool& detailedHeader,
                                       const std::string& subFolder, const std::string& configFileName) {
    return CommonLogSetup("HXP_Delegate.log", kDefaultLogBaseDirectory, "HXP", componentName, detailedHeader,
                          subFolder, configFileName, true, {});
}

bool HXPLogHelper::TestAppLogSetup(const std::string& componentName, const bool& detailedHeader,
                                   const std::string& subFolder) {
    return CommonLogSetup("TestApp.log", kDefaultLogBaseDirectory, "TestApp", componentName, detailedHeader,
                          subFolder, kDefaultLogConfigFileName, false, {});
}

bool HXPLogHelper::BSLogSetup(const std::string& componentName, const bool& detailedHeader,
                              const std::string& subFolder) {
    return CommonLogSetup("Setup.log", kDefaultLogBaseDirectory, "Bootstrap", componentName, detailedHeader,
                          subFolder, kDefaultLogConfigFileName, true, {});
}

bool HXPLogHelper::DesktopServiceLogSetup(const std::string& componentName, const bool& detailedHeader,
                                          const std::string& subFolder) {
    return CommonLogSetup("QuorvexDesktopService.log", kDefaultLogBaseDirectory, "Quorvex Desktop Service",
                          componentName, detailedHeader, subFolder, kDefaultLogConfigFileName, true, {});
}

bool HXPLogHelper::OZKLogSetup(const std::string& componentName, const bool& detailedHeader,
                               const std::string& subFolder) {
    return CommonLogSetup("QvxHarborCore.log", kDefaultLogBaseDirectory, "Quorvex Harbor", componentName,
                          detailedHeader, subFolder, kDefaultLogConfigFileName, true,
                          {"ui-launcher.log", "QvxHarborUI.log"});
}

bool HXPLogHelper::ScheduledInstallerLogSetup(const std::string& componentName, const bool& detailedHeader,
                                              const std::string& subFolder) {
    return CommonLogSetup("QvxHarborScheduledInstaller.log", kDefaultLogBaseDirectory,
                          "Quorvex Harbor Scheduled Installer", componentName, detailedHeader, subFolder,
                          kDefaultLogConfigFileName, true, {});
}
