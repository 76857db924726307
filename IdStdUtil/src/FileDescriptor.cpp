/*
 * Reads a size-limited regular file into a string, writes a whole buffer to a descriptor, and
 * reads the target of a symbolic link, retrying reads and writes that a signal interrupts.
 * ReadRegularFile holds its descriptor in a UniqueFd, so the descriptor is released on every
 * return, and it empties content on entry and on each failure that comes after reading began.
 */
#include "FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace Quorvex {
namespace StdUtil {

ReadResult ReadRegularFile(const std::string& path, size_t maxBytes, std::string& content) {
    content.clear();
    // O_NONBLOCK keeps the open of a FIFO or device from waiting, and the fstat check below then
    // turns such files away; O_NOCTTY stops a terminal from becoming the controlling terminal.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.Valid()) {
        // Only a missing entry or a missing folder on the path counts as kMissing; any other
        // failure, such as permission denied, is kUnreadable.
        return (errno == ENOENT || errno == ENOTDIR) ? ReadResult::kMissing : ReadResult::kUnreadable;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return ReadResult::kUnreadable;
    }
    // The size is checked before any read so that an oversized file is never loaded; the cast is
    // needed because st_size is signed.
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        return ReadResult::kTooLarge;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            content.clear();
            return ReadResult::kUnreadable;
        }
        if (n == 0) {
            break;
        }
        content.append(buffer, static_cast<size_t>(n));
        // The file may grow while it is read; the limit holds all the same.
        if (content.size() > maxBytes) {
            content.clear();
            return ReadResult::kTooLarge;
        }
    }
    return ReadResult::kOk;
}

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string ReadLinkText(const std::string& path) {
    char buffer[4096] = {};
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    // A result that fills the whole buffer may be cut short, so it is refused; readlink adds no
    // terminating zero, so the length n is used.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) {
        return std::string();
    }
    return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace StdUtil
}  // namespace Quorvex
