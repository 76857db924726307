#include "TrustedLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <vector>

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

bool CheckTrustedLibrary(const std::string& path, TrustedLibraryFile* file, std::string* reason) {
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
            return Refuse(reason, "cannot be checked: " + entryPath + ": " + std::strerror(errno));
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
            if (pending.empty()) {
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
        if (!pending.empty()) {
            return Refuse(reason, "cannot be checked: " + entryPath + " is not a folder");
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
        if (file != nullptr) {
            file->realPath = entryPath;
            file->device = status.st_dev;
            file->inode = status.st_ino;
        }
        return true;
    }
    return Refuse(reason, "is not a regular file");
}

void* LoadTrustedLibrary(const std::string& path, std::string* error) {
    TrustedLibraryFile checked;
    std::string reason;
    if (!CheckTrustedLibrary(path, &checked, &reason)) {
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
    struct link_map* map = nullptr;
    struct stat loaded {};
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr ||
        ::stat(map->l_name, &loaded) != 0 || loaded.st_dev != checked.device ||
        loaded.st_ino != checked.inode) {
        ::dlclose(handle);
        if (error != nullptr) {
            *error = "The loaded object is not the checked file " + checked.realPath + ", so it is not used";
        }
        return nullptr;
    }
    return handle;
}

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
