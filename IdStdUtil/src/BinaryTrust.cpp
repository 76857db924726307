#include "IdStdUtil/BinaryTrust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "FileDescriptor.h"
#include "IdStdUtil/ElfDynamic.h"
#include "IdStdUtil/LoaderCache.h"
#include "IdStdUtil/UniqueFd.h"

namespace Quorvex {
namespace StdUtil {

BinaryTrustStatus VerifyBinaryTrust(const std::string& /*path*/) {
    // Code signatures are not checked on this platform; the loader decides on this answer.
    return BINARY_TRUST_VERIFICATION_DISABLED;
}

std::string GetBinaryTrustStatusText(BinaryTrustStatus status) {
    switch (status) {
        case BINARY_TRUST_VALID:
            return "Binary file: is valid";
        case BINARY_TRUST_NOT_FOUND:
            return "Binary file: not found";
        case BINARY_TRUST_SIGNATURE_INVALID:
            return "Binary file: signature is invalid";
        case BINARY_TRUST_SIGNATURE_MISSING:
            return "Binary file: signature is missing";
        case BINARY_TRUST_CERTIFICATE_NOT_TRUSTED:
            return "Binary file: signature certificate not trusted";
        case BINARY_TRUST_CHAIN_NOT_BUILT:
            return "Binary file: Certificate chain information could not be built";
        case BINARY_TRUST_VERIFICATION_DISABLED:
            return "Binary file: Trust verification is disabled";
    }
    return "Binary file: unknown error";
}

namespace {

// The system's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;

// A folder the walk stands in: held open, so that its checked state is what the next step uses.
struct Folder {
    UniqueFd fd;
    struct stat status {};
    std::string path;  // real path, "/" for the root
};

std::string Below(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool OwnedByTrustedUser(const struct stat& status) {
    return status.st_uid == 0 || status.st_uid == geteuid();
}

bool WritableByOthers(const struct stat& status) {
    return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// A folder may be passed through when only root or the effective user can change it, or when it
// is sticky (then each entry passed through in it is checked by its own owner).
bool CheckFolder(const Folder& folder, std::string& reason) {
    if (!OwnedByTrustedUser(folder.status)) {
        reason = "folder " + folder.path + " is owned by another user";
        return false;
    }
    if (WritableByOthers(folder.status) && (folder.status.st_mode & S_ISVTX) == 0) {
        reason = "folder " + folder.path + " is writable by group or others";
        return false;
    }
    return true;
}

void PushComponents(const std::string& path, std::deque<std::string>& pending) {
    std::vector<std::string> components;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start)
            components.push_back(path.substr(start, end - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    // A final "/" asks for a folder, as a final "." does.
    if (!components.empty() && path.back() == '/')
        components.push_back(".");
    pending.insert(pending.begin(), components.begin(), components.end());
}

// The target of the link held open by fd (opened with O_PATH | O_NOFOLLOW).
bool ReadLinkTarget(int fd, std::string& target) {
    char buffer[PATH_MAX + 1];
    const ssize_t length = readlinkat(fd, "", buffer, sizeof buffer);
    if (length < 0 || static_cast<size_t>(length) >= sizeof buffer)
        return false;
    target.assign(buffer, static_cast<size_t>(length));
    return true;
}

}  // namespace

namespace {

// What a walk must end at.
enum class WalkEnd {
    kFile,     // a regular file no other user can change
    kFolder,   // a folder searched for libraries: nobody but root and the effective user may add
               // to it, so it is not writable by group or others even when sticky
    kPassage,  // a folder the loader tries under a searched one: a folder on the path rule (the
               // caller adds what a searched one needs), where a path that runs into anything but
               // a folder leads nowhere, as the loader passes over it
};

struct WalkResult {
    std::string realPath;
    struct stat status {};
    // With allowMissing: the path leads nowhere, and the folder where it ends is one that nobody
    // but root and the effective user may add to, so it cannot come to lead anywhere either.
    bool missing = false;
    UniqueFd fd;            // what the walk ended at, opened with O_PATH
    struct stat folder {};  // for a file: the real folder that holds it
};

bool Closed(const struct stat& status) {
    return OwnedByTrustedUser(status) && !WritableByOthers(status);
}

bool Walk(const std::string& path, WalkEnd end, bool allowMissing, WalkResult& result, std::string& reason) {
    result = WalkResult();
    reason.clear();
    if (path.empty() || path[0] != '/') {
        reason = "not an absolute path";
        return false;
    }
    if (path.find('\0') != std::string::npos) {
        reason = "not a valid path";
        return false;
    }

    // The folders from "/" down to the one the walk stands in, each open and checked.
    std::vector<Folder> folders;
    auto enterRoot = [&]() {
        folders.clear();
        Folder root;
        root.fd.Reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        root.path = "/";
        if (!root.fd.Valid() || fstat(root.fd.Get(), &root.status) != 0) {
            reason = std::string("/: ") + std::strerror(errno);
            return false;
        }
        if (!CheckFolder(root, reason))
            return false;
        folders.push_back(std::move(root));
        return true;
    };
    if (!enterRoot())
        return false;

    std::deque<std::string> pending;
    PushComponents(path, pending);
    int links = 0;
    while (!pending.empty()) {
        const std::string name = pending.front();
        pending.pop_front();
        if (name == ".")
            continue;
        if (name == "..") {
            // ".." of the root is the root; otherwise the real parent, also after a link.
            if (folders.size() > 1)
                folders.pop_back();
            continue;
        }
        const Folder& folder = folders.back();
        const std::string entryPath = Below(folder.path, name);
        // O_PATH opens nothing for reading and never blocks, whatever the entry is.
        UniqueFd entry(openat(folder.fd.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        if (!entry.Valid() || fstat(entry.Get(), &status) != 0) {
            const int error = errno;
            if (error == ENOENT && allowMissing && Closed(folder.status)) {
                result.missing = true;
                return true;
            }
            // A folder this process may not search is passed over by the loader too, and only its
            // owner, root or the effective user (every folder entered was checked for that), can
            // ever open it to this process.
            if (error == EACCES && allowMissing && OwnedByTrustedUser(folder.status)) {
                result.missing = true;
                return true;
            }
            reason = entryPath + ": " + std::strerror(error);
            return false;
        }
        // In a sticky folder that others may write, only the entry's owner (and root) can rename
        // or delete it.
        if (WritableByOthers(folder.status) && !OwnedByTrustedUser(status)) {
            reason = entryPath + " is owned by another user in a folder that others may write";
            return false;
        }
        if (S_ISLNK(status.st_mode)) {
            if (++links > kMaxLinks) {
                reason = entryPath + ": too many levels of symbolic links";
                return false;
            }
            std::string target;
            if (!ReadLinkTarget(entry.Get(), target)) {
                reason = entryPath + ": link cannot be read";
                return false;
            }
            if (target.empty()) {
                reason = entryPath + ": " + std::strerror(ENOENT);
                return false;
            }
            PushComponents(target, pending);
            if (target[0] == '/' && !enterRoot())
                return false;
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            Folder next;
            next.fd = std::move(entry);
            next.status = status;
            next.path = entryPath;
            if (!CheckFolder(next, reason))
                return false;
            folders.push_back(std::move(next));
            continue;
        }
        // Anything but a folder ends the walk: it must be the last step. The entry cannot change
        // into a folder: it lies in a folder that only root and the effective user may change, or
        // it is theirs in a sticky one.
        if (end == WalkEnd::kPassage) {
            result.missing = true;
            return true;
        }
        if (!pending.empty()) {
            reason = entryPath + ": " + std::strerror(ENOTDIR);
            return false;
        }
        if (end == WalkEnd::kFolder) {
            reason = entryPath + " is not a folder";
            return false;
        }
        if (!S_ISREG(status.st_mode)) {
            reason = entryPath + " is not a regular file";
            return false;
        }
        if (!OwnedByTrustedUser(status)) {
            reason = "file " + entryPath + " is owned by another user";
            return false;
        }
        if (WritableByOthers(status)) {
            reason = "file " + entryPath + " is writable by group or others";
            return false;
        }
        result.realPath = entryPath;
        result.status = status;
        result.folder = folder.status;
        result.fd = std::move(entry);
        return true;
    }
    if (end != WalkEnd::kFile) {
        Folder& folder = folders.back();
        if (end == WalkEnd::kFolder && !Closed(folder.status)) {
            reason = "folder " + folder.path + " is writable by group or others";
            return false;
        }
        result.realPath = folder.path;
        result.status = folder.status;
        result.fd = std::move(folder.fd);
        return true;
    }
    reason = folders.back().path + " is not a regular file";
    return false;
}

// The folder part of a path ("/" for a file in the root).
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// A folder of RUNPATH or RPATH as the loader expands it: $ORIGIN (or ${ORIGIN}) becomes the folder
// of the object's name as the loader found it. False for the tokens the loader expands by the
// machine ($LIB, $PLATFORM), which are not followed here.
bool ExpandOrigin(const std::string& text, const std::string& origin, std::string& expanded) {
    expanded.clear();
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '$') {
            expanded += text[i++];
            continue;
        }
        const std::string rest = text.substr(i + 1);
        auto token = [&](const char* word) {
            const size_t plain = std::strlen(word);
            if (rest.compare(0, plain, word) == 0 &&
                (rest.size() == plain ||
                 !(std::isalnum(static_cast<unsigned char>(rest[plain])) || rest[plain] == '_')))
                return plain + 1;
            if (rest.size() >= plain + 2 && rest[0] == '{' && rest.compare(1, plain, word) == 0 &&
                rest[plain + 1] == '}')
                return plain + 3;
            return static_cast<size_t>(0);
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

// Reads the dynamic names of the regular file open at descriptor, of the size status gives. The
// reader asks for a few bytes at a time (the header, the program headers, the dynamic section, each
// name), most of them close together: each is served from the pages of the file last read.
bool ReadNamesFrom(int descriptor, const struct stat& status, ElfDynamicNames& names, std::string& why) {
    constexpr size_t kPage = 4096;
    std::vector<char> window;
    uint64_t windowAt = 0;
    auto fill = [descriptor](uint64_t offset, size_t size, char* out) {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = pread(descriptor, out + done, size - done, static_cast<off_t>(offset + done));
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    };
    const uint64_t fileSize = static_cast<uint64_t>(status.st_size);
    auto read = [&](uint64_t offset, size_t size, void* out) {
        if (size > kPage / 2)
            return fill(offset, size, static_cast<char*>(out));
        if (offset < windowAt || offset - windowAt > window.size() ||
            window.size() - (offset - windowAt) < size) {
            // The reader never asks past the size the file had when it was opened.
            if (offset > fileSize || fileSize - offset < size)
                return false;
            // The whole pages of the file that hold the bytes asked for (two at most).
            windowAt = offset & ~static_cast<uint64_t>(kPage - 1);
            const uint64_t pages = (offset + size - windowAt + kPage - 1) / kPage * kPage;
            window.resize(static_cast<size_t>(std::min<uint64_t>(pages, fileSize - windowAt)));
            if (!fill(windowAt, window.size(), window.data())) {
                window.clear();
                return false;
            }
        }
        std::memcpy(out, window.data() + (offset - windowAt), size);
        return true;
    };
    return ReadElfDynamicNames(read, fileSize, names, why);
}

// Reads the dynamic names of the file the walk found, through a descriptor of that very file: name
// opened in the folder at, or the real path when at is AT_FDCWD.
bool ReadNames(const WalkResult& file, int at, const char* name, ElfDynamicNames& names,
               std::string& reason) {
    UniqueFd fd(openat(at, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!fd.Valid() || fstat(fd.Get(), &status) != 0 || status.st_dev != file.status.st_dev ||
        status.st_ino != file.status.st_ino || !S_ISREG(status.st_mode)) {
        reason = file.realPath + " changed while it was checked";
        return false;
    }
    std::string why;
    if (!ReadNamesFrom(fd.Get(), status, names, why)) {
        reason = file.realPath + " cannot be read as a library (" + why + ")";
        return false;
    }
    return true;
}

// The identity of a folder reached: what the check keys a folder on, never the text naming it,
// which grows through ".." and links while the folder stays the same.
using FolderId = std::pair<dev_t, ino_t>;

constexpr size_t kMostObjects = 1024;
// Far more folders than any installation holds under its RUNPATH and RPATH folders; each searched
// folder is held open for the whole check. The wrapper plug-in's check takes the same limits.
constexpr size_t kMostFolders = 1024;

// The names the loader's legacy sub-folders are made of, on any x86-64 processor: "tls", the
// platform ("haswell" on Intel processors from Haswell on, "xeon_phi" on Xeon Phi, else "x86_64")
// and the capabilities ("avx512_1" where AVX-512 is present on Intel, and "x86_64"). The loader
// joins them in an order that differs between versions, so every order is covered; "x86_64" may
// come twice, as platform and as capability.
const char* const kLegacyNames[] = {"tls", "x86_64", "haswell", "xeon_phi", "avx512_1"};
constexpr int kLegacyTwice = 1;  // the index of "x86_64"

// Whether a legacy path whose names so far are `used` (a bit for each name, and one more for
// "x86_64" met twice) may go on with name i; `next` is then what it has used.
bool NextLegacyName(unsigned used, int i, unsigned& next) {
    const unsigned once = 1u << i;
    const unsigned twice = 1u << 8;
    next = used | once;
    if ((used & once) == 0)
        return true;
    if (i != kLegacyTwice || (used & twice) != 0)
        return false;
    next = used | twice;
    return true;
}
// The instruction set levels under "glibc-hwcaps", looked up by name when the folder cannot be
// listed.
const char* const kLevelNames[] = {"x86-64-v2", "x86-64-v3", "x86-64-v4"};

// Where the loader takes a library that no RUNPATH or RPATH folder holds: its cache, then its
// default folders, in its order ("ld.so --help" lists them), each with its instruction set levels
// first.
const char kLoaderCachePath[] = "/etc/ld.so.cache";
const char* const kSystemFolders[] = {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib",
                                      "/usr/lib"};
const char* const kSystemLevels[] = {"glibc-hwcaps/x86-64-v4/", "glibc-hwcaps/x86-64-v3/",
                                     "glibc-hwcaps/x86-64-v2/", ""};

// A folder the loader searches for a needed name, held open (O_PATH).
struct SearchedFolder {
    std::string path;  // as the loader names it
    UniqueFd fd;
    struct stat status {};
};

// Every folder the loader may search under one RUNPATH or RPATH folder, on any processor: the
// sub-folders that exist first, the folder itself last. No folders when the loader passes the
// folder over.
struct FolderSearch {
    size_t index = 0;  // its place among the check's searches, the same for every name of the folder
    std::vector<SearchedFolder> folders;
};

// What the loader may search, each RUNPATH or RPATH folder walked from "/" once for each text that
// names it, and searched once for each folder it reaches: its sub-folders are looked up from its
// descriptor.
class LibrarySearch {
public:
    // The folders searched under folder, checked, for the libraries of object (named in a refusal).
    const FolderSearch* Open(const std::string& folder, const std::string& object, std::string& reason) {
        const auto named = m_byText.find(folder);
        if (named != m_byText.end())
            return named->second;
        WalkResult walked;
        std::string why;
        if (!Walk(folder, WalkEnd::kFolder, true, walked, why)) {
            reason = "folder " + folder + " searched for the libraries of " + object + " is not safe (" +
                     why + ")";
            return nullptr;
        }
        FolderSearch* search = nullptr;
        if (walked.missing) {
            // Nothing there, where only root and the effective user may add anything.
            search = Add();
        } else {
            const FolderId id(walked.status.st_dev, walked.status.st_ino);
            const auto reached = m_byId.find(id);
            if (reached != m_byId.end()) {
                search = reached->second;
            } else {
                SearchedFolder top;
                top.path = folder;
                top.fd = std::move(walked.fd);
                top.status = walked.status;
                std::vector<SearchedFolder> folders;
                std::string failed = folder;
                if (!AddLevels(top, folders, failed, why) || !AddLegacy(top, 0, folders, failed, why) ||
                    !Hold(why)) {
                    reason = "folder " + failed + " searched for the libraries of " + object +
                             " is not safe (" + why + ")";
                    return nullptr;
                }
                folders.push_back(std::move(top));
                search = Add();
                search->folders = std::move(folders);
                m_byId.emplace(id, search);
            }
        }
        m_byText.emplace(folder, search);
        return search;
    }

    // The searched folders held open.
    size_t Held() const { return m_held; }

private:
    enum class Found { kNothing, kFolder };

    FolderSearch* Add() {
        m_searches.emplace_back();
        m_searches.back().index = m_searches.size() - 1;
        return &m_searches.back();
    }

    // Counts one more searched folder held open.
    bool Hold(std::string& why) {
        if (++m_held > kMostFolders) {
            why = "too many folders to search";
            return false;
        }
        return true;
    }

    // Looks up the sub-folder name of parent (searched: one the loader searches for names). A
    // path that runs into nothing or into anything but a folder leads nowhere, as the loader
    // passes over it; a link is followed by the whole walk.
    Found LookUp(const SearchedFolder& parent, const std::string& name, bool searched, SearchedFolder& found,
                 std::string& failed, std::string& why) {
        m_failed = false;
        found = SearchedFolder();
        found.path = Below(parent.path, name);
        failed = found.path;
        UniqueFd entry(openat(parent.fd.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        if (!entry.Valid() || fstat(entry.Get(), &status) != 0) {
            const int error = errno;
            // The same rules as the walk's for a folder that is missing or may not be searched.
            if ((error == ENOENT && Closed(parent.status)) ||
                (error == EACCES && OwnedByTrustedUser(parent.status)))
                return Found::kNothing;
            why = found.path + ": " + std::strerror(error);
            return Fail();
        }
        if (WritableByOthers(parent.status) && !OwnedByTrustedUser(status)) {
            why = found.path + " is owned by another user in a folder that others may write";
            return Fail();
        }
        if (S_ISLNK(status.st_mode)) {
            WalkResult walked;
            if (!Walk(found.path, WalkEnd::kPassage, true, walked, why))
                return Fail();
            if (walked.missing)
                return Found::kNothing;
            entry = std::move(walked.fd);
            status = walked.status;
        } else if (!S_ISDIR(status.st_mode)) {
            return Found::kNothing;
        } else {
            Folder folder;
            folder.path = found.path;
            folder.status = status;
            if (!CheckFolder(folder, why))
                return Fail();
        }
        if (searched && !Closed(status)) {
            why = "folder " + found.path + " is writable by group or others";
            return Fail();
        }
        found.fd = std::move(entry);
        found.status = status;
        return Found::kFolder;
    }

    // A refusal: m_failed marks it for the callers.
    Found Fail() {
        m_failed = true;
        return Found::kNothing;
    }

    // Looks up the searched sub-folder name of parent and adds it when there is one.
    bool AddSearched(const SearchedFolder& parent, const std::string& name,
                     std::vector<SearchedFolder>& search, std::string& failed, std::string& why) {
        SearchedFolder found;
        if (LookUp(parent, name, true, found, failed, why) != Found::kFolder)
            return !m_failed;
        if (!Hold(why))
            return false;
        search.push_back(std::move(found));
        return true;
    }

    // Every folder under "glibc-hwcaps" (the instruction set levels by name, when it cannot be
    // listed). Each is looked up as it is listed: only the folders found count.
    bool AddLevels(const SearchedFolder& top, std::vector<SearchedFolder>& search, std::string& failed,
                   std::string& why) {
        SearchedFolder levels;
        if (LookUp(top, "glibc-hwcaps", false, levels, failed, why) != Found::kFolder)
            return !m_failed;
        for (const char* name : kLevelNames) {
            if (!AddSearched(levels, name, search, failed, why))
                return false;
        }
        UniqueFd listed(openat(levels.fd.Get(), ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
        if (!listed.Valid())
            return true;
        UniqueDir dir(fdopendir(listed.Get()));
        if (dir.Get() == nullptr)
            return true;
        listed.Release();
        while (const struct dirent* entry = readdir(dir.Get())) {
            const std::string name = entry->d_name;
            if (name == "." || name == ".." ||
                std::find(std::begin(kLevelNames), std::end(kLevelNames), name) != std::end(kLevelNames))
                continue;
            if (!AddSearched(levels, name, search, failed, why))
                return false;
        }
        return true;
    }

    // Every legacy path below folder that exists, made of the names not yet used on the way there.
    bool AddLegacy(const SearchedFolder& folder, unsigned used, std::vector<SearchedFolder>& search,
                   std::string& failed, std::string& why) {
        for (int i = 0; i < static_cast<int>(sizeof kLegacyNames / sizeof kLegacyNames[0]); ++i) {
            unsigned next = 0;
            if (!NextLegacyName(used, i, next))
                continue;
            SearchedFolder sub;
            if (LookUp(folder, kLegacyNames[i], true, sub, failed, why) != Found::kFolder) {
                if (m_failed)
                    return false;
                continue;
            }
            if (!Hold(why) || !AddLegacy(sub, next, search, failed, why))
                return false;
            search.push_back(std::move(sub));
        }
        return true;
    }

    // A deque: the searches handed out stay where they are while others are added.
    std::deque<FolderSearch> m_searches;
    std::map<std::string, FolderSearch*> m_byText;
    std::map<FolderId, FolderSearch*> m_byId;
    size_t m_held = 0;
    bool m_failed = false;
};

// One object whose libraries are still to be checked: its file and its dynamic names (read when it
// was found), the folder its name was found in (its $ORIGIN) and the RPATH folders of the objects
// that led to it.
struct PendingObject {
    WalkResult file;
    ElfDynamicNames names;
    std::string origin;
    FolderId originId;
    std::vector<const FolderSearch*> inherited;
};

// What looking a name up in one searched folder found: nothing, or a copy that passed the file
// rule (foreign: one the loader passes over).
struct FoundCopy {
    bool found = false;
    std::string realPath;
    struct stat status {};
    const ElfDynamicNames* names = nullptr;
};

// What looking a name up in one search found: the copies in its folders, in the loader's order,
// and whether the last, the RUNPATH or RPATH folder itself, holds one (which ends the search).
struct SearchResult {
    std::vector<std::pair<const SearchedFolder*, const FoundCopy*>> copies;
    bool plain = false;
};

// The entries of a searched folder, sorted (complete: all of them).
struct FolderListing {
    bool complete = false;
    std::vector<std::string> names;
};

// This machine's entries of the loader's cache (name, file), sorted by name (in their order in the
// cache for each name), their texts copied out of the file read (a file mapped is let go at once).
struct CacheIndex {
    std::string texts;
    std::vector<std::pair<std::string_view, std::string_view>> entries;
};

// What a file of the system's is, as far as its content goes: a file changed in place has another
// modification and change time, one replaced is another file.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modified = 0;
    int64_t changed = 0;

    explicit FileStamp(const struct stat& status)
        : device(status.st_dev),
          inode(status.st_ino),
          size(status.st_size),
          modified(static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec),
          changed(static_cast<int64_t>(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec) {}
    bool operator<(const FileStamp& other) const {
        return std::tie(device, inode, size, modified, changed) <
               std::tie(other.device, other.inode, other.size, other.modified, other.changed);
    }
    bool operator==(const FileStamp& other) const { return !(*this < other) && !(other < *this); }
};

// What the checks of this process read of the system's own files (its libraries, the loader's
// cache), kept while each file stays what it was: a host that initialises again and again checks
// the same libraries of the system each time. Safe from any thread; at most kMostRemembered files.
class SystemFiles {
public:
    static SystemFiles& Instance() {
        static SystemFiles* files = new SystemFiles();  // never destroyed: checks may run at exit
        return *files;
    }

    std::shared_ptr<const ElfDynamicNames> Names(const FileStamp& stamp) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto known = m_names.find(stamp);
        return known == m_names.end() ? nullptr : known->second;
    }
    void Remember(const FileStamp& stamp, std::shared_ptr<const ElfDynamicNames> names) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_names.size() >= kMostRemembered)
            m_names.clear();
        m_names.emplace(stamp, std::move(names));
    }

    std::shared_ptr<const CacheIndex> Cache(const FileStamp& stamp) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_cache != nullptr && m_cacheStamp == stamp ? m_cache : nullptr;
    }
    void Remember(const FileStamp& stamp, std::shared_ptr<const CacheIndex> cache) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cacheStamp = stamp;
        m_cache = std::move(cache);
    }

private:
    static constexpr size_t kMostRemembered = 4096;

    SystemFiles() : m_cacheStamp(EmptyStatus()) {}
    static struct stat EmptyStatus() {
        struct stat status {};
        return status;
    }

    std::mutex m_mutex;
    std::map<FileStamp, std::shared_ptr<const ElfDynamicNames>> m_names;
    FileStamp m_cacheStamp;
    std::shared_ptr<const CacheIndex> m_cache;
};

// A library of the system's, taken from the system's own folders or from those its own RUNPATH or
// RPATH names: not held to the file rule, read once and followed once a check, whatever chain of
// RPATH folders reached it.
struct SystemObject {
    std::string path;
    const ElfDynamicNames* names = nullptr;
    bool expanded = false;
    // The system's libraries it may bring, by their place in CheckState::systems.
    std::vector<size_t> children;
    // The names it needs that the loader looks up in the RPATH folders of the objects that led to
    // it (it has no RUNPATH, and its own RPATH holds no copy of them directly).
    std::vector<std::string> inheritedNames;
    // Its own RPATH folders when it has no RUNPATH: the loader searches them for the needs of every
    // library it brings that has no RUNPATH either, before the folders it inherits.
    std::vector<std::string> passedOn;
};

// What one check holds: the folders searched, each file's dynamic names read once (by the identity
// of the file, which only root and the effective user, or the system, can change), each name's
// lookup in each searched folder, the system's libraries, and the loader's cache by name.
struct CheckState {
    LibrarySearch searches;
    std::map<FolderId, ElfDynamicNames> names;
    size_t read = 0;
    // Each needed name by a number of its own; what it found in each folder (by identity), and
    // in each search (a RUNPATH or RPATH folder with its sub-folders).
    std::map<std::string, size_t> nameIds;
    std::map<std::pair<size_t, FolderId>, FoundCopy> lookups;
    std::unordered_map<uint64_t, SearchResult> searchResults;
    std::map<FolderId, FolderListing> listings;
    bool cacheRead = false;
    std::shared_ptr<const CacheIndex> cache;
    // The names of the system's files taken from what earlier checks read, held for this one.
    std::vector<std::shared_ptr<const ElfDynamicNames>> remembered;
    std::deque<SystemObject> systems;
    // The system's libraries by their file and the folder of the name the loader reached them by
    // (their $ORIGIN), and the names read of each file.
    std::map<std::pair<FolderId, FolderId>, size_t> systemById;
    std::map<FolderId, const ElfDynamicNames*> systemNames;
    std::unordered_map<std::string, FolderId> systemOrigins;
    std::map<std::string, std::vector<size_t>> systemByName;
    std::map<size_t, std::vector<std::pair<std::string, size_t>>> closureNames;
    // The folders the loader tries under each RUNPATH or RPATH folder of the system's libraries, by
    // its text (sub-folders first, the folder itself last), and how many they are.
    std::map<std::string, std::vector<std::string>> systemSearches;
    size_t systemFolders = 0;
    size_t expanded = 0;
    // The objects checked (a file from the folder its name was found in) and the times an object
    // was looked at with RPATH folders it was not yet looked at with.
    std::set<std::tuple<dev_t, ino_t, FolderId>> objects;
    size_t visits = 0;
};

// Every object counts once, however many chains of RPATH folders reach it, as the loader maps
// every file once.
constexpr size_t kMostVisits = 16 * kMostObjects;

bool TooMany(const CheckState& state, std::string& reason) {
    if (state.objects.size() + state.systems.size() > kMostObjects || state.visits > kMostVisits) {
        reason = "too many libraries to check";
        return true;
    }
    if (state.searches.Held() + state.systemFolders > kMostFolders) {
        reason = "too many folders to search";
        return true;
    }
    return false;
}

// The dynamic names of a file, read once a check.
const ElfDynamicNames* NamesOf(CheckState& state, const struct stat& status) {
    const auto known = state.names.find(FolderId(status.st_dev, status.st_ino));
    return known == state.names.end() ? nullptr : &known->second;
}

// ReadNames, once for each file.
bool ReadNamesOnce(CheckState& state, const WalkResult& file, int at, const char* name,
                   const ElfDynamicNames*& names, std::string& reason) {
    names = NamesOf(state, file.status);
    if (names != nullptr)
        return true;
    ElfDynamicNames read;
    if (!ReadNames(file, at, name, read, reason))
        return false;
    ++state.read;
    names =
        &state.names.emplace(FolderId(file.status.st_dev, file.status.st_ino), std::move(read)).first->second;
    return true;
}

// The identity of the folder path names (one the walk may pass through).
bool FolderIdentity(const std::string& path, FolderId& id, std::string& reason) {
    WalkResult walked;
    std::string why;
    if (!Walk(path, WalkEnd::kPassage, false, walked, why) || walked.missing) {
        reason = "folder " + path + " cannot be reached (" + (why.empty() ? "not a folder" : why) + ")";
        return false;
    }
    id = FolderId(walked.status.st_dev, walked.status.st_ino);
    return true;
}

// Looks name up in a searched folder: found when there is a file the loader would consider, which
// must then pass the file rule. A link is followed by the whole walk.
// Whether name is surely not in the searched folder: its entries are listed once a check (a
// folder only root and the effective user may add to, so the list holds while the check runs),
// and a name not listed is not looked up. A folder that cannot be listed, or holds more entries
// than are listed, has every name looked up.
bool NotListed(CheckState& state, const SearchedFolder& folder, const std::string& name) {
    constexpr size_t kMostListed = 4096;
    auto listing = state.listings.find(FolderId(folder.status.st_dev, folder.status.st_ino));
    if (listing == state.listings.end()) {
        FolderListing listed;
        UniqueFd fd(openat(folder.fd.Get(), ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
        UniqueDir dir(fd.Valid() ? fdopendir(fd.Get()) : nullptr);
        if (dir.Get() != nullptr) {
            fd.Release();
            listed.complete = true;
            while (const struct dirent* entry = readdir(dir.Get())) {
                if (listed.names.size() == kMostListed) {
                    listed.complete = false;
                    break;
                }
                listed.names.emplace_back(entry->d_name);
            }
            std::sort(listed.names.begin(), listed.names.end());
        }
        listing =
            state.listings.emplace(FolderId(folder.status.st_dev, folder.status.st_ino), std::move(listed))
                .first;
    }
    return listing->second.complete &&
           !std::binary_search(listing->second.names.begin(), listing->second.names.end(), name);
}

bool FindLibrary(CheckState& state, const SearchedFolder& folder, const std::string& name,
                 const std::string& object, FoundCopy& copy, std::string& reason) {
    copy = FoundCopy();
    if (NotListed(state, folder, name))
        return true;
    const std::string path = Below(folder.path, name);
    UniqueFd entry(openat(folder.fd.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    std::string why;
    if (!entry.Valid() || fstat(entry.Get(), &status) != 0) {
        const int error = errno;
        // The folder is one only root and the effective user may add to.
        if (error == ENOENT || (error == EACCES && OwnedByTrustedUser(folder.status)))
            return true;
        reason =
            "library " + path + " of " + object + " is not safe (" + path + ": " + std::strerror(error) + ")";
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        // A link (a versioned name, say), or what is no library: the whole walk judges it.
        WalkResult file;
        if (!Walk(path, WalkEnd::kFile, true, file, why)) {
            reason = "library " + path + " of " + object + " is not safe (" + why + ")";
            return false;
        }
        if (file.missing)
            return true;
        if (!ReadNamesOnce(state, file, AT_FDCWD, file.realPath.c_str(), copy.names, reason))
            return false;
        copy.found = true;
        copy.realPath = file.realPath;
        copy.status = file.status;
        return true;
    }
    if (!OwnedByTrustedUser(status))
        why = "file " + path + " is owned by another user";
    else if (WritableByOthers(status))
        why = "file " + path + " is writable by group or others";
    if (!why.empty()) {
        reason = "library " + path + " of " + object + " is not safe (" + why + ")";
        return false;
    }
    WalkResult file;
    file.realPath = path;
    file.status = status;
    if (!ReadNamesOnce(state, file, folder.fd.Get(), name.c_str(), copy.names, reason))
        return false;
    copy.found = true;
    copy.realPath = path;
    copy.status = status;
    return true;
}

// FindLibrary, once for each name and folder (by what the folder is) a check.
bool FindLibraryOnce(CheckState& state, const SearchedFolder& folder, const std::string& name, size_t nameId,
                     const std::string& object, const FoundCopy*& copy, std::string& reason) {
    const auto key = std::make_pair(nameId, FolderId(folder.status.st_dev, folder.status.st_ino));
    const auto known = state.lookups.find(key);
    if (known != state.lookups.end()) {
        copy = &known->second;
        return true;
    }
    FoundCopy found;
    if (!FindLibrary(state, folder, name, object, found, reason))
        return false;
    copy = &state.lookups.emplace(key, std::move(found)).first->second;
    return true;
}

// Looks a needed name up in one search, once a check: in each of its folders in the loader's
// order. The loader passes over a file it cannot take (another machine's, say) and searches on.
const SearchResult* SearchOnce(CheckState& state, const FolderSearch& places, const std::string& needed,
                               size_t nameId, const std::string& object, std::string& reason) {
    const uint64_t key = static_cast<uint64_t>(nameId) << 32 | places.index;
    const auto known = state.searchResults.find(key);
    if (known != state.searchResults.end())
        return &known->second;
    SearchResult result;
    for (const SearchedFolder& place : places.folders) {
        const FoundCopy* copy = nullptr;
        if (!FindLibraryOnce(state, place, needed, nameId, object, copy, reason))
            return nullptr;
        if (!copy->found || copy->names->foreign)
            continue;
        result.copies.emplace_back(&place, copy);
        result.plain = &place == &places.folders.back();
    }
    return &state.searchResults.emplace(key, std::move(result)).first->second;
}

// Looks a needed name up in the RUNPATH or RPATH folders searched for it, in the loader's order.
// The search ends at the first folder that holds a copy the loader can take directly in it (plain
// then tells so); a copy in a sub-folder does not end it: which sub-folders the loader tries
// depends on the processor, so every copy on the way counts, in the sub-folders of that folder and
// of every folder before it. Every copy found is an object to check, with the RPATH folders it
// inherits.
bool SearchFolders(CheckState& state, const std::vector<const FolderSearch*>& search,
                   const std::string& needed, const std::string& object,
                   const std::vector<const FolderSearch*>& inherited, std::vector<PendingObject>& pending,
                   bool& plain, std::string& reason) {
    plain = false;
    const size_t nameId = state.nameIds.emplace(needed, state.nameIds.size()).first->second;
    for (const FolderSearch* places : search) {
        const SearchResult* result = SearchOnce(state, *places, needed, nameId, object, reason);
        if (result == nullptr)
            return false;
        for (const auto& found : result->copies) {
            PendingObject next;
            next.file.realPath = found.second->realPath;
            next.file.status = found.second->status;
            next.names = *found.second->names;
            next.origin = found.first->path;
            next.originId = FolderId(found.first->status.st_dev, found.first->status.st_ino);
            next.inherited = inherited;
            pending.push_back(std::move(next));
        }
        if (result->plain) {
            plain = true;
            return true;
        }
    }
    return true;
}

// The system's library at path (the loader opens it by that path: links there are the system's),
// read once a check, and followed once for each folder it is reached in: the loader maps the file
// once, its $ORIGIN the folder of the name it reached first, which a check cannot tell. npos when
// it cannot be read or is not of this machine's kind: the loader passes over it too.
constexpr size_t kNone = static_cast<size_t>(-1);

size_t SystemLibrary(CheckState& state, const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return kNone;
    const std::string folder = FolderOf(path);
    auto origin = state.systemOrigins.find(folder);
    if (origin == state.systemOrigins.end()) {
        struct stat folderStatus {};
        if (stat(folder.c_str(), &folderStatus) != 0)
            return kNone;
        origin =
            state.systemOrigins.emplace(folder, FolderId(folderStatus.st_dev, folderStatus.st_ino)).first;
    }
    FolderId id(status.st_dev, status.st_ino);
    const auto known = state.systemById.find(std::make_pair(id, origin->second));
    if (known != state.systemById.end())
        return known->second;
    const ElfDynamicNames* names = NamesOf(state, status);
    const auto system = state.systemNames.find(id);
    if (names == nullptr && system != state.systemNames.end())
        names = system->second;
    if (names == nullptr) {
        std::shared_ptr<const ElfDynamicNames> read = SystemFiles::Instance().Names(FileStamp(status));
        if (read == nullptr) {
            UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            if (!fd.Valid() || fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode))
                return kNone;
            ElfDynamicNames found;
            std::string why;
            if (!ReadNamesFrom(fd.Get(), status, found, why))
                return kNone;
            read = std::make_shared<const ElfDynamicNames>(std::move(found));
            SystemFiles::Instance().Remember(FileStamp(status), read);
            id = FolderId(status.st_dev, status.st_ino);
            const auto again = state.systemById.find(std::make_pair(id, origin->second));
            if (again != state.systemById.end())
                return again->second;
        }
        ++state.read;
        state.remembered.push_back(read);
        names = read.get();
        state.systemNames.emplace(id, names);
    }
    if (names->foreign)
        return kNone;
    SystemObject object;
    object.path = path;
    object.names = names;
    state.systems.push_back(std::move(object));
    state.systemById.emplace(std::make_pair(id, origin->second), state.systems.size() - 1);
    return state.systems.size() - 1;
}

// The files the loader may take for name from the system's own folders, on any processor: every
// entry of its cache for this machine's kind (one for each instruction set level it holds), or,
// when the cache names none, the copies in its default folders, each folder's levels first, up to
// the first folder that holds one directly. Looked up once for each name a check, in the cache
// read once and held by name.
const std::vector<size_t>& SystemCopies(CheckState& state, const std::string& name) {
    const auto known = state.systemByName.find(name);
    if (known != state.systemByName.end())
        return known->second;
    if (!state.cacheRead) {
        state.cacheRead = true;
        // A cache the loader could not trust is read as none: the default folders hold the rest.
        WalkResult walked;
        std::string why;
        if (Walk(kLoaderCachePath, WalkEnd::kFile, true, walked, why) && !walked.missing) {
            state.cache = SystemFiles::Instance().Cache(FileStamp(walked.status));
            LoaderCacheFile file;
            if (state.cache == nullptr && file.Read(walked.realPath, why)) {
                auto index = std::make_shared<CacheIndex>();
                std::vector<const LoaderCacheView*> native;
                size_t length = 0;
                for (const LoaderCacheView& entry : file.Entries()) {
                    if (entry.flags == kLoaderCacheNativeFlags && !entry.path.empty() &&
                        entry.path[0] == '/') {
                        native.push_back(&entry);
                        length += entry.name.size() + entry.path.size();
                    }
                }
                // Reserved whole first: the views below stay where the texts are appended.
                index->texts.reserve(length);
                for (const LoaderCacheView* entry : native) {
                    const size_t at = index->texts.size();
                    index->texts.append(entry->name).append(entry->path);
                    const std::string_view texts(index->texts);
                    index->entries.emplace_back(texts.substr(at, entry->name.size()),
                                                texts.substr(at + entry->name.size(), entry->path.size()));
                }
                std::stable_sort(index->entries.begin(), index->entries.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
                SystemFiles::Instance().Remember(FileStamp(file.Status()), index);
                state.cache = std::move(index);
            }
        }
    }
    if (state.cache == nullptr)
        state.cache = std::make_shared<const CacheIndex>();
    std::vector<size_t> copies;
    const auto cached = std::equal_range(state.cache->entries.begin(), state.cache->entries.end(),
                                         std::make_pair(std::string_view(name), std::string_view()),
                                         [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto entry = cached.first; entry != cached.second; ++entry) {
        const size_t copy = SystemLibrary(state, std::string(entry->second));
        if (copy != kNone)
            copies.push_back(copy);
    }
    if (copies.empty()) {
        bool plain = false;
        for (const char* folder : kSystemFolders) {
            for (const char* level : kSystemLevels) {
                const size_t copy = SystemLibrary(state, std::string(folder) + "/" + level + name);
                if (copy != kNone) {
                    copies.push_back(copy);
                    plain = *level == '\0';
                }
            }
            if (plain)
                break;
        }
    }
    return state.systemByName.emplace(name, std::move(copies)).first->second;
}

bool IsFolder(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Every legacy path below folder (of the system's) that is a folder, made of the names not yet used
// on the way there, as the module's folders are searched.
void AddSystemLegacy(CheckState& state, const std::string& folder, unsigned used,
                     std::vector<std::string>& search) {
    for (int i = 0; i < static_cast<int>(sizeof kLegacyNames / sizeof kLegacyNames[0]); ++i) {
        unsigned next = 0;
        if (!NextLegacyName(used, i, next))
            continue;
        const std::string sub = folder + "/" + kLegacyNames[i];
        if (state.systemFolders > kMostFolders || !IsFolder(sub))
            continue;
        ++state.systemFolders;
        AddSystemLegacy(state, sub, next, search);
        search.push_back(sub);
    }
}

// The folders the loader may try under a RUNPATH or RPATH folder of a system library, on any
// processor, as under the module's own: every folder under "glibc-hwcaps" (its levels by name when
// it cannot be listed), every legacy path, then the folder itself. Found once a check.
const std::vector<std::string>& SystemSearch(CheckState& state, const std::string& folder) {
    const auto known = state.systemSearches.find(folder);
    if (known != state.systemSearches.end())
        return known->second;
    std::vector<std::string> search;
    if (IsFolder(folder)) {
        const std::string hwcaps = folder + "/glibc-hwcaps";
        std::vector<std::string> levels(std::begin(kLevelNames), std::end(kLevelNames));
        UniqueFd listed(open(hwcaps.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
        UniqueDir dir(listed.Valid() ? fdopendir(listed.Get()) : nullptr);
        if (dir.Get() != nullptr) {
            listed.Release();
            while (const struct dirent* entry = readdir(dir.Get())) {
                const std::string name = entry->d_name;
                if (name != "." && name != ".." && levels.size() <= kMostFolders)
                    levels.push_back(name);
            }
        }
        std::sort(levels.begin(), levels.end());
        levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
        for (const std::string& level : levels) {
            if (state.systemFolders <= kMostFolders && IsFolder(hwcaps + "/" + level)) {
                ++state.systemFolders;
                search.push_back(hwcaps + "/" + level);
            }
        }
        AddSystemLegacy(state, folder, 0, search);
        ++state.systemFolders;
        search.push_back(folder);
    }
    return state.systemSearches.emplace(folder, std::move(search)).first->second;
}

// Adds to children the system's libraries of name in folders (the system's), each with its
// sub-folders first, up to the first folder that holds one directly: true then.
bool FindInSystemFolders(CheckState& state, const std::vector<std::string>& folders, const std::string& name,
                         std::vector<size_t>& children) {
    for (const std::string& folder : folders) {
        const std::vector<std::string>& search = SystemSearch(state, folder);
        bool plain = false;
        for (size_t i = 0; i < search.size(); ++i) {
            const size_t child = SystemLibrary(state, search[i] + "/" + name);
            if (child != kNone) {
                children.push_back(child);
                plain = i + 1 == search.size();
            }
        }
        if (plain)
            return true;
    }
    return false;
}

// Finds the libraries a system library brings, as the loader takes them for it: a name with a
// slash where it lies, others in the folders its own RUNPATH (or RPATH) names, each with its
// instruction set levels, up to the first that holds a copy directly, else in the system's folders.
// Those folders are the system's own, held to no rule. Without RUNPATH, a name its RPATH does not
// hold is looked up in the RPATH folders of the objects that led to it first: it is noted for that.
void ExpandSystem(CheckState& state, size_t index) {
    if (state.systems[index].expanded)
        return;
    state.systems[index].expanded = true;
    ++state.expanded;
    const std::string path = state.systems[index].path;
    const ElfDynamicNames& names = *state.systems[index].names;
    std::vector<std::string> own;
    for (const std::string& text : names.hasRunPath ? names.runPath : names.rPath) {
        std::string folder;
        // A folder the loader names by the machine, or the working folder: its choice there is the
        // system's, not followed.
        if (ExpandOrigin(text, FolderOf(path), folder) && !folder.empty() && folder[0] == '/')
            own.push_back(folder);
    }
    std::vector<size_t> children;
    std::vector<std::string> inheritedNames;
    for (const std::string& needed : names.needed) {
        if (needed.find('/') != std::string::npos) {
            std::string at;
            if (ExpandOrigin(needed, FolderOf(path), at) && !at.empty() && at[0] == '/') {
                const size_t child = SystemLibrary(state, at);
                if (child != kNone)
                    children.push_back(child);
            }
            continue;
        }
        if (FindInSystemFolders(state, own, needed, children))
            continue;
        if (!names.hasRunPath)
            inheritedNames.push_back(needed);
        for (const size_t child : SystemCopies(state, needed))
            children.push_back(child);
    }
    state.systems[index].children = std::move(children);
    state.systems[index].inheritedNames = std::move(inheritedNames);
    if (!names.hasRunPath)
        state.systems[index].passedOn = std::move(own);
}

// The names that the system's libraries a system library brings (itself included) look up in the
// RPATH folders of the objects that led to it, each with one library that needs it; followed once
// a check. The RPATH folders of the system's libraries on the way are searched first, down the
// chain, for the needs of those without RUNPATH: what they hold is brought too, and is followed
// again with each chain of them (a system library with RPATH is rare, so a chain is mostly empty).
const std::vector<std::pair<std::string, size_t>>* ClosureNames(CheckState& state, size_t entrance,
                                                                std::string& reason) {
    const auto known = state.closureNames.find(entrance);
    if (known != state.closureNames.end())
        return &known->second;
    std::vector<std::pair<std::string, size_t>> found;
    std::set<std::string> named;
    // Each chain of the system's RPATH folders by a number of its own, 0 for none.
    std::vector<std::vector<std::string>> chains(1);
    std::map<std::vector<std::string>, size_t> chainIds;
    std::set<std::pair<size_t, size_t>> reached = {{entrance, 0}};
    std::vector<std::pair<size_t, size_t>> pending = {{entrance, 0}};
    std::vector<size_t> fromChain;
    while (!pending.empty()) {
        const size_t index = pending.back().first;
        const size_t chainId = pending.back().second;
        pending.pop_back();
        ExpandSystem(state, index);
        if (TooMany(state, reason))
            return nullptr;
        for (const std::string& name : state.systems[index].inheritedNames) {
            if (named.insert(name).second)
                found.emplace_back(name, index);
        }
        fromChain.clear();
        if (chainId != 0) {
            ++state.visits;
            for (const std::string& name : state.systems[index].inheritedNames)
                FindInSystemFolders(state, chains[chainId], name, fromChain);
            if (TooMany(state, reason))
                return nullptr;
        }
        size_t next = chainId;
        if (!state.systems[index].passedOn.empty()) {
            std::vector<std::string> chain = state.systems[index].passedOn;
            for (const std::string& folder : chains[chainId]) {
                if (std::find(chain.begin(), chain.end(), folder) == chain.end())
                    chain.push_back(folder);
            }
            next = chainIds.emplace(chain, chains.size()).first->second;
            if (next == chains.size())
                chains.push_back(std::move(chain));
        }
        for (const std::vector<size_t>* children : {&state.systems[index].children, &fromChain}) {
            for (const size_t child : *children) {
                if (reached.emplace(child, next).second)
                    pending.emplace_back(child, next);
            }
        }
    }
    return &state.closureNames.emplace(entrance, std::move(found)).first->second;
}

// Adds search to folders unless it is there already: a folder searched again finds nothing new.
void AddDistinct(std::vector<const FolderSearch*>& folders, const FolderSearch* search) {
    if (std::find(folders.begin(), folders.end(), search) == folders.end())
        folders.push_back(search);
}

std::vector<size_t> KeyOf(const std::vector<const FolderSearch*>& folders) {
    std::vector<size_t> key;
    for (const FolderSearch* search : folders)
        key.push_back(search->index);
    return key;
}

bool CheckLibraries(const BinaryPathCheck& module, CheckState& state, std::string& reason) {
    std::vector<PendingObject> pending(1);
    if (!Walk(module.realPath, WalkEnd::kFile, false, pending[0].file, reason))
        return false;
    if (pending[0].file.status.st_dev != module.device || pending[0].file.status.st_ino != module.inode) {
        reason = module.realPath + " changed while it was checked";
        return false;
    }
    const ElfDynamicNames* moduleNames = nullptr;
    if (!ReadNamesOnce(state, pending[0].file, AT_FDCWD, pending[0].file.realPath.c_str(), moduleNames,
                       reason))
        return false;
    pending[0].names = *moduleNames;
    pending[0].file.fd.Reset();
    // Loaded by its real path: its $ORIGIN is the real folder, the one the walk found it in.
    pending[0].origin = FolderOf(module.realPath);
    pending[0].originId = FolderId(pending[0].file.folder.st_dev, pending[0].file.folder.st_ino);
    // An object is looked at again only with what it has not been looked at with: another $ORIGIN
    // (an object found again under another name, a hard link or a link: which of its names the
    // loader takes depends on the processor) or other inherited RPATH folders, each folder by what
    // it is. A system library is followed once, with the names its libraries look up in the
    // inherited folders looked up again for other inherited folders only. Each name is looked up
    // in each folder once. A graph with cycles ends, at a cost in proportion to its distinct
    // libraries and folders.
    std::set<std::tuple<dev_t, ino_t, FolderId, std::vector<size_t>>> seen;
    std::set<std::pair<size_t, std::vector<size_t>>> systemsSeen;
    while (!pending.empty()) {
        PendingObject object = std::move(pending.back());
        pending.pop_back();
        if (!seen.emplace(object.file.status.st_dev, object.file.status.st_ino, object.originId,
                          KeyOf(object.inherited))
                 .second)
            continue;
        ++state.visits;
        state.objects.emplace(object.file.status.st_dev, object.file.status.st_ino, object.originId);
        if (TooMany(state, reason))
            return false;
        const ElfDynamicNames& names = object.names;
        if (names.needed.empty())
            continue;

        // The folders the loader searches for this object's libraries, in its order: RUNPATH
        // alone, or RPATH followed by the RPATH of the objects that led here. Nobody but root and
        // the effective user may add a library to a folder searched for one, not even through a
        // sticky bit: a library planted later would be taken. Each folder is checked, with the
        // sub-folders the loader may try in it, before any name is looked up.
        std::vector<const FolderSearch*> own;
        for (const std::string& text : names.hasRunPath ? names.runPath : names.rPath) {
            std::string folder;
            if (!ExpandOrigin(text, object.origin, folder)) {
                reason = object.file.realPath + " searches the folder " + text +
                         " for libraries, which depends on the machine";
                return false;
            }
            if (folder.empty() || folder[0] != '/') {
                reason =
                    object.file.realPath + " searches the working folder for libraries (\"" + text + "\")";
                return false;
            }
            const FolderSearch* found = state.searches.Open(folder, object.file.realPath, reason);
            if (found == nullptr)
                return false;
            AddDistinct(own, found);
        }
        // The RPATH folders the objects this one leads to inherit: the loader walks the chain of
        // objects that led to each, whatever their RUNPATH, taking the RPATH of those without one.
        // (Those it inherits are distinct already: only its own may repeat them.)
        std::vector<const FolderSearch*> inherited;
        if (!names.hasRunPath)
            inherited = own;
        inherited.reserve(inherited.size() + object.inherited.size());
        for (const FolderSearch* search : object.inherited) {
            if (names.hasRunPath || std::find(own.begin(), own.end(), search) == own.end())
                inherited.push_back(search);
        }
        const std::vector<const FolderSearch*>& search = names.hasRunPath ? own : inherited;

        for (const std::string& needed : names.needed) {
            if (needed.find('/') != std::string::npos) {
                // A name with a slash is opened as it stands, relative to the working folder when
                // it is relative.
                std::string path;
                if (!ExpandOrigin(needed, object.origin, path) || path.empty() || path[0] != '/') {
                    reason = "library " + needed + " of " + object.file.realPath + " is not an absolute path";
                    return false;
                }
                PendingObject next;
                std::string why;
                if (!Walk(path, WalkEnd::kFile, false, next.file, why)) {
                    reason = "library " + path + " of " + object.file.realPath + " is not safe (" + why + ")";
                    return false;
                }
                const ElfDynamicNames* nextNames = nullptr;
                if (!ReadNamesOnce(state, next.file, AT_FDCWD, next.file.realPath.c_str(), nextNames, reason))
                    return false;
                next.names = *nextNames;
                next.file.fd.Reset();
                next.origin = FolderOf(path);
                if (!FolderIdentity(next.origin, next.originId, reason))
                    return false;
                next.inherited = inherited;
                pending.push_back(std::move(next));
                continue;
            }
            bool plain = false;
            if (!SearchFolders(state, search, needed, object.file.realPath, inherited, pending, plain,
                               reason))
                return false;
            // A name found in none of the folders is the system's, taken from its own folders.
            // The loader looks the needs of the system's libraries up in the RPATH folders they
            // inherit first (where they have no RUNPATH), down to every library they bring: each
            // such name is looked up in these folders, once for each set of them.
            if (plain || inherited.empty())
                continue;
            for (const size_t copy : SystemCopies(state, needed)) {
                // Not counted as a look at an object: it comes with the look at the object that
                // needs it, which is counted, as the wrapper plug-in's check counts them.
                if (!systemsSeen.emplace(copy, KeyOf(inherited)).second)
                    continue;
                const std::vector<std::pair<std::string, size_t>>* closure =
                    ClosureNames(state, copy, reason);
                if (closure == nullptr || TooMany(state, reason))
                    return false;
                for (const auto& name : *closure) {
                    bool found = false;
                    if (!SearchFolders(state, inherited, name.first, state.systems[name.second].path,
                                       inherited, pending, found, reason))
                        return false;
                }
            }
        }
    }
    return true;
}

}  // namespace

bool CheckBinaryPath(const std::string& path, BinaryPathCheck& result, std::string& reason) {
    result = BinaryPathCheck();
    WalkResult walked;
    if (!Walk(path, WalkEnd::kFile, false, walked, reason))
        return false;
    result.realPath = walked.realPath;
    result.device = walked.status.st_dev;
    result.inode = walked.status.st_ino;
    return true;
}

bool CheckModuleLibraries(const BinaryPathCheck& module, std::string& reason) {
    return CheckModuleLibraries(module, reason, nullptr);
}

bool CheckModuleLibraries(const BinaryPathCheck& module, std::string& reason, ModuleLibraryCounts* counts) {
    reason.clear();
    CheckState state;
    const bool safe = CheckLibraries(module, state, reason);
    if (counts != nullptr) {
        counts->objectsRead = state.read;
        counts->objectsChecked = state.objects.size() + state.expanded;
        counts->foldersHeld = state.searches.Held();
    }
    return safe;
}

}  // namespace StdUtil
}  // namespace Quorvex
