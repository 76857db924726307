#include "TimerManager.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SingletonManager.h"
#include "StdProcessUtil.h"
#include "test_files.h"

namespace {

using Callback = STLUtils::TFunction<void, std::string, StdProcessUtil>;
using Clock = std::chrono::steady_clock;

struct Firings {
    std::mutex lock;
    std::map<std::string, int> count;
    std::vector<std::string> threadNames;
};

Firings& Record() {
    static Firings* firings = new Firings();
    return *firings;
}

void Fired(const std::string& name, void*) {
    char thread[32] = {};
    prctl(PR_GET_NAME, thread, 0, 0, 0);
    std::lock_guard<std::mutex> hold(Record().lock);
    ++Record().count[name];
    Record().threadNames.push_back(thread);
}

int Count(const std::string& name) {
    std::lock_guard<std::mutex> hold(Record().lock);
    return Record().count[name];
}

int TimerThreadCount() {
    DIR* tasks = opendir("/proc/self/task");
    int count = 0;
    while (dirent* entry = readdir(tasks)) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "WEXATimer")
            ++count;
    }
    closedir(tasks);
    return count;
}

bool TimerThreadExists() {
    DIR* tasks = opendir("/proc/self/task");
    bool found = false;
    while (dirent* entry = readdir(tasks)) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "WEXATimer")
            found = true;
    }
    closedir(tasks);
    return found;
}

// Waits until exactly count worker threads exist and answers the number seen last: a worker names
// itself once it runs, and one that has let go of the manager may still be ending. The bound only
// ends a hang.
int AwaitTimerThreads(int count) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    int seen = TimerThreadCount();
    while (seen != count && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        seen = TimerThreadCount();
    }
    return seen;
}

// Ticks on this thread every 50 ms for the given time.
void DriveTicks(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        StdProcessUtil::ScheduleTimer("", 0, Callback());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Every case starts and ends without a timer service (so without manual mode or a worker) and with
// nothing recorded, so the program passes run whole as well as one case at a time.
class TimerService : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear() {
        SingletonManager::Instance(Singleton::kDestroy);
        EXPECT_EQ(AwaitTimerThreads(0), 0);
        std::lock_guard<std::mutex> hold(Record().lock);
        Record().count.clear();
        Record().threadNames.clear();
    }
};

TEST_F(TimerService, ManualModeFiresPeriodicOnceAndNeverTimers) {
    EXPECT_FALSE(StdProcessUtil::IsTimerScheduled("periodic"));  // no manager is created by asking
    EXPECT_EQ(TimerManager::GetInstance(Singleton::kGetOnly), nullptr);
    EXPECT_TRUE(StdProcessUtil::ScheduleTimer("_ManualTrigger", 0, Callback()));
    EXPECT_TRUE(StdProcessUtil::ScheduleTimer("periodic", 1, Callback(Fired, nullptr)));
    EXPECT_TRUE(StdProcessUtil::ScheduleTimer("once", -1, Callback(Fired, nullptr)));
    EXPECT_TRUE(StdProcessUtil::ScheduleTimer("never", 0, Callback(Fired, nullptr)));
    EXPECT_FALSE(TimerThreadExists());
    // Ticks come at most once per 991 ms; a one-second timer is due 9 ms early.
    const auto scheduled = Clock::now();
    std::vector<long long> firedAt;
    while (Count("periodic") < 2 && Clock::now() - scheduled < std::chrono::seconds(6)) {
        const int before = Count("periodic");
        DriveTicks(20);
        if (Count("periodic") > before) {
            firedAt.push_back(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - scheduled).count());
        }
    }
    ASSERT_EQ(firedAt.size(), 2u);
    EXPECT_GE(firedAt[0], 980);
    EXPECT_GE(firedAt[1] - firedAt[0], 900);
    EXPECT_EQ(Count("once"), 1);
    EXPECT_EQ(Count("never"), 0);
    EXPECT_FALSE(StdProcessUtil::IsTimerScheduled("once"));
    EXPECT_TRUE(StdProcessUtil::IsTimerScheduled("never"));
    EXPECT_FALSE(TimerThreadExists());
    for (const std::string& name : Record().threadNames)
        EXPECT_NE(name, "WEXATimer");

    // Scheduling again replaces the callback and restarts the period.
    int replaced = 0;
    EXPECT_TRUE(
        StdProcessUtil::ScheduleTimer("periodic", 1, Callback([&](const std::string&) { ++replaced; })));
    const auto rescheduled = Clock::now();
    while (replaced == 0 && Clock::now() - rescheduled < std::chrono::seconds(4))
        DriveTicks(20);
    EXPECT_EQ(replaced, 1);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - rescheduled).count(), 980);
    EXPECT_EQ(Count("periodic"), 2);

    EXPECT_TRUE(StdProcessUtil::ScheduleTimer("periodic", 1, Callback()));
    EXPECT_FALSE(StdProcessUtil::IsTimerScheduled("periodic"));
    EXPECT_FALSE(StdProcessUtil::ScheduleTimer("periodic", 1, Callback()));
}

TEST_F(TimerService, WorkerThreadFiresAndEndsWhenIdle) {
    EXPECT_TRUE(StdProcessUtil::ScheduleTimer("tick", 1, Callback(Fired, nullptr)));
    EXPECT_EQ(AwaitTimerThreads(1), 1);
    const auto start = Clock::now();
    while (Count("tick") == 0 && Clock::now() - start < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(Count("tick"), 1);
    {
        std::lock_guard<std::mutex> hold(Record().lock);
        EXPECT_EQ(Record().threadNames.back(), "WEXATimer");
    }
    EXPECT_TRUE(StdProcessUtil::ScheduleTimer("tick", 1, Callback()));
    const auto removed = Clock::now();
    while (TimerThreadExists() && Clock::now() - removed < std::chrono::seconds(30)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(TimerThreadExists());
    // A new timer starts a new thread; releasing the registry stops it.
    EXPECT_TRUE(StdProcessUtil::ScheduleTimer("again", 100, Callback(Fired, nullptr)));
    EXPECT_EQ(AwaitTimerThreads(1), 1);
    SingletonManager::Instance(Singleton::kDestroy);
    EXPECT_EQ(AwaitTimerThreads(0), 0);
}

// Eight threads schedule their first timers at once: exactly one worker thread starts, and releasing
// the registry ends it before the manager goes (the sanitizer builds check that no worker touches
// the destroyed manager).
TEST_F(TimerService, TimersScheduledFromEightThreadsAtOnceStartOneWorker) {
    for (int round = 0; round < 3; ++round) {
        std::atomic<bool> go{false};
        std::atomic<int> fired{0};
        std::vector<std::thread> callers;
        for (int i = 0; i < 8; ++i) {
            callers.emplace_back([&go, &fired, i, round] {
                while (!go)
                    std::this_thread::yield();
                EXPECT_TRUE(
                    StdProcessUtil::ScheduleTimer("t" + std::to_string(round) + "-" + std::to_string(i), 1,
                                                  Callback([&fired](const std::string&) { ++fired; })));
            });
        }
        go = true;
        for (std::thread& caller : callers)
            caller.join();
        // Every timer fires once; by then a second worker, had one been started, would have named
        // itself long ago.
        const auto start = Clock::now();
        while (fired < 8 && Clock::now() - start < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_GE(fired.load(), 8);
        EXPECT_EQ(TimerThreadCount(), 1) << "round " << round;
        SingletonManager::Instance(Singleton::kDestroy);
        EXPECT_EQ(AwaitTimerThreads(0), 0) << "round " << round;
    }
}

}  // namespace
