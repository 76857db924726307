// Small RAII owners and file helpers shared by the library's sources.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace Quorvex {
namespace StdUtil {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    ~UniqueFd() { Reset(); }

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void Reset(int fd = -1) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

class UniqueDir {
public:
    explicit UniqueDir(DIR* dir) : m_dir(dir) {}
    UniqueDir(const UniqueDir&) = delete;
    UniqueDir& operator=(const UniqueDir&) = delete;
    ~UniqueDir() {
        if (m_dir != nullptr) {
            ::closedir(m_dir);
        }
    }
    DIR* Get() const { return m_dir; }

private:
    DIR* m_dir;
};

enum class ReadResult {
    kOk,          // a regular file, read whole
    kMissing,     // nothing at the path
    kUnreadable,  // exists, but cannot be opened or read, or is no regular file
    kTooLarge,    // a regular file larger than the limit
};

// Reads a file from outside: opened without blocking and close-on-exec, used only when it is a
// regular file of at most maxBytes bytes.
ReadResult ReadRegularFile(const std::string& path, size_t maxBytes, std::string& content);

// The target of a symbolic link, "" when it cannot be read or does not fit 4095 bytes.
std::string ReadLinkText(const std::string& path);

}  // namespace StdUtil
}  // namespace Quorvex
