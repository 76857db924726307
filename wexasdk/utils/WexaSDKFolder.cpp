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
#include <vector>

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

// ---- Reaching a folder through links only root could have made ----

// A folder that only root (or this process's own user) may change: its owner is one of them, and
// group and others may not write it unless it is sticky (others may then add entries, but not
// remove or rename those of root).
bool OnlyRootMayChange(const struct stat& st) {
    const uid_t me = ::geteuid();
    return (st.st_uid == 0 || st.st_uid == me) &&
           ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0);
}

// The names of a path's folders, without empty names and ".".
std::vector<std::string> PathNames(const std::string& text) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string name = text.substr(start, end - start);
        if (!name.empty() && name != ".")
            names.push_back(name);
        start = end + 1;
    }
    return names;
}

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

enum class Reach { kOpened, kMissing, kRefused };

// Each step of a path is looked up as the kernel looks up a path: a descriptor that stands for the
// folder without opening it for reading, so that permission to search each folder on the way
// suffices (read permission is needed only where entries are listed). Such a descriptor serves
// for fstat and as the folder of the *at calls, but cannot be read or have its mode changed.
constexpr int kStepFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string ErrorText(int error) {
    char buffer[256];
    return ::strerror_r(error, buffer, sizeof buffer);
}

// A step that could not be looked up for any reason but its absence: `what` names it in `why`.
Reach CannotLookUp(const std::string& what, int error, std::string& why) {
    why = (what.empty() ? std::string("/") : what) + " cannot be looked up (" + ErrorText(error) + ")";
    return Reach::kRefused;
}

