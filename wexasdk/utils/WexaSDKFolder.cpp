#include "WexaSDKFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "Finder.h"
#include "Logger.h"
#include "StdProcessUtil.h"
#include "UniqueFd.h"

namespace {

const char kQuorvexFolder[] = "Quorvex";
const char kDataFolder[] = "WEXASDK";
const char kUserDataParent[] = ".quorvex/UI/Quorvex";
const char kSDKFolder[] = "WexaDesktopSDK";
const char kGlintFolder[] = "WexaGlintClient";
const char kBinFolder[] = "bin";
const char kClientServiceName[] = "WEXAClientService";

// Shared folders are sticky: every user may create entries, only their owner may remove them.
constexpr mode_t kSharedFolderMode = 01777;
// Everything the SDK creates below the shared folder can be written by every user.
constexpr unsigned long kSharedFileMode = 0777;

bool sbUseCommonFolder = false;
std::string sWexaSDKFolderPath;

Path OptFolder() {
    return Path::GetSpecialFolderPath(2, false);
}

// Opens (creating when missing) the folder `name` inside the folder `parentFd`, never through a link
// in its place. A folder created here gets exactly `mode`.
int OpenOrCreateFolderAt(int parentFd, const char* name, mode_t mode) {
    if (::mkdirat(parentFd, name, mode) == 0) {
        const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            ::fchmod(fd, mode);  // the creation mask may have taken bits away
        return fd;
    }
    if (errno != EEXIST)
        return -1;
    return ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The shared data folder "/opt/Quorvex/WEXASDK": "Quorvex" as an ordinary folder, "WEXASDK" sticky
// and open to every user. Existing folders are left as they are; a link in either place is not
// followed, and nothing is created through it.
void CreateSharedDataFolder(const Path& opt) {
    UniqueFd optFd(::open(opt.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!optFd.Valid())
        return;
    UniqueFd quorvexFd(OpenOrCreateFolderAt(optFd.Get(), kQuorvexFolder, 0755));
    if (!quorvexFd.Valid())
        return;
    UniqueFd dataFd(OpenOrCreateFolderAt(quorvexFd.Get(), kDataFolder, kSharedFolderMode));
}

Logger* TheLogger() {
    return Logger::GetInstance(Singleton::kGetOrCreate);
}

bool DebugEnabled(Logger* logger) {
    return logger != nullptr && logger->IsLogEnabled(Logger::LOGLEVEL_DEBUG);
}

// ---- Deleting one entry of the SDK folder ----

// Removes `name` inside the folder `parentFd` and everything below it, and answers the number of
// entries removed. Every step is relative to an open folder and never follows a link: a link is
// removed itself, and a folder swapped for a link between the test and the opening is not entered.
// An entry that cannot be removed stays, and so does the folder that holds it.
int RemoveTreeAt(int parentFd, const char* name, unsigned char typeHint, int depth);

// Deeper trees are left in place rather than risk the stack or run out of descriptors.
constexpr int kMaxDepth = 4096;

bool UnlinkAt(int parentFd, const char* name, int flags, bool mayLoosenParent) {
    if (::unlinkat(parentFd, name, flags) == 0)
        return true;
    if (!mayLoosenParent || (errno != EACCES && errno != EPERM))
        return false;
    // A folder of the copy without write or search permission for its owner: give the owner those
    // two bits on the folder itself (never through a link) and try once more.
    struct stat st;
    if (::fstat(parentFd, &st) != 0 || (st.st_mode & (S_IWUSR | S_IXUSR)) == (S_IWUSR | S_IXUSR))
        return false;
    if (::fchmod(parentFd, (st.st_mode & 07777) | S_IWUSR | S_IXUSR) != 0)
        return false;
    return ::unlinkat(parentFd, name, flags) == 0;
}

// Removes what the open folder holds; takes over the descriptor. One descriptor is open per level
// of the tree being removed.
int RemoveFolderContents(int folderFd, int depth) {
    DIR* stream = ::fdopendir(folderFd);
    if (stream == nullptr) {
        ::close(folderFd);
        return 0;
    }
    UniqueDir list(stream);
    int removed = 0;
    while (const struct dirent* entry = ::readdir(list.Get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        removed += RemoveTreeAt(::dirfd(list.Get()), entry->d_name, entry->d_type, depth + 1);
    }
    return removed;
}

int RemoveTreeAt(int parentFd, const char* name, unsigned char typeHint, int depth) {
    // The SDK folder itself (the parent of the top-level entries) keeps its mode.
    const bool inCopy = depth > 0;
    bool isFolder = typeHint == DT_DIR;
    if (typeHint == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return 0;
        isFolder = S_ISDIR(st.st_mode);
    }
    if (!isFolder)
        return UnlinkAt(parentFd, name, 0, inCopy) ? 1 : 0;
    if (depth > kMaxDepth)
        return 0;

    const int folder = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (folder < 0) {
        // Not a folder any more (a link put in its place is removed itself), or one that cannot be
        // opened: try to remove the entry as it is.
        if (errno == ENOTDIR || errno == ELOOP)
            return UnlinkAt(parentFd, name, 0, inCopy) ? 1 : 0;
        return UnlinkAt(parentFd, name, AT_REMOVEDIR, inCopy) ? 1 : 0;
    }
    int removed = RemoveFolderContents(folder, depth);
    if (UnlinkAt(parentFd, name, AT_REMOVEDIR, inCopy))
        ++removed;
    return removed;
}

// ---- The clean-up walk ----

struct CleanupRecord {
    std::map<long long, Path> services;  // process id -> folder its program runs from
    Path root;
    int rootFd = -1;  // the walked (canonical) root, opened once; entries are removed relative to it
};

int CleanupEntry(const FindData& data, void* userData) {
    const CleanupRecord& record = *static_cast<const CleanupRecord*>(userData);
    const Path& entry = *data.path;
    Logger* logger = TheLogger();
    const bool debug = DebugEnabled(logger);

    if (entry == record.root.Append(Path(kBinFolder))) {
        if (debug)
            logger->Log(Logger::LOGLEVEL_DEBUG, "Skip (bin): %s", entry.c_str());
        return Finder::kSkipFolder;
    }
    const std::string name = entry.FileName().str();
    if (name.compare(0, std::strlen(kBinFolder), kBinFolder) != 0) {
        if (debug)
            logger->Log(Logger::LOGLEVEL_DEBUG, "Skip (no bin prefix): %s", entry.c_str());
        return Finder::kSkipFolder;
    }
    for (const auto& service : record.services) {
        if (entry.IsPreFixOf(service.second)) {
            if (debug)
                logger->Log(Logger::LOGLEVEL_DEBUG, "Skip (CS running-%lld):  %s", service.first,
                            entry.c_str());
            return Finder::kSkipFolder;
        }
    }
    const int removed = record.rootFd >= 0 ? RemoveTreeAt(record.rootFd, name.c_str(), DT_UNKNOWN, 0) : 0;
    if (debug)
        logger->Log(Logger::LOGLEVEL_DEBUG, "Deleted: %d files at: %s", removed, entry.c_str());
    return Finder::kSkipFolder;
}

}  // namespace

namespace WexaSDKFolder {

void UseCommonFolder(bool useCommonFolder) {
    sbUseCommonFolder = useCommonFolder;
    sWexaSDKFolderPath.clear();
}

Path GetWEXASDKFolderPath(const char* subPath) {
    if (sWexaSDKFolderPath.empty()) {
        Path folder =
            Path::GetSpecialFolderPath(1, false).Append(Path(kUserDataParent)).Append(Path(kDataFolder));
        if (!folder.IsWritable()) {
            const Path opt = OptFolder();
            folder = opt.Append(Path(kQuorvexFolder)).Append(Path(kDataFolder));
            CreateSharedDataFolder(opt);
            Path::SetGlobalFileAttribute(kSharedFileMode);
        }
        sWexaSDKFolderPath = folder.str();
    }
    Path folder(sWexaSDKFolderPath);
    if (subPath != nullptr)
        folder = folder.Append(Path(subPath));
    return folder;
}

Path GetWEXASDK_SYSTEMFolderPath(const char* subPath) {
    return GetWEXASDKFolderPath(subPath);
}

Path GetWEXASDKBinFolderPath(const char* subPath) {
    Path folder = OptFolder().Append(Path(kQuorvexFolder)).Append(Path(kSDKFolder)).Append(Path(kBinFolder));
    if (subPath != nullptr && *subPath != '\0')
        folder = folder.Append(Path(subPath));
    return folder;
}

Path GetGlintBinFolderPath(const char* subPath) {
    Path folder =
        OptFolder().Append(Path(kQuorvexFolder)).Append(Path(kGlintFolder)).Append(Path(kBinFolder));
    if (subPath != nullptr && *subPath != '\0')
        folder = folder.Append(Path(subPath));
    return folder;
}

bool IsSystemPath(const Path& path) {
    return GetWEXASDKFolderPath(nullptr).IsPreFixOf(path);
}

int CleanupAllTempBinAtPath(const Path& root) {
    Logger* logger = TheLogger();
    if (DebugEnabled(logger))
        logger->Log(Logger::LOGLEVEL_DEBUG, "Begin cleanup for: %s", root.c_str());

    CleanupRecord record;
    record.root = root;
    const std::vector<long long> pids =
        StdProcessUtil::GetPidOfExecutable(Path(kClientServiceName), true, true);
    for (long long pid : pids) {
        if (record.services.count(pid) != 0)
            continue;
        // A service that ended meanwhile has no program path; it protects nothing.
        const Path folder = StdProcessUtil::GetProcessPath(pid).Parent();
        if (!folder.empty())
            record.services.emplace(pid, folder);
    }

    // The walker reports entries under the root's resolved path; removal works relative to that
    // same folder, opened once.
    UniqueFd rootFd(::open(root.Canonicalize().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    record.rootFd = rootFd.Get();
    Finder finder(&CleanupEntry, &record, nullptr, nullptr, false);
    finder.StartFind(root);

    if (DebugEnabled(logger))
        logger->Log(Logger::LOGLEVEL_DEBUG, "End cleanup");
    return 0;
}

}  // namespace WexaSDKFolder
