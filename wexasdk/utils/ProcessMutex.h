// A named lock shared by all processes of the machine: a named semaphore with the initial value 1
// and an owner file in "/tmp" recording the holder's process id, with which a lock left taken by a
// process that no longer exists is freed by the next process that opens the name.
#pragma once

#include <semaphore.h>

#include <string>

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
    std::string mName;
    bool mLocked = false;
    sem_t* mSemaphore = nullptr;
};
