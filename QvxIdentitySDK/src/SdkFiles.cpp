#include "SdkFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Quorvex {
namespace IdentityServices {

bool ReadConfigFile(const std::string& path, std::string& content, std::string& reason) {
    content.clear();
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.Valid()) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat status {};
    if (fstat(fd.Get(), &status) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        reason = "not a regular file";
        return false;
    }
    if (static_cast<unsigned long long>(status.st_size) > kMaxConfigFileSize) {
        reason = "file too large";
        return false;
    }
    char buffer[65536];
    while (true) {
        const ssize_t count = read(fd.Get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            reason = std::strerror(errno);
            return false;
        }
        if (count == 0)
            break;
        // The size was checked before, but the file may grow while it is read.
        if (content.size() + static_cast<size_t>(count) > kMaxConfigFileSize) {
            reason = "file too large";
            return false;
        }
        content.append(buffer, static_cast<size_t>(count));
    }
    return true;
}

namespace {

bool WritableByOthers(const struct stat& status) {
    return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace

UniqueFd OpenModuleForLoading(const std::string& path, std::string& reason) {
    if (path.empty() || path[0] != '/') {
        reason = "not an absolute path";
        return UniqueFd();
    }
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    if (name.empty()) {
        reason = "no file name";
        return UniqueFd();
    }
    UniqueFd folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat folderStatus {};
    if (!folderFd.Valid() || fstat(folderFd.Get(), &folderStatus) != 0) {
        reason = std::string("folder cannot be opened: ") + std::strerror(errno);
        return UniqueFd();
    }
    if (WritableByOthers(folderStatus)) {
        reason = "folder writable by group or others";
        return UniqueFd();
    }
    UniqueFd file(
        openat(folderFd.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat fileStatus {};
    if (!file.Valid() || fstat(file.Get(), &fileStatus) != 0) {
        reason = std::string("file cannot be opened: ") + std::strerror(errno);
        return UniqueFd();
    }
    if (!S_ISREG(fileStatus.st_mode)) {
        reason = "not a regular file";
        return UniqueFd();
    }
    if (fileStatus.st_uid != 0 && fileStatus.st_uid != geteuid()) {
        reason = "owned by another user";
        return UniqueFd();
    }
    if (WritableByOthers(fileStatus)) {
        reason = "writable by group or others";
        return UniqueFd();
    }
    return file;
}

}  // namespace IdentityServices
}  // namespace Quorvex
