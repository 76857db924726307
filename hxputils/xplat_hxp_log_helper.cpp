#include "xplat_hxp_log_helper.h"

#include <fcntl.h>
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

#include "log_statement_manager.h"
#include "log_utils.h"
#include "os_utils.h"
#include "plim_file_utils.h"
#include "process_utils.h"
#include "qv_constants.h"
#include "string_utils.h"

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

// Log folders are shared by every user of the machine; the sticky bit keeps one user from
// removing or replacing another user's files in them.
const mode_t kSharedFolderMode = 01777;
// Log files gain read and write for everybody.
const mode_t kSharedFileBits = 0666;

// Owns one file descriptor.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : mFd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : mFd(other.mFd) { other.mFd = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            Reset();
            mFd = other.mFd;
            other.mFd = -1;
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { Reset(); }
    int Get() const { return mFd; }
    bool Valid() const { return mFd >= 0; }

private:
    void Reset() {
        if (mFd >= 0) {
            ::close(mFd);
        }
        mFd = -1;
    }
    int mFd;
};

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

// A log file's path split into the folder it is reached through (taken as it is) and the log
// folders below it (at most two: the file's folder and the one above, the folders the set-up
// creates and opens). The log folders and the file are never reached through a symbolic link.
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

// Opens the log folders of location, outermost first. Missing folders are made when create is
// set (a folder that cannot be made throws filesystem_error); otherwise the walk stops at the
// first missing one. A link or a non-folder where a log folder should be is left alone and
// stops the walk, with a warning when warnAs names the operation.
std::vector<FileDescriptor> OpenLogFolders(const LogFileLocation& location, bool create, const char* warnAs,
                                           bool* refused = nullptr) {
    std::vector<FileDescriptor> opened;
    if (refused != nullptr) {
        *refused = false;
    }
    FileDescriptor base(::open(location.base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!base.Valid() && errno == ENOENT && create) {
        fs::create_directories(location.base);
        base = FileDescriptor(::open(location.base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!base.Valid()) {
        if (create) {
            throw SystemError("boost::filesystem::create_directories", location.base, errno);
        }
        return opened;
    }
    int parent = base.Get();
    std::string path = location.base;
    for (const std::string& name : location.folders) {
        path = Join(path, name);
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        FileDescriptor folder(::openat(parent, name.c_str(), flags));
        if (!folder.Valid() && errno == ENOENT && create) {
            if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
                throw SystemError("boost::filesystem::create_directories", path, errno);
            }
            folder = FileDescriptor(::openat(parent, name.c_str(), flags));
        }
        if (!folder.Valid()) {
            const int error = errno;
            struct stat info {};
            if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode)) {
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
            break;
        }
        opened.push_back(std::move(folder));
        parent = opened.back().Get();
    }
    return opened;
}

// The folder that holds the file, when every log folder above it could be opened.
int InnermostFolder(const LogFileLocation& location, const std::vector<FileDescriptor>& folders,
                    FileDescriptor& baseHolder) {
    if (location.folders.empty()) {
        baseHolder = FileDescriptor(::open(location.base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return baseHolder.Get();
    }
    if (folders.size() != location.folders.size()) {
        return -1;
    }
    return folders.back().Get();
}

// Opens the permissions of the entry name inside the folder dir, never through a symbolic link:
// a folder gets kSharedFolderMode, anything else gains kSharedFileBits. Throws filesystem_error
// when the mode cannot be changed.
void SetPermissionsAt(int dir, const std::string& name, const std::string& path) {
    struct stat info {};
    if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return;
        }
        throw SystemError("boost::filesystem::status", path, errno);
    }
    if (S_ISLNK(info.st_mode)) {
        LogWarning("SetPermissionsToPath", "Symbolic link left alone:", path);
        return;
    }
    if (S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)) {
        const int flags =
            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (S_ISDIR(info.st_mode) ? O_DIRECTORY : 0);
        FileDescriptor fd(::openat(dir, name.c_str(), flags));
        if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0) {
            throw SystemError("boost::filesystem::permissions", path, errno);
        }
        if (S_ISREG(info.st_mode) && info.st_nlink > 1) {
            // Another name of the same file may lie anywhere; changing it would change that too.
            LogWarning("SetPermissionsToPath", "File with several hard links left alone:", path);
            return;
        }
        const mode_t mode =
            S_ISDIR(info.st_mode) ? kSharedFolderMode : ((info.st_mode & 07777) | kSharedFileBits);
        if (::fchmod(fd.Get(), mode) != 0) {
            throw SystemError("boost::filesystem::permissions", path, errno);
        }
        return;
    }
    // Devices, pipes and sockets are not opened; their mode is changed without following links.
    if (::fchmodat(dir, name.c_str(), (info.st_mode & 07777) | kSharedFileBits, AT_SYMLINK_NOFOLLOW) != 0) {
        throw SystemError("boost::filesystem::permissions", path, errno);
    }
}

// SetPermissionsAt, with a failure turned into one warning line.
void SetPermissionsAtLogged(int dir, const std::string& name, const std::string& path) {
    try {
        SetPermissionsAt(dir, name, path);
    } catch (const fs::filesystem_error& error) {
        Logger::GenericLog(LogStatementManager::LogStatement("[", "SetPermissionsToPath", "]", " ",
                                                             "Exception occurred:", error.what())
                               .c_str(),
                           LogLevel::Warn);
    }
}

