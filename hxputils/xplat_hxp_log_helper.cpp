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
#include <iostream>
#include <map>
#include <utility>
#include <vector>

#include "fs_identity.h"
#include "launcher_log.h"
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

using Quorvex::Log::FsIdentity;
using Quorvex::Log::ScopedFsIdentity;

// What the set-up makes: nobody but the owner may write. Existing entries keep their modes.
const mode_t kNewFolderMode = 0755;
const mode_t kNewFileMode = 0644;

// Folders are only walked: O_PATH needs search permission alone, so a log folder of mode 0300 is
// used as it is.
const int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

using Quorvex::HXPUtils::UniqueFd;

fs::filesystem_error SystemError(const char* operation, const std::string& path, int error) {
    return fs::filesystem_error(operation, fs::path(path),
                                boost::system::error_code(error, boost::system::system_category()));
}

bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "/" && name != "." && name != "..";
}

// Who may hold the folders on a log file's way and who the set-up acts as there. A process run as
// root acts as another user only inside the login user's own home folder, as that user, where the
// folders from the home folder down must belong to the user. Everywhere else, and above the home
// folder, every folder on the way must belong to root. In both, a folder that others (or a group
// other than the owner's) may write without the sticky bit is not used: whoever can write it could
// swap what lies below. An ordinary user's process is held back by the system itself and acts as
// itself without these checks.
struct LogTrust {
    bool checked = false;
    std::string home;  // the login user's home folder when the log lies in it; empty otherwise
    FsIdentity user;   // the login user's identity there
};

// home without trailing slashes.
std::string WithoutTrailingSlashes(std::string home) {
    while (home.size() > 1 && home.back() == '/') {
        home.pop_back();
    }
    return home;
}

bool IsInside(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

LogTrust TrustFor(const std::string& base) {
    LogTrust trust;
    if (::geteuid() != 0) {
        return trust;
    }
    trust.checked = true;
    const char* login = ::getlogin();
    const struct passwd* entry = login != nullptr ? ::getpwnam(login) : nullptr;
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/' || entry->pw_uid == 0) {
        return trust;
    }
    const std::string home = WithoutTrailingSlashes(entry->pw_dir);
    if (home != "/" && IsInside(base, home)) {
        trust.home = home;
        trust.user.uid = entry->pw_uid;
        trust.user.gid = entry->pw_gid;
    }
    return trust;
}

// Whether a folder of owner, whose own group is ownerGroup, may stand on a log file's way.
bool SafeFolder(const struct stat& info, uid_t owner, gid_t ownerGroup) {
    if (!S_ISDIR(info.st_mode) || info.st_uid != owner) {
        return false;
    }
    if ((info.st_mode & S_ISVTX) != 0) {
        return true;
    }
    if ((info.st_mode & S_IWOTH) != 0) {
        return false;
    }
    return (info.st_mode & S_IWGRP) == 0 || info.st_gid == ownerGroup || info.st_gid == 0;
}

// True when dir and every folder above it, up to "/", belong to root and are safe. The folders are
// those dir really lies in (reached through ".."), whatever links led to it.
bool RootChainSafe(int dir) {
    UniqueFd current(::fcntl(dir, F_DUPFD_CLOEXEC, 3));
    for (int depth = 0; current.Valid() && depth < 4096; ++depth) {
        struct stat info {};
        struct stat above {};
        if (::fstat(current.Get(), &info) != 0 || !SafeFolder(info, 0, 0)) {
            return false;
        }
        UniqueFd parent(::openat(current.Get(), "..", kFolderFlags));
        if (!parent.Valid() || ::fstat(parent.Get(), &above) != 0) {
            return false;
        }
        if (above.st_dev == info.st_dev && above.st_ino == info.st_ino) {
            return true;
        }
        current = std::move(parent);
    }
    return false;
}

