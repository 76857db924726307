#include "WexaSDKFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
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
    UniqueDir list(FolderStream(UniqueFd(folderFd)));
    if (list.Get() == nullptr)
        return 0;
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

// ---- Moving an entry aside ----

// Opens the folder at an absolute path without following a link at any step; -1 when a step is a
// link, is missing or is not a folder.
int OpenFolderNoFollow(const Path& folder) {
    const std::string& text = folder.str();
    if (text.empty() || text[0] != '/')
        return -1;
    UniqueFd current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    size_t start = 1;
    while (current.Valid() && start < text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string step = text.substr(start, end - start);
        start = end + 1;
        if (step.empty() || step == ".")
            continue;
        if (step == "..")
            return -1;
        current.Reset(::openat(current.Get(), step.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current.Release();
}

std::string NumberedName(const std::string& name, unsigned long number) {
    return name + std::to_string(number);
}

constexpr unsigned long kMaxAsideNumber = 100000;

// Copies one regular file of `fromFd` into a new file of `toFd` (created exclusively, so nothing
// already there is written through).
bool CopyFileAt(int fromFd, int toFd, const char* name, mode_t mode) {
    UniqueFd in(::openat(fromFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!in.Valid() || ::fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    UniqueFd out(::openat(toFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.Valid())
        return false;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        if (!WriteAll(out.Get(), buffer, static_cast<size_t>(got)))
            return false;
    }
    return ::fchmod(out.Get(), mode & 07777) == 0;
}

// Copies what the folder `fromFd` holds into the new, empty folder `toFd`: folders are made with
// mkdirat and entered without following a link, files are created exclusively, links are copied
// as links. False when any entry could not be copied.
bool CopyTreeAt(int fromFd, int toFd, int depth) {
    if (depth > kMaxDepth)
        return false;
    UniqueDir list(FolderStream(UniqueFd(::openat(fromFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))));
    if (list.Get() == nullptr)
        return false;
    bool ok = true;
    while (const struct dirent* entry = ::readdir(list.Get())) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat st;
        if (::fstatat(fromFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            UniqueFd from(::openat(fromFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!from.Valid() || ::mkdirat(toFd, name, 0700) != 0) {
                ok = false;
                continue;
            }
            UniqueFd to(::openat(toFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            ok = to.Valid() && CopyTreeAt(from.Get(), to.Get(), depth + 1) &&
                 ::fchmod(to.Get(), st.st_mode & 07777) == 0 && ok;
        } else if (S_ISREG(st.st_mode)) {
            ok = CopyFileAt(fromFd, toFd, name, st.st_mode) && ok;
        } else if (S_ISLNK(st.st_mode)) {
            std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
            const ssize_t length = ::readlinkat(fromFd, name, &target[0], target.size());
            ok = length >= 0 && static_cast<size_t>(length) < target.size() &&
                 ::symlinkat(target.substr(0, static_cast<size_t>(length)).c_str(), toFd, name) == 0 && ok;
        } else {
            ok = false;  // a device, pipe or socket is not part of a library folder
        }
    }
    return ok;
}

// The copy fall-back of MoveFolderAside: a new folder under the first free number, made here with
// mkdirat and checked to be the one made, then the tree, then the source's removal.
Path CopyFolderAside(int parentFd, const Path& parent, const std::string& name) {
    UniqueFd from(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat source;
    if (!from.Valid() || ::fstat(from.Get(), &source) != 0)
        return Path();
    for (unsigned long number = 1; number <= kMaxAsideNumber; ++number) {
        const std::string target = NumberedName(name, number);
        if (::mkdirat(parentFd, target.c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return Path();
        }
        UniqueFd to(::openat(parentFd, target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat made;
        // A folder of someone else swapped into its place is not used.
        if (!to.Valid() || ::fstat(to.Get(), &made) != 0 || made.st_uid != ::geteuid())
            return Path();
        if (!CopyTreeAt(from.Get(), to.Get(), 0)) {
            return Path();  // the source stays; so does what was copied
        }
        ::fchmod(to.Get(), source.st_mode & 07777);
        RemoveFolderContents(from.Release(), 0);
        ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
        return parent.Append(Path(target));
    }
    return Path();
}

// ---- The clean-up walk ----

// A file by device and inode: the same file whatever path, link or mount namespace names it.
struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator<(const FileId& other) const { return dev != other.dev ? dev < other.dev : ino < other.ino; }
};

bool SameMountNamespace(long long pid) {
    struct stat mine;
    struct stat theirs;
    const std::string theirsPath = "/proc/" + std::to_string(pid) + "/ns/mnt";
    return ::stat("/proc/self/ns/mnt", &mine) == 0 && ::stat(theirsPath.c_str(), &theirs) == 0 &&
           mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

// A process's memory map can be long; beyond this it is not read further.
constexpr size_t kMaxMapsBytes = 16 * 1024 * 1024;

std::string ReadProcText(const std::string& path, size_t limit) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    std::string text;
    if (!fd.Valid())
        return text;
    char buffer[65536];
    while (text.size() < limit) {
        const ssize_t got = ::read(fd.Get(), buffer, std::min(sizeof buffer, limit - text.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

// What a running client service vouches for: the files it runs and maps, by device and inode; and,
// for a service in this process's mount namespace whose program file was deleted, the path the
// kernel still names for that program.
struct ServiceFiles {
    std::set<FileId> files;
    Path deletedProgram;
};

// The files of the process: its program file and every file it maps. Each mapped file is taken
// both as the kernel lists it (device and inode in the map) and as its mapping opens (which
// needs more privilege but sees the file as a walk of the folder does). Its command line and
// argv[0] count for nothing: anyone may start anything under any name.
ServiceFiles FilesOfService(long long pid) {
    ServiceFiles service;
    const std::string folder = "/proc/" + std::to_string(pid);
    struct stat program;
    if (::stat((folder + "/exe").c_str(), &program) == 0) {
        service.files.insert({program.st_dev, program.st_ino});
        char target[4096];
        const ssize_t length = ::readlink((folder + "/exe").c_str(), target, sizeof target - 1);
        static const char kDeleted[] = " (deleted)";
        const size_t suffix = sizeof kDeleted - 1;
        if (length > static_cast<ssize_t>(suffix) && target[0] == '/' && program.st_nlink == 0 &&
            std::memcmp(target + length - suffix, kDeleted, suffix) == 0 && SameMountNamespace(pid)) {
            service.deletedProgram = Path(std::string(target, static_cast<size_t>(length) - suffix));
        }
    }
    const std::string maps = ReadProcText(folder + "/maps", kMaxMapsBytes);
    std::set<FileId> listed;
    size_t start = 0;
    while (start < maps.size()) {
        size_t end = maps.find('\n', start);
        if (end == std::string::npos)
            end = maps.size();
        const std::string line = maps.substr(start, end - start);
        start = end + 1;
        // "start-end perms offset major:minor inode path"
        char range[64] = {};
        unsigned int major = 0;
        unsigned int minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(line.c_str(), "%63s %*s %*s %x:%x %llu", range, &major, &minor, &inode) != 4 ||
            inode == 0)
            continue;
        const FileId id{makedev(major, minor), static_cast<ino_t>(inode)};
        if (!listed.insert(id).second)
            continue;
        service.files.insert(id);
        struct stat mapped;
        if (::stat((folder + "/map_files/" + range).c_str(), &mapped) == 0)
            service.files.insert({mapped.st_dev, mapped.st_ino});
    }
    return service;
}

struct CleanupRecord {
    std::map<long long, ServiceFiles> services;  // process id -> what it runs and maps
    std::map<FileId, long long> serviceFiles;    // a file of a service -> the lowest such process id
    Path root;
    int rootFd = -1;  // the walked (canonical) root, opened once; entries are removed relative to it
};

constexpr long long kNoService = -1;

void Lower(long long& pid, long long candidate) {
    if (pid == kNoService || candidate < pid)
        pid = candidate;
}

// Looks through the entry `name` of the folder `parentFd`, and everything below it, for the files
// of running services, relative to open folders and never through a link; lowers `pid` to the
// lowest process id with a file inside. False when part of it could not be looked at.
bool FindServiceFiles(int parentFd, const char* name, const CleanupRecord& record, long long& pid,
                      int depth) {
    struct stat st;
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    const auto found = record.serviceFiles.find({st.st_dev, st.st_ino});
    if (found != record.serviceFiles.end())
        Lower(pid, found->second);
    if (!S_ISDIR(st.st_mode))
        return true;
    if (depth > kMaxDepth)
        return false;
    UniqueFd folder(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!folder.Valid())
        return errno == ENOENT || errno == ENOTDIR || errno == ELOOP;  // no folder there any more
    UniqueDir list(FolderStream(std::move(folder)));
    if (list.Get() == nullptr)
        return false;
    bool complete = true;
    for (;;) {
        errno = 0;
        const struct dirent* entry = ::readdir(list.Get());
        if (entry == nullptr)
            return complete && errno == 0;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        complete = FindServiceFiles(::dirfd(list.Get()), entry->d_name, record, pid, depth + 1) && complete;
    }
}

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
    // A copy is kept while a service runs or maps a file inside it, or runs a deleted program the
    // kernel still places inside it. When in doubt the copy stays: a copy left behind costs disk
    // space, a copy deleted under a service breaks it.
    long long keeper = kNoService;
    for (const auto& service : record.services) {
        if (!service.second.deletedProgram.empty() &&
            entry.IsPreFixOf(service.second.deletedProgram.Parent())) {
            keeper = service.first;
            break;
        }
    }
    bool complete = true;
    if (!record.serviceFiles.empty() && record.rootFd >= 0)
        complete = FindServiceFiles(record.rootFd, name.c_str(), record, keeper, 0);
    if (keeper != kNoService) {
        if (debug)
            logger->Log(Logger::LOGLEVEL_DEBUG, "Skip (CS running-%lld):  %s", keeper, entry.c_str());
        return Finder::kSkipFolder;
    }
    if (!complete) {
        if (debug)
            logger->Log(Logger::LOGLEVEL_DEBUG, "Skip (not fully readable while CS run): %s", entry.c_str());
        return Finder::kSkipFolder;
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

Path MoveFolderAside(const Path& folder) {
    const Path parent = folder.Parent();
    const std::string name = folder.FileName().str();
    if (name.empty() || name == "." || name == ".." || parent == folder)
        return Path();
    UniqueFd parentFd(OpenFolderNoFollow(parent));
    struct stat st;
    // Whatever stands at the name moves: a folder, a plain file, a link (dangling or not). The
    // rename moves the entry itself and never follows it, so nothing a link leads to is touched.
    if (!parentFd.Valid() || ::fstatat(parentFd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Path();
    for (unsigned long number = 1; number <= kMaxAsideNumber; ++number) {
        const std::string target = NumberedName(name, number);
        if (::renameat2(parentFd.Get(), name.c_str(), parentFd.Get(), target.c_str(), RENAME_NOREPLACE) ==
            0) {
            const Path moved = parent.Append(Path(target));
            if (Path::GetGlobalFileAttribute() != static_cast<unsigned long>(-1)) {
                UniqueFd movedFd(::openat(parentFd.Get(), target.c_str(),
                                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (movedFd.Valid())
                    ::fchmod(movedFd.Get(), static_cast<mode_t>(Path::GetGlobalFileAttribute() & 07777));
            }
            return moved;
        }
        if (errno == EEXIST)
            continue;
        if (errno == ENOENT)
            return Path();  // gone meanwhile
        break;
    }
    // Only a real folder that cannot be renamed (a mount point) is copied; CopyFolderAside opens it
    // without following a link, so an entry swapped for a link meanwhile is not copied either.
    if (!S_ISDIR(st.st_mode))
        return Path();
    return CopyFolderAside(parentFd.Get(), parent, name);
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
        ServiceFiles files = FilesOfService(pid);
        if (files.files.empty() && files.deletedProgram.empty())
            continue;
        for (const FileId& file : files.files) {
            const auto known = record.serviceFiles.emplace(file, pid);
            Lower(known.first->second, pid);
        }
        record.services.emplace(pid, std::move(files));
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
