// Shared by the file-version fuzz targets: each input is written to a file of a fixed name in the
// run's own folder, and that file is handed to a reader.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"

namespace qvfuzz {

// The path of fileName in this run's own folder (see RunFolder), holding data.
inline std::string WriteInput(const char* fileName, const uint8_t* data, size_t size) {
    const std::string path = RunFolder() + "/" + fileName;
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
