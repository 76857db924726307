// The C interface's event bridge: the SDK's one observer of the client plug-in module's events,
// which calls every registered C callback with the event type, the status and the callback's user
// data, on the thread on which the module delivers the event.
//
// Removal is final: once Remove or Clear returns, the callbacks it removed are not running on any
// other thread and are never called again, so the host may free their user data at once. A
// callback that removes itself (or everything) from inside its own call does not wait for itself.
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
    // True when no callback is left. Waits until no other thread is calling the callback.
    bool Remove(idsdk_event_callback callback);
    // Waits until no other thread is calling any callback.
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
    // Whether another thread is calling callback (any callback when callback is null).
    bool BusyElsewhere(idsdk_event_callback callback) const;

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    std::unordered_map<idsdk_event_callback, void*> m_callbacks;
    std::vector<Call> m_calls;  // callback calls in flight
};

}  // namespace IdentityServices
}  // namespace Quorvex
