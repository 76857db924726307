// A named lock shared by all processes of the machine: a named semaphore with the initial value 1
// and an owner file in "/tmp" recording the holder's process id. The holder keeps the owner file
// open and locked (flock) for as long as it holds the lock; a lock whose owner file nobody holds
// locked was left by a process that ended, and is freed by the next process that opens the name.
// The semaphore is made for every user's processes (mode 0666, whatever the creator's umask); the
// owner file is readable by all and writable by its holder only (0644).
#pragma once

#include <semaphore.h>

#include <string>

#include "UniqueFd.h"

class ProcessMutex {
public:
    explicit ProcessMutex(const char* name, bool lockNow = false);
    explicit ProcessMutex(const wchar_t* name, bool lockNow = false);
    ~ProcessMutex();
    ProcessMutex(const ProcessMutex&) = delete;
    ProcessMutex& operator=(const ProcessMutex&) = delete;

    // Opens (creating when missing) the semaphore of the name, after freeing it when its recorded
    // owner no longer exists. True when a semaphore is open afterwards.
    bool InitWithName(const std::string& name, bool lockNow);
    // Time-out in ms: negative waits without limit, 0 tries once.
    bool Lock(int timeoutMs);
    bool Unlock();
    void CloseHandle();
    bool IsValid() const { return mSemaphore != nullptr; }

    // The name in use (the hashed form when the given one was too long).
    const std::string& GetName() const { return mName; }

private:
    bool TakeOwnerFile();
    void ReleaseOwnerFile();

    std::string mName;
    bool mLocked = false;
    sem_t* mSemaphore = nullptr;
    // The owner file, locked, while this object holds the lock; whether this object made it.
    UniqueFd mOwnerFd;
    bool mOwnsFile = false;
};
