// The C interface's event bridge: the SDK's one observer of the client plug-in module's events,
// which calls every registered C callback with the event type, the status and the callback's user
// data, on the thread on which the module delivers the event.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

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
    // True when no callback is left.
    bool Remove(idsdk_event_callback callback);
    void Clear();
    size_t Count() const;

private:
    void Notify(idsdk_event_type type, std::int32_t status);

    mutable std::mutex m_mutex;
    std::unordered_map<idsdk_event_callback, void*> m_callbacks;
};

}  // namespace IdentityServices
}  // namespace Quorvex
