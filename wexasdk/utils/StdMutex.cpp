/*
 * Implements a recursive mutex with time-outs, a condition that remembers signals, a counting
 * semaphore and a read/write lock, each built on the one before. Timed waits are cut into short
 * slices so that no single blocking call outlasts a slice, while the overall budget is counted on
 * the monotonic clock. The condition keeps its waiter and pending-signal counts under its own
 * StdMutex and checks them after every slice, so a wake-up without a pending signal only leads to
 * another wait. The semaphore checks its counter between condition waits, and the read/write lock
 * uses a one-permit semaphore as the right to write.
 */
#include "StdMutex.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "CountTimer.h"

namespace {

long long KernelThreadId() {
    return static_cast<long long>(syscall(SYS_gettid));
}

// Carries nanoseconds over into seconds: a clock at 5.9 s plus 250 ms gives 1,150,000,000 ns,
// stored as 6 s and 150,000,000 ns.
timespec MonotonicDeadline(long long timeoutMs) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000);
    deadline.tv_nsec += static_cast<long>((timeoutMs % 1000) * 1000000);
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

// The slice in which a wait looks again at its state: a tenth of a short time-out (at least
// 1 ms), 100 ms for long and unlimited ones.
long long WaitSlice(long long timeoutMs) {
    // For example, 250 ms gives slices of 25 ms, 5 ms gives 1 ms, and 1000 ms or an unlimited wait
    // (-1) gives 100 ms.
    if (timeoutMs >= 0 && timeoutMs <= 999) {
        const long long slice = timeoutMs / 10;
        return slice < 1 ? 1 : slice;
    }
    return 100;
}

}  // namespace

bool StdMutex::try_lock_for(long long timeoutMs) {
    int rc = 0;
    if (timeoutMs < 0) {
        rc = pthread_mutex_lock(&mMutex);
        if (rc != 0) {
            throw std::system_error(rc, std::system_category(), "StdMutex lock");
        }
    } else if (timeoutMs == 0) {
        // A single attempt; a busy mutex makes rc nonzero, so the call answers false below.
        rc = pthread_mutex_trylock(&mMutex);
    } else {
        // pthread_mutex_timedlock takes a wall-clock deadline, which a clock change moves: each
        // wait is bounded by a short slice of the budget, and the budget itself is counted on the
        // monotonic clock. (Thread checkers also understand this call, unlike its clock variant.)
        const timespec end = MonotonicDeadline(timeoutMs);
        const long long slice = WaitSlice(timeoutMs);
        do {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            // The nanosecond difference may be negative, and the seconds term makes up for it.
            long long leftMs = (static_cast<long long>(end.tv_sec) - now.tv_sec) * 1000 +
                               (end.tv_nsec - now.tv_nsec) / 1000000;
            // Once the budget is spent, one last try still takes a lock that was freed at the
            // final moment.
            if (leftMs <= 0) {
                rc = pthread_mutex_trylock(&mMutex);
                break;
            }
            timespec wallDeadline{};
            clock_gettime(CLOCK_REALTIME, &wallDeadline);
            const long long waitMs = leftMs < slice ? leftMs : slice;
            wallDeadline.tv_sec += static_cast<time_t>(waitMs / 1000);
            wallDeadline.tv_nsec += static_cast<long>((waitMs % 1000) * 1000000);
            if (wallDeadline.tv_nsec >= 1000000000L) {
                wallDeadline.tv_sec += 1;
                wallDeadline.tv_nsec -= 1000000000L;
            }
            rc = pthread_mutex_timedlock(&mMutex, &wallDeadline);
        } while (rc == EINTR || rc == ETIMEDOUT);
    }
    if (rc != 0) {
        return false;
    }
    // Owner and count are written only after the pthread lock is held, so only the holder changes
    // them; the first acquisition records the owner.
    if (mCount == 0) {
        mOwner = KernelThreadId();
    }
    ++mCount;
    return true;
}

void StdMutex::lock() {
    try_lock_for(-1);
}

void StdMutex::unlock() {
    // The count never drops below zero, and the pthread mutex is released in every case.
    if (mCount - 1 < 0) {
        mCount = 0;
        mOwner = 0;
    } else if (--mCount == 0) {
        mOwner = 0;
    }
    pthread_mutex_unlock(&mMutex);
}

StdAutoMutexLock::StdAutoMutexLock(StdMutex& mutex, long long timeoutMs)
    : mMutex(&mutex), mLocked(mutex.try_lock_for(timeoutMs < 0 ? -1 : timeoutMs)) {}

