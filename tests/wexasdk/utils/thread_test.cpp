#include "StdThread.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "StdProcessUtil.h"

namespace {

using Function = StdThread::ThreadFunction;

// Waits until condition holds and answers it; the bound only ends a hang. Run answers once the new
// thread has registered or after 1,000 ms, whichever comes first, so a test that needs the thread
// running waits for that itself.
template <typename Condition>
bool Eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

int ReturnSeven(void* const&, void*) {
    return 7;
}

TEST(StdThread, StartHandshakeAndResult) {
    StdThread thread;
    EXPECT_EQ(thread.GetResult(), -2);
    EXPECT_EQ(thread.GetThreadId(), 0);
    // The kernel id, 0 when the thread already ended, or -1 when Run stopped waiting for it.
    const long long id = thread.Run(Function(ReturnSeven, nullptr), nullptr);
    EXPECT_GE(id, -1);
    EXPECT_TRUE(thread.Wait(-1));
    EXPECT_EQ(thread.GetResult(), 7);
    EXPECT_EQ(thread.GetThreadId(), 0);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.Run(Function(), nullptr), 0);  // an empty function starts nothing
    EXPECT_EQ(thread.GetResult(), 7);
}

TEST(StdThread, RunningThreadReportsItsKernelIdAndWaitTimesOut) {
    std::atomic<bool> release{false};
    std::atomic<long long> seen{0};
    auto body = [&](void* const& data) {
        seen = StdProcessUtil::GetThreadId();
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return *static_cast<int*>(data);
    };
    int value = 42;
    StdThread thread{Function(body), &value};
    EXPECT_TRUE(Eventually([&] { return thread.GetThreadId() > 0; }));
    const long long id = thread.GetThreadId();
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_EQ(thread.GetResult(), -1);
    EXPECT_EQ(thread.Run(Function(body), &value), id);  // already running: nothing new
    EXPECT_FALSE(thread.Wait(120));
    EXPECT_TRUE(thread.IsRunning());
    release = true;
    EXPECT_TRUE(thread.Wait(-1));
    EXPECT_EQ(seen.load(), id);
    EXPECT_EQ(thread.GetResult(), 42);
    // A finished object can run again.
    release = false;
    value = 43;
    EXPECT_NE(thread.Run(Function(body), &value), 0);
    EXPECT_TRUE(Eventually([&] { return thread.IsRunning(); }));
    release = true;
    EXPECT_TRUE(thread.Wait(-1));
    EXPECT_EQ(thread.GetResult(), 43);
}

TEST(StdThread, DestroyingTheOwnerDoesNotWaitAndTheThreadNeverTouchesIt) {
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    {
        auto thread =
            std::make_unique<StdThread>(Function([&](void* const&) {
                                            while (!release)
                                                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                            return 5;
                                        }),
                                        nullptr);
        EXPECT_TRUE(Eventually([&] { return thread->IsRunning(); }));
        // The body runs until the watcher below releases it: a destructor that waited for it
        // would never return.
        thread.reset();
    }
    // Reuse the freed memory so that a late write by the thread would be seen.
    std::vector<std::unique_ptr<std::vector<char>>> filler;
    for (int i = 0; i < 64; ++i)
        filler.push_back(std::make_unique<std::vector<char>>(sizeof(StdThread), 'z'));
    StdThread watcher{Function([&](void* const&) {
                          release = true;
                          std::this_thread::sleep_for(std::chrono::milliseconds(50));
                          finished = true;
                          return 0;
                      }),
                      nullptr};
    EXPECT_TRUE(watcher.Wait(-1));
    EXPECT_TRUE(finished);
    for (const auto& block : filler) {
        for (char c : *block)
            ASSERT_EQ(c, 'z');
    }
}

TEST(StdThread, MainThreadTestsAndRunFunctionOnMainThread) {
    EXPECT_TRUE(StdThread::IsCurrentThreadIsMainThread());
    bool onWorker = true;
    long long ranOn = 0;
    long long worker = 0;
    std::thread([&] {
        onWorker = StdThread::IsCurrentThreadIsMainThread();
        worker = StdProcessUtil::GetThreadId();
        EXPECT_EQ(StdThread::RunFunctionOnMainThread(Function([&](void* const&) {
                                                         ranOn = StdProcessUtil::GetThreadId();
                                                         return 3;
                                                     }),
                                                     nullptr),
                  3);
    }).join();
    EXPECT_FALSE(onWorker);
    EXPECT_EQ(ranOn, worker);
    EXPECT_EQ(StdThread::RunFunctionOnMainThread(Function(), nullptr), 0);
}

TEST(StdThread, ThreadLockIsTheManagersRegisteredMutex) {
    { StdAutoThreadLock hold; }
    StdThreadManager* manager = StdThreadManager::GetInstance(Singleton::kGetOnly);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetSingletonName(), "StdThreadManager");
    EXPECT_EQ(manager->GetSingletonOrder(), 7);
    bool free = false;
    {
        StdAutoThreadLock hold;
        std::thread([&] { free = manager->GetThreadLock().try_lock_for(0); }).join();
    }
    EXPECT_FALSE(free);
}

// Several threads start the same object at once: one thread starts, the others answer the id they
// found (starting or running) and start nothing.
TEST(StdThread, StartedFromSeveralThreadsAtOnceRunsOnce) {
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> started{0};
        std::atomic<bool> release{false};
        auto body = [&](void* const&) {
            ++started;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 3;
        };
        StdThread thread;
        std::atomic<bool> go{false};
        std::vector<long long> answers(8, 0);
        std::vector<std::thread> callers;
        for (size_t i = 0; i < answers.size(); ++i) {
            callers.emplace_back([&, i] {
                while (!go)
                    std::this_thread::yield();
                answers[i] = thread.Run(Function(body), nullptr);
            });
        }
        go = true;
        for (std::thread& caller : callers)
            caller.join();
        // The body starts once; its thread registered before it, so from then on its id is known.
        // Every caller answered that id or -1: the thread had not registered yet, or (for the one
        // that started it) Run stopped waiting for it.
        EXPECT_TRUE(Eventually([&] { return started.load() > 0; })) << "round " << round;
        EXPECT_EQ(started.load(), 1) << "round " << round;
        const long long id = thread.GetThreadId();
        EXPECT_GT(id, 0);
        for (long long answer : answers) {
            EXPECT_TRUE(answer == id || answer == -1) << answer;
        }
        release = true;
        EXPECT_TRUE(thread.Wait(-1));
        EXPECT_EQ(thread.GetResult(), 3);
        EXPECT_EQ(started.load(), 1);
    }
}

}  // namespace
