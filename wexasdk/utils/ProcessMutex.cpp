#include "ProcessMutex.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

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

// The recorded holder, or 0 when the file records none. The file is opened without following a
// link and used only when it is a regular file.
int32_t ReadOwner(const Path& file) {
    UniqueFd fd(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    if (!fd.Valid() || fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return 0;
    }
    int32_t pid = 0;
    ssize_t got = 0;
    do {
        got = pread(fd.Get(), &pid, sizeof(pid), 0);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof(pid)) ? pid : 0;
}

// A lock whose recorded holder no longer exists is freed: the owner file goes, and the
// semaphore's name is removed so that it is created afresh. A holder that lives, also one of
// another user, keeps its lock.
void RecoverAbandoned(const std::string& name) {
    const Path file = OwnerFile(name);
    const int32_t pid = ReadOwner(file);
    if (pid <= 0) {
        return;
    }
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
        return;
    }
    file.DeleteFile();
    sem_unlink(name.c_str());
}

// Writes the holder's process id as a new owner file: whatever was at the name is removed first
// and the file is created exclusively, so nothing planted there is written through.
bool WriteOwner(const std::string& name) {
    const Path file = OwnerFile(name);
    unlink(file.c_str());
    UniqueFd fd(open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.Valid()) {
        return false;
    }
    const int32_t pid = static_cast<int32_t>(getpid());
    ssize_t written = 0;
    do {
        written = write(fd.Get(), &pid, sizeof(pid));
    } while (written < 0 && errno == EINTR);
    // Readable by every process that opens the name, writable by its holder only.
    return written == static_cast<ssize_t>(sizeof(pid)) && fchmod(fd.Get(), 0644) == 0;
}

sem_t* OpenSemaphore(const std::string& name) {
    sem_t* semaphore = sem_open(name.c_str(), O_CREAT, 0666, 1);
    return semaphore == SEM_FAILED ? nullptr : semaphore;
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

bool ProcessMutex::Lock(int timeoutMs) {
    if (mLocked) {
        return true;
    }
    if (mSemaphore == nullptr) {
        return false;
    }
    int rc = 0;
    if (timeoutMs < 0) {
        do {
            rc = sem_wait(mSemaphore);
        } while (rc != 0 && errno == EINTR);
    } else if (timeoutMs == 0) {
        rc = sem_trywait(mSemaphore);
    } else {
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += timeoutMs / 1000;
        deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        do {
            rc = sem_timedwait(mSemaphore, &deadline);
        } while (rc != 0 && errno == EINTR);
    }
    if (rc != 0) {
        return false;
    }
    mLocked = true;
    WriteOwner(mName);
    return true;
}

bool ProcessMutex::Unlock() {
    if (mSemaphore == nullptr) {
        return !mLocked;
    }
    if (mLocked) {
        OwnerFile(mName).DeleteFile();
        sem_post(mSemaphore);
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
