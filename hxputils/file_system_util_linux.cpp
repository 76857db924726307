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
#include <ctime>
#include <functional>
#include <set>
#include <utility>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/filesystem.hpp>
#include <boost/system/error_code.hpp>

#include "file_system_util.h"
#include "file_utils.h"
#include "json_utils.h"
#include "log_utils.h"
#include "process_runner_linux.h"
#include "process_utils.h"
#include "qvlog_read_file.h"
#include "string_utils.h"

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

// Owns one descriptor.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    // Closes now, reporting whether the close succeeded (a failed close of a written file may mean
    // lost data).
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// Owns a directory stream.
class Dir {
public:
    explicit Dir(DIR* dir) : dir_(dir) {}
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    ~Dir() {
        if (dir_ != nullptr) {
            ::closedir(dir_);
        }
    }
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

using Log::WriteAll;

// Opens a file for reading without blocking; -1 unless it is a regular file.
int OpenRegularForReading(const std::string& path, struct stat& info) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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

// Copies the regular file source to destination. The destination is never a link followed:
// exclusive creates a new file that must not exist yet; otherwise an existing regular file is
// replaced in place. A new file gets the source's permission bits less the creation mask.
bool CopyRegularFile(const std::string& source, const std::string& destination, bool exclusive) {
    struct stat info;
    Fd in(OpenRegularForReading(source, info));
    if (in.get() < 0) {
        return false;
    }
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (exclusive ? O_EXCL : 0);
    Fd out(::open(destination.c_str(), flags, info.st_mode & 0777));
    if (out.get() < 0) {
        return false;
    }
    struct stat target;
    if (::fstat(out.get(), &target) != 0 || !S_ISREG(target.st_mode) || ::ftruncate(out.get(), 0) != 0) {
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(in.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return false;
        }
        if (count == 0) {
            break;
        }
        if (!WriteAll(out.get(), buffer, static_cast<size_t>(count))) {
            return false;
        }
    }
    return out.Close();
}

bool IsLink(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Device and file number of what path names (links followed).
bool IdentityOf(const std::string& path, std::pair<dev_t, ino_t>& identity) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    identity = {info.st_dev, info.st_ino};
    return true;
}

// What a tree copy or merge carries from one level to the next: the destination it started at
// (never copied into itself) and the source folders being copied (a link back to one of them would
// never end).
struct TreeWalk {
    bool haveTop = false;
    std::pair<dev_t, ino_t> top;
    std::set<std::pair<dev_t, ino_t>> open;
};

// Step 5 of the copy and merge: one regular file into a destination whose folder may be missing.
HXPStatus CopySingleFile(const std::string& source, const std::string& destination,
                         const std::string& logTag) {
    const std::string parent = fs::path(destination).parent_path().string();
    if (!IsFileExists(parent, logTag) && !CreateCompletePath(parent, logTag)) {
        return HXP_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER;
    }
    if (CopyFileToPath(source, destination, true, logTag) != HXP_STATUS_SUCCESS) {
        return HXP_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER;
    }
    return HXP_STATUS_SUCCESS;
}

// Copies the entries of the folder source into the folder destination with copyEntry, going on after
// a failed entry; the answer is the first failure.
HXPStatus CopyEntries(const char* label, const std::string& source, const std::string& destination,
                      const std::string& logTag, TreeWalk& walk,
                      const std::function<HXPStatus(const std::string&, const std::string&)>& copyEntry) {
    if (IsLink(destination)) {
        // Writing below a link would write wherever it points.
        LogUtils::Logging(LOGLEVEL_WARNING, Prefix(label), logTag, "Unable to copy at path:", destination);
        return HXP_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER;
    }
    if (!CreateCompletePath(destination, logTag)) {
        LogUtils::Logging(LOGLEVEL_WARNING, Prefix(label), logTag, "Unable to copy at path:", destination);
        return HXP_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER;
    }
    if (!walk.haveTop) {
        walk.haveTop = IdentityOf(destination, walk.top);
    }
    std::pair<dev_t, ino_t> self;
    if (IdentityOf(source, self) && !walk.open.insert(self).second) {
        LogUtils::Logging(LOGLEVEL_WARNING, Prefix(label), logTag, "Folder is linked into itself:", source);
        return HXP_STATUS_FAILED;
    }
    struct Leave {
        TreeWalk& walk;
        std::pair<dev_t, ino_t> self;
        ~Leave() { walk.open.erase(self); }
    } leave{walk, self};

    // The entries are listed first, so that what the copy itself creates is never walked.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(source), end; it != end; ++it) {
        entries.push_back(it->path());
    }
    HXPStatus result = HXP_STATUS_SUCCESS;
    for (const fs::path& entry : entries) {
        std::pair<dev_t, ino_t> identity;
        if (walk.haveTop && IdentityOf(entry.string(), identity) && identity == walk.top) {
            continue;
        }
        const HXPStatus status =
            copyEntry(entry.string(), (fs::path(destination) / entry.filename()).string());
        if (status != HXP_STATUS_SUCCESS && result == HXP_STATUS_SUCCESS) {
            result = status;
        }
    }
    return result;
}

