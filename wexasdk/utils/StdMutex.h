// Locking primitives of the desktop SDK utility library. Time-outs are milliseconds: negative waits
// without limit, 0 tries once, positive waits at most that long.
#pragma once

#include <pthread.h>

// Recursive mutex with time-outs; the holder may lock it again.
class StdMutex {
public:
    StdMutex() = default;
    ~StdMutex() {}
    StdMutex(const StdMutex&) = delete;
    StdMutex& operator=(const StdMutex&) = delete;

    // Answers whether the lock was obtained. Blocking without limit raises std::system_error
    // when the system refuses the lock (for example when it was taken recursively too often).
    bool try_lock_for(long long timeoutMs);
    void lock();
    void unlock();

private:
    pthread_mutex_t mMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    long long mOwner = 0;  // kernel thread id of the holder, 0 when free
    int mCount = 0;        // how often the holder has locked it
};

// Scoped holder: unlocks in its destructor when the lock was obtained.
class StdAutoMutexLock {
public:
    explicit StdAutoMutexLock(StdMutex& mutex, long long timeoutMs = -1);
    ~StdAutoMutexLock();
    StdAutoMutexLock(const StdAutoMutexLock&) = delete;
    StdAutoMutexLock& operator=(const StdAutoMutexLock&) = delete;

    bool IsLocked() const { return mLocked; }

private:
    StdMutex* mMutex;
    bool mLocked;
};

// Condition with one remembered signal: a signal given while nobody waits lets the next wait pass.
class StdConditionVariable {
public:
    StdConditionVariable();
    ~StdConditionVariable();
    StdConditionVariable(const StdConditionVariable&) = delete;
    StdConditionVariable& operator=(const StdConditionVariable&) = delete;

    void Signal(bool all = false);
    // True when signalled, false at the time-out.
    bool WaitForSignal(long long timeoutMs);

private:
    pthread_cond_t mCondition;
    pthread_mutex_t mWaitMutex = PTHREAD_MUTEX_INITIALIZER;
    StdMutex mCounterLock;
    int mPending = 0;
    int mWaiters = 0;
};

// Counting semaphore.
class StdSemaphore {
public:
    explicit StdSemaphore(unsigned int count = 0);
    StdSemaphore(const StdSemaphore&) = delete;
    StdSemaphore& operator=(const StdSemaphore&) = delete;

    void Signal();
    bool WaitForSignal(long long timeoutMs);

private:
    StdConditionVariable mCondition;
    StdMutex mLock;
    unsigned int mCount;
};

// Many readers or one writer.
class StdReadWriteLock {
public:
    StdReadWriteLock();
    StdReadWriteLock(const StdReadWriteLock&) = delete;
    StdReadWriteLock& operator=(const StdReadWriteLock&) = delete;

    bool LockRead(long long timeoutMs = -1);
    void UnlockRead();
    bool LockWrite(long long timeoutMs = -1);
    void UnlockWrite();

private:
    int mReaders = 0;
    StdMutex mReaderLock;
    StdSemaphore mWriter;
};
