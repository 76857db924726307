// What keeps the plug-in's code, its objects and the identity SDK in place while a host thread is
// inside an export, and the host's log function from being called once it may be gone.
//
// Every message passes the request gate. The host's Finalize closes the gate for a moment: it asks
// the requests in flight to stop waiting, waits until they have left, releases everything and
// opens the gate again; messages that come meanwhile wait for it. The library's exit hook (the
// library itself is never unmapped, so it runs only at the end of the process) closes the gate for
// good: later messages are refused at once, without touching anything that exit destroys.
//
// The host's log function is called only through HostLogGuard, which unload and exit close before
// they finish: no call begins after them, and none is still running when they return. The guard
// keeps the loaded object that holds the function loaded for as long as the function is installed
// or a call of it runs: the plug-in outlives a host's dlclose, and a host component may be unloaded
// while its function is still the one installed, or still running on another thread after it was
// replaced.
#pragma once

#include <atomic>
#include <cstdint>

namespace Quorvex {
namespace WEXADesktopSDK {

// One request in flight. Its stop flag is its own: clear when the request starts, set by a
// "_cancel" (for a "Login") or by finalisation and unload (for any request).
class RequestRecord {
public:
    explicit RequestRecord(bool isLogin) : mIsLogin(isLogin) {}
    bool IsCancelled() const { return mCancelled.load(std::memory_order_acquire); }
    void Cancel() { mCancelled.store(true, std::memory_order_release); }
    bool IsLogin() const { return mIsLogin; }

private:
    friend class RequestGate;
    std::atomic<bool> mCancelled{false};
    bool mIsLogin;
    RequestRecord* mPrevious = nullptr;
    RequestRecord* mNext = nullptr;
};

class RequestGate {
public:
    // False when the gate is closed for good; the caller then answers without doing anything.
    static bool Enter(RequestRecord* record);
    static void Leave(RequestRecord* record);
    // The request the calling thread is handling, or null.
    static RequestRecord* Current();
    // Sets the stop flag of every "Login" in flight but the caller's own.
    static void CancelLogins(const RequestRecord* except);
    // Sleeps the time, or less when the request is asked to stop meanwhile; a wait that tests
    // its condition now and then sleeps here, so that a stop ends it at once.
    static void SleepUnlessCancelled(const RequestRecord* record, long long milliseconds);

    // The host's Finalize: true when it may go on (the gate is then held until EndFinalize);
    // false when it must do nothing, because the gate is closed for good or the calling thread is
    // itself inside a request (a Finalize from within the host's log function).
    static bool BeginFinalize();
    static void EndFinalize();

    // Unload hook: closes the gate for good, asks every request in flight to stop and waits for
    // them to leave, at most the given time. True when none is left.
    static bool CloseForUnload(long long waitMilliseconds);
};

class HostLogGuard {
public:
    typedef void (*DefaultFunction)(const char* text, int level);
    typedef void (*HostFunction)(const char* text, int level, DefaultFunction defaultFunction);

    // Installs the host's function in place of the one before; refused once the guard is closed
    // for good. No call of the one before begins once this returns, but calls of it already
    // running on other threads are not waited for (the host may hold a lock they wait for): they
    // finish, and the last of them to return releases its object. The loaded object that holds a
    // function is kept loaded until the function is replaced or removed and no call of it runs.
    static void Install(HostFunction function);
    // What an initialisation that gives no function does: the installed function stays when its
    // object is kept loaded; one that lies in no object the plug-in could keep loaded (code the
    // host made at run time, say) is forgotten, as it may have gone with an earlier host, without
    // waiting for its calls that are running, as Install.
    static void ForgetUnlessHeld();
    // Forgets the host's function, after every call of a host function that is running on another
    // thread has returned, and releases its object. With forGood, no function is ever installed
    // again and the objects stay loaded (process end).
    static void Remove(bool forGood);
    // Whether a host function would take a line now.
    static bool IsInstalled();
    // Calls the host's function when one is installed; answers whether it was called.
    static bool Forward(const char* text, int level, DefaultFunction defaultFunction);
};

// A request's place in the gate for as long as the object lives.
class RequestScope {
public:
    explicit RequestScope(bool isLogin) : mRecord(isLogin), mEntered(RequestGate::Enter(&mRecord)) {}
    ~RequestScope() {
        if (mEntered) {
            RequestGate::Leave(&mRecord);
        }
    }
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;

    bool Entered() const { return mEntered; }
    RequestRecord& Record() { return mRecord; }

private:
    RequestRecord mRecord;
    bool mEntered;
};

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
