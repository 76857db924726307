/*
 * Resolves a caller's path one element at a time from a root or current-folder descriptor, and
 * lists, removes and changes modes below folder descriptors, with every open refusing to follow
 * links. Split turns a path or a link's target into a deque of elements. Walk takes elements from
 * the front of that deque and puts a trusted link's target back in front, so OpenParent and
 * OpenFolder share one loop. RemoveTreeAt drives a FolderStack depth first: it lists a folder into
 * the pending names of the current level, unlinks what it can, enters subfolders and removes each
 * folder once it has left it. ChangeModeAt, ChangeModeOf and OpenFolderToWalk consult
 * MayChangeFileIn before changing any mode.
 */
#include "folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>

namespace Quorvex {
namespace HXPUtils {
namespace FolderWalk {

namespace {

// The system call number of fchmodat2 on this platform, which the C library does not name yet.
const long kFchmodat2 = 452;

// As many links as the kernel follows on one path.
const int kMaxLinks = 40;

// Search-only: enough to walk through and to serve as the base of further *at calls, but not for
// listing or fchmod.
const int kSearchFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// For listing, and for fchmod, which does not accept an O_PATH descriptor.
const int kListFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// One element of a path, and whether it came from a link's target (nothing is made there: a link
// whose target is missing stays dangling).
struct Part {
    std::string name;
    // Set for elements taken from a link's target; Walk never creates these.
    bool fromLink;
};

// Adds the non-empty elements of text in order, at the back or (with atFront) at the front, each
// marked fromLink = atFront. Repeated and trailing slashes give no element: "a//b/" gives "a" and
// "b". Putting a target "x/y" in front of the remaining ["c"] gives ["x", "y", "c"], so the target
// is walked before the rest of the path.
void Split(const std::string& text, std::deque<Part>& parts, bool atFront) {
    std::deque<Part> found;
    std::string::size_type start = 0;
    // The test is <= so that the text after the last slash is also taken; start then moves to size
    // + 1 and the loop ends.
    while (start <= text.size()) {
        std::string::size_type end = text.find('/', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            found.push_back(Part{text.substr(start, end - start), atFront});
        }
        start = end + 1;
    }
    if (atFront) {
        parts.insert(parts.begin(), found.begin(), found.end());
    } else {
        parts.insert(parts.end(), found.begin(), found.end());
    }
}

int OpenStart(bool absolute, UniqueFd& folder) {
    // O_NOFOLLOW is not needed here: neither "/" nor "." can be a link.
    folder = UniqueFd(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    return folder.Valid() ? 0 : errno;
}

// Makes the folder name in dirFd and opens it. A folder this call made gets newMode by fchmod when
// newMode is not negative. An existing folder is simply opened.
int MakeFolderAt(int dirFd, const std::string& name, int newMode, UniqueFd& folder) {
    // With a mode to set, the folder is first made with at most 0700, so no one but the owner can
    // reach it before fchmod runs.
    if (::mkdirat(dirFd, name.c_str(), newMode >= 0 ? 0700 : 0777) != 0) {
        if (errno != EEXIST) {
            return errno;
        }
        // Already there, perhaps made by someone else meanwhile: it is opened with O_NOFOLLOW and
        // keeps its mode, so a link put in its place makes the open fail instead of being entered.
        folder = UniqueFd(::openat(dirFd, name.c_str(), kSearchFlags));
        return folder.Valid() ? 0 : errno;
    }
    UniqueFd made(::openat(dirFd, name.c_str(), newMode >= 0 ? kListFlags : kSearchFlags));
    if (!made.Valid()) {
        return errno;
    }
    if (newMode >= 0 && ::fchmod(made.Get(), static_cast<mode_t>(newMode)) != 0) {
        return errno;
    }
    folder = std::move(made);
    return 0;
}

// Follows the elements in parts from folder. A trusted link has its target put in front of the
// remaining elements; any other link ends the walk with ELOOP.
int Walk(std::deque<Part>& parts, bool create, int newMode, UniqueFd& folder) {
    int links = 0;
    while (!parts.empty()) {
        // Copied before pop_front, which destroys the front element.
        const std::string name = parts.front().name;
        const bool fromLink = parts.front().fromLink;
        parts.pop_front();
        if (name == ".") {
            continue;
        }
        // Whatever reason openat gives for a refusal, that error is kept, and fstatat below
        // decides whether the element was a link.
        UniqueFd next(::openat(folder.Get(), name.c_str(), kSearchFlags));
        if (next.Valid()) {
            folder = std::move(next);
            continue;
        }
        const int error = errno;
        // Only a missing element of the caller's own path is made; ".." and the elements of a
        // link's target are never created.
        if (error == ENOENT && create && !fromLink && name != "..") {
            const int made = MakeFolderAt(folder.Get(), name, newMode, next);
            if (made != 0) {
                return made;
            }
            folder = std::move(next);
            continue;
        }
        struct stat info {};
        if (::fstatat(folder.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(info.st_mode)) {
            return error;
        }
        // An untrusted holder fails at once. Otherwise each followed link is counted, including
        // links met inside earlier targets, so a loop of trusted links ends with ELOOP once more
        // than kMaxLinks have been followed.
        if (!IsTrustedHolder(folder.Get()) || ++links > kMaxLinks) {
            return ELOOP;
        }
        // One byte more than the reported size, so a target that grew after fstatat fills the
        // buffer and is caught below. A reported size of 0 gets 256 bytes.
        std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t length = ::readlinkat(folder.Get(), name.c_str(), &target[0], target.size());
        if (length <= 0 || static_cast<size_t>(length) >= target.size()) {
            // Changed meanwhile, or empty: nothing dependable to follow.
            return ELOOP;
        }
        target.resize(static_cast<size_t>(length));
        // An absolute target restarts from the root. A relative one is walked from folder, which
        // is still the folder holding the link.
        if (target[0] == '/') {
            const int opened = OpenStart(true, folder);
            if (opened != 0) {
                return opened;
            }
        }
        Split(target, parts, true);
    }
    return 0;
}

}  // namespace

bool IsTrustedHolder(int dirFd) {
    struct stat info {};
    if (::fstat(dirFd, &info) != 0) {
        return false;
    }
    // 022 is the group and others write bits. A root-owned 0755 folder is trusted; a 1777 folder
    // is not, nor is a folder owned by any other user.
    return (info.st_uid == 0 || info.st_uid == ::geteuid()) && (info.st_mode & 022) == 0;
}

int OpenParent(const std::string& path, bool create, UniqueFd& folder, std::string& name) {
    if (path.empty()) {
        return ENOENT;
    }
    std::deque<Part> parts;
    Split(path, parts, false);
    const int opened = OpenStart(path[0] == '/', folder);
    if (opened != 0) {
        return opened;
    }
    // A path made only of slashes has no elements: it names the root itself, answered as ".".
    if (parts.empty()) {
        name = ".";
        return 0;
    }
    // The last element is split off and not walked: "a/b/c" walks a and b and answers "c", while
    // "a/b/" answers "b".
    name = parts.back().name;
    parts.pop_back();
    return Walk(parts, create, -1, folder);
}

int OpenFolder(const std::string& path, bool create, int newMode, UniqueFd& folder) {
    if (path.empty()) {
        return ENOENT;
    }
    std::deque<Part> parts;
    Split(path, parts, false);
    UniqueFd walked;
    int error = OpenStart(path[0] == '/', walked);
    if (error == 0) {
        // Every element, the last included, is walked, so a link at the end is followed under the
        // same trust rule.
        error = Walk(parts, create, newMode, walked);
    }
    if (error != 0) {
        return error;
    }
    // Walk ends on a search-only descriptor; reopening its "." gives one that can be listed, and
    // "." can never be a link.
    folder = UniqueFd(::openat(walked.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.Valid() ? 0 : errno;
}

int OpenFolderAt(int dirFd, const std::string& name, UniqueFd& folder) {
    folder = UniqueFd(::openat(dirFd, name.c_str(), kListFlags));
    return folder.Valid() ? 0 : errno;
}

int ListNames(int dirFd, std::vector<std::string>& names) {
    // The stream gets a descriptor of its own, so that dirFd stays usable and owned by the caller.
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) {
        return errno;
    }
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        const int error = errno;
        ::close(listFd);
        return error;
    }
    int error = 0;
    for (;;) {
        // readdir answers null both at the end and on failure; clearing errno first tells the two
        // apart. On failure, names keeps what was read up to that point.
        errno = 0;
        const struct dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            error = errno;
            break;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    return error;
}

int RemoveTreeAt(int dirFd, const std::string& name, std::uintmax_t& removed, std::string& failedPath) {
    // Set first so that failures before the walk name the top entry itself.
    failedPath = name;
    struct stat info {};
    if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        // An entry that is already gone counts as success, and removed stays unchanged.
        return errno == ENOENT ? 0 : errno;
    }
    UniqueFd top;
    if (S_ISDIR(info.st_mode)) {
        const int error = OpenFolderAt(dirFd, name, top);
        if (error == ENOENT) {
            return 0;
        }
        // ENOTDIR or ELOOP: no longer a folder (a link put in its place), removed as what it is now.
        if (error != 0 && error != ENOTDIR && error != ELOOP) {
            return error;
        }
    }
    // Not a folder, or no longer one: a single unlink removes it without following it.
    if (!top.Valid()) {
        if (::unlinkat(dirFd, name.c_str(), 0) != 0) {
            return errno == ENOENT ? 0 : errno;
        }
        ++removed;
        return 0;
    }
    FolderStack stack;
    int error = stack.Start(std::move(top));
    if (error == 0) {
        error = stack.ListPending();
    }
    if (error != 0) {
        return error;
    }
    // Builds failedPath relative to dirFd: with name "t", the walk inside "a/b" and entry "f", it
    // is "t/a/b/f". An empty entry names the current folder.
    const auto fail = [&](const std::string& entry, int code) {
        failedPath = name + "/" + stack.PathOf(entry);
        return code;
    };
    for (;;) {
        std::vector<std::string>& pending = stack.Pending();
        if (pending.empty()) {
            if (stack.Depth() == 0) {
                break;
            }
            const std::string left = stack.Name();
            error = stack.Leave();
            if (error != 0) {
                return fail(left, error);
            }
            // The folder just left is now empty and is removed through the descriptor of the
            // folder above, which Leave confirmed.
            if (::unlinkat(stack.Fd(), left.c_str(), AT_REMOVEDIR) == 0) {
                ++removed;
            } else if (errno != ENOENT) {
                return fail(left, errno);
            }
            continue;
        }
        const std::string entry = std::move(pending.back());
        pending.pop_back();
        // Most entries are files: unlinking first saves asking what each one is. A folder answers
        // EISDIR; a refusal is looked at further, since the folder's contents may still go.
        if (::unlinkat(stack.Fd(), entry.c_str(), 0) == 0) {
            ++removed;
            continue;
        }
        error = errno;
        if (error == ENOENT) {
            continue;
        }
        // A refusal other than EISDIR (EPERM, say) stops the walk only when the entry is not a
        // folder; a folder is still entered, so that its contents can be removed.
        if (error != EISDIR) {
            if (::fstatat(stack.Fd(), entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) {
                    continue;
                }
                return fail(entry, errno);
            }
            if (!S_ISDIR(info.st_mode)) {
                return fail(entry, error);
            }
        }
        UniqueFd child;
        error = OpenFolderAt(stack.Fd(), entry, child);
        if (error == ENOENT) {
            continue;
        }
        if (error == ENOTDIR || error == ELOOP) {
            // Swapped for something else meanwhile: removed as what it is now, never entered.
            if (::unlinkat(stack.Fd(), entry.c_str(), 0) == 0) {
                ++removed;
                continue;
            }
            error = errno;
        }
        if (error == 0) {
            // throughLink is false here, so removal never goes through a link and no level is kept
            // open for one.
            error = stack.Enter(std::move(child), entry, false);
        }
        if (error == 0) {
            error = stack.ListPending();
            if (error != 0) {
                // Names the folder just entered, whose listing failed.
                return fail("", error);
            }
            continue;
        }
        if (error != ENOENT) {
            return fail(entry, error);
        }
    }
    if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    ++removed;
    return 0;
}

bool MayChangeFileIn(const struct stat& folder, const struct stat& file) {
    // Only a regular file with a second name can be a name planted for another file; anything else
    // may be changed.
    if (!S_ISREG(file.st_mode) || file.st_nlink <= 1) {
        return true;
    }
    // The owner also counts as "others" when it is not this process, so a root-owned 0755 folder
    // counts as writable by others.
    const bool othersMayWrite = folder.st_uid != ::geteuid() || (folder.st_mode & 022) != 0;
    // Example: a file with two names in a root-owned 1777 folder is refused; in a root-owned 0755
    // folder it is allowed when root owns the file.
    return !othersMayWrite || (file.st_uid == folder.st_uid && (folder.st_mode & 022) == 0);
}

int ChangeModeAt(int dirFd, const struct stat& folder, const std::string& name, mode_t mode) {
    // The check and the change act on one descriptor of the entry, so a name swapped meanwhile for
    // a second name of another file is looked at before anything changes.
    UniqueFd entry(::openat(dirFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!entry.Valid() || ::fstat(entry.Get(), &info) != 0) {
        return errno;
    }
    return ChangeModeOf(entry.Get(), folder, info, mode);
}

int ChangeModeOf(int entryFd, const struct stat& folder, const struct stat& info, mode_t mode) {
    // Tested on the descriptor's own status, so a link is refused before anything could follow it.
    if (S_ISLNK(info.st_mode)) {
        return ELOOP;
    }
    if (!MayChangeFileIn(folder, info)) {
        return EMLINK;
    }
    // fchmod does not take a descriptor opened with O_PATH. fchmodat2 (Linux 6.6) changes the file
    // behind it directly; older kernels reach the same file through its name in /proc.
    static std::atomic<bool> noFchmodat2{false};
    // The flag only records that the kernel lacks fchmodat2. Relaxed order is enough, since a
    // thread that misses the store merely tries the call once more.
    if (!noFchmodat2.load(std::memory_order_relaxed)) {
        if (::syscall(kFchmodat2, entryFd, "", mode, AT_EMPTY_PATH) == 0) {
            return 0;
        }
        // Any other refusal (a filter of system calls, say) is asked again the older way, whose
        // answer counts.
        if (errno == ENOSYS) {
            // Only ENOSYS is remembered; after any other refusal, the next call tries fchmodat2
            // again.
            noFchmodat2.store(true, std::memory_order_relaxed);
        }
    }
    const std::string self = "/proc/self/fd/" + std::to_string(entryFd);
    // chmod through this name reaches the file the descriptor refers to.
    return ::chmod(self.c_str(), mode) == 0 ? 0 : errno;
}

int OpenFolderToWalk(int entryFd, const struct stat& folder, const struct stat& info, UniqueFd& opened,
                     mode_t& added) {
    added = 0;
    // Reopening "." turns a descriptor that may be O_PATH into one that can be listed, without
    // looking up any name.
    opened = UniqueFd(::openat(entryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (opened.Valid()) {
        return 0;
    }
    const int refused = errno;
    // The owner's read and search bits the folder lacks: for mode 0200, 0500 is missing and 0700
    // is set; for mode 0700 nothing is missing and the refusal stands.
    const mode_t missing = (S_IRUSR | S_IXUSR) & ~info.st_mode;
    if (refused != EACCES || missing == 0 || info.st_uid != ::geteuid() ||
        ChangeModeOf(entryFd, folder, info, (info.st_mode & 07777) | missing) != 0) {
        return refused;
    }
    opened = UniqueFd(::openat(entryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.Valid()) {
        const int error = errno;
        // The original mode is put back. Its result is not reported; the open's refusal is.
        ChangeModeOf(entryFd, folder, info, info.st_mode & 07777);
        return error;
    }
    added = missing;
    return 0;
}

int FolderStack::Start(UniqueFd top) {
    // A stack can be started again: earlier levels and their descriptors are dropped.
    mLevels.clear();
    mKept = 0;
    Level level;
    if (::fstat(top.Get(), &level.info) != 0) {
        return errno;
    }
    level.fd = std::move(top);
    mLevels.push_back(std::move(level));
    return 0;
}

int FolderStack::ListPending() {
    std::vector<std::string>& pending = mLevels.back().pending;
    pending.clear();
    const int error = ListNames(Fd(), pending);
    std::reverse(pending.begin(), pending.end());
    return error;
}

int FolderStack::Enter(UniqueFd child, const std::string& name, bool throughLink) {
    if (throughLink && mKept >= kMaxLinks) {
        return ELOOP;
    }
    Level level;
    if (::fstat(child.Get(), &level.info) != 0) {
        return errno;
    }
    level.name = name;
    level.fd = std::move(child);
    if (throughLink) {
        // The level above the link is marked so that its descriptor stays open, since ".." from
        // the new level would not lead back to it.
        mLevels.back().keep = true;
        ++mKept;
    }
    mLevels.push_back(std::move(level));
    // Closes the descriptor of the level kOpenLevels above the new one: pushing the 17th level
    // closes level 0 unless it is kept, so at most 16 stay open besides the kept ones.
    if (mLevels.size() > kOpenLevels) {
        Level& far = mLevels[mLevels.size() - 1 - kOpenLevels];
        if (!far.keep) {
            far.fd.Reset();
        }
    }
    return 0;
}

int FolderStack::Leave() {
    // The level being left was the current one, so its descriptor is open; it is closed when this
    // function returns.
    const Level left = std::move(mLevels.back());
    mLevels.pop_back();
    Level& above = mLevels.back();
    if (above.keep) {
        above.keep = false;
        --mKept;
    }
    if (above.fd.Valid()) {
        return 0;
    }
    // Reopened through the folder just left: its ".." is the folder above only if neither has been
    // moved, which the checks below confirm.
    UniqueFd parent(::openat(left.fd.Get(), "..", kListFlags));
    if (!parent.Valid()) {
        return errno;
    }
    struct stat info {};
    struct stat again {};
    if (::fstat(parent.Get(), &info) != 0 || info.st_dev != above.info.st_dev ||
        info.st_ino != above.info.st_ino ||
        ::fstatat(parent.Get(), left.name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 ||
        again.st_dev != left.info.st_dev || again.st_ino != left.info.st_ino) {
        return ESTALE;
    }
    above.fd = std::move(parent);
    return 0;
}

std::string FolderStack::Path() const {
    std::string path;
    // Level 0 is the start and has no name: levels "", "a" and "b" give "a/b".
    for (size_t i = 1; i < mLevels.size(); ++i) {
        if (i > 1) {
            path += '/';
        }
        path += mLevels[i].name;
    }
    return path;
}

std::string FolderStack::PathOf(const std::string& entry) const {
    std::string path = Path();
    // No slash goes next to an empty part: at the start, PathOf("x") is "x", and PathOf("") equals
    // Path().
    if (!path.empty() && !entry.empty()) {
        path += '/';
    }
    return path + entry;
}

bool IsSameOrAbove(const std::string& ancestor, const std::string& path) {
    struct stat top {};
    if (::stat(ancestor.c_str(), &top) != 0 || !S_ISDIR(top.st_mode)) {
        return false;
    }
    UniqueFd current(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!current.Valid()) {
        return false;
    }
    // Climbs one folder at a time through "..", comparing device and inode: ancestor "/usr" and
    // path "/usr/lib/x" match after two steps.
    for (;;) {
        struct stat here {};
        if (::fstat(current.Get(), &here) != 0) {
            return false;
        }
        if (here.st_dev == top.st_dev && here.st_ino == top.st_ino) {
            return true;
        }
        UniqueFd parent(::openat(current.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat above {};
        if (!parent.Valid() || ::fstat(parent.Get(), &above) != 0) {
            return false;
        }
        // Only the root folder is its own "..", which ends the climb without a match.
        if (above.st_dev == here.st_dev && above.st_ino == here.st_ino) {
            return false;  // the root folder
        }
        current = std::move(parent);
    }
}

}  // namespace FolderWalk
}  // namespace HXPUtils
}  // namespace Quorvex
