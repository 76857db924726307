// The upper half of the file-system module: copies, merges, moves and clean-ups of files and trees,
// file contents, permissions and the choice of an executable temporary folder.
//
// Reading follows symbolic links where the operation reads through them; writing and permission
// changes never do: files are created with O_NOFOLLOW, modes are changed with AT_SYMLINK_NOFOLLOW on
// entries found through folder descriptors, and a link where a folder is to be written is refused.
// Files read from outside are opened without blocking and used only when they are regular files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <functional>
#include <set>
#include <utility>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/filesystem.hpp>
#include <boost/system/error_code.hpp>

#include "file_system_util.h"
#include "file_utils.h"
#include "folder_walk.h"
#include "json_utils.h"
#include "log_utils.h"
#include "process_runner_linux.h"
#include "process_utils.h"
#include "qvlog_read_file.h"
#include "string_utils.h"
#include "unique_fd.h"

namespace Quorvex {
namespace HXPUtils {
namespace FileSystemUtil {

namespace fs = boost::filesystem;

namespace {

std::string Prefix(const char* label) {
    return UtilsLogStatementManager::LogStatement("[", label, "]");
}

void LogError(const char* label, const std::string& logTag, const char* piece,
              const fs::filesystem_error& error) {
    LogUtils::Logging(LOGLEVEL_WARNING, Prefix(label), logTag, piece, boost::diagnostic_information(error));
}

// A line that carries no log tag goes straight to the installed callback.
template <typename... Pieces>
void LogWithoutTag(LOGLEVEL level, const char* label, const Pieces&... pieces) {
    if (LogUtils::kLogMessageCallbackFn) {
        std::string line = UtilsLogStatementManager::LogStatement(Prefix(label), pieces...);
        LogUtils::kLogMessageCallbackFn(static_cast<int>(level), line.c_str());
    }
}

[[noreturn]] void ThrowError(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path,
                               boost::system::error_code(error, boost::system::system_category()));
}

using Log::WriteAll;

// Opens a file for reading without blocking, following a link; -1 unless it is a regular file. The
// name is relative to dirFd (AT_FDCWD: a path).
int OpenRegularForReadingAt(int dirFd, const char* name, struct stat& info) {
    const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

int OpenRegularForReading(const std::string& path, struct stat& info) {
    return OpenRegularForReadingAt(AT_FDCWD, path.c_str(), info);
}

// The line for an existing file that is left as it is because it has a second name elsewhere in a
// folder others may write (see FolderWalk::MayChangeFileIn).
void ReportLeftAlone(const char* label, const std::string& logTag, const std::string& path) {
    LogUtils::Logging(LOGLEVEL_WARNING, Prefix(label), logTag,
                      "Left unchanged: a file with more than one name in a folder others may write:", path);
}

// The lines a walk writes about entries of one kind: the first few name their entry, the others are
// only counted and told in one line at the end, so a wide or deep tree never fills the log (a path
// grows with the depth, so a line per entry would grow with its square).
class EntryLines {
public:
    static const size_t kNamed = 3;

    // Counts one more entry; true while it is still to be named in a line of its own.
    bool Name() { return ++mCount <= kNamed; }

    // The closing line, when some entries were not named: what is told of them follows the count.
    void Close(const char* label, const std::string& logTag, const char* what) const {
        if (mCount > kNamed) {
            LogUtils::Logging(LOGLEVEL_WARNING, Prefix(label), logTag, "And", std::to_string(mCount - kNamed),
                              what);
        }
    }

private:
    size_t mCount = 0;
};

const char kMoreLeftAlone[] = "more files with more than one name in folders others may write left unchanged";

enum class FileCopy { kDone, kSameFile, kLeftAlone, kFailed };

// Copies the regular file open as in (status from) to the entry name of the folder dirFd (status
// folder). The destination is never a link followed: exclusive creates a new file that must not
// exist yet; otherwise an existing regular file is replaced in place, unless it is the source
// itself or a file MayChangeFileIn refuses. A new file gets the source's permission bits less the
// creation mask.
FileCopy CopyRegularFileAt(int in, const struct stat& from, int dirFd, const struct stat& folder,
                           const std::string& name, bool exclusive) {
    const int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    UniqueFd out(::openat(dirFd, name.c_str(), flags | O_CREAT | O_EXCL, from.st_mode & 0777));
    if (!out.Valid()) {
        if (errno != EEXIST || exclusive) {
            return FileCopy::kFailed;
        }
        // An existing file is only opened here: it is looked at before anything in it changes.
        out = UniqueFd(::openat(dirFd, name.c_str(), flags));
        struct stat target;
        if (!out.Valid() || ::fstat(out.Get(), &target) != 0 || !S_ISREG(target.st_mode)) {
            return FileCopy::kFailed;
        }
        if (target.st_dev == from.st_dev && target.st_ino == from.st_ino) {
            return FileCopy::kSameFile;
        }
        if (!FolderWalk::MayChangeFileIn(folder, target)) {
            return FileCopy::kLeftAlone;
        }
        if (::ftruncate(out.Get(), 0) != 0) {
            return FileCopy::kFailed;
        }
    }
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(in, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return FileCopy::kFailed;
        }
        if (count == 0) {
            break;
        }
        if (!WriteAll(out.Get(), buffer, static_cast<size_t>(count))) {
            return FileCopy::kFailed;
        }
    }
    return out.Close() ? FileCopy::kDone : FileCopy::kFailed;
}

// The same copy from a path to a path; the folders on the way are reached as folder_walk.h
// describes.
FileCopy CopyRegularFile(const std::string& source, const std::string& destination, bool exclusive) {
    struct stat from;
    UniqueFd in(OpenRegularForReading(source, from));
    UniqueFd folder;
    std::string name;
    struct stat folderInfo;
    if (!in.Valid() || FolderWalk::OpenParent(destination, false, folder, name) != 0 ||
        ::fstat(folder.Get(), &folderInfo) != 0) {
        return FileCopy::kFailed;
    }
    return CopyRegularFileAt(in.Get(), from, folder.Get(), folderInfo, name, exclusive);
}

bool SameFile(const struct stat& first, const struct stat& second) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The path text with repeated "/", "." elements and a trailing "/" taken out: the same entry, one
// way of writing it. ".." stays, since what it leads to depends on the links on the way.
std::string NormalPath(const std::string& text) {
    if (text.empty()) {
        return text;
    }
    std::string normal = text[0] == '/' ? "/" : "";
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type end = text.find('/', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string::size_type length = end - start;
        if (length > 0 && !(length == 1 && text[start] == '.')) {
            if (!normal.empty() && normal.back() != '/') {
                normal += '/';
            }
            normal.append(text, start, length);
        }
        start = end + 1;
    }
    return normal.empty() ? "." : normal;
}

// What a tree copy or merge carries from one entry to the next: the kind of walk, the destination
// folder it started at (never copied into itself), the source folders on the way down (a link
// back to one of them would never end) and the texts of the current source and destination, which
// grow by a name going down and shrink going up (for messages and the skip list).
struct TreeWalk {
    TreeWalk(const char* walkLabel, bool isMerge, bool replace, const std::vector<std::string>* skip,
             const std::string* tag)
        : label(walkLabel), merge(isMerge), overwrite(replace), skipList(skip), logTag(tag) {}
    const char* label;
    bool merge;
    bool overwrite;
    const std::vector<std::string>* skipList;
    const std::string* logTag;
    bool haveTop = false;
    struct stat top {};
    std::set<std::pair<dev_t, ino_t>> open;
    std::string source;
    std::string destination;
    // Failures below the top: the first few named, the others counted (see EntryLines).
    EntryLines failures;

