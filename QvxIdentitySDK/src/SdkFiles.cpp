/*
 * Reads a configuration file whole into a string, refusing anything that is not a regular file or
 * exceeds kMaxConfigFileSize, and gives the system or size reason on failure.
 */
#include "SdkFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Quorvex {
namespace IdentityServices {

bool ReadConfigFile(const std::string& path, std::string& content, std::string& reason) {
    // Cleared first, but a failure during reading leaves the bytes read so far in content.
    content.clear();
    // O_NONBLOCK keeps the open of a FIFO from blocking before the regular-file check refuses it;
    // UniqueFd closes the descriptor on every return.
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
    // A file of exactly 1048576 bytes passes; one byte more is refused without reading.
    if (static_cast<unsigned long long>(status.st_size) > kMaxConfigFileSize) {
        reason = "file too large";
        return false;
    }
    char buffer[65536];
    while (true) {
        const ssize_t count = read(fd.Get(), buffer, sizeof buffer);
        if (count < 0) {
            // A read interrupted by a signal is retried rather than reported.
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

}  // namespace IdentityServices
}  // namespace Quorvex
