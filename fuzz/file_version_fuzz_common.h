// Shared by the file-version fuzz targets: each input is written to a file of a fixed name in a
// private folder made once per run, and that file is handed to a reader.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace qvfuzz {

// The path of fileName in this run's private folder (under TMPDIR, else /tmp), holding data.
inline std::string WriteInput(const char* fileName, const uint8_t* data, size_t size) {
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qvfuzz-XXXXXX";
        if (::mkdtemp(&pattern[0]) == nullptr) {
            std::abort();
        }
        return pattern;
    }();
    const std::string path = folder + "/" + fileName;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::abort();
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(fd, data + done, size - done);
        if (written <= 0) {
            std::abort();
        }
        done += static_cast<size_t>(written);
    }
    ::close(fd);
    return path;
}

inline void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// A version text is numbers joined by single dots.
inline bool IsVersionText(const std::string& text) {
    if (text.empty() || text.front() == '.' || text.back() == '.') {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' ? text[i - 1] == '.' : (c < '0' || c > '9')) {
            return false;
        }
    }
    return true;
}

}  // namespace qvfuzz