using EntryCopy = std::function<HXPStatus(const std::string&, const std::string&)>;

// What copying and merging a tree share: source must exist and differ from destination; a folder's
// entries go through copyEntry, a regular file is copied. prepare, when given, runs before the copy
// and stops it by returning false with the answer in status.
HXPStatus CopyPath(const char* label, const std::string& source, const std::string& destination,
                   const std::string& logTag, TreeWalk& walk, const std::function<bool(HXPStatus&)>& prepare,
                   const EntryCopy& copyEntry) {
    try {
        if (!IsFileExists(source, logTag)) {
            LogUtils::Logging(LOGLEVEL_WARNING, Prefix(label), logTag, "Source path:", source,
                              "doesn't exist");
            return HXP_STATUS_FILE_NOT_FOUND;
        }
        if (IsEquivalent(source, destination, logTag)) {
            LogUtils::Logging(
                LOGLEVEL_DEBUG, Prefix(label), logTag,
                "Ignoring copy operation as both source and destination paths are same:", source);
            return HXP_STATUS_SUCCESS;
        }
        HXPStatus status = HXP_STATUS_SUCCESS;
        if (prepare && !prepare(status)) {
            return status;
        }
        if (IsDirectory(source, logTag)) {
            return CopyEntries(label, source, destination, logTag, walk, copyEntry);
        }
        if (IsRegularFile(source, logTag)) {
            return CopySingleFile(source, destination, logTag);
        }
        return HXP_STATUS_SUCCESS;
    } catch (const fs::filesystem_error& error) {
        LogError(label, logTag, "Error occurred:", error);
    }
    return HXP_STATUS_FAILED;
}

HXPStatus CopyTree(const std::string& source, const std::string& destination, const bool& overwrite,
                   const std::string& logTag, TreeWalk& walk) {
    const char* label = "CopyFolder";
    return CopyPath(
        label, source, destination, logTag, walk,
        [&](HXPStatus& status) {
            if (IsDirectory(source, logTag) && IsFileExists(destination, logTag)) {
                if (!overwrite) {
                    LogUtils::Logging(LOGLEVEL_WARNING, Prefix(label), logTag,
                                      "Can't perform copy as destination path:", destination,
                                      "already exists");
                    status = HXP_STATUS_PATH_ALREADY_EXISTS;
                    return false;
                }
                RemoveAll(destination, logTag);
            }
            return true;
        },
        [&](const std::string& from, const std::string& to) {
            return CopyTree(from, to, overwrite, logTag, walk);
        });
}

HXPStatus MergeTree(const std::string& source, const std::string& destination,
                    const std::vector<std::string>& skipList, const std::string& logTag, TreeWalk& walk) {
    const char* label = "MergeFolder";
    if (DoesPathExistsInList(destination, skipList)) {
        LogWithoutTag(LOGLEVEL_DEBUG, label, "Skipping", destination, "as it is in the skip path list");
        return HXP_STATUS_SUCCESS;
    }
    return CopyPath(label, source, destination, logTag, walk, nullptr,
                    [&](const std::string& from, const std::string& to) {
                        return MergeTree(from, to, skipList, logTag, walk);
                    });
}

// ---- Permission walks ---------------------------------------------------------------------------

