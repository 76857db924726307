#include "ProcessMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

#include "MD5.h"
#include "Path.h"
#include "UniqueFd.h"

namespace {

Path OwnerFile(const std::string& name) {
    return Path::GetTempPath().Append(Path(name));
}

// A name that the system can take for a semaphore: no "/" after its leading ones, and no name of a
// folder entry of its own. Anything else could lead the owner file out of "/tmp".
bool UsableName(const std::string& name) {
    const size_t start = name.find_first_not_of('/');
    if (start == std::string::npos) {
        return false;
    }
    const std::string rest = name.substr(start);
    return rest.find('/') == std::string::npos && rest != "." && rest != "..";
}

constexpr int kOwnerFileTries = 64;
// How long a process waits for another that holds an owner file locked only to look at it.
constexpr long kOwnerFileWaitMs = 2000;

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True while the open file is the one at the path (not removed or replaced since it was opened).
bool StillAt(const Path& file, int fd) {
    struct stat atPath;
    struct stat open;
    return lstat(file.c_str(), &atPath) == 0 && fstat(fd, &open) == 0 && SameFile(atPath, open);
}

// An exclusive flock on the open file, waiting a short, fixed time for a process that holds it.
bool LockOwnerFile(int fd) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long deadline = now.tv_sec * 1000LL + now.tv_nsec / 1000000 + kOwnerFileWaitMs;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec * 1000LL + now.tv_nsec / 1000000 >= deadline) {
            return false;
        }
        const timespec pause{0, 1000000L};
        nanosleep(&pause, nullptr);
    }
}

// The holder recorded in the open owner file, or 0 when it records none.
int32_t RecordedOwner(int fd) {
    int32_t pid = 0;
    ssize_t got = 0;
    do {
        got = pread(fd, &pid, sizeof(pid), 0);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof(pid)) ? pid : 0;
}

// A lock is abandoned when its owner file records a holder but no process holds the file locked:
// every holder keeps it locked until it unlocks, and the system drops that lock when the holder
// ends. Only a file of this user or of root is believed; anyone else could replace it at will. The
// semaphore's name goes first, while this process holds the file, so that a process that took the
// old semaphore meanwhile sees it freed (see Lock); then the owner file.
void RecoverAbandoned(const std::string& name) {
    const Path file = OwnerFile(name);
    UniqueFd fd(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    if (!fd.Valid() || fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        (status.st_uid != geteuid() && status.st_uid != 0)) {
        return;
    }
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 || !StillAt(file, fd.Get()) || RecordedOwner(fd.Get()) <= 0) {
        return;
    }
    if (sem_unlink(name.c_str()) == 0 || errno == ENOENT) {
        unlink(file.c_str());
    }
}

// True while the name still stands for the semaphore this process has open: the system hands back
// the same semaphore to a second opening of an unchanged name.
bool StillNamed(const std::string& name, sem_t* semaphore) {
    sem_t* again = sem_open(name.c_str(), 0);
    if (again == SEM_FAILED) {
        return false;
    }
    const bool same = again == semaphore;
    sem_close(again);
    return same;
}

// Every user's processes open the same lock, whatever the umask of the process that created it.
constexpr mode_t kSemaphoreMode = 0666;
// Where the C library keeps named semaphores, as "sem.<name>".
const char kSemaphoreFolder[] = "/dev/shm/";

// Gives the semaphore this process has just created its mode, on the object itself: the creation
// went through the process's umask. The sticky semaphore folder lets nobody but its owner (or
// root) replace the entry meanwhile; an entry of anyone else is left as it is.
void SetSemaphoreMode(const std::string& name) {
    const std::string file =
        kSemaphoreFolder + std::string("sem.") + name.substr(name.find_first_not_of('/'));
    UniqueFd fd(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    if (fd.Valid() && fstat(fd.Get(), &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_uid == geteuid()) {
        fchmod(fd.Get(), kSemaphoreMode);
    }
}

// Opens the semaphore of the name, creating it when missing. Null on failure, errno telling why.
sem_t* OpenSemaphore(const std::string& name) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        sem_t* semaphore = sem_open(name.c_str(), O_CREAT | O_EXCL, kSemaphoreMode, 1);
        if (semaphore != SEM_FAILED) {
            SetSemaphoreMode(name);
            return semaphore;
        }
        if (errno != EEXIST) {
            return nullptr;
        }
        semaphore = sem_open(name.c_str(), 0);
        if (semaphore != SEM_FAILED) {
            return semaphore;
        }
        if (errno != ENOENT) {
            return nullptr;
        }
        // Removed between the two openings (freed as abandoned): create it afresh.
    }
    return nullptr;
}

// One decrement of the semaphore under the time-out's wait rule.
bool TakeSemaphore(sem_t* semaphore, int timeoutMs, const timespec& deadline) {
    int rc = 0;
    if (timeoutMs < 0) {
        do {
            rc = sem_wait(semaphore);
        } while (rc != 0 && errno == EINTR);
    } else if (timeoutMs == 0) {
        rc = sem_trywait(semaphore);
    } else {
        do {
            rc = sem_timedwait(semaphore, &deadline);
        } while (rc != 0 && errno == EINTR);
    }
    return rc == 0;
}

}  // namespace

