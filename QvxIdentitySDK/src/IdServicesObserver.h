// The C interface's event bridge: the SDK's one observer of the client plug-in module's events,
// which calls every registered C callback with the event type, the status and the callback's user
// data, on the thread on which the module delivers the event.
//
// Removal is final: once Remove or Clear returns, the callbacks it removed are never called again
// and, for a removal from outside every callback, are not running on any thread, so the host may
// free their user data at once. A removal from inside a callback does not wait for its own thread's
// calls, nor for calls on other threads that are themselves inside a removal: two runs that each
// wait for the other would wait for ever.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "QvxIdentitySDK/ISSOClientFactory.h"
#include "QvxIdentitySDK/idsdk.h"

namespace Quorvex {
namespace IdentityServices {

class IdServicesObserver : public IObserver {
public:
    void OnEvent0(const std::int32_t& status) override;
    void OnEvent1(const std::int32_t& status) override;
    void OnEvent2(const std::int32_t& status) override;
    void OnEvent3(const std::int32_t& status) override;
    void OnEvent4(const std::int32_t& status) override;
    void OnNotice1() override;
    bool IsActive() override;
    void OnEvent5(const std::int32_t& status) override;  // status 1000, whatever the module passes
    void OnNotice2() override;

    // Stores the callback, replacing the user data of an earlier registration of it.
    void Add(idsdk_event_callback callback, void* userData);
    // True when no callback is left. Waits until no other thread is calling the callback (see
    // above for a removal from inside a callback).
    bool Remove(idsdk_event_callback callback);
    // Forgets every callback; waits as Remove does, for calls of any callback.
    void Clear();
    size_t Count() const;

    // True while the calling thread is inside a callback call.
    static bool InCallback();

private:
    struct Call {
        idsdk_event_callback callback;
        std::thread::id thread;
    };

    void Notify(idsdk_event_type type, std::int32_t status);
    // Whether another thread is calling callback (any callback when callback is null); with
    // skipRemovers, calls on threads that are inside a removal do not count.
    bool BusyElsewhere(idsdk_event_callback callback, bool skipRemovers) const;
    // Waits, under lock, until BusyElsewhere is false; from inside a callback, calls on threads
    // that are themselves removing do not count, and this thread counts as removing meanwhile.
    void WaitUntilIdle(std::unique_lock<std::mutex>& lock, idsdk_event_callback callback);

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    std::unordered_map<idsdk_event_callback, void*> m_callbacks;
    std::vector<Call> m_calls;  // callback calls in flight
    // Threads inside a removal that was called from inside a callback (once per such removal).
    std::vector<std::thread::id> m_removers;
};

}  // namespace IdentityServices
}  // namespace Quorvex