// Changes the mode of the entry name of the folder dirFd to mode, without following a link.
int ChangeMode(int dirFd, const char* name, mode_t mode) {
    return ::fchmodat(dirFd, name, mode, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

// Visits everything below the folder open as dirFd (path names it in messages), depth first, each
// folder before its contents. Links are skipped: never changed, never entered. Folders are entered
// through descriptors opened without following links, so an entry replaced by a link meanwhile is
// never entered either. visit returns false to stop the walk. Throws filesystem_error when a folder
// cannot be listed.
bool WalkBelow(int dirFd, const fs::path& path,
               const std::function<bool(int, const char*, const struct stat&, const fs::path&)>& visit) {
    const int listFd = ::dup(dirFd);
    if (listFd < 0) {
        ThrowError("boost::filesystem::directory_iterator::construct", path, errno);
    }
    Dir dir(::fdopendir(listFd));
    if (dir.get() == nullptr) {
        const int error = errno;
        ::close(listFd);
        ThrowError("boost::filesystem::directory_iterator::construct", path, error);
    }
    std::vector<std::string> names;
    errno = 0;
    while (const struct dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
        errno = 0;
    }
    if (errno != 0) {
        ThrowError("boost::filesystem::directory_iterator::operator++", path, errno);
    }
    for (const std::string& name : names) {
        struct stat info;
        if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // Gone meanwhile: nothing to change.
            continue;
        }
        if (S_ISLNK(info.st_mode)) {
            continue;
        }
        if (!visit(dirFd, name.c_str(), info, path / name)) {
            return false;
        }
        if (S_ISDIR(info.st_mode)) {
            Fd child(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.get() < 0) {
                ThrowError("boost::filesystem::directory_iterator::construct", path / name, errno);
            }
            if (!WalkBelow(child.get(), path / name, visit)) {
                return false;
            }
        }
    }
    return true;
}

// The path's own status without following a link; a link is refused as something that is never
// changed.
struct stat OwnStatus(const fs::path& path, const char* what) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) {
        ThrowError(what, path, errno);
    }
    if (S_ISLNK(info.st_mode)) {
        ThrowError(what, path, ELOOP);
    }
    return info;
}

Fd OpenFolderNoFollow(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        ThrowError("boost::filesystem::directory_iterator::construct", path, errno);
    }
    return fd;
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
        return CopyRegularFile(source, destination, false) ? HXP_STATUS_SUCCESS
                                                           : HXP_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER;
    } catch (const fs::filesystem_error& error) {
        LogError("CopyFileToPath", logTag, "Error occurred:", error);
    }
    return HXP_STATUS_FAILED;
}

HXPStatus CopyFolder(const std::string& source, const std::string& destination, const bool& overwrite,
                     const std::string& logTag) {
    TreeWalk walk;
    return CopyTree(source, destination, overwrite, logTag, walk);
}

HXPStatus MergeFolder(const std::string& source, const std::string& destination,
                      const std::vector<std::string>& skipList, const std::string& logTag) {
    TreeWalk walk;
    return MergeTree(source, destination, skipList, logTag, walk);
}

HXPStatus GetFilesInFolder(const std::string& folder, std::vector<std::string>& files,
                           const std::string& logTag) {
    fs::recursive_directory_iterator it;
    try {
        it = fs::recursive_directory_iterator(folder);
    } catch (const fs::filesystem_error& error) {
        LogError("GetFilesInFolder", logTag, "Exception occurred:", error);
        return HXP_STATUS_FAILED;
    }
    const fs::recursive_directory_iterator end;
    while (it != end) {
        const std::string path = it->path().string();
        if (IsRegularFile(path, logTag)) {
            files.push_back(path);
        }
        boost::system::error_code error;
        it.increment(error);
        if (error) {
            return HXP_STATUS_FAILED;
        }
    }
    return HXP_STATUS_SUCCESS;
}

