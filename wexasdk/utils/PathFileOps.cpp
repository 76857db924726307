// Path: operations that change the file system or move data in and out of files.
//
// Deleting never follows a symbolic link: a link met in a tree is removed itself, and every step
// below the starting folder works relative to an open folder descriptor, so a folder swapped for a
// link while the tree is being removed is never entered. Files are replaced by renaming a complete
// copy over them, never by deleting them first.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Finder.h"
#include "FolderWalk.h"
#include "Path.h"
#include "STLUtils.h"
#include "StdStringUtil.h"
#include "UniqueFd.h"

namespace {

unsigned long sGlobalFileAttribute = static_cast<unsigned long>(-1);

const unsigned long kAllOnes = static_cast<unsigned long>(-1);
const char kDefaultSuffix[] = ".saving";
// Free-name searches give up after this many numbered candidates.
const unsigned long kMaxFreeNameTries = 100000;

struct DevIno {
    dev_t dev;
    ino_t ino;
};

bool SameEntry(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file-creation mask, read without changing it.
mode_t CurrentUmask() {
    UniqueFd fd(open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    if (fd.Valid()) {
        char buffer[4096];
        const ssize_t length = read(fd.Get(), buffer, sizeof(buffer) - 1);
        if (length > 0) {
            buffer[length] = '\0';
            const char* field = strstr(buffer, "Umask:");
            if (field != nullptr) {
                return static_cast<mode_t>(strtoul(field + 6, nullptr, 8) & 0777);
            }
        }
    }
    return 022;
}

// A failed removal is tried once more after the owner's write (and, for a folder, search) bit was
// added. The change is made only to an entry that is not a link; it never follows one.
void LoosenForRetry(int dirfd, const char* name) {
    struct stat status;
    if (fstatat(dirfd, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(status.st_mode)) {
        return;
    }
    const mode_t wanted = S_ISDIR(status.st_mode) ? (S_IWUSR | S_IXUSR) : S_IWUSR;
    if ((status.st_mode & wanted) != wanted) {
        fchmodat(dirfd, name, (status.st_mode & 07777) | wanted, AT_SYMLINK_NOFOLLOW);
    }
}

// Removes one entry of a folder. When that fails, the entry, and inside a deleting walk also the
// walked folder itself (which is being emptied), get the owner's write and search bits, and the
// removal is tried once more.
bool RemoveAt(int dirfd, const char* name, bool folder, bool loosenFolder = false) {
    const int flags = folder ? AT_REMOVEDIR : 0;
    if (unlinkat(dirfd, name, flags) == 0) {
        return true;
    }
    if (errno == ENOENT) {
        return false;
    }
    LoosenForRetry(dirfd, name);
    struct stat own;
    if (loosenFolder && dirfd != AT_FDCWD && fstat(dirfd, &own) == 0 && S_ISDIR(own.st_mode) &&
        (own.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR)) {
        fchmod(dirfd, (own.st_mode & 07777) | S_IWUSR | S_IXUSR);
    }
    return unlinkat(dirfd, name, flags) == 0;
}

int OpenFolderAt(int dirfd, const char* name) {
    int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        LoosenForRetry(dirfd, name);
        fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    return fd;
}

// Walks an open folder for removal. Links are removed (when matched) and never entered; every
// real folder is walked and then removed when it became empty. Adds each removal to count.
void DeleteWalk(int dirfd, const StdStringMatcher* include, const StdStringMatcher* exclude, int* count) {
    UniqueDir dir(FolderStream(UniqueFd(openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))));
    if (dir.Get() == nullptr) {
        return;
    }
    while (struct dirent* entry = readdir(dir.Get())) {
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
            continue;
        }
        struct stat status;
        if (fstatat(dirfd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        bool matched = true;
        if (include != nullptr || exclude != nullptr) {
            const std::string text(name);
            matched = (include == nullptr || include->Match(text) == 0) &&
                      (exclude == nullptr || exclude->Match(text) != 0);
        }
        if (S_ISDIR(status.st_mode)) {
            UniqueFd sub(OpenFolderAt(dirfd, name));
            if (sub.Valid()) {
                DeleteWalk(sub.Get(), include, exclude, count);
            }
            sub.Reset();
            if (RemoveAt(dirfd, name, true, true) && count != nullptr) {
                ++*count;
            }
        } else if (matched) {
            if (RemoveAt(dirfd, name, false, true) && count != nullptr) {
                ++*count;
            }
        }
    }
}

// Opens a file for a C stream without following a final link for any mode that writes, and
// without blocking; only regular files are accepted.
FILE* OpenStream(const std::string& path, const char* mode) {
    if (path.empty() || mode == nullptr || *mode == '\0') {
        return nullptr;
    }
    const bool plus = strchr(mode, '+') != nullptr;
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (mode[0]) {
        case 'r':
            flags |= plus ? O_RDWR : O_RDONLY;
            break;
        case 'w':
            flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
            break;
        case 'a':
            flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
            break;
        default:
            return nullptr;
    }
    if (strchr(mode, 'x') != nullptr) {
        flags |= O_EXCL;
    }
    if ((flags & O_ACCMODE) != O_RDONLY) {
        flags |= O_NOFOLLOW;
    }
    // O_TRUNC is applied only after the entry proved to be a regular file.
    const bool truncate = (flags & O_TRUNC) != 0;
    UniqueFd fd(open(path.c_str(), flags & ~O_TRUNC, 0666));
    if (!fd.Valid()) {
        return nullptr;
    }
    struct stat status;
    if (fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return nullptr;
    }
    if (truncate && ftruncate(fd.Get(), 0) != 0) {
        return nullptr;
    }
    const int current = fcntl(fd.Get(), F_GETFL);
    if (current < 0 || fcntl(fd.Get(), F_SETFL, current & ~O_NONBLOCK) != 0) {
        return nullptr;
    }
    std::string streamMode;
    for (const char* c = mode; *c; ++c) {
        if (*c != 'x')
            streamMode += *c;
    }
    FILE* stream = fdopen(fd.Get(), streamMode.c_str());
    if (stream != nullptr) {
        fd.Release();
    }
    return stream;
}

FILE* AsStream(void* handle) {
    return static_cast<FILE*>(handle);
}

// The next candidate of a free-name search: the number goes before the extension, so that every
// candidate differs from the one before whatever dots the name holds.
std::string NumberedName(const std::string& name, const char* ext, unsigned long number) {
    const std::string base = Path(name).RenameExtension(ext).str();
    const size_t dot = base.rfind('.');
    const bool hasExt = dot != std::string::npos && dot > 0;
    std::string digits;
    STLUtils::ChangeType(number, digits);
    return hasExt ? base.substr(0, dot) + digits + base.substr(dot) : base + digits;
}

struct CopyState {
    const Path* target;
    std::vector<DevIno>* branch;
    bool failed;
};

bool CopyEntry(const Path& source, const Path& target, std::vector<DevIno>& branch);

int FindCallBack_Copy(const FindData& data, void* userData) {
    CopyState* state = static_cast<CopyState*>(userData);
    if (data.marker == nullptr) {
        return 0;
    }
    if (!CopyEntry(*data.path, state->target->Append(data.path->FileName()), *state->branch)) {
        state->failed = true;
        return Finder::kStopFolder;
    }
    return Finder::kSkipFolder;
}

int FindCallBack_PathGetSize(const FindData& data, void* userData) {
    if (data.marker != nullptr && !data.path->IsDir()) {
        *static_cast<long long*>(userData) += data.path->GetSize();
    }
    return 0;
}

// True when candidate names a place inside folder (both made full and canonical).
bool IsInside(const Path& candidate, const Path& folder) {
    const std::string inner = candidate.Parent().MakeFullPath().Append(candidate.FileName()).str();
    const std::string outer = folder.MakeFullPath().str();
    return outer != "/" && inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
           inner[outer.size()] == '/';
}

// Copies a file or a whole folder tree to target. Fails when any entry of the tree could not be
// copied, and when the tree leads back into a folder being copied (a link loop).
bool CopyEntry(const Path& source, const Path& target, std::vector<DevIno>& branch) {
    if (!source.Exists()) {
        return false;
    }
    if (!source.IsDir()) {
        return source.CopyFile(target);
    }
    struct stat own;
    if (stat(source.c_str(), &own) != 0) {
        return false;
    }
    for (const DevIno& folder : branch) {
        if (folder.dev == own.st_dev && folder.ino == own.st_ino) {
            return false;
        }
    }
    struct stat other;
    if (stat(target.c_str(), &other) == 0 && SameEntry(own, other)) {
        return true;
    }
    if (IsInside(target, source)) {
        return false;
    }
    if (!target.CreateDir()) {
        return false;
    }
    branch.push_back(DevIno{own.st_dev, own.st_ino});
    CopyState state{&target, &branch, false};
    Finder finder(FindCallBack_Copy, &state, nullptr, nullptr, false);
    finder.StartFind(source);
    branch.pop_back();
    return !state.failed;
}

}  // namespace

long long FindData::GetFileSize() const {
    return path ? path->GetSize() : 0;
}

unsigned long Path::SetGlobalFileAttribute(unsigned long mode) {
    sGlobalFileAttribute = mode;
    return sGlobalFileAttribute;
}

unsigned long Path::GetGlobalFileAttribute() {
    return sGlobalFileAttribute;
}

bool Path::ApplyGlobalFileAttribute() const {
    return SetFileAttributes(sGlobalFileAttribute);
}

unsigned long Path::GetFileAttributes(unsigned long) const {
    struct stat status;
    if (mPath.empty() || stat(mPath.c_str(), &status) != 0) {
        return kAllOnes;
    }
    return status.st_mode;
}

bool Path::SetFileAttributes(unsigned long mode, unsigned long) const {
    if (mode == kAllOnes || mPath.empty()) {
        return false;
    }
    // The mode of a link's target is never changed through the link.
    return fchmodat(AT_FDCWD, mPath.c_str(), static_cast<mode_t>(mode & 07777), AT_SYMLINK_NOFOLLOW) == 0;
}

bool Path::CreateDir() const {
    // A link in the folder's place is refused, also one to a folder: whatever is made or copied
    // below the folder would land wherever the link points.
    if (Exists()) {
        return IsDir() && !IsDirSymLink();
    }
    if (mPath.empty()) {
        return false;
    }
    const Path parent = Parent();
    if (parent.mPath != mPath) {
        parent.CreateDir();
    }
    if (mkdir(mPath.c_str(), 0777) != 0) {
        return errno == EEXIST && IsDir() && !IsDirSymLink();
    }
    ApplyGlobalFileAttribute();
    return true;
}

bool Path::DeleteFile() const {
    if (mPath.empty()) {
        return false;
    }
    struct stat status;
    if (lstat(mPath.c_str(), &status) != 0) {
        return true;
    }
    return RemoveAt(AT_FDCWD, mPath.c_str(), S_ISDIR(status.st_mode)) || !Exists();
}

bool Path::DeleteDirectory() const {
    if (mPath.empty()) {
        return false;
    }
    if (IsDir() && rmdir(mPath.c_str()) == 0) {
        return true;
    }
    LoosenForRetry(AT_FDCWD, mPath.c_str());
    return rmdir(mPath.c_str()) == 0;
}

bool Path::DeleteDirSymlink() const {
    if (mPath.empty()) {
        return false;
    }
    if (!Exists()) {
        return true;
    }
    return unlink(mPath.c_str()) == 0;
}

bool Path::DeleteDirectoryRecursive() const {
    if (mPath.empty()) {
        return false;
    }
    struct stat status;
    if (lstat(mPath.c_str(), &status) != 0) {
        return true;
    }
    if (S_ISLNK(status.st_mode)) {
        // A linked folder is never entered: the link itself goes.
        return DeleteDirSymlink();
    }
    UniqueFd fd(open(mPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid()) {
        return !Exists();
    }
    DeleteWalk(fd.Get(), nullptr, nullptr, nullptr);
    fd.Reset();
    return DeleteDirectory();
}

int Path::Delete(bool recursive, const char* include, const char* exclude) const {
    struct stat status;
    if (!mPath.empty() && lstat(mPath.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        return DeleteDirSymlink() ? 1 : 0;
    }
    if (!IsDir()) {
        return DeleteFile() ? 1 : 0;
    }
    int count = 0;
    if (recursive) {
        std::unique_ptr<StdStringMatcher> includeMatcher(include ? new StdStringMatcherWildCard(include)
                                                                 : nullptr);
        std::unique_ptr<StdStringMatcher> excludeMatcher(exclude ? new StdStringMatcherWildCard(exclude)
                                                                 : nullptr);
        UniqueFd fd(open(mPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.Valid()) {
            DeleteWalk(fd.Get(), includeMatcher.get(), excludeMatcher.get(), &count);
        }
    }
    if (DeleteDirectory()) {
        ++count;
    }
    return count;
}

bool Path::CreateDirSymlink(const Path& target, const Path& link) {
    return !link.mPath.empty() && symlink(target.mPath.c_str(), link.mPath.c_str()) == 0;
}

bool Path::CreateShortCut(const Path& destination, const char*, const char*, int, const char*, const char*,
                          int) const {
    return CreateDirSymlink(*this, destination);
}

bool Path::Move(const Path& destination, bool overwrite) const {
    if (mPath.empty() || destination.mPath.empty()) {
        return false;
    }
    struct stat source;
    struct stat target;
    const bool sourceExists = lstat(mPath.c_str(), &source) == 0;
    const bool targetExists = lstat(destination.mPath.c_str(), &target) == 0;
    if (sourceExists && targetExists && SameEntry(source, target)) {
        return true;
    }
    // A folder at the destination (or a folder replacing a file) cannot be renamed over: the old
    // entry is moved aside and removed only once the new one is in place.
    Path aside;
    if (overwrite && sourceExists && targetExists && (S_ISDIR(target.st_mode) || S_ISDIR(source.st_mode))) {
        bool placed = false;
        for (unsigned long number = 1; number <= kMaxFreeNameTries && !placed; ++number) {
            std::string digits;
            STLUtils::ChangeType(number, digits);
            aside = Path(destination.mPath + ".replaced" + digits);
            if (renameat2(AT_FDCWD, destination.mPath.c_str(), AT_FDCWD, aside.mPath.c_str(),
                          RENAME_NOREPLACE) == 0) {
                placed = true;
            } else if (errno != EEXIST) {
                break;
            }
        }
        if (!placed) {
            return false;
        }
    }
    destination.Parent().CreateDir();
    bool moved = rename(mPath.c_str(), destination.mPath.c_str()) == 0;
    if (!moved && sourceExists) {
        std::vector<DevIno> branch;
        moved = CopyEntry(*this, destination, branch);
        if (moved) {
            // The source goes only after every entry arrived.
            Delete(true, nullptr, nullptr);
        }
    }
    if (!aside.empty()) {
        if (moved) {
            aside.Delete(true, nullptr, nullptr);
        } else {
            destination.Delete(true, nullptr, nullptr);
            rename(aside.mPath.c_str(), destination.mPath.c_str());
        }
    }
    if (!moved) {
        return false;
    }
    destination.ApplyGlobalFileAttribute();
    return true;
}

bool Path::Copy(const Path& destination, bool into) const {
    if (!Exists()) {
        return false;
    }
    const Path target = into ? destination.Append(FileName()) : destination;
    std::vector<DevIno> branch;
    return CopyEntry(*this, target, branch);
}

bool Path::CopyFile(const Path& destination) const {
    if (mPath.empty() || destination.mPath.empty() || IsDir() || !Exists()) {
        return false;
    }
    struct stat source;
    struct stat other;
    if (stat(mPath.c_str(), &source) == 0 && stat(destination.mPath.c_str(), &other) == 0 &&
        SameEntry(source, other)) {
        return true;
    }
    destination.Parent().CreateDir();
    Path target = destination;
    if (destination.Exists() && destination.IsDir()) {
        target = destination.Append(FileName());
        if (stat(mPath.c_str(), &source) == 0 && stat(target.mPath.c_str(), &other) == 0 &&
            SameEntry(source, other)) {
            return true;
        }
    }
    UniqueFd in(open(mPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!in.Valid() || fstat(in.Get(), &source) != 0 || !S_ISREG(source.st_mode)) {
        return false;
    }
    const int inFlags = fcntl(in.Get(), F_GETFL);
    if (inFlags < 0 || fcntl(in.Get(), F_SETFL, inFlags & ~O_NONBLOCK) != 0) {
        return false;
    }
    // The copy is written beside the target under a new name and renamed over it when complete.
    std::string temporary = target.mPath + ".copy-XXXXXX";
    UniqueFd out(mkostemp(&temporary[0], O_CLOEXEC));
    if (!out.Valid()) {
        return false;
    }
    bool ok = true;
    std::vector<char> buffer(1 << 16);
    while (ok) {
        const ssize_t got = read(in.Get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
        } else if (got == 0) {
            break;
        } else {
            ok = WriteAll(out.Get(), buffer.data(), static_cast<size_t>(got));
        }
    }
    ok = ok && fchmod(out.Get(), source.st_mode & 0777 & ~CurrentUmask()) == 0;
    ok = (close(out.Release()) == 0) && ok;
    ok = ok && rename(temporary.c_str(), target.mPath.c_str()) == 0;
    if (!ok) {
        unlink(temporary.c_str());
        return false;
    }
    target.ApplyGlobalFileAttribute();
    return true;
}

bool Path::CopyFile(const Path& destination, const char* suffix) const {
    if (suffix == nullptr) {
        return CopyFile(destination);
    }
    const Path temporary(destination.mPath + (*suffix ? suffix : kDefaultSuffix));
    if (!CopyFile(temporary)) {
        return false;
    }
    return temporary.Move(destination, true);
}

Path Path::GetTempFile(const char* name, const char* ext, unsigned long* counter) const {
    const std::string text = name ? name : "";
    unsigned long local = 0;
    unsigned long& number = counter ? *counter : local;
    Path candidate = Append(Path(text).RenameExtension(ext));
    for (unsigned long tries = 0; candidate.Exists(); ++tries) {
        if (tries >= kMaxFreeNameTries || number == kAllOnes) {
            return Path();
        }
        ++number;
        candidate = Append(Path(NumberedName(text, ext, number)));
    }
    return candidate;
}

bool Path::IsWritable() const {
    if (mPath.empty()) {
        return false;
    }
    if (!Exists()) {
        const Path parent = Parent();
        return parent.mPath != mPath && parent.IsWritable();
    }
    const Path folder = IsDir() ? *this : Parent();
    std::string pid;
    std::string tid;
    STLUtils::ChangeType(static_cast<long long>(getpid()), pid);
    STLUtils::ChangeType(static_cast<long long>(gettid()), tid);
    const Path probe = folder.GetTempFile(("canWrite" + pid).c_str(), tid.c_str(), nullptr);
    if (probe.empty()) {
        return false;
    }
    // The probe is always a new file: nothing planted at its name is written through.
    UniqueFd fd(open(probe.mPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.Valid()) {
        return false;
    }
    const std::string content = probe.FileName().str();
    bool written = WriteAll(fd.Get(), content.data(), content.size());
    written = (close(fd.Release()) == 0) && written;
    unlink(probe.mPath.c_str());
    return written;
}

long long Path::GetSize() const {
    if (!IsDir()) {
        struct stat status;
        return (!mPath.empty() && stat(mPath.c_str(), &status) == 0) ? static_cast<long long>(status.st_size)
                                                                     : 0;
    }
    if (GetRoot() == *this) {
        struct statvfs fs;
        if (statvfs(mPath.c_str(), &fs) != 0) {
            return 0;
        }
        return static_cast<long long>(fs.f_frsize) * static_cast<long long>(fs.f_blocks);
    }
    long long total = 0;
    Finder finder(FindCallBack_PathGetSize, &total, nullptr, nullptr, false);
    finder.StartFind(*this);
    return total;
}

bool Path::WriteFile(const void* data, long long length, long long offset, const char* suffix,
                     void** handle) const {
    const bool temporaryUsed = suffix != nullptr;
    const Path written = temporaryUsed ? Path(mPath + (*suffix ? suffix : kDefaultSuffix)) : *this;
    FILE* file = (handle != nullptr) ? AsStream(*handle) : nullptr;
    if (file == nullptr) {
        Parent().CreateDir();
        if (temporaryUsed) {
            // The temporary file is always new: whatever was left or planted at its name is
            // removed (never followed) and the file is created exclusively.
            unlink(written.mPath.c_str());
        }
        file = OpenStream(written.mPath, temporaryUsed ? "wbx" : "wb");
        if (file == nullptr) {
            return false;
        }
        if (handle != nullptr) {
            *handle = file;
        }
        if (offset < 0) {
            fseeko(file, 0, SEEK_END);
        } else {
            fseeko(file, static_cast<off_t>(offset), SEEK_SET);
        }
    }
    const bool closing = handle == nullptr || length < 0;
    bool result = false;
    if (length < 0) {
        result = fclose(file) == 0;
    } else if (data == nullptr) {
        result = closing ? (fclose(file) == 0) : false;
    } else {
        const size_t count = length > 0 ? fwrite(data, 1, static_cast<size_t>(length), file) : 0;
        if (!closing) {
            return count > 0;
        }
        // A short write or an error that shows only when the buffered bytes reach the file makes
        // the write fail: the temporary file is then never moved over the target.
        const bool complete = count == static_cast<size_t>(length) && fflush(file) == 0 && !ferror(file);
        const bool closed = fclose(file) == 0;
        result = count > 0 ? (complete && closed) : closed;
    }
    written.ApplyGlobalFileAttribute();
    if (handle != nullptr) {
        *handle = nullptr;
    }
    if (result && temporaryUsed) {
        result = written.Move(*this, true);
    }
    return result;
}

std::vector<char> Path::ReadFile(long long offset, long long length, void** handle) const {
    std::vector<char> bytes;
    long long amount = length;
    if (length < 0 && offset >= 0 && !IsDir()) {
        amount = GetSize() - offset;
    }
    FILE* file = (handle != nullptr) ? AsStream(*handle) : nullptr;
    if (file == nullptr) {
        file = OpenStream(mPath, "rb");
        if (file == nullptr) {
            return bytes;
        }
        if (handle != nullptr) {
            *handle = file;
        }
    }
    const bool closing = handle == nullptr || (offset < 0 && length < 0);
    if (offset >= 0) {
        fseeko(file, static_cast<off_t>(offset), SEEK_SET);
    }
    if (amount > 0) {
        // Read in pieces, so that memory follows what the file really holds, not what it claims.
        const size_t kPiece = 1 << 20;
        unsigned long long left = static_cast<unsigned long long>(amount);
        while (left > 0) {
            const size_t want = left < kPiece ? static_cast<size_t>(left) : kPiece;
            const size_t before = bytes.size();
            bytes.resize(before + want);
            const size_t got = fread(bytes.data() + before, 1, want, file);
            bytes.resize(before + got);
            left -= got;
            if (got < want) {
                break;
            }
        }
        if (!closing && !bytes.empty()) {
            return bytes;
        }
    }
    fclose(file);
    if (handle != nullptr) {
        *handle = nullptr;
    }
    return bytes;
}

namespace {

void AppendUtf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// UTF-16 text (after its byte order mark) to UTF-8, up to the first zero unit; unpaired
// surrogates become U+FFFD.
std::string Utf16ToUtf8(const unsigned char* data, size_t length, bool bigEndian) {
    std::string out;
    size_t i = 0;
    auto unit = [&](size_t at) -> unsigned long {
        return bigEndian ? (static_cast<unsigned long>(data[at]) << 8) | data[at + 1]
                         : (static_cast<unsigned long>(data[at + 1]) << 8) | data[at];
    };
    while (i + 1 < length) {
        unsigned long code = unit(i);
        i += 2;
        if (code == 0) {
            break;
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (i + 1 < length) {
                const unsigned long low = unit(i);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    i += 2;
                } else {
                    code = 0xFFFD;
                }
            } else {
                code = 0xFFFD;
            }
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        AppendUtf8(out, code);
    }
    return out;
}

}  // namespace

std::string Path::ReadFileAsString(long long maximumLength) const {
    std::vector<char> bytes = ReadFile(0, maximumLength, nullptr);
    if (bytes.empty()) {
        return std::string();
    }
    const size_t length = bytes.size();
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (length >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        const std::string text(bytes.data() + 3, length - 3);
        return text.substr(0, text.find('\0'));
    }
    if (length >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
        return Utf16ToUtf8(data + 2, length - 2, data[0] == 0xFE);
    }
    const std::string text(bytes.data(), length);
    return text.substr(0, text.find('\0'));
}

void* Path::OpenFile(const char* mode) const {
    return OpenStream(mPath, mode ? mode : "rb");
}

bool Path::CloseFile(void* handle) {
    return handle != nullptr && fclose(AsStream(handle)) == 0;
}

long long Path::ReadFile(void* handle, void* buffer, long long length) {
    if (handle == nullptr || buffer == nullptr || length <= 0) {
        return 0;
    }
    return static_cast<long long>(fread(buffer, 1, static_cast<size_t>(length), AsStream(handle)));
}

long long Path::WriteFile(void* handle, const void* data, long long length) {
    if (handle == nullptr || data == nullptr || length < 0) {
        return 0;
    }
    return static_cast<long long>(fwrite(data, 1, static_cast<size_t>(length), AsStream(handle)));
}

bool Path::FlushFile(void* handle) {
    return handle != nullptr && fflush(AsStream(handle)) == 0;
}

long long Path::SetFilePos(void* handle, long long offset, int origin) {
    if (handle == nullptr) {
        return 0;
    }
    fseeko(AsStream(handle), static_cast<off_t>(offset), origin);
    return static_cast<long long>(ftello(AsStream(handle)));
}

long long Path::GetFilePos(void* handle) {
    return handle == nullptr ? 0 : static_cast<long long>(ftello(AsStream(handle)));
}

// ---- Changes made from a folder reached without following a link ----

namespace FolderWalk {

UniqueFd OpenHoldingFolder(const std::string& path, std::string& leaf, bool makeMissing, mode_t madeMode) {
    const size_t slash = path.find_last_of('/');
    leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (leaf.empty() || leaf == "." || leaf == "..") {
        errno = EINVAL;
        return UniqueFd();
    }
    UniqueFd folder(
        open(!path.empty() && path[0] == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.Valid() || slash == std::string::npos) {
        return folder;
    }
    size_t begin = 0;
    while (begin < slash) {
        size_t end = path.find('/', begin);
        if (end == std::string::npos || end > slash) {
            end = slash;
        }
        const std::string name = path.substr(begin, end - begin);
        begin = end + 1;
        if (name.empty() || name == ".") {
            continue;
        }
        int next = openat(folder.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && makeMissing) {
            // Made private first and opened without following a link before its mode is set, so
            // the mode goes to the folder made here and nothing else.
            const bool made = mkdirat(folder.Get(), name.c_str(), 0700) == 0;
            next = openat(folder.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct stat status;
            if (made && next >= 0 && fstat(next, &status) == 0 && status.st_uid == geteuid()) {
                fchmod(next, madeMode & 07777);
            }
        }
        if (next < 0) {
            // A link met on the way reads as ELOOP, whatever the open said (it says ENOTDIR).
            int error = errno;
            struct stat status;
            if (fstatat(folder.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(status.st_mode)) {
                error = ELOOP;
            }
            folder.Reset();
            errno = error;
            return folder;
        }
        folder.Reset(next);
    }
    return folder;
}

bool ReplaceFile(const std::string& path, const void* data, size_t length, const char* suffix) {
    // The modes Path::CreateDir and Path::WriteFile leave: the process-wide file mode when one is
    // set, else what the creation mask leaves of the usual ones.
    const bool globalMode = sGlobalFileAttribute != kAllOnes;
    const mode_t mask = globalMode ? 0 : CurrentUmask();
    const mode_t folderMode = globalMode ? static_cast<mode_t>(sGlobalFileAttribute & 07777) : (0777 & ~mask);
    const mode_t fileMode = globalMode ? static_cast<mode_t>(sGlobalFileAttribute & 07777) : (0666 & ~mask);

    std::string leaf;
    const UniqueFd folder = OpenHoldingFolder(path, leaf, true, folderMode);
    if (!folder.Valid() || (data == nullptr && length > 0)) {
        return false;
    }
    const std::string temporary = leaf + (suffix != nullptr && *suffix != '\0' ? suffix : kDefaultSuffix);
    // Whatever was left or planted at the temporary name goes (a link itself, never its target),
    // and the temporary file is always a new one.
    unlinkat(folder.Get(), temporary.c_str(), 0);
    UniqueFd file(
        openat(folder.Get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.Valid()) {
        return false;
    }
    bool result = WriteAll(file.Get(), data, length);
    // A file system without modes keeps its own: that does not make the save fail.
    fchmod(file.Get(), fileMode);
    // An error that shows only when the data reaches the file makes the save fail too.
    if (close(file.Release()) != 0 && errno != EINTR) {
        result = false;
    }
    if (result) {
        result = renameat(folder.Get(), temporary.c_str(), folder.Get(), leaf.c_str()) == 0;
    }
    if (!result) {
        unlinkat(folder.Get(), temporary.c_str(), 0);
    }
    return result;
}

bool RemoveFile(const std::string& path) {
    std::string leaf;
    const UniqueFd folder = OpenHoldingFolder(path, leaf, false, 0);
    if (!folder.Valid()) {
        // A folder on the way that is missing, or is no folder, holds no such entry either.
        return errno == ENOENT || errno == ENOTDIR;
    }
    struct stat status;
    if (fstatat(folder.Get(), leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT;
    }
    return RemoveAt(folder.Get(), leaf.c_str(), S_ISDIR(status.st_mode)) ||
           (fstatat(folder.Get(), leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT);
}

}  // namespace FolderWalk
