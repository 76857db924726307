/*
 * Runs a function on a detached pthread and tracks it through atomics and one shared lock. Run
 * claims mThreadId with -1, publishes a heap ThreadData record and waits for ThreadProc to
 * register. ThreadProc moves the record to its own stack, publishes the kernel id and result -1,
 * runs the function, then stores the result and id 0. The destructor and Wait let a thread go by
 * nulling its record's owner. All these record and owner changes happen under the StdThreadManager
 * lock, so a worker never writes into an object that has let it go.
 */
#include "StdThread.h"

#include <pthread.h>

#include <cstdint>
#include <memory>
#include <system_error>

#include "StdProcessUtil.h"

namespace {

const char kManagerName[] = "StdThreadManager";
const int kManagerOrder = 7;

// Acquire/release pairs, because IsRunning, GetResult and the wait conditions read these fields
// without the lock.
long long LoadId(const long long* id) {
    return __atomic_load_n(id, __ATOMIC_ACQUIRE);
}
void StoreId(long long* id, long long value) {
    __atomic_store_n(id, value, __ATOMIC_RELEASE);
}
int LoadResult(const int* result) {
    return __atomic_load_n(result, __ATOMIC_ACQUIRE);
}
void StoreResult(int* result, int value) {
    __atomic_store_n(result, value, __ATOMIC_RELEASE);
}

// Run's wait condition: data is the address of mResult, which leaves -2 once ThreadProc has
// registered.
bool ResultChanged(void* const& data, void*) {
    return LoadResult(static_cast<const int*>(data)) != -2;
}

// Wait's condition: 0 (finished) or -1 (claimed, not registered) both count as not running.
bool NotRunning(void* const& data, void*) {
    return LoadId(static_cast<const long long*>(data)) <= 0;
}

}  // namespace

Singleton* StdThreadManager::InstanceFunctionImpl(Singleton*& slot, SingletonFlag flag) {
    if (flag == kGetOrCreate && slot == nullptr) {
        slot = new StdThreadManager();
    }
    return slot;
}

StdThreadManager* StdThreadManager::GetInstance(SingletonFlag flag) {
    return static_cast<StdThreadManager*>(
        Singleton::GetInstanceImpl(InstanceFunctionImpl, flag, kManagerName, kManagerOrder));
}

// mLocked is set only when the lock was really taken, so the destructor unlocks only then; it asks
// with kGetOnly and never creates a manager just to unlock.
StdAutoThreadLock::StdAutoThreadLock() : mLocked(false) {
    StdThreadManager* manager = StdThreadManager::GetInstance(Singleton::kGetOrCreate);
    if (manager != nullptr) {
        manager->GetThreadLock().lock();
        mLocked = true;
    }
}

StdAutoThreadLock::~StdAutoThreadLock() {
    if (!mLocked) {
        return;
    }
    StdThreadManager* manager = StdThreadManager::GetInstance(Singleton::kGetOnly);
    if (manager != nullptr) {
        manager->GetThreadLock().unlock();
    }
}

StdThread::StdThread(const ThreadFunction& function, void* data) {
    if (!function.IsEmpty()) {
        Run(function, data);
    }
}

StdThread::~StdThread() {
    // Cheap test without the lock; it is repeated under the lock because ThreadProc may clear the
    // field meanwhile.
    if (mThreadData != nullptr) {
        StdAutoThreadLock hold;
        if (mThreadData != nullptr) {
            mThreadData->owner = nullptr;
            mThreadData = nullptr;
        }
    }
}

long long StdThread::Run(const ThreadFunction& function, void* data) {
    if (function.IsEmpty()) {
        return LoadId(&mThreadId);
    }
    // Test and claim in one step: of several callers at once, exactly one starts a thread, and the
    // others answer the id they found.
    long long found = 0;
    if (!__atomic_compare_exchange_n(&mThreadId, &found, -1LL, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        return found;
    }
    // Reset before the thread exists, so ResultChanged cannot see a previous run's result.
    StoreResult(&mResult, -2);
    std::unique_ptr<ThreadData> record(new ThreadData());
    record->function = function;
    record->data = data;
    record->owner = this;
    {
        StdAutoThreadLock hold;
        // Published before the thread starts, so a destructor running first can clear the record's
        // owner.
        mThreadData = record.get();
    }
    pthread_t thread;
    const int rc = pthread_create(&thread, nullptr, ThreadProc, record.get());
    if (rc != 0) {
        StdAutoThreadLock hold;
        mThreadData = nullptr;
        // Gives up the claim so a later Run can start a thread; the unique_ptr frees the record.
        StoreId(&mThreadId, 0);
        throw std::system_error(rc, std::system_category(), "StdThread start");
    }
    record.release();  // the thread owns it now
    pthread_detach(thread);
    StdProcessUtil::WaitForCondition(STLUtils::TFunction<bool, void*, StdProcessUtil>(ResultChanged, nullptr),
                                     &mResult, 1000, 1);
    return LoadId(&mThreadId);
}

void* StdThread::ThreadProc(void* threadData) {
    // The heap record is freed when the locked block ends; mThreadData then points at this copy,
    // which lives until the thread ends.
    ThreadData local;
    {
        StdAutoThreadLock hold;
        std::unique_ptr<ThreadData> record(static_cast<ThreadData*>(threadData));
        local.function = record->function;
        local.data = record->data;
        local.owner = record->owner;
        if (local.owner != nullptr) {
            local.owner->mThreadData = &local;
            StoreId(&local.owner->mThreadId, StdProcessUtil::GetThreadId());
            StoreResult(&local.owner->mResult, -1);
        }
    }
    // Runs without the lock, so the owner may let go of this thread meanwhile.
    const int result = local.function(local.data);
    {
        StdAutoThreadLock hold;
        if (local.owner != nullptr) {
            local.owner->mThreadData = nullptr;
            StoreResult(&local.owner->mResult, result);
            StoreId(&local.owner->mThreadId, 0);
        }
    }
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

bool StdThread::Wait(long long timeoutMs) {
    if (LoadId(&mThreadId) > 0) {
        if (!StdProcessUtil::WaitForCondition(
                STLUtils::TFunction<bool, void*, StdProcessUtil>(NotRunning, nullptr), &mThreadId, timeoutMs,
                50)) {
            return false;
        }
    }
    // Also reached when the id is 0 or -1, so a thread that has not registered yet is let go.
    StdAutoThreadLock hold;
    if (mThreadData != nullptr) {
        // A thread that has not registered yet is let go: it will never write to this object,
        // which may be destroyed or run again from now on.
        mThreadData->owner = nullptr;
        mThreadData = nullptr;
    }
    StoreId(&mThreadId, 0);
    return true;
}

bool StdThread::IsRunning() const {
    return LoadId(&mThreadId) > 0;
}

long long StdThread::GetThreadId() const {
    return LoadId(&mThreadId);
}

int StdThread::GetResult() const {
    return LoadResult(&mResult);
}

bool StdThread::IsCurrentThreadIsMainThread() {
    // On Linux the main thread's kernel id equals the process id.
    return StdProcessUtil::GetThreadId() == StdProcessUtil::GetPid();
}

int StdThread::RunFunctionOnMainThread(const ThreadFunction& function, void* data) {
    // Runs synchronously on the calling thread; an empty function answers 0.
    return function.IsEmpty() ? 0 : function(data);
}
