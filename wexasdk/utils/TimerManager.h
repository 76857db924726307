// Named periodic timers run by one worker thread, "WEXATimer", that wakes once a second; or, in
// manual mode, by ticks the caller asks for. Timers are scheduled with StdProcessUtil::ScheduleTimer.
#pragma once

#include <atomic>
#include <map>
#include <string>

#include "STLUtils.h"
#include "SingletonManager.h"
#include "StdMutex.h"
#include "StdThread.h"

class StdProcessUtil;

// Registered as "TimerManager" with destruction order 12.
class TimerManager : public Singleton {
public:
    typedef STLUtils::TFunction<void, std::string, StdProcessUtil> TimerCallback;

    struct Timer {
        long long interval = 0;    // ms; positive periodic, negative once, 0 never fires
        long long lastFiring = 0;  // ms of the steady clock
        TimerCallback callback;
    };

    static Singleton* InstanceFunctionImpl(Singleton*& slot, SingletonFlag flag);
    static TimerManager* GetInstance(SingletonFlag flag = kGetOrCreate);
    ~TimerManager() override;

    bool Schedule(const std::string& name, long long intervalSeconds, const TimerCallback& callback);
    bool IsScheduled(const std::string& name);
    int TimerThread_Proc(void* const& data);

    // Runs the due timers once on the calling thread.
    void Tick();

private:
    TimerManager();
    static int TimerThreadEntry(void* const& data, void* manager);
    // Waits until no worker thread runs TimerThread_Proc any more.
    void WaitForWorkers();
    bool OnWorkerThread() const;

    std::map<std::string, Timer> mTimers;
    StdMutex mLock;
    // Held across the test of the running flag and the start of the worker thread, so that callers
    // on several threads start one worker between them.
    StdMutex mStartLock;
    StdThread mThread;
    std::atomic<bool> mRunning{false};
    // Worker threads started and not yet out of TimerThread_Proc; the manager is not destroyed
    // before this is 0, even for a worker that registered too late for mThread to know it.
    std::atomic<int> mWorkers{0};
    std::atomic<long long> mLastTick{0};
    std::atomic<long long> mIdleSince{0};
};