// Makes the folder name in dir (mode 0755, whatever the umask) as identity; true when it was made
// or something stands there already.
bool MakeFolderAt(int dir, const std::string& name, const FsIdentity& identity) {
    ScopedFsIdentity as(identity);
    if (::mkdirat(dir, name.c_str(), kNewFolderMode) != 0) {
        return errno == EEXIST;
    }
    UniqueFd made(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (made.Valid()) {
        (void)::fchmod(made.Get(), kNewFolderMode);
    }
    return true;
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

// The folder that holds a log file, as the set-up reached it.
struct LogFolder {
    UniqueFd fd;
    FsIdentity identity;   // who the set-up acts as inside it
    bool refused = false;  // something on the way may not be used
    std::string refusedPath;
};

// The path's folders from "/" (none for "/" itself).
std::vector<std::string> PathParts(const std::string& path) {
    std::vector<std::string> parts;
    for (const fs::path& part : fs::path(path)) {
        const std::string name = part.string();
        if (!name.empty() && name != "/" && name != ".") {
            parts.push_back(name);
        }
    }
    return parts;
}

// Opens the base folder of location for a process that checks its way (see LogTrust): inside the
// login user's home the home folder must exist and the folders from it down belong to the user;
// elsewhere all belong to root. A missing base outside a home is made, as root, below a checked
// folder. An invalid descriptor, with refused set, when the way may not be used.
UniqueFd OpenCheckedBase(const LogFileLocation& location, const LogTrust& trust, bool create,
                         LogFolder& result) {
    const auto refuse = [&result](const std::string& path) {
        result.refused = true;
        result.refusedPath = path;
        return UniqueFd();
    };
    if (location.base.empty() || location.base[0] != '/') {
        return refuse(location.base);  // a log only goes to an absolute place
    }
    const bool inHome = !trust.home.empty();
    const std::string start = inHome ? trust.home : std::string("/");
    UniqueFd folder(::open(start.c_str(), kFolderFlags));
    if (!folder.Valid()) {
        if (inHome) {
            return UniqueFd();  // the home folder must exist; nothing is made for it
        }
        return refuse(start);
    }
    if (inHome) {
        // The folders above the home folder are root's; the home folder is the user's.
        UniqueFd above(::openat(folder.Get(), "..", kFolderFlags));
        struct stat info {};
        if (!above.Valid() || !RootChainSafe(above.Get()) || ::fstat(folder.Get(), &info) != 0 ||
            !SafeFolder(info, trust.user.uid, trust.user.gid)) {
            return refuse(start);
        }
    } else if (!RootChainSafe(folder.Get())) {
        return refuse(start);
    }
    const uid_t owner = inHome ? trust.user.uid : 0;
    const gid_t ownerGroup = inHome ? trust.user.gid : 0;
    std::string path = start;
    for (const std::string& name : PathParts(location.base.substr(inHome ? start.size() : 0))) {
        path = Join(path, name);
        if (name == "..") {
            return refuse(path);
        }
        // Between "/" and the base the way may pass through links that root's folders hold; where
        // they lead is checked again below.
        const int flags = inHome ? (kFolderFlags | O_NOFOLLOW) : kFolderFlags;
        UniqueFd child(::openat(folder.Get(), name.c_str(), flags));
        if (!child.Valid() && errno == ENOENT && create && !inHome) {
            if (!MakeFolderAt(folder.Get(), name, FsIdentity())) {
                throw SystemError("boost::filesystem::create_directories", path, errno);
            }
            child = UniqueFd(::openat(folder.Get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
        }
        if (!child.Valid()) {
            if (errno == ELOOP || errno == ENOTDIR) {
                return refuse(path);
            }
            if (errno != ENOENT && create) {
                throw SystemError("boost::filesystem::create_directories", path, errno);
            }
            return UniqueFd();
        }
        struct stat info {};
        if (::fstat(child.Get(), &info) != 0 || !SafeFolder(info, owner, ownerGroup) ||
            (!inHome && !RootChainSafe(child.Get()))) {
            return refuse(path);
        }
        folder = std::move(child);
    }
    return folder;
}

// Opens the base folder of location by path, for a process that acts as itself; when create is
// set a missing one is made with its parents.
UniqueFd OpenOwnBase(const LogFileLocation& location, bool create) {
    UniqueFd base(::open(location.base.c_str(), kFolderFlags));
    if (!base.Valid() && errno == ENOENT && create) {
        fs::path made;
        for (const fs::path& part : fs::path(location.base)) {
            made /= part;
            if (::mkdir(made.c_str(), kNewFolderMode) == 0) {
                UniqueFd fd(::open(made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (fd.Valid()) {
                    (void)::fchmod(fd.Get(), kNewFolderMode);
                }
            }
        }
        base = UniqueFd(::open(location.base.c_str(), kFolderFlags));
    }
    if (!base.Valid() && create) {
        throw SystemError("boost::filesystem::create_directories", location.base, errno);
    }
    return base;
}

// Opens the folder that holds the log file: the base, then each log folder below it without
// following a link, each checked as LogTrust tells. Missing folders are made (mode 0755, as the
// identity the set-up has there) when create is set; a folder that cannot be made throws
// filesystem_error. Otherwise, and for a link, a non-folder or a folder that may not be used where
// a log folder should be (left alone, with a warning when warnAs names the operation, and refused
// set), the answer holds an invalid descriptor.
LogFolder OpenLogFolder(const LogFileLocation& location, bool create, const char* warnAs) {
    LogFolder result;
    const LogTrust trust = TrustFor(location.base);
    UniqueFd folder =
        trust.checked ? OpenCheckedBase(location, trust, create, result) : OpenOwnBase(location, create);
    if (result.refused && warnAs != nullptr) {
        LauncherLog(LogLevel::Warn, warnAs, "Folder not used, others may change it:", result.refusedPath);
    }
    const bool inHome = !trust.home.empty();
    result.identity = inHome ? trust.user : FsIdentity();
    const uid_t owner = inHome ? trust.user.uid : 0;
    const gid_t ownerGroup = inHome ? trust.user.gid : 0;
    std::string path = location.base;
    for (const std::string& name : location.folders) {
        if (!folder.Valid()) {
            break;
        }
        path = Join(path, name);
        const int flags = kFolderFlags | O_NOFOLLOW;
        UniqueFd child(::openat(folder.Get(), name.c_str(), flags));
        if (!child.Valid() && errno == ENOENT && create) {
            if (!MakeFolderAt(folder.Get(), name, result.identity)) {
                throw SystemError("boost::filesystem::create_directories", path, errno);
            }
            child = UniqueFd(::openat(folder.Get(), name.c_str(), flags));
        }
        if (!child.Valid()) {
            const int error = errno;
            struct stat info {};
            if (::fstatat(folder.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                !S_ISDIR(info.st_mode)) {
                result.refused = true;
                result.refusedPath = path;
                if (warnAs != nullptr) {
                    LauncherLog(
                        LogLevel::Warn, warnAs,
                        S_ISLNK(info.st_mode) ? "Symbolic link left alone:" : "Not a folder, left alone:",
                        path);
                }
            } else if (error != ENOENT && create) {
                throw SystemError("boost::filesystem::create_directories", path, error);
            }
            return result;
        }
        struct stat info {};
        if (trust.checked && (::fstat(child.Get(), &info) != 0 || !SafeFolder(info, owner, ownerGroup))) {
            result.refused = true;
            result.refusedPath = path;
            if (warnAs != nullptr) {
                LauncherLog(LogLevel::Warn, warnAs, "Folder not used, others may change it:", path);
            }
            return result;
        }
        folder = std::move(child);
    }
    result.fd = std::move(folder);
    return result;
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
        LauncherLog(LogLevel::Warn, "SetPermissionsToPath", "Symbolic link left alone:", path);
    } else if (S_ISREG(info.st_mode) && info.st_nlink > 1) {
        LauncherLog(LogLevel::Warn, "SetPermissionsToPath", "File with several hard links left alone:", path);
    }
}

// CheckEntryAt, with a failure turned into one warning line.
void CheckEntryAtLogged(int dir, const std::string& name, const std::string& path) {
    try {
        CheckEntryAt(dir, name, path);
    } catch (const fs::filesystem_error& error) {
        LauncherLog(LogLevel::Warn, "SetPermissionsToPath", "Exception occurred:", error.what());
    }
}

// Creates the entry name of dir as a new file of mode 0644 (whatever the umask), as identity; never
// follows a link and never opens what is there already.
UniqueFd CreateNewFileAt(int dir, const std::string& name, const FsIdentity& identity) {
    ScopedFsIdentity as(identity);
    UniqueFd fd(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                         kNewFileMode));
    if (fd.Valid()) {
        (void)::fchmod(fd.Get(), kNewFileMode);
    }
    return fd;
}

// Creates the entry name of dir as an empty file of mode 0644, as the folder's owner, unless
// something is there already; never follows a link and changes nothing that exists.
bool CreateEmptyFileAt(int dir, const std::string& name, const FsIdentity& identity, const char* function,
                       const std::string& path) {
    UniqueFd fd = CreateNewFileAt(dir, name, identity);
    if (fd.Valid()) {
        return true;
    }
    struct stat info {};
    if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        LauncherLog(LogLevel::Warn, function, "Symbolic link left alone:", path);
    }
    return false;
}

// text with control characters written as \xNN, so that a path cannot steer the console.
std::string EscapedForConsole(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string escaped;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '\\') {
            escaped += "\\x";
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0xf];
        } else {
            escaped += c;
        }
    }
    return escaped;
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
        LauncherLog(LogLevel::Warn, "SetPermissionsToPath", "Exception occurred:", error.what());
    }
}

