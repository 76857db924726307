// RAII owners of file descriptors and folder streams used inside the library, and the one loop
// that writes a whole buffer to a descriptor.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : mFd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : mFd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return mFd; }
    bool Valid() const { return mFd >= 0; }
    int Release() {
        const int fd = mFd;
        mFd = -1;
        return fd;
    }
    void Reset(int fd = -1) {
        if (mFd >= 0) {
            close(mFd);
        }
        mFd = fd;
    }

private:
    int mFd = -1;
};

class UniqueDir {
public:
    explicit UniqueDir(DIR* dir) : mDir(dir) {}
    ~UniqueDir() {
        if (mDir != nullptr) {
            closedir(mDir);
        }
    }
    UniqueDir(const UniqueDir&) = delete;
    UniqueDir& operator=(const UniqueDir&) = delete;

    DIR* Get() const { return mDir; }

private:
    DIR* mDir;
};

// Turns an open folder descriptor into a folder stream, which then owns it; on failure the
// descriptor is closed here. Null on failure.
inline DIR* FolderStream(UniqueFd fd) {
    DIR* stream = fdopendir(fd.Get());
    if (stream != nullptr)
        fd.Release();
    return stream;
}

// Writes the whole buffer, resuming after an interruption or a short write; false on any other
// error. Allocates nothing and takes no lock, so it may run between fork and exec.
inline bool WriteAll(int fd, const void* data, size_t length) {
    const char* next = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t written = write(fd, next, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        next += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}
