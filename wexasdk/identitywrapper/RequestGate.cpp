#include "RequestGate.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace Quorvex {
namespace WEXADesktopSDK {

namespace {

// Both states are made once, in the library's own storage, and never destroyed: a host thread may
// still reach them while the process ends and the library's static objects are being destroyed.
struct GateState {
    std::mutex lock;
    std::condition_variable changed;
    std::condition_variable cancelled;
    int inFlight = 0;
    bool finalizing = false;
    bool closed = false;
    // The same, read without the lock: messages refused after unload never touch the lock, so
    // a host thread that keeps sending cannot starve the unload hook of it.
    std::atomic<bool> closedForGood{false};
    RequestRecord* head = nullptr;
};

GateState& Gate() {
    alignas(GateState) static unsigned char storage[sizeof(GateState)];
    static GateState* state = new (storage) GateState();
    return *state;
}

struct LogState {
    std::mutex lock;
    std::condition_variable idle;
    HostLogGuard::HostFunction function = nullptr;
    int running = 0;
    bool closedForGood = false;
};

LogState& Log() {
    alignas(LogState) static unsigned char storage[sizeof(LogState)];
    static LogState* state = new (storage) LogState();
    return *state;
}

// The innermost request of this thread (a host may send a message from within its log function).
thread_local RequestRecord* tCurrent = nullptr;
thread_local RequestRecord* tOuter[8] = {};
thread_local int tDepth = 0;
// Whether this thread is finalising: a message it sends meanwhile (from the host's log function)
// is refused rather than waited for.
thread_local bool tFinalizing = false;
// How many calls of the host's function this thread is inside.
thread_local int tLogDepth = 0;

}  // namespace

bool RequestGate::Enter(RequestRecord* record) {
    GateState& gate = Gate();
    if (tFinalizing || gate.closedForGood.load(std::memory_order_acquire)) {
        return false;
    }
    std::unique_lock<std::mutex> hold(gate.lock);
    // A finalisation is waited for, unless this thread is inside a request already: that request
    // holds the finalisation back, so waiting could never end.
    gate.changed.wait(hold, [&] { return !gate.finalizing || gate.closed || tCurrent != nullptr; });
    if (gate.closed || tDepth >= static_cast<int>(sizeof tOuter / sizeof tOuter[0])) {
        return false;
    }
    ++gate.inFlight;
    record->mNext = gate.head;
    if (gate.head != nullptr) {
        gate.head->mPrevious = record;
    }
    gate.head = record;
    tOuter[tDepth++] = tCurrent;
    tCurrent = record;
    return true;
}

void RequestGate::Leave(RequestRecord* record) {
    GateState& gate = Gate();
    std::lock_guard<std::mutex> hold(gate.lock);
    if (record->mPrevious != nullptr) {
        record->mPrevious->mNext = record->mNext;
    } else {
        gate.head = record->mNext;
    }
    if (record->mNext != nullptr) {
        record->mNext->mPrevious = record->mPrevious;
    }
    record->mPrevious = record->mNext = nullptr;
    tCurrent = tOuter[--tDepth];
    if (--gate.inFlight == 0) {
        gate.changed.notify_all();
    }
}

RequestRecord* RequestGate::Current() {
    return tCurrent;
}

void RequestGate::CancelLogins(const RequestRecord* except) {
    GateState& gate = Gate();
    std::lock_guard<std::mutex> hold(gate.lock);
    for (RequestRecord* record = gate.head; record != nullptr; record = record->mNext) {
        if (record != except && record->IsLogin()) {
            record->Cancel();
        }
    }
    gate.cancelled.notify_all();
}

void RequestGate::SleepUnlessCancelled(const RequestRecord* record, long long milliseconds) {
    if (milliseconds <= 0) {
        return;
    }
    if (record == nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    GateState& gate = Gate();
    std::unique_lock<std::mutex> hold(gate.lock);
    gate.cancelled.wait_for(hold, std::chrono::milliseconds(milliseconds),
                            [&] { return record->IsCancelled(); });
}

bool RequestGate::BeginFinalize() {
    if (tCurrent != nullptr) {
        return false;
    }
    GateState& gate = Gate();
    std::unique_lock<std::mutex> hold(gate.lock);
    gate.changed.wait(hold, [&] { return !gate.finalizing || gate.closed; });
    if (gate.closed) {
        return false;
    }
    gate.finalizing = true;
    // The session ends: waits in flight stop at their next test instead of running out.
    for (RequestRecord* record = gate.head; record != nullptr; record = record->mNext) {
        record->Cancel();
    }
    gate.cancelled.notify_all();
    gate.changed.wait(hold, [&] { return gate.inFlight == 0; });
    tFinalizing = true;
    return true;
}

void RequestGate::EndFinalize() {
    GateState& gate = Gate();
    std::lock_guard<std::mutex> hold(gate.lock);
    tFinalizing = false;
    gate.finalizing = false;
    gate.changed.notify_all();
}

bool RequestGate::CloseForUnload(long long waitMilliseconds) {
    GateState& gate = Gate();
    std::unique_lock<std::mutex> hold(gate.lock);
    gate.closed = true;
    gate.closedForGood.store(true, std::memory_order_release);
    gate.changed.notify_all();
    for (RequestRecord* record = gate.head; record != nullptr; record = record->mNext) {
        record->Cancel();
    }
    gate.cancelled.notify_all();
    // The requests of this thread (an exit from within a message) cannot leave before it returns.
    const int own = tDepth;
    return gate.changed.wait_for(hold, std::chrono::milliseconds(waitMilliseconds),
                                 [&] { return gate.inFlight <= own && !gate.finalizing; });
}

void HostLogGuard::Install(HostFunction function) {
    LogState& state = Log();
    std::lock_guard<std::mutex> hold(state.lock);
    if (!state.closedForGood) {
        state.function = function;
    }
}

void HostLogGuard::Remove(bool forGood) {
    LogState& state = Log();
    std::unique_lock<std::mutex> hold(state.lock);
    state.function = nullptr;
    state.closedForGood = state.closedForGood || forGood;
    const int own = tLogDepth;
    state.idle.wait(hold, [&] { return state.running <= own; });
}

bool HostLogGuard::IsInstalled() {
    LogState& state = Log();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.function != nullptr;
}

bool HostLogGuard::Forward(const char* text, int level, DefaultFunction defaultFunction) {
    LogState& state = Log();
    HostFunction function = nullptr;
    {
        std::lock_guard<std::mutex> hold(state.lock);
        function = state.function;
        if (function == nullptr) {
            return false;
        }
        ++state.running;
    }
    ++tLogDepth;
    function(text, level, defaultFunction);
    --tLogDepth;
    std::lock_guard<std::mutex> hold(state.lock);
    if (--state.running == 0) {
        state.idle.notify_all();
    }
    return true;
}

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
