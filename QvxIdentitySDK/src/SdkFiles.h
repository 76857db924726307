// File access of the identity SDK: owners of descriptors and library handles, reading a
// configuration file safely, and the check a plug-in module passes before it is loaded.
#pragma once

#include <string>

namespace Quorvex {
namespace IdentityServices {

// Owner of a file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd = -1;
};

// Configuration files larger than this are not read.
constexpr size_t kMaxConfigFileSize = 1024 * 1024;

// Reads a configuration file: opened without blocking and used
// only when it is a regular file of at most kMaxConfigFileSize bytes. False (with the reason)
// otherwise.
bool ReadConfigFile(const std::string& path, std::string& content, std::string& reason);

// Opens a plug-in module for loading after checking it: an absolute path; the file a regular file
// (a final link is not followed), owned by root or the effective user and not writable by group
// or others; its folder not writable by group or others. Returns the open descriptor, whose
// "/proc/self/fd/<n>" name loads exactly the file checked, or an invalid one and the reason.
UniqueFd OpenModuleForLoading(const std::string& path, std::string& reason);

}  // namespace IdentityServices
}  // namespace Quorvex