void SetFolderPermissionsLogged(int fd, const std::string& path) {
    if (::fchmod(fd, kSharedFolderMode) != 0) {
        const fs::filesystem_error error = SystemError("boost::filesystem::permissions", path, errno);
        Logger::GenericLog(LogStatementManager::LogStatement("[", "SetPermissionsToPath", "]", " ",
                                                             "Exception occurred:", error.what())
                               .c_str(),
                           LogLevel::Warn);
    }
}

// True when entry name of dir is absent or a regular file with one name only: something log4cplus
// may open and append to without writing anywhere else.
bool IsPlainFileOrAbsent(int dir, const std::string& name) {
    struct stat info {};
    if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT;
    }
    return S_ISREG(info.st_mode) && info.st_nlink == 1;
}

// True when the log file and its lock file can be handed to the log configuration: no symbolic
// link stands where a log folder, the log file or its lock file goes, and neither file has a
// second name.
bool IsLogFileSafe(const std::string& logFilePath) {
    const LogFileLocation location = SplitLogFilePath(fs::path(logFilePath));
    if (!IsPlainName(location.fileName)) {
        return false;
    }
    bool refused = false;
    std::vector<FileDescriptor> folders = OpenLogFolders(location, false, nullptr, &refused);
    if (refused) {
        return false;
    }
    FileDescriptor baseHolder;
    const int dir = InnermostFolder(location, folders, baseHolder);
    if (dir < 0) {
        // A missing folder: log4cplus cannot open the file, so nothing can be written elsewhere.
        return true;
    }
    return IsPlainFileOrAbsent(dir, location.fileName) &&
           IsPlainFileOrAbsent(dir, location.fileName + ".lock");
}

// Creates the entry name of dir as an empty file unless something is there; never follows a link.
bool CreateEmptyFileAt(int dir, const std::string& name, const char* function, const std::string& path) {
    FileDescriptor fd(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                               kSharedFileBits));
    if (fd.Valid()) {
        return true;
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
        FileDescriptor dir(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir.Valid()) {
            if (errno == ENOENT || errno == ENOTDIR) {
                return;
            }
            throw SystemError("boost::filesystem::status", path.string(), errno);
        }
        SetPermissionsAt(dir.Get(), name, path.string());
    } catch (const fs::filesystem_error& error) {
        Logger::GenericLog(LogStatementManager::LogStatement("[", "SetPermissionsToPath", "]", " ",
                                                             "Exception occurred:", error.what())
                               .c_str(),
                           LogLevel::Warn);
    }
}

void HXPLogHelper::SetLogFolderFilePermissions(const std::string& logFilePath) {
    const LogFileLocation location = SplitLogFilePath(fs::path(logFilePath));
    std::vector<FileDescriptor> folders;
    try {
        folders = OpenLogFolders(location, false, "SetPermissionsToPath");
    } catch (const fs::filesystem_error& error) {
        Logger::GenericLog(LogStatementManager::LogStatement("[", "SetPermissionsToPath", "]", " ",
                                                             "Exception occurred:", error.what())
                               .c_str(),
                           LogLevel::Warn);
        return;
    }
    FileDescriptor baseHolder;
    const int dir = InnermostFolder(location, folders, baseHolder);
    if (dir >= 0 && IsPlainName(location.fileName)) {
        SetPermissionsAtLogged(dir, location.fileName, logFilePath);
        SetPermissionsAtLogged(dir, location.fileName + ".lock", logFilePath + ".lock");
    }
    // The file's folder, then the one above it.
    std::string path = fs::path(logFilePath).parent_path().string();
    for (size_t i = location.folders.size(); i-- > 0;) {
        if (i < folders.size()) {
            SetFolderPermissionsLogged(folders[i].Get(), path);
        }
        path = fs::path(path).parent_path().string();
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
        std::vector<FileDescriptor> folders =
            OpenLogFolders(location, false, "CreateAndSetPermissionForLogFilePath");
        FileDescriptor baseHolder;
        const int dir = InnermostFolder(location, folders, baseHolder);
        if (dir < 0) {
            return;
        }
        CreateEmptyFileAt(dir, location.fileName, "CreateAndSetPermissionForLogFilePath", path.string());
        SetPermissionsAtLogged(dir, location.fileName, path.string());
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
    std::vector<FileDescriptor> folders = OpenLogFolders(location, true, "CreateLogFilePath");
    FileDescriptor baseHolder;
    const int dir = InnermostFolder(location, folders, baseHolder);
    if (dir < 0) {
        return false;
    }
    // The lock file is made while the log file is open, as log4cplus expects both to exist.
    FileDescriptor logFile(::openat(dir, location.fileName.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                    kSharedFileBits));
    if (!logFile.Valid()) {
        return false;
    }
    // The answer is about the log file: a lock file that cannot be made (a link standing in its
    // place, warned about) leaves the log file made all the same.
    CreateEmptyFileAt(dir, location.fileName + ".lock", "CreateLogFilePath", logFilePath + ".lock");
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
        if (IsLogFileSafe(settings.logFilePath)) {
            Quorvex::Log::LogConfigurator::Configure(configFile.c_str(), environment);
        } else {
            // The configuration would have log4cplus open the file through the link or second
            // name; the component goes on without its log file.
            LogWarning("LogSetup", "Log file left alone, it is not a plain file:", settings.logFilePath);
        }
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
