#include "LibraryFileCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Quorvex {
namespace WEXADesktopSDK {

bool IsLoadableLibraryFile(const Path& file, std::string* reason) {
    std::string why;
    // The status comes from a descriptor of the entry itself: a link in the last place is refused,
    // and a FIFO never blocks the open.
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::string("cannot be opened: ") + std::strerror(errno);
    } else {
        struct stat status {};
        if (::fstat(fd, &status) != 0) {
            why = std::string("cannot be read: ") + std::strerror(errno);
        } else if (!S_ISREG(status.st_mode)) {
            why = "is not a regular file";
        } else if (status.st_uid != 0 && status.st_uid != ::geteuid()) {
            why = "is owned by another user (" + std::to_string(status.st_uid) + ")";
        } else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            why = "is writable by group or others";
        }
        ::close(fd);
    }
    if (reason != nullptr) {
        *reason = why;
    }
    return why.empty();
}

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
