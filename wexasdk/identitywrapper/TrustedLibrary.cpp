#include "TrustedLibrary.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "LibraryDynamicNames.h"
#include "LoaderCache.h"
#include "UniqueFd.h"

namespace Quorvex {
namespace WEXADesktopSDK {

namespace {

// As the kernel allows in one lookup.
constexpr int kMostLinks = 40;

bool OwnedByUs(const struct stat& status) {
    return status.st_uid == 0 || status.st_uid == ::geteuid();
}

bool WritableByOthers(const struct stat& status) {
    return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

std::string Joined(const std::vector<std::string>& parts) {
    if (parts.empty()) {
        return "/";
    }
    std::string text;
    for (const std::string& part : parts) {
        text += "/" + part;
    }
    return text;
}

void Split(const std::string& text, std::deque<std::string>& into) {
    std::deque<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            parts.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    // A final "/" asks for a folder, as a final "." does: the kernel refuses it after a file.
    if (!parts.empty() && text.back() == '/') {
        parts.push_back(".");
    }
    into.insert(into.begin(), parts.begin(), parts.end());
}

// One folder of the walk: its descriptor, its status and its real path parts.
struct Folder {
    UniqueFd fd;
    struct stat status {};
};

bool Refuse(std::string* reason, const std::string& text) {
    if (reason != nullptr) {
        *reason = text;
    }
    return false;
}

bool EnterRoot(std::vector<Folder>& folders, std::string* reason) {
    folders.clear();
    Folder root;
    root.fd.Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.fd.Valid() || ::fstat(root.fd.Get(), &root.status) != 0) {
        return Refuse(reason, std::string("cannot be checked: ") + std::strerror(errno));
    }
    if (!OwnedByUs(root.status)) {
        return Refuse(reason, "is in the folder /, which is owned by another user (" +
                                  std::to_string(root.status.st_uid) + ")");
    }
    if (WritableByOthers(root.status) && (root.status.st_mode & S_ISVTX) == 0) {
        return Refuse(reason, "is reached through the folder /, which is writable by group or others");
    }
    folders.push_back(std::move(root));
    return true;
}

}  // namespace

namespace {

// What a walk must end at: a library file, or a folder searched for libraries (which nobody but
// root and the effective user may add to: not writable by group or others even when sticky).
enum class WalkEnd { kFile, kFolder };

struct WalkResult {
    std::string realPath;
    struct stat status {};
    // With allowMissing: the path leads nowhere, in a folder nobody else may add to.
    bool missing = false;
    // A walk to a folder: the folder, opened as it was checked (O_PATH).
    UniqueFd fd;
};

bool Closed(const struct stat& status) {
    return OwnedByUs(status) && !WritableByOthers(status);
}

// With throughFiles (and allowMissing), a path that runs into something other than a folder, in a
// folder nobody else may add to, leads nowhere as well: the loader passes over a sub-folder whose
// name is taken by a file.
bool Walk(const std::string& path, WalkEnd end, bool allowMissing, WalkResult& result, std::string* reason,
          bool throughFiles = false) {
    result = WalkResult();
    if (path.empty() || path[0] != '/') {
        return Refuse(reason, "has no absolute path");
    }
    // The loader would stop the name at the first zero byte; what is checked is the whole name.
    if (path.find('\0') != std::string::npos) {
        return Refuse(reason, "has no valid path");
    }
    std::deque<std::string> pending;
    Split(path, pending);
    std::vector<Folder> folders;
    std::vector<std::string> parts;  // the real path of the innermost folder
    if (!EnterRoot(folders, reason)) {
        return false;
    }
    int links = 0;
    while (!pending.empty()) {
        const std::string name = pending.front();
        pending.pop_front();
        if (name == ".") {
            continue;
        }
        if (name == "..") {
            // Back to a folder that was checked on the way down.
            if (!parts.empty()) {
                parts.pop_back();
                folders.pop_back();
            }
            continue;
        }
        const Folder& folder = folders.back();
        const std::string folderPath = Joined(parts);
        parts.push_back(name);
        const std::string entryPath = Joined(parts);
        struct stat status {};
        if (::fstatat(folder.fd.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            if (error == ENOENT && allowMissing && Closed(folder.status)) {
                result.missing = true;
                return true;
            }
            // The loader passes over a folder this process may not search as well, and only its
            // owner (root or the effective user: every folder entered was checked for that) can
            // ever open it to this process.
            if (error == EACCES && allowMissing && OwnedByUs(folder.status)) {
                result.missing = true;
                return true;
            }
            return Refuse(reason, "cannot be checked: " + entryPath + ": " + std::strerror(error));
        }
        // Whoever may write the folder may swap the entry, unless the folder is sticky and the
        // entry is ours.
        if (WritableByOthers(folder.status)) {
            if ((folder.status.st_mode & S_ISVTX) == 0) {
                return Refuse(reason, "is reached through the folder " + folderPath +
                                          ", which is writable by group or others");
            }
            if (!OwnedByUs(status)) {
                return Refuse(reason, "is reached through " + entryPath + ", which another user (" +
                                          std::to_string(status.st_uid) + ") owns in the shared folder " +
                                          folderPath);
            }
        }
        if (S_ISLNK(status.st_mode)) {
            if (++links > kMostLinks) {
                return Refuse(reason, "is reached through too many links");
            }
            std::vector<char> target(static_cast<size_t>(PATH_MAX) + 1, '\0');
            const ssize_t length = ::readlinkat(folder.fd.Get(), name.c_str(), target.data(), PATH_MAX);
            if (length <= 0) {
                return Refuse(reason, "cannot be checked: the link " + entryPath + " cannot be read");
            }
            const std::string text(target.data(), static_cast<size_t>(length));
            parts.pop_back();
            Split(text, pending);
            if (text[0] == '/') {
                parts.clear();
                if (!EnterRoot(folders, reason)) {
                    return false;
                }
            }
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            if (pending.empty() && end == WalkEnd::kFile) {
                return Refuse(reason, "is not a regular file");
            }
            Folder next;
            next.fd.Reset(
                ::openat(folder.fd.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next.fd.Valid() || ::fstat(next.fd.Get(), &next.status) != 0 ||
                next.status.st_dev != status.st_dev || next.status.st_ino != status.st_ino) {
                return Refuse(reason, "cannot be checked: the folder " + entryPath + " changed");
            }
            if (!OwnedByUs(next.status)) {
                return Refuse(reason, "is in the folder " + entryPath + ", which is owned by another user (" +
                                          std::to_string(next.status.st_uid) + ")");
            }
            // Every folder the path passes through counts, also one it leaves again by "..".
            if (WritableByOthers(next.status) && (next.status.st_mode & S_ISVTX) == 0) {
                return Refuse(reason, "is reached through the folder " + entryPath +
                                          ", which is writable by group or others");
            }
            folders.push_back(std::move(next));
            continue;
        }
        if ((!pending.empty() || end == WalkEnd::kFolder) && throughFiles && allowMissing &&
            Closed(folder.status)) {
            result.missing = true;
            return true;
        }
        if (!pending.empty()) {
            return Refuse(reason, "cannot be checked: " + entryPath + " is not a folder");
        }
        if (end == WalkEnd::kFolder) {
            return Refuse(reason, "is not a folder");
        }
        if (!S_ISREG(status.st_mode)) {
            return Refuse(reason, "is not a regular file");
        }
        if (!OwnedByUs(status)) {
            return Refuse(reason, "is owned by another user (" + std::to_string(status.st_uid) + ")");
        }
        if (WritableByOthers(status)) {
            return Refuse(reason, "is writable by group or others");
        }
        result.realPath = entryPath;
        result.status = status;
        return true;
    }
    if (end == WalkEnd::kFolder) {
        if (!Closed(folders.back().status)) {
            return Refuse(reason, "is writable by group or others");
        }
        result.realPath = Joined(parts);
        result.status = folders.back().status;
        result.fd = std::move(folders.back().fd);
        return true;
    }
    return Refuse(reason, "is not a regular file");
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// A RUNPATH or RPATH folder as the loader expands it: $ORIGIN (or ${ORIGIN}) becomes the folder of
// the object's name as the loader found it. False for $LIB and $PLATFORM, which the loader expands
// by the machine and which are not followed here.
bool ExpandOrigin(const std::string& text, const std::string& origin, std::string& expanded) {
    expanded.clear();
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '$') {
            expanded += text[i++];
            continue;
        }
        const std::string rest = text.substr(i + 1);
        auto token = [&](const char* word) -> size_t {
            const size_t plain = std::strlen(word);
            if (rest.compare(0, plain, word) == 0 &&
                (rest.size() == plain ||
                 !(std::isalnum(static_cast<unsigned char>(rest[plain])) || rest[plain] == '_'))) {
                return plain + 1;
            }
            if (rest.size() >= plain + 2 && rest[0] == '{' && rest.compare(1, plain, word) == 0 &&
                rest[plain + 1] == '}') {
                return plain + 3;
            }
            return 0;
        };
        if (const size_t length = token("ORIGIN")) {
            expanded += origin;
            i += length;
        } else if (token("LIB") != 0 || token("PLATFORM") != 0) {
            return false;
        } else {
            expanded += text[i++];
        }
    }
    return true;
}

// The dynamic names of the library open at fd (size bytes). False with the reason in words that
// follow "cannot be read as a library (".
bool ReadNamesFrom(int descriptor, uint64_t size, LibraryDynamicNames& names, std::string& why) {
    const auto readAll = [descriptor](uint64_t offset, size_t count, char* out) {
        size_t done = 0;
        while (done < count) {
            const ssize_t n =
                ::pread(descriptor, out + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    };
    // The header, the program headers and the names lie close together in most libraries: each read
    // is served from one block of the file read at a time, read again only when it falls outside.
    constexpr size_t kBlock = 4096;
    std::vector<char> block;
    uint64_t blockAt = 0;
    auto read = [&](uint64_t offset, size_t count, void* out) {
        if (count > kBlock || offset > size || count > size - offset) {
            return readAll(offset, count, static_cast<char*>(out));
        }
        if (block.empty() || offset < blockAt || offset + count > blockAt + block.size()) {
            const size_t length = static_cast<size_t>(std::min<uint64_t>(kBlock, size - offset));
            block.resize(length);
            blockAt = offset;
            if (!readAll(offset, length, block.data())) {
                block.clear();
                return false;
            }
        }
        std::memcpy(out, block.data() + (offset - blockAt), count);
        return true;
    };
    return ReadLibraryDynamicNames(read, size, names, why);
}

// The names each file of one check was found to have, read once per file (by device and inode) and
// counted.
struct NamesRead {
    std::map<std::pair<dev_t, ino_t>, std::shared_ptr<const LibraryDynamicNames>> byFile;
    size_t reads = 0;
    // What each folder a system library lies in is, by the text naming it.
    std::map<std::string, std::pair<dev_t, ino_t>> systemFolders;
};

// The dynamic names of the file open at fd (its status), read unless this check read the file
// before. Null with the reason (the file named by path) when it is no library of a kind the check
// can read.
const LibraryDynamicNames* NamesOf(int fd, const struct stat& status, const std::string& path,
                                   NamesRead& known, std::string* reason) {
    const std::pair<dev_t, ino_t> identity(status.st_dev, status.st_ino);
    const auto found = known.byFile.find(identity);
    if (found != known.byFile.end()) {
        return found->second.get();
    }
    std::shared_ptr<LibraryDynamicNames> names = std::make_shared<LibraryDynamicNames>();
    std::string why;
    ++known.reads;
    if (!ReadNamesFrom(fd, static_cast<uint64_t>(status.st_size), *names, why)) {
        Refuse(reason, "needs the library " + path + ", which cannot be read as a library (" + why + ")");
        return nullptr;
    }
    return known.byFile.emplace(identity, std::move(names)).first->second.get();
}

// The dynamic names of the file a walk or a search found, read through a descriptor of that very
// file: opened in the searched folder that holds it when there is one (folderFd), else by its real
// path. A file already read in this check is answered from what was read.
const LibraryDynamicNames* ReadNames(const WalkResult& file, int folderFd, const std::string& name,
                                     NamesRead& known, std::string* reason) {
    const auto found = known.byFile.find(std::make_pair(file.status.st_dev, file.status.st_ino));
    if (found != known.byFile.end()) {
        return found->second.get();
    }
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    UniqueFd fd(folderFd >= 0 ? ::openat(folderFd, name.c_str(), kFlags)
                              : ::open(file.realPath.c_str(), kFlags));
    struct stat status {};
    if (!fd.Valid() || ::fstat(fd.Get(), &status) != 0 || status.st_dev != file.status.st_dev ||
        status.st_ino != file.status.st_ino || !S_ISREG(status.st_mode)) {
        Refuse(reason, "needs the library " + file.realPath + ", which changed while it was checked");
        return nullptr;
    }
    return NamesOf(fd.Get(), status, file.realPath, known, reason);
}

// An object whose libraries are still to be checked: its file, the folder its name was found in (its
// $ORIGIN, as the loader names it and as what it is), and the RPATH folders of the objects that led
// to it (places of the check, each once, in the loader's order). Every such object is held to the
// rule; the system's libraries are followed apart (SystemObject).
struct PendingObject {
    WalkResult file;
    std::string origin;
    dev_t originDevice = 0;
    ino_t originInode = 0;
    std::vector<int> inheritedRPath;
};

// What an object's libraries depend on: the file, what its $ORIGIN is and the folders it inherits.
// An object comes again under another name (a link, another folder) or along another road; it is
// checked again only when one of these differs.
typedef std::tuple<dev_t, ino_t, dev_t, ino_t, std::vector<int>> ObjectKey;

// The identity of the folder a text names, as the loader reaches it ($ORIGIN of a library named by
// a path, or of the file checked).
bool FolderIdentity(const std::string& folder, dev_t& device, ino_t& inode, std::string* reason) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return Refuse(reason, "cannot be checked: the folder " + folder + " changed");
    }
    device = status.st_dev;
    inode = status.st_ino;
    return true;
}

// Objects of one check, each counted once as the loader maps each file once (a file of the module's
// side from each folder it is found in, each library of the system's once), and searched folders
// held (every RUNPATH or RPATH folder and sub-folder, each once): far more than any installation
// has. The identity utility library's check takes the same.
constexpr size_t kMostObjects = 1024;
constexpr size_t kMostFolders = 1024;
// The roads one check follows to libraries of the module's side: a library is checked once for each
// set of inherited RPATH folders it is reached with, so a deep lattice of libraries each with RPATH
// folders of its own is bounded here as well as by its files.
constexpr size_t kMostRoads = 16 * kMostObjects;

std::string Child(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// A folder the loader searches for libraries, opened once for the whole check: searched again by
// name from this descriptor, never walked again from "/".
struct SearchedFolder {
    std::string text;  // as the loader names it: the RUNPATH or RPATH folder, then sub-folder names
    std::string realPath;
    UniqueFd fd;  // O_PATH
    // What the folder is, whatever text reached it: the $ORIGIN of the libraries found in it.
    dev_t device = 0;
    ino_t inode = 0;
    // The names in the folder, listed the first time a name is looked up in it, so that a name it
    // lacks costs nothing more: nobody but root and the effective user may add one while the check
    // runs. Not listed (a folder that cannot be read, or one of very many entries): each name is
    // opened in it.
    mutable bool listed = false;
    mutable std::unique_ptr<std::unordered_set<std::string>> names;
};

// Folders of more entries than this are searched name by name instead of listed.
constexpr size_t kMostListedNames = 4096;

// Whether the folder may hold an entry of the name: false only when its listing lacks the name.
bool MayHold(const SearchedFolder& folder, const std::string& name) {
    if (!folder.listed) {
        folder.listed = true;
        UniqueFd listing(::openat(folder.fd.Get(), ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
        UniqueDir stream(listing.Valid() ? FolderStream(std::move(listing)) : nullptr);
        if (stream.Get() != nullptr) {
            std::unique_ptr<std::unordered_set<std::string>> names(new std::unordered_set<std::string>());
            bool whole = true;
            for (;;) {
                errno = 0;
                const struct dirent* entry = ::readdir(stream.Get());
                if (entry == nullptr) {
                    whole = errno == 0;
                    break;
                }
                if (names->size() >= kMostListedNames) {
                    whole = false;
                    break;
                }
                names->insert(entry->d_name);
            }
            if (whole) {
                folder.names = std::move(names);
            }
        }
    }
    return folder.names == nullptr || folder.names->count(name) != 0;
}

// A RUNPATH or RPATH folder with every sub-folder the loader may search in it on some processor,
// the folder itself last. No folders when the loader passes over it (missing, say).
struct SearchPlace {
    std::vector<SearchedFolder> folders;
};

// The names of the older sub-folders under every RUNPATH or RPATH folder: "tls", the platform
// ("x86_64", or "haswell" and "xeon_phi" on Intel processors) and the capabilities ("avx512_1",
// "x86_64"). Which of them a loader tries, and in what order, depends on the processor and the
// version of the C library, so every path made of them counts: each name once, "x86_64" twice.
struct LegacyName {
    const char* name;
    int most;
};
const LegacyName kLegacyNames[] = {
    {"tls", 1}, {"x86_64", 2}, {"haswell", 1}, {"xeon_phi", 1}, {"avx512_1", 1}};
constexpr size_t kLegacyCount = sizeof kLegacyNames / sizeof kLegacyNames[0];

// The folders under "glibc-hwcaps" the loader may try where the folder cannot be listed: the
// instruction set levels of this machine's kind.
const char* const kHwcapsLevels[] = {"x86-64-v4", "x86-64-v3", "x86-64-v2"};

// A library of the system's the loader may take for a name: where it lies (as the loader names it),
// what it is, and what its $ORIGIN is.
struct SystemCopy {
    std::string path;
    struct stat status {};
    dev_t originDevice = 0;
    ino_t originInode = 0;
};

// The dynamic names of the system's libraries this process has read, by the path they were read
// from, with what the file was then: a later check takes them again without opening the file as
// long as the file is still the same (device, inode, size, modification and change times). Only the
// system's libraries are remembered: they are read to know where the loader looks, never trusted.
struct RememberedNames {
    dev_t device;
    ino_t inode;
    off_t size;
    struct timespec modified;
    struct timespec changed;
    std::shared_ptr<const LibraryDynamicNames> names;  // never changed once read, so shared
};
constexpr size_t kMostRememberedNames = 4096;

std::mutex& RememberedLock() {
    static std::mutex* lock = new std::mutex();
    return *lock;
}

std::map<std::string, RememberedNames>& Remembered() {
    static std::map<std::string, RememberedNames>* remembered = new std::map<std::string, RememberedNames>();
    return *remembered;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool StillTheSame(const RememberedNames& remembered, const struct stat& status) {
    return remembered.device == status.st_dev && remembered.inode == status.st_ino &&
           remembered.size == status.st_size && SameTime(remembered.modified, status.st_mtim) &&
           SameTime(remembered.changed, status.st_ctim);
}

// The dynamic names of the system's library at path, whose status was just taken: known to this
// check, remembered by this process, or read now. Null when it is no library the check can read.
const LibraryDynamicNames* SystemNamesOf(const std::string& path, const struct stat& status,
                                         NamesRead& known) {
    const std::pair<dev_t, ino_t> identity(status.st_dev, status.st_ino);
    const auto found = known.byFile.find(identity);
    if (found != known.byFile.end()) {
        return found->second.get();
    }
    {
        std::lock_guard<std::mutex> hold(RememberedLock());
        const auto remembered = Remembered().find(path);
        if (remembered != Remembered().end() && StillTheSame(remembered->second, status)) {
            ++known.reads;
            return known.byFile.emplace(identity, remembered->second.names).first->second.get();
        }
    }
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    if (!fd.Valid() || ::fstat(fd.Get(), &opened) != 0 || opened.st_dev != status.st_dev ||
        opened.st_ino != status.st_ino) {
        return nullptr;
    }
    const LibraryDynamicNames* read = NamesOf(fd.Get(), opened, path, known, nullptr);
    if (read != nullptr) {
        std::lock_guard<std::mutex> hold(RememberedLock());
        if (Remembered().size() >= kMostRememberedNames) {
            Remembered().clear();
        }
        const std::shared_ptr<const LibraryDynamicNames>& names =
            known.byFile[std::make_pair(opened.st_dev, opened.st_ino)];
        Remembered()[path] = RememberedNames{opened.st_dev,  opened.st_ino,  opened.st_size,
                                             opened.st_mtim, opened.st_ctim, names};
    }
    return read;
}

// Whether the file at path is a library the loader can take (a regular file of this process's
// kind), with its names read into known and its $ORIGIN's identity. The loader passes over
// anything else, or fails on it.
bool TakeSystemCopy(const std::string& path, NamesRead& known, SystemCopy& copy) {
    copy = SystemCopy();
    copy.path = path;
    if (::stat(path.c_str(), &copy.status) != 0 || !S_ISREG(copy.status.st_mode)) {
        return false;
    }
    const LibraryDynamicNames* found = SystemNamesOf(path, copy.status, known);
    if (found == nullptr || found->foreign) {
        return false;
    }
    const std::string folder = FolderOf(path);
    const auto origin = known.systemFolders.find(folder);
    if (origin != known.systemFolders.end()) {
        copy.originDevice = origin->second.first;
        copy.originInode = origin->second.second;
        return true;
    }
    if (!FolderIdentity(folder, copy.originDevice, copy.originInode, nullptr)) {
        return false;
    }
    known.systemFolders.emplace(folder, std::make_pair(copy.originDevice, copy.originInode));
    return true;
}

// The system's libraries of a name, where the loader takes one when no folder an object searches
// holds it: every copy its cache lists for this process's kind (one per glibc-hwcaps level, of
// which the processor decides), or, where the cache gives none it can take, the copies in the
// first of its default folders that holds one directly and in that folder's glibc-hwcaps levels.
// A file that is no library of this process's kind is passed over. The cache is mapped and indexed
// by name once for the whole check, and only when a library of the system's is followed; each name
// is looked up and its copies opened once.
class SystemLibraries {
public:
    // The copies of the name that are libraries of this process's kind, their names read into known.
    const std::vector<SystemCopy>& Copies(const std::string& name, NamesRead& known) {
        const auto looked = byName_.find(name);
        if (looked != byName_.end()) {
            return looked->second;
        }
        std::vector<SystemCopy> copies;
        SystemCopy copy;
        Index();
        for (const std::string& path : index_.Paths(name)) {
            if (TakeSystemCopy(path, known, copy)) {
                copies.push_back(copy);
            }
        }
        // The loader goes on to its default folders when its cache names no copy it can take, up
        // to the first that holds one directly; a copy in a level of one of them counts on the way.
        const bool fromCache = !copies.empty();
        for (const std::string& folder : LoaderDefaultFolders()) {
            if (fromCache) {
                break;
            }
            for (const char* level : kHwcapsLevels) {
                if (TakeSystemCopy(folder + "/glibc-hwcaps/" + level + "/" + name, known, copy)) {
                    copies.push_back(copy);
                }
            }
            if (TakeSystemCopy(Child(folder, name), known, copy)) {
                copies.push_back(copy);
                break;
            }
        }
        return byName_.emplace(name, std::move(copies)).first->second;
    }

private:
    // The paths the loader's cache gives for each name, read once for the check. A file this check
    // cannot use leaves the default folders, as it leaves the loader. The cache is reached as the
    // identity SDK's check reaches it (through links root made, on a path nobody else may change),
    // so both checks read the same cache.
    void Index() {
        if (indexed_) {
            return;
        }
        indexed_ = true;
        std::string why;
        WalkResult walked;
        if (!Walk(kLoaderCachePath, WalkEnd::kFile, true, walked, &why) || walked.missing ||
            !file_.Open(walked.realPath, why)) {
            return;
        }
        index_.Build(file_.Data(), file_.Size(), why);
    }

    bool indexed_ = false;
    LoaderCacheFile file_;  // mapped while the check runs: the index points into it
    LoaderCacheIndex index_;
    std::unordered_map<std::string, std::vector<SystemCopy>> byName_;
};

// Opens the entry name of a searched folder (checked, so nobody but root or the effective user may
// add to it) as a sub-folder the loader may search. True with sub.fd valid for a folder that passes
// the rule of a searched folder, and with it invalid where the loader passes over the path: nothing
// there, a folder this process may not search, or something that is not a folder. False with the
// reason otherwise. A link is followed from "/" as the loader follows it. With shared, a folder that
// is only passed through may also be open to others when sticky, and *shared tells whether it is.
bool OpenSubFolder(const SearchedFolder& parent, const std::string& name, SearchedFolder& sub,
                   std::string& why, bool* shared = nullptr) {
    if (shared != nullptr) {
        *shared = false;
    }
    sub.text = Child(parent.text, name);
    sub.realPath = Child(parent.realPath, name);
    sub.fd.Reset(::openat(parent.fd.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!sub.fd.Valid()) {
        if (errno == ENOENT || errno == EACCES) {
            return true;
        }
        return Refuse(&why, "cannot be checked: " + sub.realPath + ": " + std::strerror(errno));
    }
    struct stat status {};
    if (::fstat(sub.fd.Get(), &status) != 0) {
        sub.fd.Reset();
        return Refuse(&why, "cannot be checked: " + sub.realPath + ": " + std::strerror(errno));
    }
    if (S_ISLNK(status.st_mode)) {
        sub.fd.Reset();
        WalkResult walked;
        std::string walkWhy;
        if (!Walk(sub.realPath, WalkEnd::kFolder, true, walked, &walkWhy, true)) {
            return Refuse(&why, "has the sub-folder " + sub.realPath + ", which " + walkWhy);
        }
        if (!walked.missing) {
            sub.realPath = walked.realPath;
            sub.fd = std::move(walked.fd);
            sub.device = walked.status.st_dev;
            sub.inode = walked.status.st_ino;
        }
        return true;
    }
    if (!S_ISDIR(status.st_mode)) {
        sub.fd.Reset();
        return true;
    }
    sub.device = status.st_dev;
    sub.inode = status.st_ino;
    if (!OwnedByUs(status)) {
        sub.fd.Reset();
        return Refuse(&why, "is in the folder " + sub.realPath + ", which is owned by another user (" +
                                std::to_string(status.st_uid) + ")");
    }
    if (WritableByOthers(status) && shared != nullptr && (status.st_mode & S_ISVTX) != 0) {
        *shared = true;
        return true;
    }
    if (WritableByOthers(status)) {
        sub.fd.Reset();
        // Even when sticky: anyone may add a library to it.
        return Refuse(
            &why, "is reached through the folder " + sub.realPath + ", which is writable by group or others");
    }
    return true;
}

// Adds a sub-folder that passed to the place; false when the check would hold too many open.
bool AddFolder(SearchPlace& place, SearchedFolder sub, size_t& held, std::string& why) {
    if (++held > kMostFolders) {
        return Refuse(&why, "holds too many sub-folders to check");
    }
    place.folders.push_back(std::move(sub));
    return true;
}

// The older sub-folders below place.folders[at], each path made of the legacy names, explored as a
// tree: a sub-folder that is not there ends its branch.
bool AddLegacyFolders(SearchPlace& place, size_t at, int (&used)[kLegacyCount], size_t& held,
                      std::string& why) {
    for (size_t i = 0; i < kLegacyCount; ++i) {
        if (used[i] >= kLegacyNames[i].most) {
            continue;
        }
        SearchedFolder sub;
        if (!OpenSubFolder(place.folders[at], kLegacyNames[i].name, sub, why)) {
            return false;
        }
        if (!sub.fd.Valid()) {
            continue;
        }
        if (!AddFolder(place, std::move(sub), held, why)) {
            return false;
        }
        ++used[i];
        const bool added = AddLegacyFolders(place, place.folders.size() - 1, used, held, why);
        --used[i];
        if (!added) {
            return false;
        }
    }
    return true;
}

// Every folder directly under "glibc-hwcaps" of place.folders[at]: a loader may try any of them on
// some processor. Where the folder may be searched but not read, the levels the loader knows. Where
// it is sticky and open to others (it is only passed through), every entry in it must be root's or
// the effective user's, and every level the loader knows must be there: anyone may add one that is
// missing.
bool AddHwcapsFolders(SearchPlace& place, size_t at, size_t& held, std::string& why) {
    SearchedFolder hwcaps;
    bool shared = false;
    if (!OpenSubFolder(place.folders[at], "glibc-hwcaps", hwcaps, why, &shared)) {
        return false;
    }
    if (!hwcaps.fd.Valid()) {
        return true;
    }
    std::vector<std::string> names;
    UniqueFd listing(::openat(hwcaps.fd.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const bool readable = listing.Valid();
    if (!readable) {
        if (errno != EACCES) {
            return Refuse(&why, "cannot be checked: " + hwcaps.realPath + ": " + std::strerror(errno));
        }
    } else {
        UniqueDir stream(FolderStream(std::move(listing)));
        if (stream.Get() == nullptr) {
            return Refuse(&why, "cannot be checked: " + hwcaps.realPath + ": " + std::strerror(errno));
        }
        for (;;) {
            errno = 0;
            const struct dirent* entry = ::readdir(stream.Get());
            if (entry == nullptr) {
                if (errno != 0) {
                    return Refuse(&why,
                                  "cannot be checked: " + hwcaps.realPath + ": " + std::strerror(errno));
                }
                break;
            }
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
    }
    if (!readable || shared) {
        names.insert(names.end(), std::begin(kHwcapsLevels), std::end(kHwcapsLevels));
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::string& name : names) {
        if (shared) {
            struct stat status {};
            if (::fstatat(hwcaps.fd.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == EACCES) {
                    continue;
                }
                return Refuse(&why, errno == ENOENT ? "has the shared folder " + hwcaps.realPath +
                                                          ", in which anyone may add the folder " + name
                                                    : "cannot be checked: " + Child(hwcaps.realPath, name) +
                                                          ": " + std::strerror(errno));
            }
            if (!OwnedByUs(status)) {
                return Refuse(&why, "is reached through " + Child(hwcaps.realPath, name) +
                                        ", which another user (" + std::to_string(status.st_uid) +
                                        ") owns in the shared folder " + hwcaps.realPath);
            }
        }
        SearchedFolder sub;
        if (!OpenSubFolder(hwcaps, name, sub, why)) {
            return false;
        }
        if (sub.fd.Valid() && !AddFolder(place, std::move(sub), held, why)) {
            return false;
        }
    }
    return true;
}

// A RUNPATH or RPATH folder already walked to, with every sub-folder the loader may search in it.
// False with the reason when one of them fails the rule of a searched folder.
bool OpenSearchPlace(const std::string& folder, WalkResult& walked, SearchPlace& place, size_t& held,
                     std::string& why) {
    SearchedFolder top;
    top.text = folder;
    top.realPath = walked.realPath;
    top.fd = std::move(walked.fd);
    top.device = walked.status.st_dev;
    top.inode = walked.status.st_ino;
    if (!AddFolder(place, std::move(top), held, why)) {
        return false;
    }
    int used[kLegacyCount] = {};
    if (!AddLegacyFolders(place, 0, used, held, why) || !AddHwcapsFolders(place, 0, held, why)) {
        return false;
    }
    // The folder itself last, after every sub-folder in it.
    std::rotate(place.folders.begin(), place.folders.begin() + 1, place.folders.end());
    return true;
}

// Every RUNPATH or RPATH folder of one check, each opened once with its sub-folders and known by
// what it is (the device and inode of the folder reached), not by the text that names it: the
// loader names a library found through "$ORIGIN/../lib" by that path, so the texts grow at every
// level of a cycle while the folder stays the same.
class SearchPlaces {
public:
    static constexpr int kMissing = -1;

    // The place the text names (walked from "/" the first time the text comes), or kMissing where
    // the loader passes over it. False with the reason when one of its folders fails the rule.
    bool Find(const std::string& text, int& index, std::string& why) {
        const auto known = byText_.find(text);
        if (known != byText_.end()) {
            index = known->second;
            return true;
        }
        WalkResult walked;
        if (!Walk(text, WalkEnd::kFolder, true, walked, &why)) {
            return false;
        }
        index = kMissing;
        if (!walked.missing) {
            const std::pair<dev_t, ino_t> identity(walked.status.st_dev, walked.status.st_ino);
            const auto same = byIdentity_.find(identity);
            if (same != byIdentity_.end()) {
                index = same->second;
            } else {
                std::unique_ptr<SearchPlace> place(new SearchPlace());
                if (!OpenSearchPlace(text, walked, *place, held_, why)) {
                    return false;
                }
                index = static_cast<int>(places_.size());
                places_.push_back(std::move(place));
                byIdentity_.emplace(identity, index);
            }
        }
        byText_.emplace(text, index);
        return true;
    }

    const SearchPlace& At(int index) const { return *places_[static_cast<size_t>(index)]; }

    // Folders held open: every searched folder and sub-folder, each once.
    size_t Held() const { return held_; }

private:
    std::vector<std::unique_ptr<SearchPlace>> places_;
    std::map<std::string, int> byText_;
    std::map<std::pair<dev_t, ino_t>, int> byIdentity_;
    size_t held_ = 0;
};

// Looks for a library of the name in a searched folder as the loader opens it there. True with
// file.missing where there is none or the loader passes over the place; false with the reason when
// what is there fails the rule of a library. direct: the file lies in the folder under the name
// (no link on the way), so it may be opened from the folder's descriptor.
bool FindLibrary(const SearchedFolder& folder, const std::string& name, WalkResult& file, bool& direct,
                 std::string& why) {
    file = WalkResult();
    direct = false;
    const std::string path = Child(folder.realPath, name);
    if (name.empty() || name == "." || name == "..") {
        return Walk(path, WalkEnd::kFile, true, file, &why);
    }
    if (!MayHold(folder, name)) {
        file.missing = true;
        return true;
    }
    UniqueFd fd(::openat(folder.fd.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid()) {
        // The folder is root's or the effective user's and closed: nothing there, or a folder this
        // process may not search, which the loader passes over too.
        if (errno == ENOENT || errno == EACCES) {
            file.missing = true;
            return true;
        }
        return Refuse(&why, "cannot be checked: " + path + ": " + std::strerror(errno));
    }
    struct stat status {};
    if (::fstat(fd.Get(), &status) != 0) {
        return Refuse(&why, "cannot be checked: " + path + ": " + std::strerror(errno));
    }
    if (S_ISLNK(status.st_mode)) {
        // Versioned names and root's links: followed from "/", as the loader follows them.
        return Walk(path, WalkEnd::kFile, true, file, &why);
    }
    if (!S_ISREG(status.st_mode)) {
        return Refuse(&why, "is not a regular file");
    }
    if (!OwnedByUs(status)) {
        return Refuse(&why, "is owned by another user (" + std::to_string(status.st_uid) + ")");
    }
    if (WritableByOthers(status)) {
        return Refuse(&why, "is writable by group or others");
    }
    file.realPath = path;
    file.status = status;
    direct = true;
    return true;
}

// The folders a library of the system's names for its own needs (its RUNPATH, or its RPATH): the
// system's, so not held to the rule, but searched as the loader searches them, with every
// sub-folder it may try on some processor. Each is known by what it is and listed once a check;
// the copies of a name in it are looked up once.
class SystemFolders {
public:
    struct Found {
        std::vector<SystemCopy> copies;
        bool plain = false;  // a copy lies directly in the folder: the loader's search ends there
    };

    // The copies of the name in the folder the text names and its sub-folders (none where the
    // loader passes over the folder). False when the check would hold too many folders.
    bool Find(const std::string& text, const std::string& name, NamesRead& known, size_t heldElsewhere,
              const Found*& found, std::string& why) {
        int index = kMissing;
        if (!Place(text, heldElsewhere, index, why)) {
            return false;
        }
        static const Found kNone;
        found = &kNone;
        if (index == kMissing) {
            return true;
        }
        const auto key = std::make_pair(name, index);
        const auto before = found_.find(key);
        if (before != found_.end()) {
            found = &before->second;
            return true;
        }
        Found result;
        const std::vector<std::string>& folders = places_[static_cast<size_t>(index)];
        for (size_t i = 0; i < folders.size(); ++i) {
            SystemCopy copy;
            if (TakeSystemCopy(Child(folders[i], name), known, copy)) {
                result.copies.push_back(copy);
                result.plain = result.plain || i + 1 == folders.size();
            }
        }
        found = &found_.emplace(key, std::move(result)).first->second;
        return true;
    }

    size_t Held() const { return held_; }

private:
    static constexpr int kMissing = -1;

    bool Place(const std::string& text, size_t heldElsewhere, int& index, std::string& why) {
        const auto known = byText_.find(text);
        if (known != byText_.end()) {
            index = known->second;
            return true;
        }
        index = kMissing;
        struct stat status {};
        if (::stat(text.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            const std::pair<dev_t, ino_t> identity(status.st_dev, status.st_ino);
            const auto same = byIdentity_.find(identity);
            if (same != byIdentity_.end()) {
                index = same->second;
            } else {
                std::vector<std::string> folders;
                int used[kLegacyCount] = {};
                AddLegacy(text, used, folders);
                AddHwcaps(text, folders);
                folders.push_back(text);
                held_ += folders.size();
                if (held_ + heldElsewhere > kMostFolders) {
                    return Refuse(&why, "holds too many sub-folders to check");
                }
                index = static_cast<int>(places_.size());
                places_.push_back(std::move(folders));
                byIdentity_.emplace(identity, index);
            }
        }
        byText_.emplace(text, index);
        return true;
    }

    static bool IsFolder(const std::string& path) {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    }

    // Every path of the legacy names below the folder that exists, explored as a tree.
    static void AddLegacy(const std::string& folder, int (&used)[kLegacyCount],
                          std::vector<std::string>& into) {
        for (size_t i = 0; i < kLegacyCount; ++i) {
            const std::string sub = Child(folder, kLegacyNames[i].name);
            if (used[i] >= kLegacyNames[i].most || into.size() >= kMostFolders || !IsFolder(sub)) {
                continue;
            }
            into.push_back(sub);
            ++used[i];
            AddLegacy(sub, used, into);
            --used[i];
        }
    }

    // Every folder directly under "glibc-hwcaps", or the levels the loader knows where it cannot be
    // listed.
    static void AddHwcaps(const std::string& folder, std::vector<std::string>& into) {
        const std::string hwcaps = Child(folder, "glibc-hwcaps");
        std::vector<std::string> names(std::begin(kHwcapsLevels), std::end(kHwcapsLevels));
        UniqueFd listing(::open(hwcaps.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
        if (listing.Valid()) {
            UniqueDir stream(FolderStream(std::move(listing)));
            for (const struct dirent* entry = stream.Get() == nullptr ? nullptr : ::readdir(stream.Get());
                 entry != nullptr && names.size() < kMostFolders; entry = ::readdir(stream.Get())) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") {
                    names.push_back(name);
                }
            }
        }
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        for (const std::string& name : names) {
            const std::string sub = Child(hwcaps, name);
            if (IsFolder(sub)) {
                into.push_back(sub);
            }
        }
    }

    std::vector<std::vector<std::string>> places_;  // each with its sub-folders, the folder last
    std::map<std::string, int> byText_;
    std::map<std::pair<dev_t, ino_t>, int> byIdentity_;
    std::map<std::pair<std::string, int>, Found> found_;
    size_t held_ = 0;
};

// The device and inode of the file mapped at an address of this process, as the kernel lists it.
bool MappedFileAt(const void* address, dev_t& device, ino_t& inode) {
    std::ifstream maps("/proc/self/maps");
    const auto wanted = reinterpret_cast<uintptr_t>(address);
    for (std::string line; std::getline(maps, line);) {
        unsigned long long start = 0;
        unsigned long long end = 0;
        unsigned long long offset = 0;
        unsigned long long node = 0;
        unsigned int major = 0;
        unsigned int minor = 0;
        char permissions[8] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %x:%x %llu", &start, &end, permissions, &offset,
                        &major, &minor, &node) != 7) {
            continue;
        }
        if (wanted >= start && wanted < end) {
            device = makedev(major, minor);
            inode = static_cast<ino_t>(node);
            return node != 0;
        }
    }
    return false;
}

// How the kernel names the checked file when it is mapped: a page of it is mapped read-only through
// a descriptor of that very file (still the one the check walked to) and looked up. The loaded
// object is known by this name, which on btrfs and on overlays across filesystems differs from the
// one stat() gives, so the two are compared by this name alone.
bool IdentifyMapped(TrustedLibraryFile& file, std::string* problem) {
    UniqueFd fd(::open(file.realPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!fd.Valid() || ::fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_dev != file.device || status.st_ino != file.inode) {
        return Refuse(problem, "changed while it was checked");
    }
    void* page = ::mmap(nullptr, 1, PROT_READ, MAP_PRIVATE, fd.Get(), 0);
    if (page == MAP_FAILED) {
        return Refuse(problem, std::string("cannot be mapped: ") + std::strerror(errno));
    }
    const bool named = MappedFileAt(page, file.mappedDevice, file.mappedInode);
    ::munmap(page, 1);
    if (!named) {
        return Refuse(problem, "cannot be identified once mapped");
    }
    return true;
}

// The libraries this process loaded after checking them, each by its loader record and the file it
// was mapped from. A library the loader still holds is answered again by name without a new open.
struct AcceptedLibrary {
    const void* map;
    dev_t device;
    ino_t inode;
};

std::mutex& AcceptedLock() {
    static std::mutex* lock = new std::mutex();
    return *lock;
}

std::vector<AcceptedLibrary>& Accepted() {
    static std::vector<AcceptedLibrary>* accepted = new std::vector<AcceptedLibrary>();
    return *accepted;
}

}  // namespace

bool CheckTrustedLibrary(const std::string& path, TrustedLibraryFile* file, std::string* reason) {
    WalkResult walked;
    if (!Walk(path, WalkEnd::kFile, false, walked, reason)) {
        return false;
    }
    if (file != nullptr) {
        file->realPath = walked.realPath;
        file->device = walked.status.st_dev;
        file->inode = walked.status.st_ino;
    }
    return true;
}

namespace {

// A library of the system's in one check: one object whatever road reaches it, as the loader maps
// each file once. Its own needs are resolved once (through its own folders, then the loader's cache
// and default folders); what depends on the RPATH folders passed on to it is only where the names
// it looks up there first are found, which DependencyCheck looks up once for each name and folder.
struct SystemObject {
    std::string path;  // as the loader names it: its $ORIGIN is the folder of this path
    dev_t device = 0;
    ino_t inode = 0;
    bool resolved = false;
    std::vector<size_t> brings;  // the system objects the loader may take for its needs
    // The needs the loader looks up in the RPATH folders passed on to it before the system's: all
    // it needs by name when it has no RUNPATH, save those its own RPATH folders hold.
    std::vector<size_t> inheritedNeeds;  // as NameId numbers them
    // Its own RPATH folders when it has no RUNPATH: the loader searches them for the needs of every
    // library it brings that has no RUNPATH either, before the folders passed on to it.
    std::vector<std::string> passedOn;
};

// A library found for a name in a searched folder: what the search gives every object that looks
// the name up there.
struct FoundCopy {
    std::string realPath;
    struct stat status {};
    std::string origin;
    dev_t originDevice = 0;
    ino_t originInode = 0;
};

struct FoundCopies {
    std::vector<FoundCopy> copies;
    bool plain = false;  // one lies directly in the folder: the search ends there
};

// One check of the libraries a file brings.
class DependencyCheck {
public:
    DependencyCheck(const TrustedLibraryFile& file, std::string* reason) : file_(file), reason_(reason) {}

    bool Run() {
        std::vector<PendingObject> start(1);
        if (!Walk(file_.realPath, WalkEnd::kFile, false, start[0].file, reason_)) {
            return false;
        }
        if (start[0].file.status.st_dev != file_.device || start[0].file.status.st_ino != file_.inode) {
            return Refuse(reason_, "changed while it was checked");
        }
        // Loaded by its real path: its $ORIGIN is the real folder.
        start[0].origin = FolderOf(file_.realPath);
        if (!FolderIdentity(start[0].origin, start[0].originDevice, start[0].originInode, reason_)) {
            return false;
        }
        pending_.push_back(std::move(start[0]));
        while (!pending_.empty()) {
            PendingObject object = std::move(pending_.back());
            pending_.pop_back();
            if (!Visit(object) || !WithinBounds()) {
                return false;
            }
        }
        return true;
    }

    void Count(LibraryCheckCounts& counts) const {
        counts.objectsRead = names_.reads;
        counts.objectsChecked = seen_.size() + resolvedSystem_;
        counts.foldersHeld = places_.Held() + systemFolders_.Held();
    }

private:
    bool WithinBounds() {
        if (objects_.size() + systemObjects_.size() > kMostObjects ||
            seen_.size() + chainedSystem_ > kMostRoads) {
            return Refuse(reason_, "needs too many libraries to check");
        }
        return true;
    }

    // Checks one object of the module's side along one road: the folders it searches, and where
    // each library it needs is taken from.
    bool Visit(PendingObject& object) {
        if (!seen_
                 .emplace(object.file.status.st_dev, object.file.status.st_ino, object.originDevice,
                          object.originInode, object.inheritedRPath)
                 .second) {
            return true;
        }
        objects_.emplace(object.file.status.st_dev, object.file.status.st_ino, object.originDevice,
                         object.originInode);
        const LibraryDynamicNames* read = ReadNames(object.file, -1, "", names_, reason_);
        if (read == nullptr) {
            return false;
        }
        const LibraryDynamicNames& own = *read;
        // The reason follows "The file ": the file itself, or a library it needs.
        const std::string who =
            object.file.realPath == file_.realPath ? "" : "needs " + object.file.realPath + ", which ";
        std::vector<std::string> texts;
        for (const std::string& text : own.hasRunPath ? own.runPath : own.rPath) {
            std::string folder;
            if (!ExpandOrigin(text, object.origin, folder)) {
                return Refuse(reason_,
                              who + "searches the folder " + text + " for libraries, named by the machine");
            }
            if (folder.empty() || folder[0] != '/') {
                return Refuse(reason_, who + "searches the working folder for libraries (\"" + text + "\")");
            }
            texts.push_back(folder);
        }
        if (own.needed.empty()) {
            return true;
        }
        // The folders the loader searches for this object's libraries, in its order: RUNPATH alone,
        // or RPATH followed by the RPATH of the objects that led here; a folder that comes again
        // adds nothing. Nobody but root and the effective user may add a library to one, not even
        // through a sticky bit: a library planted later would be taken. That holds for every
        // sub-folder the loader may search in it on some processor too.
        std::vector<int> search;
        for (const std::string& text : texts) {
            int index = SearchPlaces::kMissing;
            std::string why;
            if (!places_.Find(text, index, why)) {
                return Refuse(reason_, "searches the folder " + text + " for the libraries of " +
                                           object.file.realPath + ", which " + why);
            }
            AddOnce(search, index);
        }
        if (!own.hasRunPath) {
            for (const int index : object.inheritedRPath) {
                AddOnce(search, index);
            }
        }
        // What the libraries it brings inherit: its RPATH and what it inherited, or, with RUNPATH,
        // what it inherited alone.
        const std::vector<int> passed = own.hasRunPath ? object.inheritedRPath : search;
        for (const std::string& needed : own.needed) {
            if (needed.find('/') != std::string::npos) {
                // A name with a slash is opened as it stands, relative to the working folder when
                // it is relative.
                std::string path;
                if (!ExpandOrigin(needed, object.origin, path) || path.empty() || path[0] != '/') {
                    return Refuse(reason_, "needs the library " + needed + " by a path that is not absolute");
                }
                PendingObject next;
                std::string why;
                if (!Walk(path, WalkEnd::kFile, false, next.file, &why)) {
                    return Refuse(reason_, "needs the library " + path + ", which " + why);
                }
                next.origin = FolderOf(path);
                if (!FolderIdentity(next.origin, next.originDevice, next.originInode, reason_)) {
                    return false;
                }
                next.inheritedRPath = passed;
                pending_.push_back(std::move(next));
                continue;
            }
            // The search for a name ends at the first RUNPATH or RPATH folder that holds a library
            // of the name the loader can take directly in it; a name found in none is the system's,
            // taken from its own folders.
            bool plain = false;
            if (!SearchFor(needed, search, passed, plain)) {
                return false;
            }
            // The system's library looks its own needs up in the RPATH folders passed on to it
            // before the system's folders: it is followed, with what it brings, as long as any are
            // passed on.
            if (plain || passed.empty()) {
                continue;
            }
            for (const SystemCopy& copy : system_.Copies(needed, names_)) {
                if (!FollowSystem(SystemId(copy), passed)) {
                    return false;
                }
            }
        }
        return true;
    }

    static void AddOnce(std::vector<int>& list, int index) {
        if (index != SearchPlaces::kMissing && std::find(list.begin(), list.end(), index) == list.end()) {
            list.push_back(index);
        }
    }

    // Looks the name up in the searched folders in their order, up to the first that holds a copy
    // directly; every copy found on the way is checked further with the folders passed on. Every
    // library of the name in the sub-folders of that folder and of every folder before it counts:
    // which of them the loader takes depends on the processor, and where it takes none of them it
    // goes on to the next folder.
    bool SearchFor(const std::string& name, const std::vector<int>& search, const std::vector<int>& passed,
                   bool& plain) {
        plain = false;
        for (const int index : search) {
            const FoundCopies* found = Lookup(name, index);
            if (found == nullptr) {
                return false;
            }
            for (const FoundCopy& copy : found->copies) {
                PendingObject next;
                next.file.realPath = copy.realPath;
                next.file.status = copy.status;
                next.origin = copy.origin;
                next.originDevice = copy.originDevice;
                next.originInode = copy.originInode;
                next.inheritedRPath = passed;
                pending_.push_back(std::move(next));
            }
            if (found->plain) {
                plain = true;
                return true;
            }
        }
        return true;
    }

    // The libraries of the name in one searched folder and its sub-folders, each held to the rule
    // and read once: looked up once a check for each name and folder.
    const FoundCopies* Lookup(const std::string& name, int index) {
        const uint64_t key = static_cast<uint64_t>(NameId(name)) << 32 | static_cast<uint32_t>(index);
        const auto known = lookups_.find(key);
        if (known != lookups_.end()) {
            return &known->second;
        }
        FoundCopies result;
        const std::vector<SearchedFolder>& folders = places_.At(index).folders;
        for (const SearchedFolder& folder : folders) {
            WalkResult file;
            std::string why;
            bool direct = false;
            if (!FindLibrary(folder, name, file, direct, why)) {
                Refuse(reason_, "needs the library " + Child(folder.text, name) + ", which " + why);
                return nullptr;
            }
            if (file.missing) {
                continue;
            }
            const LibraryDynamicNames* found =
                ReadNames(file, direct ? folder.fd.Get() : -1, name, names_, reason_);
            if (found == nullptr) {
                return nullptr;
            }
            // The loader passes over a file it cannot take (another machine's, say).
            if (found->foreign) {
                continue;
            }
            FoundCopy copy;
            copy.realPath = file.realPath;
            copy.status = file.status;
            copy.origin = folder.text;
            copy.originDevice = folder.device;
            copy.originInode = folder.inode;
            result.copies.push_back(std::move(copy));
            result.plain = result.plain || &folder == &folders.back();
        }
        return &lookups_.emplace(key, std::move(result)).first->second;
    }

    // The one object of a system library, known by its file and its $ORIGIN.
    size_t SystemId(const SystemCopy& copy) {
        const auto key =
            std::make_tuple(copy.status.st_dev, copy.status.st_ino, copy.originDevice, copy.originInode);
        const auto known = systemIds_.find(key);
        if (known != systemIds_.end()) {
            return known->second;
        }
        SystemObject object;
        object.path = copy.path;
        object.device = copy.status.st_dev;
        object.inode = copy.status.st_ino;
        systemObjects_.push_back(std::move(object));
        systemIds_.emplace(key, systemObjects_.size() - 1);
        return systemObjects_.size() - 1;
    }

    // Resolves what a system library needs, once a check: through its own RUNPATH, or its RPATH,
    // as the loader follows them (the system's folders, not held to the rule), then the loader's
    // cache and default folders; a need named by a path is taken as it stands.
    bool Resolve(size_t id) {
        if (systemObjects_[id].resolved) {
            return true;
        }
        systemObjects_[id].resolved = true;
        ++resolvedSystem_;
        const auto read =
            names_.byFile.find(std::make_pair(systemObjects_[id].device, systemObjects_[id].inode));
        if (read == names_.byFile.end()) {
            return true;
        }
        const LibraryDynamicNames& own = *read->second;
        const std::string origin = FolderOf(systemObjects_[id].path);
        std::vector<std::string> folders;
        for (const std::string& text : own.hasRunPath ? own.runPath : own.rPath) {
            std::string folder;
            // A folder named by the machine or relative to the working folder is the system's
            // choice, which the check does not follow.
            if (ExpandOrigin(text, origin, folder) && !folder.empty() && folder[0] == '/' &&
                std::find(folders.begin(), folders.end(), folder) == folders.end()) {
                folders.push_back(folder);
            }
        }
        std::vector<size_t> brings;
        std::vector<size_t> inheritedNeeds;
        for (const std::string& needed : own.needed) {
            SystemCopy copy;
            if (needed.find('/') != std::string::npos) {
                std::string path;
                if (ExpandOrigin(needed, origin, path) && !path.empty() && path[0] == '/' &&
                    TakeSystemCopy(path, names_, copy)) {
                    brings.push_back(SystemId(copy));
                }
                continue;
            }
            bool plain = false;
            if (!FindInSystemFolders(id, folders, needed, brings, plain)) {
                return false;
            }
            if (plain) {
                continue;
            }
            if (!own.hasRunPath) {
                inheritedNeeds.push_back(NameId(needed));
            }
            for (const SystemCopy& each : system_.Copies(needed, names_)) {
                brings.push_back(SystemId(each));
            }
        }
        systemObjects_[id].brings = std::move(brings);
        systemObjects_[id].inheritedNeeds = std::move(inheritedNeeds);
        if (!own.hasRunPath) {
            systemObjects_[id].passedOn = std::move(folders);
        }
        return true;
    }

    // Adds to brings the system's libraries of the name in the folders (the system's) that the
    // system object id searches, each with its sub-folders, up to the first folder that holds one
    // directly (plain then tells so).
    bool FindInSystemFolders(size_t id, const std::vector<std::string>& folders, const std::string& needed,
                             std::vector<size_t>& brings, bool& plain) {
        plain = false;
        for (const std::string& folder : folders) {
            const SystemFolders::Found* found = nullptr;
            std::string why;
            if (!systemFolders_.Find(folder, needed, names_, places_.Held(), found, why)) {
                return Refuse(reason_, "needs " + systemObjects_[id].path + ", which searches the folder " +
                                           folder + ", which " + why);
            }
            for (const SystemCopy& each : found->copies) {
                brings.push_back(SystemId(each));
            }
            if (found->plain) {
                plain = true;
                return true;
            }
        }
        return true;
    }

    // Follows a system library and everything it brings with the RPATH folders passed on to it:
    // each need one of them looks up in those folders first is looked up there once for these
    // folders, and each library found there is checked as the module's own, with these folders.
    // The RPATH folders of the system's libraries on the way are searched first, down the chain,
    // for the needs of those without RUNPATH: what they hold is brought too, and is followed again
    // with each chain of them (a system library with RPATH is rare, so a chain is mostly empty).
    bool FollowSystem(size_t root, const std::vector<int>& passed) {
        Reached& reached = reachedWith_[passed];
        using Step = std::pair<size_t, std::vector<std::string>>;
        std::vector<Step> stack(1, Step(root, {}));
        while (!stack.empty()) {
            const Step step = std::move(stack.back());
            stack.pop_back();
            const size_t id = step.first;
            if (step.second.empty() ? !Mark(reached.systems, id) : !reached.chained.insert(step).second) {
                continue;
            }
            if (!step.second.empty()) {
                ++chainedSystem_;
            }
            if (!Resolve(id) || !WithinBounds()) {
                return false;
            }
            for (const size_t name : systemObjects_[id].inheritedNeeds) {
                bool plain = false;
                if (Mark(reached.names, name) && !SearchFor(neededNames_[name], passed, passed, plain)) {
                    return false;
                }
            }
            std::vector<size_t> brings = systemObjects_[id].brings;
            for (const size_t name : systemObjects_[id].inheritedNeeds) {
                bool plain = false;
                if (!FindInSystemFolders(id, step.second, neededNames_[name], brings, plain)) {
                    return false;
                }
            }
            std::vector<std::string> chain = systemObjects_[id].passedOn;
            for (const std::string& folder : step.second) {
                if (std::find(chain.begin(), chain.end(), folder) == chain.end()) {
                    chain.push_back(folder);
                }
            }
            for (const size_t each : brings) {
                stack.emplace_back(each, chain);
            }
        }
        return true;
    }

    // What the check followed with one list of RPATH folders passed on: the system objects and the
    // names looked up in them, and the system objects followed with a chain of the system's RPATH
    // folders.
    struct Reached {
        std::vector<bool> systems;
        std::vector<bool> names;
        std::set<std::pair<size_t, std::vector<std::string>>> chained;
    };

    // Marks the number in the set; false when it was marked before.
    static bool Mark(std::vector<bool>& set, size_t number) {
        if (number >= set.size()) {
            set.resize(number + 1 + set.size(), false);
        }
        if (set[number]) {
            return false;
        }
        set[number] = true;
        return true;
    }

    // A number for each needed name of the check, so that what is remembered by name is found
    // without comparing texts.
    size_t NameId(const std::string& name) {
        const auto known = nameIds_.find(name);
        if (known != nameIds_.end()) {
            return known->second;
        }
        neededNames_.push_back(name);
        return nameIds_.emplace(name, neededNames_.size() - 1).first->second;
    }

    const TrustedLibraryFile& file_;
    std::string* reason_;
    NamesRead names_;
    SearchPlaces places_;
    SystemLibraries system_;
    SystemFolders systemFolders_;
    std::set<ObjectKey> seen_;
    std::set<std::tuple<dev_t, ino_t, dev_t, ino_t>> objects_;  // seen_ without the folders inherited
    std::vector<PendingObject> pending_;
    std::unordered_map<uint64_t, FoundCopies> lookups_;  // by name number and place
    std::vector<std::string> neededNames_;
    std::unordered_map<std::string, size_t> nameIds_;
    std::vector<SystemObject> systemObjects_;
    std::map<std::tuple<dev_t, ino_t, dev_t, ino_t>, size_t> systemIds_;
    size_t resolvedSystem_ = 0;
    size_t chainedSystem_ = 0;  // system objects followed again with a chain of the system's RPATH folders
    std::map<std::vector<int>, Reached> reachedWith_;
};

}  // namespace

bool CheckLibraryDependencies(const TrustedLibraryFile& file, std::string* reason,
                              LibraryCheckCounts* counts) {
    DependencyCheck check(file, reason);
    const bool accepted = check.Run();
    if (counts != nullptr) {
        check.Count(*counts);
    }
    return accepted;
}

bool IsCheckedLibrary(void* handle, const TrustedLibraryFile& checked, std::string* problem) {
    struct link_map* map = nullptr;
    dev_t device = 0;
    ino_t inode = 0;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr ||
        !MappedFileAt(map->l_ld, device, inode)) {
        return Refuse(problem, "The loaded object cannot be identified, so it is not used");
    }
    std::lock_guard<std::mutex> hold(AcceptedLock());
    for (const AcceptedLibrary& accepted : Accepted()) {
        if (accepted.map == map && accepted.device == device && accepted.inode == inode) {
            return true;
        }
    }
    if (device != checked.mappedDevice || inode != checked.mappedInode) {
        return Refuse(
            problem, "The loaded object is not the checked file " + checked.realPath + ", so it is not used");
    }
    Accepted().push_back(AcceptedLibrary{map, device, inode});
    return true;
}

void* LoadTrustedLibrary(const std::string& path, std::string* error) {
    TrustedLibraryFile checked;
    std::string reason;
    if (!CheckTrustedLibrary(path, &checked, &reason) || !CheckLibraryDependencies(checked, &reason) ||
        !IdentifyMapped(checked, &reason)) {
        if (error != nullptr) {
            *error = "The file " + reason + ", so it is not loaded";
        }
        return nullptr;
    }
    ::dlerror();
    void* handle = ::dlopen(checked.realPath.c_str(), RTLD_LAZY);
    if (handle == nullptr) {
        const char* text = ::dlerror();
        if (error != nullptr) {
            *error = text == nullptr ? std::string() : std::string(text);
        }
        return nullptr;
    }
    // The object the loader gave is the file that was checked, or it is not used.
    if (!IsCheckedLibrary(handle, checked, error)) {
        ::dlclose(handle);
        return nullptr;
    }
    return handle;
}

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
