// Detached worker threads with a start handshake and a result, and the thread lock that guards the
// bookkeeping shared between a worker thread and its owner object.
#pragma once

#include "STLUtils.h"
#include "SingletonManager.h"
#include "StdMutex.h"

// Holds the one thread lock; registered as "StdThreadManager" with destruction order 7.
class StdThreadManager : public Singleton {
public:
    static Singleton* InstanceFunctionImpl(Singleton*& slot, SingletonFlag flag);
    // The manager, created when missing (flag 0), or null.
    static StdThreadManager* GetInstance(SingletonFlag flag = kGetOrCreate);
    ~StdThreadManager() override {}

    StdMutex& GetThreadLock() { return mThreadLock; }

private:
    StdThreadManager() = default;
    StdMutex mThreadLock;
};

// Scoped holder of the thread lock.
class StdAutoThreadLock {
public:
    StdAutoThreadLock();
    ~StdAutoThreadLock();
    StdAutoThreadLock(const StdAutoThreadLock&) = delete;
    StdAutoThreadLock& operator=(const StdAutoThreadLock&) = delete;

private:
    bool mLocked;
};

class StdThread {
public:
    typedef STLUtils::TFunction<int, void*, StdThread> ThreadFunction;

    struct ThreadData {
        ThreadFunction function;
        void* data = nullptr;
        StdThread* owner = nullptr;
    };

    explicit StdThread(const ThreadFunction& function = ThreadFunction(), void* data = nullptr);
    // Neither stops nor joins the thread: it runs on and no longer touches this object.
    virtual ~StdThread();
    StdThread(const StdThread&) = delete;
    StdThread& operator=(const StdThread&) = delete;

    // Starts the function on a detached thread and waits up to 1000 ms for it to register.
    // Answers the thread's kernel id, 0 when it already finished, -1 when it has not registered.
    long long Run(const ThreadFunction& function, void* data);
    // True when the thread is not running afterwards.
    bool Wait(long long timeoutMs);
    bool IsRunning() const;

    long long GetThreadId() const;
    // -2 not started, -1 running, otherwise the function's result.
    int GetResult() const;

    static bool IsCurrentThreadIsMainThread();
    static int RunFunctionOnMainThread(const ThreadFunction& function, void* data);
    static void* ThreadProc(void* threadData);

private:
    long long mThreadId = 0;
    ThreadData* mThreadData = nullptr;
    int mResult = -2;
};
