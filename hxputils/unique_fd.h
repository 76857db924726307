// The one owner of a file descriptor in the HXP utility library.
#pragma once

#include <unistd.h>

namespace Quorvex {
namespace HXPUtils {

// Owns one file descriptor (-1: none) and closes it when it goes away.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : mFd(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : mFd(other.mFd) { other.mFd = -1; }
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset();
            mFd = other.mFd;
            other.mFd = -1;
        }
        return *this;
    }
    ~UniqueFd() { Reset(); }

    int Get() const { return mFd; }
    bool Valid() const { return mFd >= 0; }

    // Closes the descriptor now (if any).
    void Reset() {
        if (mFd >= 0) {
            ::close(mFd);
        }
        mFd = -1;
    }

    // Closes now, reporting whether the close succeeded: a failed close of a written file may mean
    // lost data.
    bool Close() {
        const int fd = mFd;
        mFd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int mFd = -1;
};

}  // namespace HXPUtils
}  // namespace Quorvex