ProcessMutex::ProcessMutex(const char* name, bool lockNow) {
    if (name != nullptr && *name != '\0') {
        InitWithName(name, lockNow);
    }
}

ProcessMutex::ProcessMutex(const wchar_t* name, bool lockNow) {
    const std::string text = Path(name).str();
    if (!text.empty()) {
        InitWithName(text, lockNow);
    }
}

ProcessMutex::~ProcessMutex() {
    CloseHandle();
}

bool ProcessMutex::InitWithName(const std::string& name, bool lockNow) {
    CloseHandle();
    mName = name;
    if (mName.empty() || !UsableName(mName)) {
        return false;
    }
    RecoverAbandoned(mName);
    mSemaphore = OpenSemaphore(mName);
    // The C library answers a name too long for a semaphore file with EINVAL or ENAMETOOLONG.
    const size_t nameLength = mName.size() - mName.find_first_not_of('/');
    if (mSemaphore == nullptr &&
        (errno == ENAMETOOLONG || (errno == EINVAL && nameLength + sizeof("sem.") - 1 > NAME_MAX))) {
        cMD5 md5;
        mName = md5.CalcMD5FromString(name.c_str()).substr(0, 30);
        RecoverAbandoned(mName);
        mSemaphore = OpenSemaphore(mName);
    }
    if (mSemaphore == nullptr) {
        return false;
    }
    if (lockNow) {
        Lock(0);
    }
    return true;
}

// Takes the owner file for the lock just taken: the holder's own new file, created exclusively and
// without following a link, locked before the holder's process id is written into it. A stale
// file in its place is removed once this process holds it locked (so no process can be judging it
// abandoned at the same time); a stale file of another user that cannot be removed in the sticky
// "/tmp" is held locked as it is, and nothing is written to it. Anything else that cannot be
// removed, or a file another process keeps locked, leaves the lock untaken.
bool ProcessMutex::TakeOwnerFile() {
    const Path file = OwnerFile(mName);
    for (int attempt = 0; attempt < kOwnerFileTries; ++attempt) {
        UniqueFd fd(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd.Valid() && errno == ENOENT) {
            UniqueFd created(open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!created.Valid()) {
                if (errno == EEXIST) {
                    continue;
                }
                return false;
            }
            if (!LockOwnerFile(created.Get()) || !StillAt(file, created.Get())) {
                if (StillAt(file, created.Get())) {
                    unlink(file.c_str());
                }
                return false;
            }
            const int32_t pid = static_cast<int32_t>(getpid());
            WriteAll(created.Get(), &pid, sizeof(pid));
            // Readable by every process that opens the name, writable by its holder only.
            fchmod(created.Get(), 0644);
            mOwnerFd = std::move(created);
            mOwnsFile = true;
            return true;
        }
        struct stat status;
        if (!fd.Valid() || fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
            // A link, a folder or another kind of entry in the file's place goes itself.
            if (unlink(file.c_str()) == 0 || rmdir(file.c_str()) == 0 || errno == ENOENT) {
                continue;
            }
            return false;
        }
        if (!LockOwnerFile(fd.Get())) {
            return false;
        }
        if (!StillAt(file, fd.Get())) {
            continue;
        }
        if (unlink(file.c_str()) == 0 || errno == ENOENT) {
            continue;
        }
        mOwnerFd = std::move(fd);
        mOwnsFile = false;
        return true;
    }
    return false;
}

void ProcessMutex::ReleaseOwnerFile() {
    const Path file = OwnerFile(mName);
    if (mOwnsFile && mOwnerFd.Valid() && StillAt(file, mOwnerFd.Get())) {
        unlink(file.c_str());
    }
}

bool ProcessMutex::Lock(int timeoutMs) {
    if (mLocked) {
        return true;
    }
    if (mSemaphore == nullptr) {
        return false;
    }
    timespec deadline{};
    if (timeoutMs > 0) {
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += timeoutMs / 1000;
        deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
    }
    for (int round = 0; round < kOwnerFileTries; ++round) {
        if (!TakeSemaphore(mSemaphore, timeoutMs, deadline)) {
            return false;
        }
        if (!TakeOwnerFile()) {
            sem_post(mSemaphore);
            return false;
        }
        if (StillNamed(mName, mSemaphore)) {
            mLocked = true;
            return true;
        }
        // The semaphore was freed as abandoned by another process before this one held the owner
        // file: the name stands for a new semaphore now. Hand the old one on to whoever still waits
        // on it (they find the same) and wait on the new one.
        ReleaseOwnerFile();
        sem_post(mSemaphore);
        mOwnerFd.Reset();
        sem_close(mSemaphore);
        mSemaphore = OpenSemaphore(mName);
        if (mSemaphore == nullptr) {
            return false;
        }
    }
    return false;
}

bool ProcessMutex::Unlock() {
    if (mSemaphore == nullptr) {
        return !mLocked;
    }
    if (mLocked) {
        ReleaseOwnerFile();
        sem_post(mSemaphore);
        mOwnerFd.Reset();
        mOwnsFile = false;
        mLocked = false;
    }
    return true;
}

void ProcessMutex::CloseHandle() {
    if (mLocked) {
        Unlock();
    }
    if (mSemaphore != nullptr) {
        sem_close(mSemaphore);
        mSemaphore = nullptr;
    }
    mLocked = false;
    mName.clear();
}