void DeleteContentsOfDirectory(const fs::path& folder, const std::string& logTag) {
    if (!IsFileExists(folder.string(), std::string()) || !fs::is_directory(fs::status(folder))) {
        LogWithoutTag(LOGLEVEL_DEBUG, "DeleteContentsOfDirectory", "Invalid directory:", folder.string());
        return;
    }
    for (fs::directory_iterator it(folder), end; it != end; ++it) {
        const fs::path entry = it->path();
        try {
            if (fs::is_regular_file(fs::status(entry))) {
                fs::remove(entry);
            } else if (fs::is_symlink(fs::symlink_status(entry))) {
                fs::remove(entry);
            } else if (fs::is_directory(fs::status(entry))) {
                fs::remove_all(entry);
            }
        } catch (const fs::filesystem_error& error) {
            LogError("DeleteContentsOfDirectory", logTag, "Exception occurred:", error);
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
        fs::rename(source, destination);
        return HXP_STATUS_SUCCESS;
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
    if (!IsRegularFile(source, logTag) || !CopyRegularFile(source, copy, true)) {
        ::unlink(copy.c_str());
        RemoveDirectoryIfEmpty(destination, logTag);
        return HXP_STATUS_FAILED;
    }
    if (::rename(source.c_str(), setAside.c_str()) != 0) {
        LogUtils::Logging(LOGLEVEL_WARNING, Prefix(label), logTag,
                          "Unable to remove source file copy:", source, ". Removing Destination Copy:", copy);
        ::unlink(copy.c_str());
        RemoveDirectoryIfEmpty(destination, logTag);
        return HXP_STATUS_FAILED;
    }
    if (::rename(copy.c_str(), destination.c_str()) != 0) {
        LogUtils::Logging(LOGLEVEL_WARNING, Prefix(label), logTag, "Unable to move copy:", copy, "to",
                          destination);
        ::rename(setAside.c_str(), source.c_str());
        ::unlink(copy.c_str());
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
    // Only a regular file is written, and a link at the path is never followed.
    Fd file(::open(path.c_str(),
                   O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : 0), 0666));
    struct stat info;
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        LogUtils::Logging(LOGLEVEL_WARNING, Prefix(label), logTag, "Unable to open file:", path);
        return HXP_STATUS_FILE_OPEN_FAILED;
    }
    const std::string text = contents + "\n";
    if ((!append && ::ftruncate(file.get(), 0) != 0) || !WriteAll(file.get(), text.data(), text.size()) ||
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
    Fd file(OpenRegularForReading(path, info));
    if (file.get() < 0) {
        return HXP_STATUS_FILE_OPEN_FAILED;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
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
    Fd file(OpenRegularForReading(path, info));
    if (file.get() < 0 || info.st_size <= 0) {
        return HXP_STATUS_FAILED;
    }
    const unsigned long size = static_cast<unsigned long>(info.st_size);
    const size_t count = static_cast<size_t>(maxBytes < size ? maxBytes : size);
    buffer.resize(count);
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(file.get(), buffer.data() + done, count - done);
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
    try {
        const struct stat info = OwnStatus(path, "boost::filesystem::permissions");
        if (ChangeMode(AT_FDCWD, path.c_str(), ReadWriteBitsFor(info.st_mode)) != 0) {
            ThrowError("boost::filesystem::permissions", path, errno);
        }
        return HXP_STATUS_SUCCESS;
    } catch (const fs::filesystem_error& error) {
        LogError("SetUserReadWritePermissionsHelper", logTag, "Exception occurred:", error);
    }
    return HXP_STATUS_FAILED;
}

HXPStatus SetUserPermission(const std::string& path, const std::string& logTag) {
    try {
        const fs::path target(path);
        const struct stat info = OwnStatus(target, "boost::filesystem::permissions");
        if (!S_ISDIR(info.st_mode)) {
            if (ChangeMode(AT_FDCWD, path.c_str(), 0777) != 0) {
                ThrowError("boost::filesystem::permissions", target, errno);
            }
            return HXP_STATUS_SUCCESS;
        }
        const Fd folder = OpenFolderNoFollow(target);
        WalkBelow(folder.get(), target,
                  [](int dirFd, const char* name, const struct stat& /*info*/, const fs::path& entry) {
                      const int error = ChangeMode(dirFd, name, 0777);
                      if (error != 0) {
                          ThrowError("boost::filesystem::permissions", entry, error);
                      }
                      return true;
                  });
        return HXP_STATUS_SUCCESS;
    } catch (const fs::filesystem_error& error) {
        LogError("SetUserPermission", logTag, "Exception occurred:", error);
    }
    return HXP_STATUS_FILE_NOT_FOUND;
}

HXPStatus SetUserReadWritePermissions(const std::string& path, const bool& recursive,
                                      const std::string& logTag) {
    const fs::path target(path);
    struct stat info;
    if (!recursive || ::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        // The helper's own answer is not passed on; its warning tells what went wrong.
        SetUserReadWritePermissionsHelper(target, logTag);
        return HXP_STATUS_SUCCESS;
    }
    try {
        const Fd folder = OpenFolderNoFollow(target);
        WalkBelow(
            folder.get(), target,
            [&logTag](int dirFd, const char* name, const struct stat& entryInfo, const fs::path& entry) {
                const int error = ChangeMode(dirFd, name, ReadWriteBitsFor(entryInfo.st_mode));
                if (error != 0) {
                    LogError("SetUserReadWritePermissionsHelper", logTag, "Exception occurred:",
                             fs::filesystem_error(
                                 "boost::filesystem::permissions", entry,
                                 boost::system::error_code(error, boost::system::system_category())));
                }
                return true;
            });
        return HXP_STATUS_SUCCESS;
    } catch (const fs::filesystem_error& error) {
        LogError("SetUserReadWritePermissions", logTag, "Exception occurred:", error);
    }
    return HXP_STATUS_FAILED;
}

bool ValidateR_W_EFolderPermissions(const fs::path& path, const std::string& logTag) {
    const std::string prefix = Prefix("ValidateR_W_EFolderPermissions");
    LogUtils::Logging(LOGLEVEL_DEBUG, prefix, logTag, "Validating permissions of directory:", path.string());
    try {
        const fs::file_status status = fs::status(path);
        if (fs::is_directory(status) && status.permissions() != fs::perms_not_known) {
            const fs::perms bits = status.permissions();
            const bool execute = (bits & fs::owner_exe) != 0;
            const bool read = (bits & fs::owner_read) != 0;
            const bool write = (bits & fs::owner_write) != 0;
            LogUtils::Logging(LOGLEVEL_DEBUG, prefix, logTag, "Execute permission: ", execute);
            LogUtils::Logging(LOGLEVEL_DEBUG, prefix, logTag, "Read permission:", read);
            LogUtils::Logging(LOGLEVEL_DEBUG, prefix, logTag, "Write permission: ", write);
            return execute && read && write;
        }
        LogUtils::Logging(LOGLEVEL_WARNING, prefix, logTag, "The given path is not a directory.");
    } catch (const fs::filesystem_error& error) {
        LogError("ValidateR_W_EFolderPermissions", logTag, "Exception occurred:", error);
    }
    return false;
}

bool CreateOrValidateFolderPermissions(const fs::path& path, const std::string& logTag) {
    const char* label = "CreateOrValidateFolderPermissions";
    if (IsFileExists(path, std::string())) {
        // A folder that someone else planted (in a shared temporary folder, for example), or a link
        // to one, is never taken over.
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            (info.st_uid != ::geteuid() && info.st_uid != 0)) {
            LogUtils::Logging(LOGLEVEL_WARNING, Prefix(label), logTag,
                              "Not a folder of this user or of root:", path.string());
            return false;
        }
        return ValidateR_W_EFolderPermissions(path, std::string());
    }
    LogUtils::Logging(LOGLEVEL_DEBUG, Prefix(label), logTag, "creating folder", path.string());
    if (!CreateFolder(path, std::string())) {
        return false;
    }
    // Open to every user, but nobody may remove or rename what another user put there.
    return ChangeMode(AT_FDCWD, path.c_str(), 01777) == 0;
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
    if (!CreateOrValidateFolderPermissions(outputFolder, std::string())) {
        LogUtils::Logging(LOGLEVEL_ERROR, Prefix(label), logTag,
                          "Unable to create folder wrt temporary path base", outputFolder.string(),
                          ". Trying to create path with a random suffix");
        outputFolder = outputFolder.parent_path() / fs::unique_path(kRandomNameModel);
        return CreateOrValidateFolderPermissions(outputFolder, std::string());
    }
    if (subFolderName.empty()) {
        outputFolder /= fs::unique_path(kRandomNameModel);
        return CreateOrValidateFolderPermissions(outputFolder, std::string());
    }
    std::string name = subFolderName;
    StringUtils::RemoveNonAlphanumericCharacters(name, {'-', '_', '.'}, std::string());
    outputFolder /= name;
    if (CreateOrValidateFolderPermissions(outputFolder, std::string())) {
        return true;
    }
    LogUtils::Logging(LOGLEVEL_WARNING, Prefix(label), logTag,
                      "Unable to create folder wrt temporary path suffix", outputFolder.string(),
                      ". Trying to create path with a random suffix");
    outputFolder = outputFolder.parent_path() / fs::unique_path(kRandomNameModel);
    return CreateOrValidateFolderPermissions(outputFolder, std::string());
}

}  // namespace FileSystemUtil
}  // namespace HXPUtils
}  // namespace Quorvex
