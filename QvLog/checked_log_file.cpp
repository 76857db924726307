#include "checked_log_file.h"

#include "qvlog_read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <log4cplus/helpers/loglog.h>
#include <log4cplus/layout.h>
#include <log4cplus/spi/factory.h>
#include <log4cplus/streams.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace Quorvex {
namespace Log {

namespace {

// Smallest size at which a rolling log rolls over, as for log4cplus's own rolling appender.
const long kMinimumRollingSize = 200 * 1024;
const mode_t kLogFileMode = 0644;

struct Target {
    int folder = -1;
    std::string fileName;
    FsIdentity identity;
};

Target& CurrentTarget() {
    static Target target;
    return target;
}

void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
    }
    fd = -1;
}

// "10MB", "200KB", "1GB" or a plain number of bytes.
long ParseFileSize(const std::string& text, long fallback) {
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || errno != 0 || number < 0) {
        return fallback;
    }
    std::string unit(end);
    unit.erase(std::remove(unit.begin(), unit.end(), ' '), unit.end());
    long long factor = 1;
    if (unit == "KB") {
        factor = 1024;
    } else if (unit == "MB") {
        factor = 1024 * 1024;
    } else if (unit == "GB") {
        factor = 1024LL * 1024 * 1024;
    } else if (!unit.empty()) {
        return fallback;
    }
    if (number > std::numeric_limits<long>::max() / factor) {
        return std::numeric_limits<long>::max();
    }
    return static_cast<long>(number * factor);
}

// How long the process waits, in all, for log locks that others hold. Whoever can write the log's
// folder can hold its lock for ever; once this is spent, lines are written without waiting.
constexpr std::chrono::milliseconds kLockWaitBudget{2000};
// The longest pause between two tries of a busy lock.
constexpr std::chrono::milliseconds kLockRetryPause{50};

std::mutex gLockWaitMutex;
std::chrono::steady_clock::duration gLockWaitSpent{};

bool TryWriteLock(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    int result;
    do {
        result = ::fcntl(fd, F_SETLK, &lock);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// Holds the lock file's whole-file write lock, as log4cplus's own appenders take it, so that
// several processes writing one log take turns. A lock that another process holds is tried again
// until it is free or the process's waiting budget is spent; then the guard holds nothing and the
// caller goes on without it.
class FileLockGuard {
public:
    explicit FileLockGuard(int fd) {
        if (fd < 0) {
            return;
        }
        if (TryWriteLock(fd)) {
            mFd = fd;
            return;
        }
        if (errno != EAGAIN && errno != EACCES) {
            return;  // locks not to be had here at all
        }
        std::lock_guard<std::mutex> hold(gLockWaitMutex);
        const auto start = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration pause = std::chrono::milliseconds(1);
        while (true) {
            const auto waited = std::chrono::steady_clock::now() - start;
            const auto left = kLockWaitBudget - gLockWaitSpent - waited;
            if (left <= std::chrono::steady_clock::duration::zero()) {
                break;
            }
            std::this_thread::sleep_for(std::min(pause, left));
            pause = std::min<std::chrono::steady_clock::duration>(pause * 2, kLockRetryPause);
            if (TryWriteLock(fd)) {
                mFd = fd;
                break;
            }
        }
        gLockWaitSpent += std::chrono::steady_clock::now() - start;
    }
    ~FileLockGuard() {
        if (mFd >= 0) {
            struct flock lock {};
            lock.l_type = F_UNLCK;
            lock.l_whence = SEEK_SET;
            ::fcntl(mFd, F_SETLK, &lock);
        }
    }
    bool Held() const { return mFd >= 0; }
    FileLockGuard(const FileLockGuard&) = delete;
    FileLockGuard& operator=(const FileLockGuard&) = delete;

private:
    int mFd = -1;
};

class CheckedAppenderFactory : public log4cplus::spi::AppenderFactory {
public:
    CheckedAppenderFactory(const char* name, bool rolling) : mName(name), mRolling(rolling) {}
    log4cplus::SharedAppenderPtr createObject(const log4cplus::helpers::Properties& properties) override {
        return log4cplus::SharedAppenderPtr(new CheckedFileAppender(properties, mRolling));
    }
    const log4cplus::tstring& getTypeName() const override { return mName; }

private:
    log4cplus::tstring mName;
    bool mRolling;
};

}  // namespace

const char* const CheckedFileAppender::kRollingTypeName = "Quorvex::CheckedRollingFileAppender";
const char* const CheckedFileAppender::kPlainTypeName = "Quorvex::CheckedFileAppender";

void CheckedFileAppender::SetTarget(int folder, const std::string& fileName, const FsIdentity& identity) {
    ClearTarget();
    Target& target = CurrentTarget();
    target.folder = folder >= 0 ? ::fcntl(folder, F_DUPFD_CLOEXEC, 3) : -1;
    target.fileName = fileName;
    target.identity = identity;
}

void CheckedFileAppender::ClearTarget() {
    Target& target = CurrentTarget();
    CloseFd(target.folder);
    target.fileName.clear();
    target.identity = FsIdentity();
}

void CheckedFileAppender::Register() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto& registry = log4cplus::spi::getAppenderFactoryRegistry();
        registry.put(std::unique_ptr<log4cplus::spi::AppenderFactory>(
            new CheckedAppenderFactory(kRollingTypeName, true)));
        registry.put(std::unique_ptr<log4cplus::spi::AppenderFactory>(
            new CheckedAppenderFactory(kPlainTypeName, false)));
    });
}