void HXPLogHelper::SetLogFolderFilePermissions(const std::string& logFilePath) {
    const LogFileLocation location = SplitLogFilePath(fs::path(logFilePath));
    UniqueFd dir;
    try {
        dir = std::move(OpenLogFolder(location, false, "SetPermissionsToPath").fd);
    } catch (const fs::filesystem_error& error) {
        LauncherLog(LogLevel::Warn, "SetPermissionsToPath", "Exception occurred:", error.what());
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
        LogFolder folder = OpenLogFolder(location, false, "CreateAndSetPermissionForLogFilePath");
        const UniqueFd& dir = folder.fd;
        if (!dir.Valid()) {
            return;
        }
        CreateEmptyFileAt(dir.Get(), location.fileName, folder.identity,
                          "CreateAndSetPermissionForLogFilePath", path.string());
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
            LauncherLog(LogLevel::Warn, "CreateLogFilePath", "Symbolic link left alone:", logFilePath);
            return false;
        }
        return true;
    }
    const LogFileLocation location = SplitLogFilePath(fs::path(logFilePath));
    if (!IsPlainName(location.fileName)) {
        return false;
    }
    LogFolder folder = OpenLogFolder(location, true, "CreateLogFilePath");
    if (!folder.fd.Valid()) {
        return false;
    }
    // The lock file is made while the log file is open, as log4cplus expects both to exist. Both
    // are made with the identity the set-up has in the folder.
    const UniqueFd logFile = CreateNewFileAt(folder.fd.Get(), location.fileName, folder.identity);
    if (!logFile.Valid()) {
        return false;
    }
    // The answer is about the log file: a lock file that cannot be made (a link standing in its
    // place, warned about) leaves the log file made all the same.
    CreateEmptyFileAt(folder.fd.Get(), location.fileName + ".lock", folder.identity, "CreateLogFilePath",
                      logFilePath + ".lock");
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
        LogFolder folder;
        try {
            folder = OpenLogFolder(SplitLogFilePath(fs::path(settings.logFilePath)), false, "LogSetup");
        } catch (const fs::filesystem_error&) {
            // Left without a folder: the configuration's log file stays unwritten.
        }
        if (folder.fd.Valid()) {
            logFile.folder = folder.fd.Get();
            logFile.identity = folder.identity;
        } else if (folder.refused) {
            // The program goes on without its log file; whoever runs it learns why.
            std::cerr << settings.component.name << ": log file not used, others may change the folder "
                      << EscapedForConsole(folder.refusedPath) << "\n";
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