// Opens the folder `path` from the folder `topFd`, which stands for "/" (this process's root, or
// another process's root reached through /proc), with descriptors that stand for each folder (see
// kStepFlags). Every step is looked up without following a link. A link on the way is followed
// only when only root could have made it: it belongs to root (or to this process's user) and lies
// in a folder that, like every folder before it, only they may change. Any other link refuses the
// whole path, with `why` naming it. A step that does not exist (or is no folder) makes the path
// missing; a step that cannot be looked up (a folder on the way this process may not search, any
// other error) refuses the path as well: it is not known to be missing. "." and ".." are taken as
// the kernel takes them after a link: ".." is the parent of the folder reached so far. When a step
// cannot be looked up, `lookUpError` (when not null) gets the error; a refused link leaves it as is.
Reach OpenFolderThroughRootLinks(int topFd, const std::string& path, UniqueFd& folder, std::string& why,
                                 int* lookUpError = nullptr) {
    auto cannotLookUp = [&why, lookUpError](const std::string& what, int error) {
        if (lookUpError != nullptr)
            *lookUpError = error;
        return CannotLookUp(what, error, why);
    };
    struct Step {
        UniqueFd fd;
        bool trusted;      // this folder and every folder before it only root may change
        std::string text;  // the path walked, for messages
    };
    std::vector<Step> steps;
    struct stat st;
    UniqueFd top(::openat(topFd, ".", kStepFlags));
    if (!top.Valid() || ::fstat(top.Get(), &st) != 0)
        return cannotLookUp("", errno);
    steps.push_back({std::move(top), OnlyRootMayChange(st), ""});

    std::vector<std::string> pending;  // the names still to walk, the next one last
    auto push = [&pending](const std::string& text) {
        const std::vector<std::string> names = PathNames(text);
        pending.insert(pending.end(), names.rbegin(), names.rend());
    };
    push(path);
    int links = 0;
    while (!pending.empty()) {
        const std::string name = pending.back();
        pending.pop_back();
        if (name == "..") {
            if (steps.size() > 1)
                steps.pop_back();
            continue;
        }
        Step& here = steps.back();
        const std::string text = here.text + "/" + name;
        UniqueFd next(::openat(here.fd.Get(), name.c_str(), kStepFlags));
        int error = errno;
        if (next.Valid()) {
            if (::fstat(next.Get(), &st) != 0)
                return cannotLookUp(text, errno);
            const bool trusted = here.trusted && OnlyRootMayChange(st);
            steps.push_back({std::move(next), trusted, text});
            continue;
        }
        if (error == ENOENT)
            return Reach::kMissing;
        if (error != ELOOP && error != ENOTDIR)
            return cannotLookUp(text, error);
        if (::fstatat(here.fd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            error = errno;
            return error == ENOENT ? Reach::kMissing : cannotLookUp(text, error);  // gone meanwhile
        }
        if (!S_ISLNK(st.st_mode))
            return Reach::kMissing;  // not a folder
        if (!here.trusted || (st.st_uid != 0 && st.st_uid != ::geteuid())) {
            why = "the link " + text + " could have been made or changed by a user other than root";
            return Reach::kRefused;
        }
        if (++links > kMaxLinks) {
            why = "too many links on the way to " + text;
            return Reach::kRefused;
        }
        // Only root may change the link or its folder, so what is read is what was checked.
        std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
        const ssize_t length = ::readlinkat(here.fd.Get(), name.c_str(), &target[0], target.size());
        error = length < 0 ? errno : EIO;
        if (length < 0 && error == ENOENT)
            return Reach::kMissing;  // gone meanwhile
        if (length <= 0 || static_cast<size_t>(length) >= target.size())
            return cannotLookUp(text, error);  // changed meanwhile: in doubt
        target.resize(static_cast<size_t>(length));
        if (target[0] == '/')
            steps.erase(steps.begin() + 1, steps.end());
        push(target);
    }
    folder = std::move(steps.back().fd);
    return Reach::kOpened;
}

std::string NumberedName(const std::string& name, unsigned long number) {
    return name + std::to_string(number);
}

constexpr unsigned long kMaxAsideNumber = 100000;

// Gives a copy its source's owner and group, and then its mode, as `cp -a` does when run by root:
// the mode comes last because a change of owner clears the set-ID bits. Where the owner cannot be
// kept (a process that is not root copying someone else's file), the group alone is tried, and
// the copy gets neither set-user-ID nor set-group-ID: nothing a copy makes is more privileged
// than its source. `source` is the status of the source as it was opened.
bool KeepOwnerAndMode(int fd, const struct stat& source) {
    mode_t mode = source.st_mode & 07777;
    if (::fchown(fd, source.st_uid, source.st_gid) != 0) {
        mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
        if (::fchown(fd, static_cast<uid_t>(-1), source.st_gid) != 0) {
            // The copy keeps the group it was made with.
        }
    }
    return ::fchmod(fd, mode) == 0;
}

// Copies one regular file of `fromFd` into a new file of `toFd` (created exclusively, so nothing
// already there is written through), with the owner, group and mode of the file as opened.
bool CopyFileAt(int fromFd, int toFd, const char* name) {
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
    return KeepOwnerAndMode(out.Get(), st);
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
            struct stat opened;
            ok = to.Valid() && ::fstat(from.Get(), &opened) == 0 &&
                 CopyTreeAt(from.Get(), to.Get(), depth + 1) && KeepOwnerAndMode(to.Get(), opened) && ok;
        } else if (S_ISREG(st.st_mode)) {
            ok = CopyFileAt(fromFd, toFd, name) && ok;
        } else if (S_ISLNK(st.st_mode)) {
            std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
            const ssize_t length = ::readlinkat(fromFd, name, &target[0], target.size());
            const bool made =
                length >= 0 && static_cast<size_t>(length) < target.size() &&
                ::symlinkat(target.substr(0, static_cast<size_t>(length)).c_str(), toFd, name) == 0;
            // The link keeps its own owner, as `cp -a` keeps it; a link has no mode of its own.
            if (made)
                ::fchownat(toFd, name, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
            ok = made && ok;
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
        KeepOwnerAndMode(to.Get(), source);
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

// A process that has ended (its /proc entry gone, or going) hides nothing: every other error
// reading its /proc entries means its files cannot be seen.
bool ProcessGone(int error) {
    return error == ENOENT || error == ESRCH;
}

// Reads at most `limit` bytes of a /proc file; false with `error` set when it could not be opened
// or read.
bool ReadProcText(const std::string& path, size_t limit, std::string& text, int& error) {
    text.clear();
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.Valid()) {
        error = errno;
        return false;
    }
    char buffer[65536];
    while (text.size() < limit) {
        const ssize_t got = ::read(fd.Get(), buffer, std::min(sizeof buffer, limit - text.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = errno;
            return false;
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    return true;
}

std::string ReadLinkText(const std::string& path) {
    char target[4096];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target)
        return std::string();
    return std::string(target, static_cast<size_t>(length));
}

// "<path>: <error text>", for the message that tells what could not be read.
std::string Unreadable(const std::string& path, int error) {
    return path + ": " + ErrorText(error);
}

// Whether the process has ended and waits to be reaped: a zombie runs nothing. Its state is the
// first field after the program name in brackets (which may itself hold brackets) in
// /proc/<pid>/stat, which every user may read; a zombie first thread whose other threads still run
// counts its running threads (the 18th field after the bracket).
bool IsZombie(long long pid) {
    std::string stat;
    int error = 0;
    if (!ReadProcText("/proc/" + std::to_string(pid) + "/stat", 4096, stat, error))
        return false;
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return false;
    char state = 0;
    long threads = -1;
    if (std::sscanf(stat.c_str() + close + 1,
                    " %c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %ld", &state,
                    &threads) != 2)
        return false;
    return (state == 'Z' || state == 'X') && threads <= 1;
}

// What became of the search for a deleted program's folder.
enum class Found { kFound, kNotFound, kUnseen };

// The folder of a service's deleted program file, by device and inode. The kernel names the
// program by a text relative to this process's root (or, for a process in another mount
// namespace, to the top of that namespace), as it names the process's own root: the part of the
// text below the process's root is resolved through that root (/proc/<pid>/root), in the
// service's own mount namespace and chroot. A program outside the process's root (it changed its
// root after starting) is resolved from this process's root when both share a mount namespace.
// Only links that root could have made are followed: a link anyone else could have made leaves
// the folder not found. When the process's root or a step on the way cannot be looked up (a folder
// this process may not search), the folder is unseen and `unseen` tells why.
Found DeletedProgramFolder(long long pid, const std::string& program, FileId& id, std::string& unseen) {
    const std::string folder = "/proc/" + std::to_string(pid);
    const std::vector<std::string> rootNames = PathNames(ReadLinkText(folder + "/root"));
    std::vector<std::string> names = PathNames(program);
    if (names.empty())
        return Found::kNotFound;
    names.pop_back();  // the program's own name
    UniqueFd top;
    if (names.size() >= rootNames.size() && std::equal(rootNames.begin(), rootNames.end(), names.begin())) {
        top.Reset(::open((folder + "/root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        const int error = errno;
        if (!top.Valid() && !ProcessGone(error)) {
            unseen = Unreadable(folder + "/root", error);
            return Found::kUnseen;
        }
        names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(rootNames.size()));
    } else if (SameMountNamespace(pid)) {
        top.Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    if (!top.Valid())
        return Found::kNotFound;
    std::string below;
    for (const std::string& name : names)
        below += "/" + name;
    UniqueFd reached;
    std::string why;
    int lookUpError = 0;
    struct stat st;
    const Reach reach = OpenFolderThroughRootLinks(top.Get(), below, reached, why, &lookUpError);
    if (reach == Reach::kRefused && lookUpError != 0 && !ProcessGone(lookUpError)) {
        unseen = "the folder its deleted program was started from: " + why;
        return Found::kUnseen;
    }
    if (reach != Reach::kOpened || ::fstat(reached.Get(), &st) != 0)
        return Found::kNotFound;
    id = {st.st_dev, st.st_ino};
    return Found::kFound;
}

// What a running client service was found to use.
struct ServiceFiles {
    std::set<FileId> files;
    // Empty when everything the service runs from could be read; else what could not be read and
    // why: the service may then run from any copy.
    std::string unseen;
};

// The address at which the process's program starts running (the kernel's AT_ENTRY for it), which
// lies in a mapping of the program file; 0 when its auxiliary vector cannot be read.
unsigned long ProgramEntry(const std::string& folder) {
    std::string auxv;
    int error = 0;
    if (!ReadProcText(folder + "/auxv", 64 * 1024, auxv, error))
        return 0;
    constexpr unsigned long kEntryType = 9;  // AT_ENTRY
    unsigned long pair[2];
    for (size_t offset = 0; offset + sizeof pair <= auxv.size(); offset += sizeof pair) {
        std::memcpy(pair, auxv.data() + offset, sizeof pair);
        if (pair[0] == 0)
            break;
        if (pair[0] == kEntryType)
            return pair[1];
    }
    return 0;
}

// The path of a map line, as the kernel writes it (a new line in a name as "\012").
std::string MappedPath(const std::string& text) {
    std::string path;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text.compare(at, 4, "\\012") == 0) {
            path += '\n';
            at += 3;
        } else {
            path += text[at];
        }
    }
    return path;
}

// The files of the process, by device and inode: its program file and every file it maps; and,
// when its program file was deleted (an update replaced it while it runs), the folder the program
// was started from. Each mapped file is taken both as the kernel lists it (device and inode in the
// map) and as its mapping opens (which needs more privilege but sees the file as a walk of the
// folder does). Its command line and argv[0] count for nothing: anyone may start anything under
// any name. A process that has ended meanwhile has no files.
//
// A process is unseen only when nothing that can be read places it. Its memory map, when it can
// be read, places it whatever its program link answers: the program is mapped like every other
// file. Root that may not trace it (no CAP_SYS_PTRACE), or the program on a file system of a user
// that answers root's look-ups with EACCES (a user's FUSE mount), reads the map but not the link.
// The map then also tells whether the program (the mapping that holds its entry point) was
// deleted; the folder it was started from is then needed through the process's root as with the
// link, and is unseen when that root cannot be read. A process whose map cannot be read (another
// user's, or one that made itself non-dumpable, while this process may not trace it), or whose
// program was deleted and whose root cannot be read, is unseen.
ServiceFiles FilesOfService(long long pid) {
    ServiceFiles service;
    std::set<FileId>& files = service.files;
    const std::string folder = "/proc/" + std::to_string(pid);
    static const std::string kDeleted = " (deleted)";
    auto endsDeleted = [](const std::string& text) {
        return text.size() > kDeleted.size() && text[0] == '/' &&
               text.compare(text.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0;
    };
    auto addProgramFolder = [&](const std::string& deletedText) {
        FileId programFolder{};
        if (DeletedProgramFolder(pid, deletedText.substr(0, deletedText.size() - kDeleted.size()),
                                 programFolder, service.unseen) == Found::kFound)
            files.insert(programFolder);
    };
    struct stat program;
    std::string linkUnreadable;  // why the program link could not be read, when it could not
    if (::stat((folder + "/exe").c_str(), &program) == 0) {
        files.insert({program.st_dev, program.st_ino});
        const std::string target = ReadLinkText(folder + "/exe");
        if (program.st_nlink == 0 && endsDeleted(target))
            addProgramFolder(target);
    } else {
        const int error = errno;
        if (!ProcessGone(error))
            linkUnreadable = Unreadable(folder + "/exe", error);
    }
    std::string maps;
    int mapsError = 0;
    const bool mapRead = ReadProcText(folder + "/maps", kMaxMapsBytes, maps, mapsError);
    if (!mapRead && !ProcessGone(mapsError) && service.unseen.empty())
        service.unseen = linkUnreadable.empty() ? Unreadable(folder + "/maps", mapsError) : linkUnreadable;

    const unsigned long entry = mapRead && !linkUnreadable.empty() ? ProgramEntry(folder) : 0;
    std::set<FileId> listed;
    std::vector<std::string> deletedPrograms;  // the texts of mappings that may be the deleted program
    size_t start = 0;
    while (mapRead && start < maps.size()) {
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
        int pathAt = 0;
        if (std::sscanf(line.c_str(), "%63s %*s %*s %x:%x %llu %n", range, &major, &minor, &inode, &pathAt) <
                4 ||
            inode == 0)
            continue;
        if (!linkUnreadable.empty()) {
            unsigned long low = 0;
            unsigned long high = 0;
            const std::string path = pathAt > 0 ? MappedPath(line.substr(static_cast<size_t>(pathAt))) : "";
            const bool holdsEntry =
                std::sscanf(range, "%lx-%lx", &low, &high) == 2 && entry >= low && entry < high;
            // Without the entry point, any deleted file it maps may be its program.
            if ((entry == 0 || holdsEntry) && endsDeleted(path) &&
                std::find(deletedPrograms.begin(), deletedPrograms.end(), path) == deletedPrograms.end())
                deletedPrograms.push_back(path);
        }
        const FileId id{makedev(major, minor), static_cast<ino_t>(inode)};
        if (!listed.insert(id).second)
            continue;
        files.insert(id);
        struct stat mapped;
        if (::stat((folder + "/map_files/" + range).c_str(), &mapped) == 0)
            files.insert({mapped.st_dev, mapped.st_ino});
    }
    if (!linkUnreadable.empty() && mapRead) {
        if (files.empty()) {
            // Nothing placed it: a map without files is no process running a program.
            service.unseen = linkUnreadable;
        } else {
            for (const std::string& path : deletedPrograms) {
                if (!service.unseen.empty())
                    break;
                addProgramFolder(path);
            }
        }
    }
    if (!service.unseen.empty() && IsZombie(pid)) {
        // Ended, and only waits for its parent: it runs nothing, and another user's zombie hides
        // its (gone) files behind the same refusal as a running process.
        service.unseen.clear();
        files.clear();
    }
    return service;
}

struct CleanupRecord {
    std::map<long long, std::set<FileId>> services;  // process id -> what it runs and maps
    std::map<FileId, long long> serviceFiles;        // a file of a service -> the lowest such process id
    Path root;
    int rootFd = -1;  // the walked (canonical) root, opened once; entries are removed relative to it
    // The services whose files could not be read, and what could not be read: while one runs, it
    // may run from any copy, so every copy stays.
    std::string unseen;
    bool keptUnseen = false;  // a copy stayed for that reason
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
    CleanupRecord& record = *static_cast<CleanupRecord*>(userData);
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
    // A copy is kept while a service runs or maps a file inside it, or runs a deleted program from
    // a folder inside it. When in doubt the copy stays: a copy left behind costs disk space, a copy
    // deleted under a service breaks it.
    if (!record.unseen.empty()) {
        if (debug)
            logger->Log(Logger::LOGLEVEL_DEBUG, "Skip (CS not seen): %s", entry.c_str());
        record.keptUnseen = true;
        return Finder::kSkipFolder;
    }
    long long keeper = kNoService;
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

// Refuses to move or delete anything in `folder` for the reason `why`: logged, and told in
// `refusal` when it is not null.
void Refuse(const Path& folder, const std::string& why, std::string* refusal) {
    const std::string text = "nothing is moved or deleted in " + folder.str() + ": " + why;
    Logger* logger = TheLogger();
    if (logger != nullptr && logger->IsLogEnabled(Logger::LOGLEVEL_ERROR))
        logger->Log(Logger::LOGLEVEL_ERROR, "Refused: %s", text.c_str());
    if (refusal != nullptr)
        *refusal = text;
}

// What is done with the SDK folder once reached: only entries named in it are looked at, moved
// or removed (search permission suffices), or its entries are listed as well.
enum class Use { kNamedEntries, kListing };

// Opens the folder that holds the SDK's copies, from "/" and through links only root could have
// made. A link anyone else could have made or changed refuses the folder, and so does a step that
// cannot be looked up, or a folder to be listed that cannot be searched or opened for reading: the
// refusal is logged, and told in `refusal` when it is not null.
Reach OpenSDKFolder(const Path& folder, Use use, UniqueFd& opened, std::string* refusal) {
    UniqueFd top(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string why;
    Reach reach = top.Valid() ? OpenFolderThroughRootLinks(top.Get(), folder.str(), opened, why)
                              : CannotLookUp("", errno, why);
    if (reach == Reach::kOpened && use == Use::kListing) {
        // The very folder reached, opened anew for reading: no name is looked up again. Opening
        // "." in it takes permission to search it as well as to read it; the search is tried on
        // its own first, so that a refusal names the permission that is missing.
        UniqueFd searched(::openat(opened.Get(), ".", kStepFlags));
        int error = errno;
        UniqueFd listed;
        if (searched.Valid()) {
            listed.Reset(::openat(searched.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            error = errno;
        }
        if (listed.Valid()) {
            opened = std::move(listed);
        } else if (error == ENOENT) {
            opened.Reset();  // removed meanwhile
            reach = Reach::kMissing;
        } else {
            why = folder.str() +
                  (searched.Valid() ? " cannot be opened for reading (" : " cannot be searched (") +
                  ErrorText(error) + ")";
            reach = Reach::kRefused;
        }
    }
    if (reach == Reach::kRefused)
        Refuse(folder, why, refusal);
    return reach;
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

Path MoveFolderAside(const Path& folder, std::string* refusal) {
    // "bin/" names the same entry as "bin", as it does to the system's own tools.
    std::string text = folder.str();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    const Path parent = Path(text).Parent();
    const std::string name = Path(text).FileName().str();
    if (name.empty() || name == "." || name == ".." || parent == Path(text) || parent.str().empty() ||
        parent.str()[0] != '/')
        return Path();
    UniqueFd parentFd;
    if (OpenSDKFolder(parent, Use::kNamedEntries, parentFd, refusal) != Reach::kOpened)
        return Path();
    struct stat st;
    // Whatever stands at the name moves: a folder, a plain file, a link (dangling or not). The
    // rename moves the entry itself and never follows it, so nothing a link leads to is touched.
    if (!parentFd.Valid())
        return Path();
    if (::fstatat(parentFd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        if (error != ENOENT) {
            std::string why;
            CannotLookUp(parent.Append(Path(name)).str(), error, why);
            Refuse(parent, why, refusal);
        }
        return Path();
    }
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

int CleanupAllTempBinAtPath(const Path& root, std::string* refusal) {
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
        ServiceFiles service = FilesOfService(pid);
        if (!service.unseen.empty()) {
            // Recognised by the program name in its command line, but what it runs cannot be read
            // (another user's service, or one that made itself non-dumpable, while this process
            // may not trace it).
            record.unseen += (record.unseen.empty() ? "" : ", ") + std::string("process ") +
                             std::to_string(pid) + " (" + service.unseen + ")";
            continue;
        }
        std::set<FileId>& files = service.files;
        if (files.empty())
            continue;
        for (const FileId& file : files) {
            const auto known = record.serviceFiles.emplace(file, pid);
            Lower(known.first->second, pid);
        }
        record.services.emplace(pid, std::move(files));
    }

    // Removal works relative to the root folder, opened once through links only root could have
    // made; the walker reports the entries of that same folder under its resolved path.
    const Path full = root.IsRelativePath() ? Path::CurrentDir().Append(root) : root;
    UniqueFd rootFd;
    // A root that does not exist (or is no folder) is walked all the same (nothing can be deleted
    // in it): its messages tell what is there.
    bool walk = OpenSDKFolder(full, Use::kListing, rootFd, refusal) != Reach::kRefused;
    struct stat opened;
    struct stat resolved;
    if (walk && rootFd.Valid() &&
        (::fstat(rootFd.Get(), &opened) != 0 || ::stat(root.Canonicalize().c_str(), &resolved) != 0 ||
         opened.st_dev != resolved.st_dev || opened.st_ino != resolved.st_ino)) {
        walk = false;  // the path led elsewhere meanwhile: nothing is deleted in doubt
        if (DebugEnabled(logger))
            logger->Log(Logger::LOGLEVEL_DEBUG, "Skip (root changed while opened): %s", root.c_str());
    }
    if (walk) {
        record.rootFd = rootFd.Get();
        Finder finder(&CleanupEntry, &record, nullptr, nullptr, false);
        finder.StartFind(root);
        if (record.keptUnseen)
            Refuse(full, "the files of running client services cannot be read: " + record.unseen, refusal);
    }

    if (DebugEnabled(logger))
        logger->Log(Logger::LOGLEVEL_DEBUG, "End cleanup");
    return 0;
}

}  // namespace WexaSDKFolder