CheckedFileAppender::CheckedFileAppender(const log4cplus::helpers::Properties& properties, bool rolling)
    : log4cplus::Appender(properties), mRolling(rolling) {
    const Target& target = CurrentTarget();
    mFileName = target.fileName;
    mIdentity = target.identity;
    if (target.folder >= 0) {
        mFolder = ::fcntl(target.folder, F_DUPFD_CLOEXEC, 3);
    }
    if (mRolling) {
        mMaxFileSize =
            std::max(ParseFileSize(properties.getProperty("MaxFileSize"), mMaxFileSize), kMinimumRollingSize);
        int backups = 1;
        properties.getInt(backups, "MaxBackupIndex");
        mMaxBackupIndex = std::max(backups, 1);
    }
    // As with log4cplus's appenders: a rolling log is appended to unless told otherwise, a plain
    // one starts empty.
    bool append = mRolling;
    properties.getBool(append, "Append");
    bool useLockFile = false;
    properties.getBool(useLockFile, "UseLockFile");

    if (mFolder < 0 || mFileName.empty()) {
        log4cplus::helpers::getLogLog().error("Log file not opened, its folder could not be checked");
        return;
    }
    if (useLockFile) {
        mLock = OpenPlainFile(mFileName + ".lock", O_RDWR);
        if (mLock < 0) {
            log4cplus::helpers::getLogLog().error(
                "Lock file not opened, it is not a plain file: " + mFileName + ".lock");
        }
    }
    FileLockGuard guard(mLock);
    OpenLogFile(!append);
}

CheckedFileAppender::~CheckedFileAppender() {
    destructorImpl();
}

void CheckedFileAppender::close() {
    CloseFd(mFile);
    CloseFd(mLock);
    CloseFd(mFolder);
    closed = true;
}

int CheckedFileAppender::OpenPlainFile(const std::string& name, int access) const {
    const int flags = access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    // The file must belong to whoever the log acts as: one that another user (root included) put
    // in the folder is never written, whatever groups would let the open pass.
    const uid_t owner = mIdentity.IsProcessOwn() ? ::geteuid() : mIdentity.uid;
    ScopedFsIdentity identity(mIdentity);
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::openat(mFolder, name.c_str(), flags | O_CREAT | O_EXCL, kLogFileMode);
        if (fd >= 0) {
            // The mode is set on the file just made, whatever the creation mask.
            if (::fchmod(fd, kLogFileMode) != 0) {
                ::close(fd);
                return -1;
            }
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
        fd = ::openat(mFolder, name.c_str(), flags);
        if (fd < 0) {
            if (errno == ENOENT) {
                continue;  // removed in between: make it anew
            }
            return -1;
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_uid != owner) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    return -1;
}

void CheckedFileAppender::OpenLogFile(bool truncate) {
    CloseFd(mFile);
    mFile = OpenPlainFile(mFileName, O_WRONLY | O_APPEND);
    if (mFile < 0) {
        log4cplus::helpers::getLogLog().error("Log file not opened, it is not a plain file: " + mFileName);
        return;
    }
    struct stat opened {};
    if (::fstat(mFile, &opened) != 0) {
        CloseFd(mFile);
        return;
    }
    mFileDevice = opened.st_dev;
    mFileInode = opened.st_ino;
    if (truncate) {
        (void)::ftruncate(mFile, 0);
    }
}

bool CheckedFileAppender::StillOurFile() const {
    // What the descriptor writes to never changes, so only the folder's entry is looked at.
    struct stat named {};
    if (::fstatat(mFolder, mFileName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    return named.st_dev == mFileDevice && named.st_ino == mFileInode;
}

void CheckedFileAppender::append(const log4cplus::spi::InternalLoggingEvent& event) {
    if (mFolder < 0) {
        return;
    }
    log4cplus::tostringstream text;
    layout->formatAndAppend(text, event);

    // Without the lock (held elsewhere for too long) the line is still written, appended; only
    // rolling over, which renames what others may be writing, waits for a held lock.
    FileLockGuard guard(mLock);
    // Another process may have rolled the log over (or someone replaced the entry): write to
    // what the folder holds under the log's name now, checked again.
    if (mFile < 0 || !StillOurFile()) {
        OpenLogFile(false);
        if (mFile < 0) {
            return;
        }
    }
    const std::string line = text.str();
    WriteAll(mFile, line.data(), line.size());
    if (mRolling && guard.Held()) {
        struct stat info {};
        if (::fstat(mFile, &info) == 0 && info.st_size > mMaxFileSize) {
            RollOver();
        }
    }
}

void CheckedFileAppender::RollOver() {
    {
        // Renames and removals act on the entries themselves, links included, never on what they
        // point to.
        ScopedFsIdentity identity(mIdentity);
        const std::string last = mFileName + "." + std::to_string(mMaxBackupIndex);
        ::unlinkat(mFolder, last.c_str(), 0);
        for (int i = mMaxBackupIndex - 1; i >= 1; --i) {
            const std::string from = mFileName + "." + std::to_string(i);
            const std::string to = mFileName + "." + std::to_string(i + 1);
            ::renameat(mFolder, from.c_str(), mFolder, to.c_str());
        }
        ::renameat(mFolder, mFileName.c_str(), mFolder, (mFileName + ".1").c_str());
    }
    OpenLogFile(false);
}

}  // namespace Log
}  // namespace Quorvex
