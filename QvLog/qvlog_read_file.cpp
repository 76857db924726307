/*
 * Reads a whole regular file into a string under a fixed size bound, and writes a whole buffer to
 * a descriptor. Both retry a read or write interrupted by a signal (EINTR). ReadRegularFile opens
 * and closes its own descriptor, while WriteAll only uses the one the caller gives.
 */
#include "qvlog_read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Quorvex {
namespace Log {

bool ReadRegularFile(const std::string& path, std::string& text) {
    text.clear();
    // O_NONBLOCK keeps the open of a named pipe from waiting for a writer, O_CLOEXEC keeps the
    // descriptor out of child processes, and O_NOCTTY keeps a terminal from becoming the
    // controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
              static_cast<unsigned long long>(info.st_size) <= kMaxReadFileSize;
    // The size is only a hint: the file may grow while it is read, so the bound is kept while
    // reading too.
    char buffer[16384];
    while (ok) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            // The bound is checked before appending, so text never exceeds it: with 16777000 bytes
            // held, a read of 300 gives 16777300, which is more than 16777216, and the read fails.
            if (text.size() + static_cast<std::size_t>(count) > kMaxReadFileSize) {
                ok = false;
            } else {
                text.append(buffer, static_cast<std::size_t>(count));
            }
        } else if (count == 0) {
            break;
        } else if (errno != EINTR) {
            ok = false;
        }
    }
    ::close(fd);
    if (!ok) {
        text.clear();
        text.shrink_to_fit();
    }
    return ok;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace Log
}  // namespace Quorvex