    // Whether the failure about to be reported gets a line of its own.
    bool Named() { return !haveTop || failures.Name(); }
};

template <typename... Pieces>
void WalkWarning(TreeWalk& walk, const Pieces&... pieces) {
    if (walk.Named()) {
        LogUtils::Logging(LOGLEVEL_WARNING, Prefix(walk.label), *walk.logTag, pieces...);
    }
}

void LogWalkError(TreeWalk& walk, const char* what, const std::string& path, int error) {
    if (!walk.Named()) {
        return;
    }
    LogError(
        walk.label, *walk.logTag, "Error occurred:",
        fs::filesystem_error(what, path, boost::system::error_code(error, boost::system::system_category())));
}

// One entry of a copy or merge: the entry srcName of the folder srcDir (AT_FDCWD with a path at
// the top), read through links, onto the entry name of the folder dirFd (status folder), which is
// never written through a link. walk.source and walk.destination name both. A folder is made (or,
// in a merge, kept) and both folders are opened into srcChild and dstChild for the caller to walk;
// throughLink then tells that the source folder was reached through a link.
HXPStatus CopyEntry(int srcDir, const char* srcName, int dirFd, const struct stat& folder,
                    const std::string& name, TreeWalk& walk, UniqueFd& srcChild, UniqueFd& dstChild,
                    bool& throughLink) {
    const std::string& logTag = *walk.logTag;
    if (walk.merge && DoesPathExistsInList(walk.destination, *walk.skipList)) {
        LogWithoutTag(LOGLEVEL_DEBUG, walk.label, "Skipping", walk.destination,
                      "as it is in the skip path list");
        return HXP_STATUS_SUCCESS;
    }
    struct stat from;
    if (::fstatat(srcDir, srcName, &from, 0) != 0) {
        WalkWarning(walk, "Source path:", walk.source, "doesn't exist");
        return HXP_STATUS_FILE_NOT_FOUND;
    }
    if (walk.haveTop && SameFile(from, walk.top)) {
        // The copy itself, made inside its own source.
        return HXP_STATUS_SUCCESS;
    }
    if (S_ISREG(from.st_mode)) {
        struct stat opened;
        UniqueFd in(OpenRegularForReadingAt(srcDir, srcName, opened));
        const FileCopy copied =
            in.Valid() ? CopyRegularFileAt(in.Get(), opened, dirFd, folder, name, false) : FileCopy::kFailed;
        switch (copied) {
            case FileCopy::kDone:
                return HXP_STATUS_SUCCESS;
            case FileCopy::kSameFile:
                LogUtils::Logging(
                    LOGLEVEL_DEBUG, Prefix(walk.label), logTag,
                    "Ignoring copy operation as both source and destination paths are same:", walk.source);
                return HXP_STATUS_SUCCESS;
            case FileCopy::kLeftAlone:
                if (walk.Named()) {
                    ReportLeftAlone(walk.label, logTag, walk.destination);
                }
                return HXP_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER;
            case FileCopy::kFailed:
                break;
        }
        return HXP_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER;
    }
    if (!S_ISDIR(from.st_mode)) {
        return HXP_STATUS_SUCCESS;
    }
    struct stat to;
    const bool exists = ::fstatat(dirFd, name.c_str(), &to, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && SameFile(to, from)) {
        LogUtils::Logging(
            LOGLEVEL_DEBUG, Prefix(walk.label), logTag,
            "Ignoring copy operation as both source and destination paths are same:", walk.source);
        return HXP_STATUS_SUCCESS;
    }
    UniqueFd source(::openat(srcDir, srcName, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat opened;
    if (!source.Valid() || ::fstat(source.Get(), &opened) != 0) {
        LogWalkError(walk, "boost::filesystem::directory_iterator::construct", walk.source, errno);
        return HXP_STATUS_FAILED;
    }
    if (walk.open.count({opened.st_dev, opened.st_ino}) != 0) {
        WalkWarning(walk, "Folder is linked into itself:", walk.source);
        return HXP_STATUS_FAILED;
    }
    struct stat link;
    throughLink = srcDir != AT_FDCWD && ::fstatat(srcDir, srcName, &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                  S_ISLNK(link.st_mode);
    if (exists && !walk.merge) {
        if (!walk.overwrite) {
            WalkWarning(walk, "Can't perform copy as destination path:", walk.destination, "already exists");
            return HXP_STATUS_PATH_ALREADY_EXISTS;
        }
        std::uintmax_t removed = 0;
        std::string failed;
        const int error = FolderWalk::RemoveTreeAt(dirFd, name, removed, failed);
        if (error != 0) {
            LogWalkError(walk, "boost::filesystem::remove",
                         (fs::path(walk.destination).parent_path() / failed).string(), error);
        }
    }
    // A link standing where the folder goes is never written through.
    if ((::mkdirat(dirFd, name.c_str(), 0777) != 0 && errno != EEXIST) ||
        FolderWalk::OpenFolderAt(dirFd, name, dstChild) != 0) {
        WalkWarning(walk, "Unable to copy at path:", walk.destination);
        return HXP_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER;
    }
    srcChild = std::move(source);
    return HXP_STATUS_SUCCESS;
}

// Copies everything below the source folder srcTop into the destination folder dstTop (both
// named by walk.source and walk.destination), going on after a failed entry; the answer is the
// first failure. Both trees are walked with FolderStack, so any depth is copied with a few
// descriptors. The entries of a folder are listed before any is copied, so that what the copy
// itself creates is never walked.
HXPStatus CopyTree(UniqueFd srcTop, UniqueFd dstTop, TreeWalk& walk) {
    HXPStatus result = HXP_STATUS_SUCCESS;
    const auto note = [&result](HXPStatus status) {
        if (status != HXP_STATUS_SUCCESS && result == HXP_STATUS_SUCCESS) {
            result = status;
        }
    };
    FolderWalk::FolderStack src;
    FolderWalk::FolderStack dst;
    int error = src.Start(std::move(srcTop));
    if (error == 0) {
        error = dst.Start(std::move(dstTop));
    }
    if (error == 0) {
        error = src.ListPending();
    }
    if (error != 0) {
        LogWalkError(walk, "boost::filesystem::directory_iterator::construct", walk.source, error);
        return HXP_STATUS_FAILED;
    }
    if (!walk.haveTop) {
        walk.haveTop = true;
        walk.top = dst.Info();
    }
    walk.open.insert({src.Info().st_dev, src.Info().st_ino});
    // The lengths of both texts before each level's name was added.
    std::vector<std::pair<size_t, size_t>> lengths;
    const auto descend = [&walk, &lengths](const std::string& name) {
        lengths.emplace_back(walk.source.size(), walk.destination.size());
        for (std::string* text : {&walk.source, &walk.destination}) {
            if (text->empty() || text->back() != '/') {
                text->push_back('/');
            }
            text->append(name);
        }
    };
    const auto ascend = [&walk, &lengths] {
        walk.source.resize(lengths.back().first);
        walk.destination.resize(lengths.back().second);
        lengths.pop_back();
    };
    for (;;) {
        std::vector<std::string>& pending = src.Pending();
        if (pending.empty()) {
            walk.open.erase({src.Info().st_dev, src.Info().st_ino});
            if (src.Depth() == 0) {
                break;
            }
            error = src.Leave();
            if (error == 0) {
                error = dst.Leave();
            }
            if (error != 0) {
                // Moved while it was copied: the walk cannot find its way back.
                LogWalkError(walk, "boost::filesystem::directory_iterator::increment", walk.source, error);
                note(HXP_STATUS_FAILED);
                break;
            }
            ascend();
            continue;
        }
        const std::string name = std::move(pending.back());
        pending.pop_back();
        descend(name);
        UniqueFd srcChild;
        UniqueFd dstChild;
        bool throughLink = false;
        note(CopyEntry(src.Fd(), name.c_str(), dst.Fd(), dst.Info(), name, walk, srcChild, dstChild,
                       throughLink));
        if (!srcChild.Valid()) {
            ascend();
            continue;
        }
        error = src.Enter(std::move(srcChild), name, throughLink);
        if (error != 0) {
            // A link too many on the way: a path the system could not follow either.
            LogWalkError(walk, "boost::filesystem::directory_iterator::construct", walk.source, error);
            note(HXP_STATUS_FAILED);
            ascend();
            continue;
        }
        error = dst.Enter(std::move(dstChild), name, false);
        if (error != 0) {
            LogWalkError(walk, "boost::filesystem::directory_iterator::construct", walk.destination, error);
            note(HXP_STATUS_FAILED);
            break;
        }
        walk.open.insert({src.Info().st_dev, src.Info().st_ino});
        error = src.ListPending();
        if (error != 0) {
            src.Pending().clear();
            LogWalkError(walk, "boost::filesystem::directory_iterator::operator++", walk.source, error);
            note(HXP_STATUS_FAILED);
        }
    }
    walk.open.clear();
    return result;
}

// The top level of a copy or merge: the caller's paths are checked, the destination's folder is
// reached (and made where missing) as folder_walk.h describes, and the walk goes on from there.
HXPStatus CopyTop(const std::string& source, const std::string& destination, TreeWalk& walk) {
    const std::string& logTag = *walk.logTag;
    const std::string prefix = Prefix(walk.label);
    // The walk's own texts name each entry one way, as the skip list does (see MergeFolder).
    const std::string normalDestination = NormalPath(destination);
    if (walk.merge && DoesPathExistsInList(normalDestination, *walk.skipList)) {
        LogWithoutTag(LOGLEVEL_DEBUG, walk.label, "Skipping", normalDestination,
                      "as it is in the skip path list");
        return HXP_STATUS_SUCCESS;
    }
    try {
        if (!IsFileExists(source, logTag)) {
            LogUtils::Logging(LOGLEVEL_WARNING, prefix, logTag, "Source path:", source, "doesn't exist");
            return HXP_STATUS_FILE_NOT_FOUND;
        }
        if (IsEquivalent(source, destination, logTag)) {
            LogUtils::Logging(
                LOGLEVEL_DEBUG, prefix, logTag,
                "Ignoring copy operation as both source and destination paths are same:", source);
            return HXP_STATUS_SUCCESS;
        }
        const bool folder = IsDirectory(source, logTag);
        // A destination holding the source would be copied into itself and, with overwrite, removed
        // together with the source.
        if (folder && FolderWalk::IsSameOrAbove(destination, source)) {
            LogUtils::Logging(LOGLEVEL_WARNING, prefix, logTag, "Destination path:", destination,
                              "holds the source path:", source);
            return HXP_STATUS_FAILED;
        }
        if (!folder && !IsRegularFile(source, logTag)) {
            return HXP_STATUS_SUCCESS;
        }
        // A single file needs a folder to go to: a bare name has none.
        if (!folder && fs::path(destination).parent_path().empty()) {
            return HXP_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER;
        }
        UniqueFd parent;
        std::string name;
        struct stat parentInfo;
        if (FolderWalk::OpenParent(normalDestination, true, parent, name) != 0 || name == "." ||
            name == ".." || ::fstat(parent.Get(), &parentInfo) != 0) {
            if (folder) {
                LogUtils::Logging(LOGLEVEL_WARNING, prefix, logTag, "Unable to copy at path:", destination);
            }
            return HXP_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER;
        }
        walk.source = NormalPath(source);
        walk.destination = normalDestination;
        UniqueFd srcTop;
        UniqueFd dstTop;
        bool throughLink = false;
        const HXPStatus status = CopyEntry(AT_FDCWD, source.c_str(), parent.Get(), parentInfo, name, walk,
                                           srcTop, dstTop, throughLink);
        if (status != HXP_STATUS_SUCCESS || !srcTop.Valid()) {
            return status;
        }
        const HXPStatus copied = CopyTree(std::move(srcTop), std::move(dstTop), walk);
        walk.failures.Close(walk.label, logTag, "more entries not copied");
        return copied;
    } catch (const fs::filesystem_error& error) {
        LogError(walk.label, logTag, "Error occurred:", error);
    }
    return HXP_STATUS_FAILED;
}

// ---- Permission walks ---------------------------------------------------------------------------

// Where a walk below a folder is, for its visitor: the folder an entry is in and its path.
class WalkSpot {
public:
    WalkSpot(const FolderWalk::FolderStack& stack, const fs::path& top) : mStack(stack), mTop(top) {}
    // The status of the folder the entry is in.
    const struct stat& Folder() const { return mStack.Info(); }
    // The entry's path, made only when a message needs it.
    fs::path PathOf(const std::string& name) const {
        const std::string relative = mStack.PathOf(name);
        return relative.empty() ? mTop : mTop / relative;
    }

private:
    const FolderWalk::FolderStack& mStack;
    const fs::path& mTop;
};

using Visitor = std::function<bool(int, const std::string&, const struct stat&, const WalkSpot&)>;

// Visits everything below the folder open as top (path names it in messages), depth first, each
// folder after its contents: a folder keeps the rights it had while what is in it is judged, so no
// one gains a right to a folder before the walk is done with it. The visitor gets each entry open
// with O_PATH (never a link followed), its name, its status as found before the walk changed
// anything, and where it is. Links are skipped: never changed, never entered. A folder is entered
// through the descriptor the walk checked, so an entry replaced by a link meanwhile is never entered,
// and is visited only while its name still leads to the folder that was walked. A folder of the
// caller's own that the caller may not list or search gets the owner's read and search bits it lacks
// for the time of the walk below it, then the visitor gives it its new mode; should the walk stop
// first, its mode is put back. Any depth is walked with a few descriptors (FolderWalk::FolderStack).
// visit returns false to stop the walk. Throws filesystem_error when a folder cannot be listed.
bool WalkBelow(UniqueFd top, const fs::path& path, const Visitor& visit) {
    FolderWalk::FolderStack stack;
    const WalkSpot spot(stack, path);
    // Per level below the start: the folder's status before the walk and the bits it was lent.
    struct Lent {
        struct stat info;
        mode_t added;
    };
    std::vector<Lent> entered;
    // The folder just left, found again by its name in the current folder: the same folder or none.
    const auto reopen = [&stack](const std::string& name, const struct stat& info, struct stat& now) {
        UniqueFd entry(::openat(stack.Fd(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!entry.Valid() || ::fstat(entry.Get(), &now) != 0 || !SameFile(now, info)) {
            return UniqueFd();
        }
        return entry;
    };
    // The bits lent to the folder just left go back unless the visitor changed its mode.
    const auto giveBack = [&stack, &reopen](const std::string& name, const Lent& lent) {
        if (lent.added == 0) {
            return;
        }
        struct stat now;
        const UniqueFd entry = reopen(name, lent.info, now);
        if (entry.Valid() && (now.st_mode & 07777) == ((lent.info.st_mode | lent.added) & 07777)) {
            FolderWalk::ChangeModeOf(entry.Get(), stack.Info(), now, lent.info.st_mode & 07777);
        }
    };
    // A walk that stops part-way leaves no folder with bits it only lent.
    const auto unwind = [&] {
        while (stack.Depth() > 0) {
            const std::string name = stack.Name();
            const Lent lent = entered.back();
            entered.pop_back();
            if (stack.Leave() != 0) {
                return;
            }
            giveBack(name, lent);
        }
    };
    int error = stack.Start(std::move(top));
    if (error == 0) {
        error = stack.ListPending();
    }
    if (error != 0) {
        ThrowError("boost::filesystem::directory_iterator::operator++", path, error);
    }
    try {
        for (;;) {
            std::vector<std::string>& pending = stack.Pending();
            if (pending.empty()) {
                if (stack.Depth() == 0) {
                    return true;
                }
                const std::string left = stack.Name();
                const Lent lent = entered.back();
                entered.pop_back();
                error = stack.Leave();
                if (error != 0) {
                    ThrowError("boost::filesystem::directory_iterator::increment", spot.PathOf(left), error);
                }
                struct stat now;
                const UniqueFd entry = reopen(left, lent.info, now);
                if (!entry.Valid()) {
                    continue;  // moved or replaced meanwhile: nothing of the walk's to change
                }
                bool more = false;
                try {
                    more = visit(entry.Get(), left, lent.info, spot);
                } catch (...) {
                    giveBack(left, lent);
                    throw;
                }
                if (!more) {
                    giveBack(left, lent);
                    unwind();
                    return false;
                }
                continue;
            }
            const std::string name = std::move(pending.back());
            pending.pop_back();
            const UniqueFd entry(::openat(stack.Fd(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            struct stat info;
            if (!entry.Valid() || ::fstat(entry.Get(), &info) != 0) {
                // Gone meanwhile: nothing to change.
                continue;
            }
            if (S_ISLNK(info.st_mode)) {
                continue;
            }
            if (!S_ISDIR(info.st_mode)) {
                if (!visit(entry.Get(), name, info, spot)) {
                    unwind();
                    return false;
                }
                continue;
            }
            mode_t added = 0;
            UniqueFd child;
            error = FolderWalk::OpenFolderToWalk(entry.Get(), stack.Info(), info, child, added);
            if (error == 0) {
                error = stack.Enter(std::move(child), name, false);
                if (error != 0 && added != 0) {
                    FolderWalk::ChangeModeOf(entry.Get(), stack.Info(), info, info.st_mode & 07777);
                }
            }
            if (error != 0) {
                ThrowError("boost::filesystem::directory_iterator::construct", spot.PathOf(name), error);
            }
            entered.push_back(Lent{info, added});
            error = stack.ListPending();
            if (error != 0) {
                ThrowError("boost::filesystem::directory_iterator::operator++", spot.PathOf(""), error);
            }
        }
    } catch (...) {
        unwind();
        throw;
    }
}

// An entry found through the descriptor of its folder, with its own status (a link not followed).
struct Entry {
    UniqueFd parent;
    struct stat parentInfo;
    std::string name;
    struct stat info;
};

// The path's entry; the folders on the way are reached as folder_walk.h describes. A link at the
// path is refused as something that is never changed.
Entry OwnEntry(const fs::path& path, const char* what) {
    Entry entry;
    const int error = FolderWalk::OpenParent(path.string(), false, entry.parent, entry.name);
    if (error != 0) {
        ThrowError(what, path, error);
    }
    if (::fstat(entry.parent.Get(), &entry.parentInfo) != 0 ||
        ::fstatat(entry.parent.Get(), entry.name.c_str(), &entry.info, AT_SYMLINK_NOFOLLOW) != 0) {
        ThrowError(what, path, errno);
    }
    if (S_ISLNK(entry.info.st_mode)) {
        ThrowError(what, path, ELOOP);
    }
    return entry;
}

UniqueFd OpenFolderNoFollow(const Entry& entry, const fs::path& path) {
    UniqueFd folder;
    const int error = FolderWalk::OpenFolderAt(entry.parent.Get(), entry.name, folder);
    if (error != 0) {
        ThrowError("boost::filesystem::directory_iterator::construct", path, error);
    }
    return folder;
}

mode_t ReadWriteBitsFor(mode_t mode) {
    return (mode & 07777) | (S_ISDIR(mode) ? 0755 : 0644);
}

const char kRandomNameModel[] = "%%%%-%%%%-%%%%-%%%%";

}  // namespace

// ---- Folder copy, merge and removal -------------------------------------------------------------

HXPStatus CopyFileToPath(const std::string& source, const std::string& destination, const bool& overwrite,
                         const std::string& logTag) {
    try {
        if (!IsFileExists(source, logTag)) {
            return HXP_STATUS_FILE_NOT_FOUND;
        }
        if (IsEquivalent(source, destination, logTag)) {
            return HXP_STATUS_SUCCESS;
        }
        if (IsFileExists(destination, logTag) && !overwrite) {
            return HXP_STATUS_SUCCESS;
        }
        if (!IsRegularFile(source, logTag)) {
            return HXP_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER;
        }
        switch (CopyRegularFile(source, destination, false)) {
            case FileCopy::kDone:
            case FileCopy::kSameFile:
                return HXP_STATUS_SUCCESS;
            case FileCopy::kLeftAlone:
                ReportLeftAlone("CopyFileToPath", logTag, destination);
                break;
            case FileCopy::kFailed:
                break;
        }
        return HXP_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER;
    } catch (const fs::filesystem_error& error) {
        LogError("CopyFileToPath", logTag, "Error occurred:", error);
    }
    return HXP_STATUS_FAILED;
}

HXPStatus CopyFolder(const std::string& source, const std::string& destination, const bool& overwrite,
                     const std::string& logTag) {
    TreeWalk walk("CopyFolder", false, overwrite, nullptr, &logTag);
    return CopyTop(source, destination, walk);
}

HXPStatus MergeFolder(const std::string& source, const std::string& destination,
                      const std::vector<std::string>& skipList, const std::string& logTag) {
    // Entries are compared as paths: "dst/", "dst//keep" and "dst/./keep" name what "dst" and
    // "dst/keep" name.
    std::vector<std::string> skip;
    skip.reserve(skipList.size());
    for (const std::string& entry : skipList) {
        skip.push_back(NormalPath(entry));
    }
    TreeWalk walk("MergeFolder", true, false, &skip, &logTag);
    return CopyTop(source, destination, walk);
}

HXPStatus GetFilesInFolder(const std::string& folder, std::vector<std::string>& files,
                           const std::string& logTag) {
    const char* label = "GetFilesInFolder";
    const char kMoreTooLong[] = "more files whose path is too long for the system left out";
    EntryLines tooLong;
    const auto fail = [&](const char* what, const std::string& path, int error) {
        LogError(label, logTag, "Exception occurred:",
                 fs::filesystem_error(what, path,
                                      boost::system::error_code(error, boost::system::system_category())));
        return HXP_STATUS_FAILED;
    };
    // The folder is read through a link, as its path is; below it only real folders are entered,
    // from descriptors, so any depth is listed (FolderWalk::FolderStack).
    UniqueFd top(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    FolderWalk::FolderStack stack;
    int error = top.Valid() ? stack.Start(std::move(top)) : errno;
    if (error == 0) {
        error = stack.ListPending();
    }
    if (error != 0) {
        return fail("boost::filesystem::directory_iterator::construct", folder, error);
    }
    // The path of the current folder, with its separator: one text that grows and shrinks.
    std::string path = folder;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    std::vector<size_t> lengths;
    HXPStatus result = HXP_STATUS_SUCCESS;
    for (;;) {
        std::vector<std::string>& pending = stack.Pending();
        if (pending.empty()) {
            if (stack.Depth() == 0) {
                tooLong.Close(label, logTag, kMoreTooLong);
                return result;
            }
            error = stack.Leave();
            if (error != 0) {
                tooLong.Close(label, logTag, kMoreTooLong);
                return fail("boost::filesystem::directory_iterator::increment", path, error);
            }
            path.resize(lengths.back());
            lengths.pop_back();
            continue;
        }
        const std::string name = std::move(pending.back());
        pending.pop_back();
        struct stat info;
        if (::fstatat(stack.Fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;  // gone meanwhile
        }
        if (S_ISDIR(info.st_mode)) {
            UniqueFd child;
            error = FolderWalk::OpenFolderAt(stack.Fd(), name, child);
            if (error == 0) {
                error = stack.Enter(std::move(child), name, false);
            }
            if (error == 0) {
                lengths.push_back(path.size());
                path.append(name).append("/");
                error = stack.ListPending();
            }
            if (error != 0) {
                tooLong.Close(label, logTag, kMoreTooLong);
                return fail("boost::filesystem::directory_iterator::construct", path + name, error);
            }
            continue;
        }
        // A link counts when it leads to a regular file.
        if (!S_ISREG(info.st_mode) &&
            (!S_ISLNK(info.st_mode) || ::fstatat(stack.Fd(), name.c_str(), &info, 0) != 0 ||
             !S_ISREG(info.st_mode))) {
            continue;
        }
        // A path the system cannot take is of no use to the caller: the first few are named, the
        // others counted, and the answer says the list is not whole.
        if (path.size() + name.size() >= PATH_MAX) {
            if (tooLong.Name()) {
                fail("boost::filesystem::status", path + name, ENAMETOOLONG);
            }
            result = HXP_STATUS_FAILED;
            continue;
        }
        files.push_back(path + name);
    }
}

void DeleteContentsOfDirectory(const fs::path& folder, const std::string& logTag) {
    if (!IsFileExists(folder.string(), std::string()) || !fs::is_directory(fs::status(folder))) {
        LogWithoutTag(LOGLEVEL_DEBUG, "DeleteContentsOfDirectory", "Invalid directory:", folder.string());
        return;
    }
    // Everything below the folder is reached from descriptors: an entry swapped for a link while
    // the removal runs is removed as a link, never entered.
    UniqueFd dir;
    int error = FolderWalk::OpenFolder(folder.string(), false, -1, dir);
    if (error != 0) {
        ThrowError("boost::filesystem::directory_iterator::construct", folder, error);
    }
    std::vector<std::string> names;
    error = FolderWalk::ListNames(dir.Get(), names);
    if (error != 0) {
        ThrowError("boost::filesystem::directory_iterator::operator++", folder, error);
    }
    for (const std::string& name : names) {
        struct stat info;
        if (::fstatat(dir.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;  // gone meanwhile
        }
        std::string failed = name;
        error = 0;
        if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) {
            error = ::unlinkat(dir.Get(), name.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
        } else if (S_ISDIR(info.st_mode)) {
            std::uintmax_t removed = 0;
            error = FolderWalk::RemoveTreeAt(dir.Get(), name, removed, failed);
        }
        if (error != 0) {
            LogError(
                "DeleteContentsOfDirectory", logTag, "Exception occurred:",
                fs::filesystem_error("boost::filesystem::remove", folder / failed,
                                     boost::system::error_code(error, boost::system::system_category())));
        }
    }
}

void RemoveDirectoryIfEmpty(const std::string& path, const std::string& logTag) {
    try {
        fs::path current(path);
        for (;;) {
            const fs::path parent = current.parent_path();
            if (parent == current.root_path()) {
                return;
            }
            if (!IsEmpty(parent, logTag)) {
                return;
            }
            if (!Remove(parent, true, logTag)) {
                return;
            }
            current = parent;
        }
    } catch (const fs::filesystem_error& error) {
        LogError("RemoveDirectoryIfEmpty", logTag, "Exception occurred:", error);
    }
}

namespace {

// rename(2) and unlink(2) on entries reached through their folders' descriptors (folder_walk.h), so
// a folder on either path swapped for a link never moves or removes anything elsewhere. 0 or errno.
int RenameThroughFolders(const std::string& from, const std::string& to) {
    UniqueFd fromFolder;
    UniqueFd toFolder;
    std::string fromName;
    std::string toName;
    int error = FolderWalk::OpenParent(from, false, fromFolder, fromName);
    if (error == 0) {
        error = FolderWalk::OpenParent(to, false, toFolder, toName);
    }
    if (error == 0 && ::renameat(fromFolder.Get(), fromName.c_str(), toFolder.Get(), toName.c_str()) != 0) {
        error = errno;
    }
    return error;
}

void UnlinkThroughFolder(const std::string& path) {
    UniqueFd folder;
    std::string name;
    if (FolderWalk::OpenParent(path, false, folder, name) == 0) {
        ::unlinkat(folder.Get(), name.c_str(), 0);
    }
}

}  // namespace

HXPStatus RenameFilePath(const std::string& source, const std::string& destination,
                         const std::string& logTag) {
    const char* label = "RenameFilePath";
    if (!IsFileExists(source, logTag)) {
        return HXP_STATUS_FILE_NOT_FOUND;
    }
    const fs::path parent = fs::path(destination).parent_path();
    if (!IsDirectory(parent, logTag)) {
        CreateCompletePath(parent, logTag);
    }
    try {
        const int moved = RenameThroughFolders(source, destination);
        if (moved == 0) {
            return HXP_STATUS_SUCCESS;
        }
        throw fs::filesystem_error("boost::filesystem::rename", source, destination,
                                   boost::system::error_code(moved, boost::system::system_category()));
    } catch (const fs::filesystem_error& error) {
        LogUtils::Logging(
            LOGLEVEL_WARNING, Prefix(label), logTag,
            "Exception occurred in Move Operation:", boost::diagnostic_information(error),
            ". Trying copy/delete operation. Error code:", static_cast<unsigned int>(error.code().value()));
    }

    // The move is made so that a failure at any step leaves source and destination as they were: the
    // copy is made under a fresh name beside the destination, the source is set aside under a fresh
    // name beside itself (which needs the same right as removing it), the copy is renamed over the
    // destination, and only then is the set-aside source removed.
    std::string copy;
    std::string setAside;
    try {
        copy = (parent /
                fs::unique_path("." + fs::path(destination).filename().string() + ".%%%%-%%%%-%%%%.tmp"))
                   .string();
        setAside = (fs::path(source).parent_path() /
                    fs::unique_path("." + fs::path(source).filename().string() + ".%%%%-%%%%-%%%%.tmp"))
                       .string();
    } catch (const fs::filesystem_error& error) {
        LogError(label, logTag, "Error occurred:", error);
        return HXP_STATUS_FAILED;
    }
    if (!IsRegularFile(source, logTag) || CopyRegularFile(source, copy, true) != FileCopy::kDone) {
        UnlinkThroughFolder(copy);
        RemoveDirectoryIfEmpty(destination, logTag);
        return HXP_STATUS_FAILED;
    }
    if (RenameThroughFolders(source, setAside) != 0) {
        LogUtils::Logging(LOGLEVEL_WARNING, Prefix(label), logTag,
                          "Unable to remove source file copy:", source, ". Removing Destination Copy:", copy);
        UnlinkThroughFolder(copy);
        RemoveDirectoryIfEmpty(destination, logTag);
        return HXP_STATUS_FAILED;
    }
    if (RenameThroughFolders(copy, destination) != 0) {
        LogUtils::Logging(LOGLEVEL_WARNING, Prefix(label), logTag, "Unable to move copy:", copy, "to",
                          destination);
        RenameThroughFolders(setAside, source);
        UnlinkThroughFolder(copy);
        RemoveDirectoryIfEmpty(destination, logTag);
        return HXP_STATUS_FAILED;
    }
    Remove(setAside, true, logTag);
    RemoveDirectoryIfEmpty(destination, logTag);
    return HXP_STATUS_SUCCESS;
}

HXPStatus RenameFilePath(const std::string& source, const std::string& destination,
                         std::vector<std::string>& processes, const std::string& logTag) {
    const HXPStatus status = RenameFilePath(source, destination, logTag);
    if (status == HXP_STATUS_SUCCESS) {
        return status;
    }
    ProcessUtils::GetPathsOfProcessesUsingFileAtPath(source, processes, logTag);
    return processes.empty() ? status : static_cast<HXPStatus>(28);
}

// ---- File contents --------------------------------------------------------------------------------

HXPStatus CreateFileWithContentsAtPath(const std::string& path, const std::string& contents,
                                       const bool& append, const std::string& logTag) {
    const char* label = "CreateFileWithContentsAtPath";
    // Only a regular file is written, and a link at the path is never followed; the folders on the
    // way are reached as folder_walk.h describes.
    UniqueFd folder;
    std::string name;
    UniqueFd file;
    if (FolderWalk::OpenParent(path, false, folder, name) == 0) {
        file = UniqueFd(::openat(
            folder.Get(), name.c_str(),
            O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : 0), 0666));
    }
    struct stat info;
    struct stat folderInfo;
    if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::fstat(folder.Get(), &folderInfo) != 0) {
        LogUtils::Logging(LOGLEVEL_WARNING, Prefix(label), logTag, "Unable to open file:", path);
        return HXP_STATUS_FILE_OPEN_FAILED;
    }
    // Opening changed nothing yet: a second name of another file is left as it is.
    if (!FolderWalk::MayChangeFileIn(folderInfo, info)) {
        ReportLeftAlone(label, logTag, path);
        return HXP_STATUS_FILE_OPEN_FAILED;
    }
    const std::string text = contents + "\n";
    if ((!append && ::ftruncate(file.Get(), 0) != 0) || !WriteAll(file.Get(), text.data(), text.size()) ||
        !file.Close()) {
        LogUtils::Logging(LOGLEVEL_WARNING, Prefix(label), logTag, "Unable to write file:", path);
        return HXP_STATUS_FAILED;
    }
    return HXP_STATUS_SUCCESS;
}

HXPStatus CreateFileFromString(const std::string& folder, const std::string& fileName,
                               const std::string& contents, const bool& append, const std::string& logTag) {
    try {
        if (!IsFileExists(folder, logTag) && !CreateFolder(folder, logTag)) {
            return HXP_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER;
        }
        const std::string filePath = (fs::path(folder) / fileName).string();
        if (!append && IsFileExists(filePath, logTag)) {
            Remove(filePath, false, std::string());
        }
        return CreateFileWithContentsAtPath(filePath, contents, append, logTag);
    } catch (const fs::filesystem_error& error) {
        LogError("CreateFileFromString", logTag, "Error occurred:", error);
    }
    return HXP_STATUS_FAILED;
}

HXPStatus LoadContentOfFileAtPath(const std::string& path, std::string& content, const std::string& logTag) {
    if (!IsFileExists(path, logTag)) {
        return HXP_STATUS_FILE_NOT_FOUND;
    }
    content.clear();
    struct stat info;
    UniqueFd file(OpenRegularForReading(path, info));
    if (file.Get() < 0) {
        return HXP_STATUS_FILE_OPEN_FAILED;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.Get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            content.clear();
            return HXP_STATUS_FILE_OPEN_FAILED;
        }
        if (count == 0) {
            return HXP_STATUS_SUCCESS;
        }
        content.append(buffer, static_cast<size_t>(count));
    }
}

HXPStatus LoadContentOfFileAtPath(const std::string& path, const unsigned long& maxBytes,
                                  std::vector<char>& buffer, const std::string& logTag) {
    if (!IsFileExists(path, logTag)) {
        return HXP_STATUS_FILE_NOT_FOUND;
    }
    buffer.clear();
    struct stat info;
    UniqueFd file(OpenRegularForReading(path, info));
    if (file.Get() < 0 || info.st_size <= 0) {
        return HXP_STATUS_FAILED;
    }
    const unsigned long size = static_cast<unsigned long>(info.st_size);
    const size_t count = static_cast<size_t>(maxBytes < size ? maxBytes : size);
    buffer.resize(count);
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(file.Get(), buffer.data() + done, count - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return done == count ? HXP_STATUS_SUCCESS : HXP_STATUS_FAILED;
}

HXPStatus IsFileModified(std::string path, bool& modified, const std::string& /*logTag*/) {
    modified = false;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? HXP_STATUS_FILE_NOT_FOUND : HXP_STATUS_FAILED;
    }
    if (std::difftime(info.st_ctime, info.st_mtime) > 2.0) {
        modified = true;
    }
    return HXP_STATUS_SUCCESS;
}

// ---- Permissions -----------------------------------------------------------------------------------

HXPStatus SetUserReadWritePermissionsHelper(const fs::path& path, const std::string& logTag) {
    const char* label = "SetUserReadWritePermissionsHelper";
    try {
        const Entry entry = OwnEntry(path, "boost::filesystem::permissions");
        const int error = FolderWalk::ChangeModeAt(entry.parent.Get(), entry.parentInfo, entry.name,
                                                   ReadWriteBitsFor(entry.info.st_mode));
        if (error == EMLINK) {
            ReportLeftAlone(label, logTag, path.string());
            return HXP_STATUS_FAILED;
        }
        if (error != 0) {
            ThrowError("boost::filesystem::permissions", path, error);
        }
        return HXP_STATUS_SUCCESS;
    } catch (const fs::filesystem_error& error) {
        LogError(label, logTag, "Exception occurred:", error);
    }
    return HXP_STATUS_FAILED;
}

HXPStatus SetUserPermission(const std::string& path, const std::string& logTag) {
    const char* label = "SetUserPermission";
    EntryLines leftLines;
    try {
        const fs::path target(path);
        Entry entry = OwnEntry(target, "boost::filesystem::permissions");
        if (!S_ISDIR(entry.info.st_mode)) {
            const int error =
                FolderWalk::ChangeModeAt(entry.parent.Get(), entry.parentInfo, entry.name, 0777);
            if (error == EMLINK) {
                ReportLeftAlone(label, logTag, path);
                return HXP_STATUS_FILE_NOT_FOUND;
            }
            if (error != 0) {
                ThrowError("boost::filesystem::permissions", target, error);
            }
            return HXP_STATUS_SUCCESS;
        }
        // A file left alone does not stop the walk: the rest of the tree is still opened, and the
        // answer tells that not everything was.
        bool leftAlone = false;
        try {
            WalkBelow(
                OpenFolderNoFollow(entry, target), target,
                [&](int entryFd, const std::string& name, const struct stat& info, const WalkSpot& spot) {
                    const int error = FolderWalk::ChangeModeOf(entryFd, spot.Folder(), info, 0777);
                    if (error == EMLINK) {
                        if (leftLines.Name()) {
                            ReportLeftAlone(label, logTag, spot.PathOf(name).string());
                        }
                        leftAlone = true;
                    } else if (error != 0 && error != ELOOP && error != ENOENT) {
                        ThrowError("boost::filesystem::permissions", spot.PathOf(name), error);
                    }
                    return true;
                });
        } catch (...) {
            leftLines.Close(label, logTag, kMoreLeftAlone);
            throw;
        }
        leftLines.Close(label, logTag, kMoreLeftAlone);
        return leftAlone ? HXP_STATUS_FILE_NOT_FOUND : HXP_STATUS_SUCCESS;
    } catch (const fs::filesystem_error& error) {
        LogError(label, logTag, "Exception occurred:", error);
    }
    return HXP_STATUS_FILE_NOT_FOUND;
}

HXPStatus SetUserReadWritePermissions(const std::string& path, const bool& recursive,
                                      const std::string& logTag) {
    const fs::path target(path);
    Entry entry;
    if (!recursive || FolderWalk::OpenParent(path, false, entry.parent, entry.name) != 0 ||
        ::fstatat(entry.parent.Get(), entry.name.c_str(), &entry.info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(entry.info.st_mode)) {
        // The helper's own answer is not passed on; its warning tells what went wrong.
        SetUserReadWritePermissionsHelper(target, logTag);
        return HXP_STATUS_SUCCESS;
    }
    const char* label = "SetUserReadWritePermissionsHelper";
    EntryLines leftLines;
    EntryLines failedLines;
    const auto close = [&] {
        leftLines.Close(label, logTag, kMoreLeftAlone);
        failedLines.Close(label, logTag, "more entries whose permissions could not be changed");
    };
    try {
        WalkBelow(OpenFolderNoFollow(entry, target), target,
                  [&](int entryFd, const std::string& name, const struct stat& info, const WalkSpot& spot) {
                      const int error = FolderWalk::ChangeModeOf(entryFd, spot.Folder(), info,
                                                                 ReadWriteBitsFor(info.st_mode));
                      if (error == EMLINK) {
                          if (leftLines.Name()) {
                              ReportLeftAlone(label, logTag, spot.PathOf(name).string());
                          }
                      } else if (error != 0 && error != ELOOP && error != ENOENT && failedLines.Name()) {
                          LogError(label, logTag, "Exception occurred:",
                                   fs::filesystem_error(
                                       "boost::filesystem::permissions", spot.PathOf(name),
                                       boost::system::error_code(error, boost::system::system_category())));
                      }
                      return true;
                  });
        close();
        return HXP_STATUS_SUCCESS;
    } catch (const fs::filesystem_error& error) {
        close();
        LogError("SetUserReadWritePermissions", logTag, "Exception occurred:", error);
    }
    return HXP_STATUS_FAILED;
}

namespace {

// The owner-bit test of ValidateR_W_EFolderPermissions on a status already read.
bool OwnerMayUseFolder(const struct stat& info, const std::string& prefix, const std::string& logTag) {
    if (!S_ISDIR(info.st_mode)) {
        LogUtils::Logging(LOGLEVEL_WARNING, prefix, logTag, "The given path is not a directory.");
        return false;
    }
    const bool execute = (info.st_mode & S_IXUSR) != 0;
    const bool read = (info.st_mode & S_IRUSR) != 0;
    const bool write = (info.st_mode & S_IWUSR) != 0;
    LogUtils::Logging(LOGLEVEL_DEBUG, prefix, logTag, "Execute permission: ", execute);
    LogUtils::Logging(LOGLEVEL_DEBUG, prefix, logTag, "Read permission:", read);
    LogUtils::Logging(LOGLEVEL_DEBUG, prefix, logTag, "Write permission: ", write);
    return execute && read && write;
}

}  // namespace

bool ValidateR_W_EFolderPermissions(const fs::path& path, const std::string& logTag) {
    const std::string prefix = Prefix("ValidateR_W_EFolderPermissions");
    LogUtils::Logging(LOGLEVEL_DEBUG, prefix, logTag, "Validating permissions of directory:", path.string());
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            LogError(
                "ValidateR_W_EFolderPermissions", logTag, "Exception occurred:",
                fs::filesystem_error("boost::filesystem::status", path,
                                     boost::system::error_code(errno, boost::system::system_category())));
            return false;
        }
        LogUtils::Logging(LOGLEVEL_WARNING, prefix, logTag, "The given path is not a directory.");
        return false;
    }
    return OwnerMayUseFolder(info, prefix, logTag);
}

bool CreateOrValidateFolderPermissions(const fs::path& path, const std::string& logTag) {
    const char* label = "CreateOrValidateFolderPermissions";
    // The folders on the way are reached as folder_walk.h describes; the folder itself is looked at,
    // made and changed only through its parent's descriptor.
    UniqueFd parent;
    std::string name;
    if (FolderWalk::OpenParent(path.string(), false, parent, name) != 0 || name == "." || name == "..") {
        LogUtils::Logging(LOGLEVEL_WARNING, Prefix(label), logTag, "Unable to reach folder:", path.string());
        return false;
    }
    struct stat info;
    if (::fstatat(parent.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        // A folder that someone else planted (in a shared temporary folder, for example), or a link
        // to one, is never taken over.
        if (!S_ISDIR(info.st_mode) || (info.st_uid != ::geteuid() && info.st_uid != 0)) {
            LogUtils::Logging(LOGLEVEL_WARNING, Prefix(label), logTag,
                              "Not a folder of this user or of root:", path.string());
            return false;
        }
        const std::string prefix = Prefix("ValidateR_W_EFolderPermissions");
        LogUtils::Logging(LOGLEVEL_DEBUG, prefix, std::string(),
                          "Validating permissions of directory:", path.string());
        return OwnerMayUseFolder(info, prefix, std::string());
    }
    LogUtils::Logging(LOGLEVEL_DEBUG, Prefix(label), logTag, "creating folder", path.string());
    if (::mkdirat(parent.Get(), name.c_str(), 0700) != 0) {
        return false;
    }
    // Open to every user, but nobody may remove or rename what another user put there. The mode is
    // set on the folder just made, whatever the creation mask.
    UniqueFd folder;
    return FolderWalk::OpenFolderAt(parent.Get(), name, folder) == 0 && ::fchmod(folder.Get(), 01777) == 0;
}

std::unordered_map<int, bool> GetPermissionsForFile(const std::string& path, const std::string& logTag) {
    static const int kMasks[] = {0777, 0200, 0400, 0100, 0700, 020, 040, 010, 070, 02, 04, 01, 07};
    try {
        const fs::file_status status = fs::status(path);
        if (status.type() == fs::file_not_found) {
            return {};
        }
        const int bits = static_cast<int>(status.permissions());
        std::unordered_map<int, bool> report;
        for (const int mask : kMasks) {
            report[mask] = (bits & mask) == mask;
        }
        return report;
    } catch (const fs::filesystem_error& error) {
        LogError("GetPermissionsForFile", logTag, "Exception occurred:", error);
    }
    return {};
}

// ---- Temporary folder selection ----------------------------------------------------------------------

bool IsExecDir(const fs::path& folder, const std::string& logTag) {
    const std::string prefix = Prefix("IsExecDir");
    if (!fs::exists(fs::status(folder))) {
        return false;
    }
    const std::string text = folder.string();

    // The file system's source: the last line of df's answer. The folder is one argument.
    std::string dfOutput;
    const auto dfResults = ProcessRunner::RunPipeline(
        {{ProcessRunner::FindProgram("df", false), "--output=source", "--", text},
         {ProcessRunner::FindProgram("tail", false), "-n", "1"}},
        [&dfOutput](const char* data, size_t size) { dfOutput.append(data, size); });
    const std::string::size_type first = dfOutput.find_first_not_of(" \t\n\v\f\r");
    const std::string::size_type last = dfOutput.find_last_not_of(" \t\n\v\f\r");
    const std::string source =
        first == std::string::npos ? std::string() : dfOutput.substr(first, last - first + 1);
    if (!dfResults[0].Succeeded() || !dfResults[1].Succeeded()) {
        LogUtils::Logging(LOGLEVEL_ERROR, prefix, logTag, "Failed to find filesystem that", text,
                          "is mounted on.");
    }

    // The mount entries of that source, as whole words. Without a source grep gets no pattern and
    // fails, leaving no lines.
    std::vector<std::string> grep = {ProcessRunner::FindProgram("grep", false), "-w"};
    if (!source.empty()) {
        grep.push_back("--");
        grep.push_back(source);
    }
    std::string mountOutput;
    const auto mountResults = ProcessRunner::RunPipeline(
        {{ProcessRunner::FindProgram("mount", false)}, grep},
        [&mountOutput](const char* data, size_t size) { mountOutput.append(data, size); });
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < mountOutput.size()) {
        std::string::size_type end = mountOutput.find('\n', start);
        if (end == std::string::npos) {
            end = mountOutput.size();
        }
        lines.push_back(mountOutput.substr(start, end - start));
        start = end + 1;
    }
    if (!mountResults[0].Succeeded() || !mountResults[1].Succeeded()) {
        LogUtils::Logging(LOGLEVEL_ERROR, prefix, logTag, " !-> Failed to open cmd to determine if", text,
                          "is executable. Execution will be allowed to proceed without this check.");
    }

    // The folder's own mount line decides alone; otherwise any line of the source with "noexec".
    const std::string token = " " + text + " ";
    bool noexec = false;
    for (const std::string& line : lines) {
        if (line.find(token) != std::string::npos) {
            noexec = line.find("noexec") != std::string::npos;
            break;
        }
        if (line.find("noexec") != std::string::npos) {
            noexec = true;
        }
    }
    if (noexec) {
        std::string joined;
        for (const std::string& line : lines) {
            joined += line;
        }
        LogUtils::Logging(LOGLEVEL_INFO, prefix, logTag, "  -> noexec check on", text, "returned", joined);
    }
    LogUtils::Logging(LOGLEVEL_INFO, prefix, logTag, "  -> Executable check on directory \"", text,
                      "\":", noexec ? "failed" : "succeeded");
    return !noexec;
}

std::string GetTovrTempDir(const std::vector<fs::path>& candidates, const std::string& logTag) {
    const char* label = "GetTovrTempDir";
    LogUtils::Logging(LOGLEVEL_INFO, Prefix(label), logTag, "Verifying/locating executable tmp directory");
    std::vector<fs::path> folders = candidates;
    // A temporary-folder variable that names no folder is passed over; the fixed folders still count.
    boost::system::error_code error;
    const fs::path temporary = fs::temp_directory_path(error);
    if (!error) {
        folders.push_back(temporary);
    }
    folders.emplace_back("/tmp");
    folders.emplace_back("/var/tmp");

    std::string result;
    for (const fs::path& folder : folders) {
        if (IsExecDir(folder, std::string())) {
            result = folder.string();
            break;
        }
    }
    if (result.empty()) {
        const std::string settings =
            (fs::path(FileUtils::GetTOVRMetaDataLocation(std::string())) / QvConst::kTOVRSettingsFileName)
                .string();
        if (IsFileExists(settings, std::string())) {
            const Json::Value root = JsonUtils::ParseJson(settings, std::string());
            // Only an object can name a folder; any other document gives none.
            const Json::Value tmpDir = root.isObject() ? root["tmp_dir"] : Json::Value();
            const std::string folder = JsonUtils::JsonAs<std::string>(tmpDir, std::string());
            if (!folder.empty()) {
                if (IsExecDir(folder, std::string())) {
                    LogWithoutTag(LOGLEVEL_INFO, label, "tmp_dir from tovr_settings:", folder);
                    result = folder;
                } else {
                    LogWithoutTag(LOGLEVEL_INFO, label,
                                  "tmp_dir from tovr_settings does have noexec permissions:", folder);
                }
            }
        }
    }
    if (result.empty()) {
        LogUtils::Logging(LOGLEVEL_FATAL, Prefix(label), logTag,
                          "Cannot execute from /tmp. Please provide a path to an executable folder in TMPDIR "
                          "environment variable or as a --tmpdir command line parameter.");
        return std::string();
    }
    LogUtils::Logging(LOGLEVEL_INFO, Prefix(label), logTag, "  => Temp execution directory set to ", result);
    return result;
}

namespace {

// The folders downloads go to, and programs are started from, belong to this process's effective
// user alone (mode 0700): a new one is made so, an existing one is used only when it is so already.
bool PrepareOwnFolder(const fs::path& path, const std::string& logTag) {
    const char* label = "CreateTOVRTempDirectory";
    UniqueFd parent;
    std::string name;
    if (FolderWalk::OpenParent(path.string(), false, parent, name) != 0 || name == "." || name == "..") {
        if (name == ".") {
            // The sub-folder name "." stands for the working folder itself.
            UniqueFd same;
            struct stat info;
            return FolderWalk::OpenFolder(path.string(), false, -1, same) == 0 &&
                   ::fstat(same.Get(), &info) == 0 && info.st_uid == ::geteuid() &&
                   (info.st_mode & 07777) == 0700;
        }
        LogUtils::Logging(LOGLEVEL_WARNING, Prefix(label), logTag, "Unable to reach folder:", path.string());
        return false;
    }
    bool created = ::mkdirat(parent.Get(), name.c_str(), 0700) == 0;
    if (!created && errno != EEXIST) {
        LogUtils::Logging(LOGLEVEL_WARNING, Prefix(label), logTag, "Unable to create folder:", path.string());
        return false;
    }
    if (created) {
        LogUtils::Logging(LOGLEVEL_DEBUG, Prefix(label), logTag, "creating folder", path.string());
    }
    UniqueFd folder;
    struct stat info;
    if (FolderWalk::OpenFolderAt(parent.Get(), name, folder) != 0 || ::fstat(folder.Get(), &info) != 0 ||
        info.st_uid != ::geteuid() ||
        (created ? ::fchmod(folder.Get(), 0700) != 0 : (info.st_mode & 07777) != 0700)) {
        LogUtils::Logging(LOGLEVEL_WARNING, Prefix(label), logTag,
                          "Not a folder of this user alone:", path.string());
        return false;
    }
    return true;
}

}  // namespace

bool CreateTOVRTempDirectory(fs::path& outputFolder, const std::string& baseFolder,
                             const std::string& subFolderName, const std::string& logTag) {
    const char* label = "CreateTOVRTempDirectory";
    const std::string base = baseFolder.empty() ? GetTovrTempDir({}, std::string()) : baseFolder;
    if (base.empty()) {
        LogWithoutTag(LOGLEVEL_WARNING, label, "",
                      "Unable to get temp directory path with executable permissions.");
        return false;
    }
    outputFolder = fs::path(base) / QvConst::kTovrDownloadDest;
    if (!PrepareOwnFolder(outputFolder, std::string())) {
        LogUtils::Logging(LOGLEVEL_ERROR, Prefix(label), logTag,
                          "Unable to create folder wrt temporary path base", outputFolder.string(),
                          ". Trying to create path with a random suffix");
        outputFolder = outputFolder.parent_path() / fs::unique_path(kRandomNameModel);
        return PrepareOwnFolder(outputFolder, std::string());
    }
    if (subFolderName.empty()) {
        outputFolder /= fs::unique_path(kRandomNameModel);
        return PrepareOwnFolder(outputFolder, std::string());
    }
    std::string name = subFolderName;
    StringUtils::RemoveNonAlphanumericCharacters(name, {'-', '_', '.'}, std::string());
    outputFolder /= name;
    if (PrepareOwnFolder(outputFolder, std::string())) {
        return true;
    }
    LogUtils::Logging(LOGLEVEL_WARNING, Prefix(label), logTag,
                      "Unable to create folder wrt temporary path suffix", outputFolder.string(),
                      ". Trying to create path with a random suffix");
    outputFolder = outputFolder.parent_path() / fs::unique_path(kRandomNameModel);
    return PrepareOwnFolder(outputFolder, std::string());
}

}  // namespace FileSystemUtil
}  // namespace HXPUtils
}  // namespace Quorvex
