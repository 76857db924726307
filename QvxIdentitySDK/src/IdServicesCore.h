// Inside the library only: the one gate through which the exported classes and the C interface
// see the live core.
//
// IdServicesMgr::Initialize and Uninitialize, idsdk_init and idsdk_deinit all count on the same
// reference count. The call that brings it to 0 closes the gate first: from then on the core counts
// as not initialised (GetInstance answers null, CoreCall stays empty), the C interface forgets its
// callbacks and its product configuration, and the module is uninitialised only once no CoreCall
// is held any more. An initialisation meanwhile waits until the core is down.
#pragma once

namespace Quorvex {
namespace IdentityServices {

class IdServicesMgr;

// Brings the core up or counts once more: 1000; 3005 when no module can be loaded; 3004 when the
// caller stands inside a call or callback of the core being taken down (or inside the module's own
// initialisation), which it cannot wait for. Whatever the module throws is passed on with the
// count left as it was.
int InitializeCore();
// Undoes one initialisation: always 1000 (also when nothing was initialised). The last one takes
// the core down once the calls in flight are over; from inside such a call it leaves that to the
// last call that ends. With forgetInterface, one that leaves the core up for other
// initialisations forgets the C interface's callbacks and product configuration too, decided
// under the gate together with the count-down, and returns once they are forgotten.
int UninitializeCore(bool forgetInterface);

// True when the calling thread is inside a CoreCall or a callback: it must never wait for the core
// to go down, since the core may be waiting for it.
bool InsideCoreCall();

// Holds the live core for the length of one call; empty (and holding nothing) when the SDK is not
// initialised or is being taken down.
class CoreCall {
public:
    CoreCall();
    ~CoreCall();
    CoreCall(const CoreCall&) = delete;
    CoreCall& operator=(const CoreCall&) = delete;

    explicit operator bool() const { return m_manager != nullptr; }
    IdServicesMgr& Manager() const { return *m_manager; }

private:
    IdServicesMgr* m_manager = nullptr;
};

#ifdef QV_IDSDK_GATE_HOOK
// Test builds only (exported there): hook called by every uninitialisation before it takes the
// gate; null for none.
__attribute__((visibility("default"))) void SetCountDownHook(void (*hook)());
#endif

// Provided by the C interface (idsdk.cpp): forgets every callback, unregisters its bridge from the
// module through manager and forgets its product configuration; returns once no callback runs on
// another thread. Called while the gate is closed, before the module is uninitialised.
void ForgetInterfaceState(IdServicesMgr& manager);

}  // namespace IdentityServices
}  // namespace Quorvex
