#include "StdMutex.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long long ElapsedMs(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Holds a lock on another thread until released.
template <typename Take, typename Give>
class Holder {
public:
    Holder(Take take, Give give) : give_(give) {
        thread_ = std::thread([this, take] {
            take();
            held_ = true;
            while (!release_)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            give_();
        });
        while (!held_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Holder() {
        release_ = true;
        thread_.join();
    }

private:
    Give give_;
    std::atomic<bool> held_{false};
    std::atomic<bool> release_{false};
    std::thread thread_;
};

template <typename Take, typename Give>
std::unique_ptr<Holder<Take, Give>> Hold(Take take, Give give) {
    return std::make_unique<Holder<Take, Give>>(take, give);
}

TEST(StdMutex, TimeOutsAgainstAnotherHolder) {
    StdMutex mutex;
    {
        auto holder = Hold([&] { mutex.lock(); }, [&] { mutex.unlock(); });
        EXPECT_FALSE(mutex.try_lock_for(0));
        // The holder keeps the mutex until the end of this block: returning at all is giving up.
        const auto start = Clock::now();
        EXPECT_FALSE(mutex.try_lock_for(200));
        EXPECT_GE(ElapsedMs(start), 190);
        StdAutoMutexLock attempt(mutex, 20);
        EXPECT_FALSE(attempt.IsLocked());
    }
    EXPECT_TRUE(mutex.try_lock_for(0));
    mutex.unlock();
}

// The state letter of a thread of this process ('S': asleep, waiting for an event); 0 if unknown.
char ThreadState(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() ? text[end + 2] : '\0';
}

// Whether another thread gets the mutex at once (it lets it go again right away).
bool OtherThreadGetsIt(StdMutex& mutex) {
    bool got = false;
    std::thread([&] {
        got = mutex.try_lock_for(0);
        if (got)
            mutex.unlock();
    }).join();
    return got;
}

// Threads that take the mutex with a time-out guard a plain counter: every increment made under a
// successful timed lock is seen by the next holder (a thread checker reports it otherwise).
TEST(StdMutex, TimedLocksFromManyThreadsGuardSharedData) {
    StdMutex mutex;
    long long counter = 0;
    std::atomic<long long> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // Unlimited, short and immediate attempts, the short ones also recursively.
                const long long timeout = t % 3 == 0 ? -1 : (t % 3 == 1 ? 50 : 0);
                if (!mutex.try_lock_for(timeout))
                    continue;
                ++counter;
                if (timeout > 0 && mutex.try_lock_for(timeout)) {
                    ++counter;
                    ++taken;
                    mutex.unlock();
                }
                ++taken;
                mutex.unlock();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, taken.load());
    EXPECT_GE(taken.load(), 600);  // the unlimited attempts always succeed
    EXPECT_TRUE(OtherThreadGetsIt(mutex));
}

TEST(StdMutex, HolderMayLockAgainAndTwoUnlocksFreeIt) {
    StdMutex mutex;
    mutex.lock();
    EXPECT_TRUE(mutex.try_lock_for(0));
    EXPECT_TRUE(mutex.try_lock_for(50));
    mutex.unlock();
    mutex.unlock();
    EXPECT_FALSE(OtherThreadGetsIt(mutex));
    mutex.unlock();
    EXPECT_TRUE(OtherThreadGetsIt(mutex));
    {
        StdAutoMutexLock hold(mutex);
        EXPECT_TRUE(hold.IsLocked());
    }
    EXPECT_TRUE(OtherThreadGetsIt(mutex));
}

TEST(StdConditionVariable, RemembersOneSignalGivenWithoutWaiter) {
    StdConditionVariable condition;
    condition.Signal(false);
    condition.Signal(false);
    // Nothing else signals: only the remembered signal can end this wait with success.
    EXPECT_TRUE(condition.WaitForSignal(60000));
    const auto start = Clock::now();
    EXPECT_FALSE(condition.WaitForSignal(50));  // the second signal did not count
    EXPECT_GE(ElapsedMs(start), 45);
}

TEST(StdConditionVariable, WakesAWaitingThread) {
    StdConditionVariable condition;
    std::atomic<int> woken{0};
    std::atomic<pid_t> waiterId{0};
    std::thread waiter([&] {
        waiterId = static_cast<pid_t>(syscall(SYS_gettid));
        if (condition.WaitForSignal(120000))
            ++woken;
    });
    // Signal only once the waiter sleeps inside its wait (a signal given earlier would be
    // remembered, and the test would not show that a waiting thread is woken).
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    bool waiting = false;
    while (!waiting && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const pid_t id = waiterId;
        waiting = id != 0 && ThreadState(id) == 'S';
    }
    ASSERT_TRUE(waiting);
    condition.Signal(true);
    waiter.join();
    EXPECT_EQ(woken, 1);
}

TEST(StdSemaphore, CountLetsThatManyWaitsPass) {
    StdSemaphore semaphore(2);
    EXPECT_TRUE(semaphore.WaitForSignal(0));
    EXPECT_TRUE(semaphore.WaitForSignal(0));
    auto start = Clock::now();
    EXPECT_FALSE(semaphore.WaitForSignal(100));
    EXPECT_GE(ElapsedMs(start), 95);
    semaphore.Signal();
    EXPECT_TRUE(semaphore.WaitForSignal(100));
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        semaphore.Signal();
    });
    start = Clock::now();
    EXPECT_TRUE(semaphore.WaitForSignal(-1));
    later.join();
}

TEST(StdReadWriteLock, WriterExcludesReadersAndReadersShare) {
    StdReadWriteLock lock;
    EXPECT_TRUE(lock.LockRead(0));
    bool secondReader = false;
    bool writer = true;
    std::thread([&] {
        secondReader = lock.LockRead(100);
        if (secondReader)
            lock.UnlockRead();
        writer = lock.LockWrite(50);
    }).join();
    EXPECT_TRUE(secondReader);
    EXPECT_FALSE(writer);
    lock.UnlockRead();
    EXPECT_TRUE(lock.LockWrite(0));
    bool reader1 = true;
    bool reader2 = true;
    std::thread([&] {
        reader1 = lock.LockRead(100);
        reader2 = lock.LockRead(100);
    }).join();
    EXPECT_FALSE(reader1);
    EXPECT_FALSE(reader2);  // the failed first reader left no reader behind
    lock.UnlockWrite();
    EXPECT_TRUE(lock.LockRead(0));
    lock.UnlockRead();
    EXPECT_TRUE(lock.LockWrite(0));
    lock.UnlockWrite();
}

}  // namespace
