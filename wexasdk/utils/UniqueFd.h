// RAII owners of file descriptors and folder streams used inside the library.
#pragma once

#include <dirent.h>
#include <unistd.h>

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
