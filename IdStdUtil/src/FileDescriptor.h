// Small RAII owners and file helpers shared by the library's sources.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <string>

#include <IdStdUtil/UniqueFd.h>

namespace Quorvex {
namespace StdUtil {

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

// Writes all of data to fd, retrying short writes and interrupted calls; false on an error.
bool WriteAll(int fd, const std::string& data);

// The target of a symbolic link, "" when it cannot be read or does not fit 4095 bytes.
std::string ReadLinkText(const std::string& path);

}  // namespace StdUtil
}  // namespace Quorvex
