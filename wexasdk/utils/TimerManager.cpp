#include "TimerManager.h"

#include <time.h>

#include <vector>

#include "StdProcessUtil.h"

namespace {

const char kManagerName[] = "TimerManager";
const int kManagerOrder = 12;
const char kManualTrigger[] = "_ManualTrigger";
// One tick at most per this many ms, whichever thread asks.
const long long kMinTickDistance = 991;
// A timer is due this many ms before its interval has fully passed.
const long long kDueSlack = 9;
// The worker thread ends after this long without timers.
const long long kIdleLimit = 3000;

long long NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000LL + now.tv_nsec / 1000000;
}

// The manager whose worker is the calling thread, if any.
thread_local const void* tWorkerOf = nullptr;

bool NoWorkers(void* const& workers, void*) {
    return static_cast<const std::atomic<int>*>(workers)->load() == 0;
}

void SleepOneSecond() {
    timespec left{1, 0};
    while (nanosleep(&left, &left) != 0) {
    }
}

}  // namespace

int TimerManager::TimerThreadEntry(void* const& data, void* manager) {
    return static_cast<TimerManager*>(manager)->TimerThread_Proc(data);
}

Singleton* TimerManager::InstanceFunctionImpl(Singleton*& slot, SingletonFlag flag) {
    if (flag == kGetOrCreate && slot == nullptr) {
        slot = new TimerManager();
    }
    return slot;
}

TimerManager* TimerManager::GetInstance(SingletonFlag flag) {
    return static_cast<TimerManager*>(
        Singleton::GetInstanceImpl(InstanceFunctionImpl, flag, kManagerName, kManagerOrder));
}

TimerManager::TimerManager() {}

TimerManager::~TimerManager() {
    mRunning = false;
    mThread.Wait(-1);
    WaitForWorkers();
}

void TimerManager::WaitForWorkers() {
    if (mWorkers.load() == 0)
        return;
    StdProcessUtil::WaitForCondition(STLUtils::TFunction<bool, void*, StdProcessUtil>(NoWorkers, nullptr),
                                     &mWorkers, -1, 10);
}

bool TimerManager::OnWorkerThread() const {
    return tWorkerOf == this;
}

bool TimerManager::Schedule(const std::string& name, long long intervalSeconds,
                            const TimerCallback& callback) {
    if (name.empty()) {
        if (NowMs() - mLastTick >= kMinTickDistance) {
            Tick();
        }
        return true;
    }
    if (name == kManualTrigger) {
        StdAutoMutexLock start(mStartLock);
        if (intervalSeconds != 0) {
            if (mRunning && mThread.GetThreadId() <= 0) {
                mRunning = false;
            }
        } else {
            mRunning = false;
            mThread.Wait(-1);
            WaitForWorkers();
            mRunning = true;
        }
        return true;
    }
    if (callback.IsEmpty()) {
        StdAutoMutexLock hold(mLock);
        return mTimers.erase(name) > 0;
    }
    {
        StdAutoMutexLock hold(mLock);
        Timer& timer = mTimers[name];
        timer.interval = intervalSeconds * 1000;
        timer.lastFiring = timer.interval == 0 ? 0 : NowMs();
        timer.callback = callback;
    }
    // A callback scheduling on the worker thread needs no start: that worker runs (or, stopping,
    // was stopped on purpose), and it could not wait for itself to end.
    if (OnWorkerThread())
        return true;
    StdAutoMutexLock start(mStartLock);
    if (!mRunning) {
        // A worker that is ending (the flag is clear) ends within a second; the next one starts only
        // then, so that one worker at most ever runs.
        mThread.Wait(-1);
        WaitForWorkers();
        mRunning = true;
        ++mWorkers;
        try {
            mThread.Run(StdThread::ThreadFunction(TimerThreadEntry, this), nullptr);
        } catch (...) {
            --mWorkers;
            mRunning = false;
            throw;
        }
    }
    return true;
}

bool TimerManager::IsScheduled(const std::string& name) {
    StdAutoMutexLock hold(mLock);
    return mTimers.find(name) != mTimers.end();
}

void TimerManager::Tick() {
    std::vector<std::pair<std::string, TimerCallback>> due;
    const long long now = NowMs();
    {
        StdAutoMutexLock hold(mLock);
        for (auto it = mTimers.begin(); it != mTimers.end();) {
            Timer& timer = it->second;
            const long long period = timer.interval < 0 ? -timer.interval : timer.interval;
            if (timer.interval != 0 && now - timer.lastFiring >= period - kDueSlack) {
                timer.lastFiring = now;
                due.emplace_back(it->first, timer.callback);
                if (timer.interval < 0) {
                    it = mTimers.erase(it);
                    continue;
                }
            }
            ++it;
        }
    }
    for (const auto& entry : due) {
        entry.second(entry.first);
    }
    {
        // The flag is cleared under the timers' lock, after the map was seen empty under it: a timer
        // scheduled meanwhile is then either seen here or finds the flag clear and starts a worker.
        // The flag is never set here, so a manager being destroyed is never revived.
        StdAutoMutexLock hold(mLock);
        if (!mTimers.empty()) {
            mIdleSince = 0;
        } else if (mIdleSince == 0) {
            mIdleSince = NowMs();
        } else if (mThread.IsRunning() && NowMs() - mIdleSince > kIdleLimit) {
            mRunning = false;
        }
    }
    mLastTick = NowMs();
}

int TimerManager::TimerThread_Proc(void* const&) {
    StdProcessUtil::SetThreadName("WEXATimer");
    tWorkerOf = this;
    while (mRunning) {
        SleepOneSecond();
        if (!mRunning) {
            break;
        }
        if (NowMs() - mLastTick < kMinTickDistance) {
            continue;
        }
        Tick();
    }
    tWorkerOf = nullptr;
    // The last use of this object on this thread: the manager may be destroyed right after.
    --mWorkers;
    return 0;
}

bool StdProcessUtil::ScheduleTimer(const std::string& name, long long intervalSeconds,
                                   STLUtils::TFunction<void, std::string, StdProcessUtil> callback) {
    TimerManager* manager = TimerManager::GetInstance(Singleton::kGetOrCreate);
    return manager != nullptr && manager->Schedule(name, intervalSeconds, callback);
}

bool StdProcessUtil::IsTimerScheduled(const std::string& name) {
    TimerManager* manager = TimerManager::GetInstance(Singleton::kGetOnly);
    return manager != nullptr && manager->IsScheduled(name);
}