StdAutoMutexLock::~StdAutoMutexLock() {
    if (mLocked) {
        mMutex->unlock();
    }
}

StdConditionVariable::StdConditionVariable() {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // Deadlines come from MonotonicDeadline, so the condition must measure them on the same clock.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&mCondition, &attributes);
    pthread_condattr_destroy(&attributes);
}

StdConditionVariable::~StdConditionVariable() {
    pthread_cond_destroy(&mCondition);
}

void StdConditionVariable::Signal(bool all) {
    {
        StdAutoMutexLock hold(mCounterLock);
        // With nobody waiting the pending count is set to 1, not increased, so several such
        // signals let only one later wait pass.
        if (mWaiters == 0) {
            mPending = 1;
        } else if (all) {
            // A broadcast marks every current waiter; a single signal never marks more waiters
            // than there are.
            mPending = mWaiters;
        } else if (mPending < mWaiters) {
            ++mPending;
        }
    }
    if (all) {
        pthread_cond_broadcast(&mCondition);
    } else {
        pthread_cond_signal(&mCondition);
    }
}

bool StdConditionVariable::WaitForSignal(long long timeoutMs) {
    {
        StdAutoMutexLock hold(mCounterLock);
        // A remembered signal is used only when no other thread is already waiting; otherwise this
        // thread joins the waiters.
        if (mWaiters == 0 && mPending > 0) {
            mPending = 0;
            return true;
        }
        ++mWaiters;
    }
    CountTimer timer(timeoutMs, false, false);
    const long long slice = WaitSlice(timeoutMs);
    bool signalled = false;
    while (true) {
        pthread_mutex_lock(&mWaitMutex);
        const timespec deadline = MonotonicDeadline(slice);
        // The result is not checked: the decision rests on mPending alone, so an early wake-up
        // simply leads to another slice.
        pthread_cond_timedwait(&mCondition, &mWaitMutex, &deadline);
        pthread_mutex_unlock(&mWaitMutex);
        {
            StdAutoMutexLock hold(mCounterLock);
            if (mPending > 0) {
                --mPending;
                signalled = true;
                break;
            }
        }
        // A true answer from the timer ends the wait as unsignalled.
        if (timer.UpdateTimeDuration(false)) {
            break;
        }
    }
    StdAutoMutexLock hold(mCounterLock);
    // When the last waiter leaves, leftover marks are cleared so that they cannot release a later
    // wait.
    if (--mWaiters == 0) {
        mPending = 0;
    }
    return signalled;
}

StdSemaphore::StdSemaphore(unsigned int count) : mCount(count) {}

void StdSemaphore::Signal() {
    StdAutoMutexLock hold(mLock);
    ++mCount;
    mCondition.Signal(false);
}

// Polls the counter and then waits on the condition for one slice (30 ms for a 300 ms time-out),
// so a missed wake-up costs at most one slice.
bool StdSemaphore::WaitForSignal(long long timeoutMs) {
    CountTimer timer(timeoutMs, false, false);
    const long long slice = WaitSlice(timeoutMs);
    while (true) {
        {
            StdAutoMutexLock hold(mLock);
            if (!hold.IsLocked()) {
                return false;
            }
            if (mCount > 0) {
                --mCount;
                return true;
            }
        }
        mCondition.WaitForSignal(slice);
        if (timer.UpdateTimeDuration(false)) {
            return false;
        }
    }
}

// The single permit is the right to write: taken by a writer or by the first reader.
StdReadWriteLock::StdReadWriteLock() : mWriter(1) {}

bool StdReadWriteLock::LockRead(long long timeoutMs) {
    // The reader lock stays held while the first reader waits for the permit, so later readers
    // queue behind it; each of the two waits may use the whole time-out.
    StdAutoMutexLock hold(mReaderLock, timeoutMs);
    if (!hold.IsLocked()) {
        return false;
    }
    ++mReaders;
    // Only the first reader takes the permit; if that fails, the count is undone.
    if (mReaders == 1 && !mWriter.WaitForSignal(timeoutMs)) {
        --mReaders;
        return false;
    }
    return true;
}

void StdReadWriteLock::UnlockRead() {
    StdAutoMutexLock hold(mReaderLock);
    // The reader that brings the count from 1 to 0 gives the permit back to writers.
    if (mReaders-- == 1) {
        mWriter.Signal();
    }
}

bool StdReadWriteLock::LockWrite(long long timeoutMs) {
    return mWriter.WaitForSignal(timeoutMs);
}

void StdReadWriteLock::UnlockWrite() {
    mWriter.Signal();
}
