#include "RequestGate.h"

#include <dlfcn.h>
#include <link.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>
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

// A reference on a loaded object (a dlopen handle), so that the loader keeps it mapped for as long
// as the reference lives.
class LoadedObjectReference {
public:
    LoadedObjectReference() = default;
    explicit LoadedObjectReference(void* handle) : mHandle(handle) {}
    ~LoadedObjectReference() {
        if (mHandle != nullptr) {
            ::dlclose(mHandle);
        }
    }
    LoadedObjectReference(LoadedObjectReference&& other) noexcept : mHandle(other.mHandle) {
        other.mHandle = nullptr;
    }
    LoadedObjectReference& operator=(LoadedObjectReference&& other) noexcept {
        if (this != &other) {
            LoadedObjectReference(std::move(other)).Swap(*this);
        }
        return *this;
    }
    LoadedObjectReference(const LoadedObjectReference&) = delete;
    LoadedObjectReference& operator=(const LoadedObjectReference&) = delete;

    bool Holds() const { return mHandle != nullptr; }
    void* Handle() const { return mHandle; }
    // Gives the reference up without unloading: at process end the object stays until the process
    // itself goes, as the identity SDK does.
    void Keep() { mHandle = nullptr; }

private:
    void Swap(LoadedObjectReference& other) noexcept { std::swap(mHandle, other.mHandle); }
    void* mHandle = nullptr;
};

// The name under which the loader lists the object whose segments hold an address. Read inside
// dl_iterate_phdr, which holds the loader's lock: an object unloaded meanwhile by another thread
// is never read after it went.
struct HolderSearch {
    uintptr_t address = 0;
    bool found = false;
    std::string name;
};

int FindHolder(struct dl_phdr_info* info, size_t /*size*/, void* data) {
    HolderSearch* search = static_cast<HolderSearch*>(data);
    for (ElfW(Half) index = 0; index < info->dlpi_phnum; ++index) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[index];
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && search->address - start < segment.p_memsz) {
            try {
                search->name = info->dlpi_name == nullptr ? "" : info->dlpi_name;
                search->found = true;
            } catch (...) {
                // Nothing may unwind through the loader; without the name nothing is held.
            }
            return 1;
        }
    }
    return 0;
}

// A reference on exactly the loaded object that holds the address, or none. The object is opened
// again by the name the loader lists it under (the main program by null), only if it is loaded
// already, and kept only when the loader, asked once the reference is held, places the address in
// that very object. No reference when the address lies in no loaded object (code made at run time)
// or its object cannot be opened as itself (one loaded into another namespace).
LoadedObjectReference HoldObjectOf(const void* address) {
    HolderSearch search;
    search.address = reinterpret_cast<uintptr_t>(address);
    ::dl_iterate_phdr(&FindHolder, &search);
    if (!search.found) {
        return LoadedObjectReference();
    }
    LoadedObjectReference held(
        ::dlopen(search.name.empty() ? nullptr : search.name.c_str(), RTLD_NOW | RTLD_NOLOAD));
    struct link_map* heldMap = nullptr;
    if (!held.Holds() || ::dlinfo(held.Handle(), RTLD_DI_LINKMAP, &heldMap) != 0 || heldMap == nullptr) {
        ::dlerror();
        return LoadedObjectReference();
    }
    Dl_info info;
    struct link_map* holderMap = nullptr;
    if (::dladdr1(address, &info, reinterpret_cast<void**>(&holderMap), RTLD_DL_LINKMAP) == 0 ||
        holderMap != heldMap) {
        return LoadedObjectReference();
    }
    return held;
}

// One installed host function and the reference that keeps its code loaded. Made by Install and
// never changed after, but for the fields below that the state's lock guards.
struct HostEntry {
    HostLogGuard::HostFunction function = nullptr;
    LoadedObjectReference object;
    // Calls of the function running now, on any thread.
    int running = 0;
    // Replaced while calls of it were still running: the last of them to return releases it.
    bool retired = false;
    std::unique_ptr<HostEntry> nextRetired;
};

struct LogState {
    std::mutex lock;
    std::condition_variable idle;
    std::unique_ptr<HostEntry> current;
    std::unique_ptr<HostEntry> retired;
    // Calls of any host function, installed or retired, running now on any thread.
    int running = 0;
    // Removals waiting for those calls to return.
    int waiting = 0;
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
// How many calls of host functions this thread is inside (a host may initialise, finalise or log
// from within its log function).
thread_local int tHostCallDepth = 0;

// Puts the next entry (or none) in place of the installed one, without waiting for anything: a host
// may replace its function while holding a lock that a call of the old one, on another thread,
// waits for. Gives the one replaced back, to be released once the lock is let go (its object may
// be unloaded then); while calls of it are still running, on this thread or any other, retires it
// instead, and the last of them to return releases it.
std::unique_ptr<HostEntry> SwapInstalled(LogState& state, std::unique_ptr<HostEntry> next) {
    std::unique_ptr<HostEntry> previous = std::move(state.current);
    state.current = std::move(next);
    if (previous != nullptr && previous->running > 0) {
        previous->retired = true;
        previous->nextRetired = std::move(state.retired);
        state.retired = std::move(previous);
    }
    return previous;
}

// Takes a retired entry out of the list, once its last call has returned.
std::unique_ptr<HostEntry> TakeRetired(LogState& state, const HostEntry* entry) {
    for (std::unique_ptr<HostEntry>* link = &state.retired; *link != nullptr; link = &(*link)->nextRetired) {
        if (link->get() == entry) {
            std::unique_ptr<HostEntry> taken = std::move(*link);
            *link = std::move(taken->nextRetired);
            return taken;
        }
    }
    return nullptr;
}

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
    std::unique_ptr<HostEntry> next = std::make_unique<HostEntry>();
    next->function = function;
    // Asked of the loader outside the lock: a host's log function may load or unload objects.
    next->object = HoldObjectOf(reinterpret_cast<const void*>(function));
    LogState& state = Log();
    std::unique_ptr<HostEntry> previous;
    std::unique_lock<std::mutex> hold(state.lock);
    if (!state.closedForGood) {
        previous = SwapInstalled(state, std::move(next));
    }
    hold.unlock();
}

void HostLogGuard::ForgetUnlessHeld() {
    LogState& state = Log();
    std::unique_ptr<HostEntry> previous;
    std::unique_lock<std::mutex> hold(state.lock);
    if (state.current != nullptr && !state.current->object.Holds()) {
        previous = SwapInstalled(state, nullptr);
    }
    hold.unlock();
}

void HostLogGuard::Remove(bool forGood) {
    LogState& state = Log();
    std::unique_ptr<HostEntry> previous;
    std::unique_lock<std::mutex> hold(state.lock);
    state.closedForGood = state.closedForGood || forGood;
    previous = SwapInstalled(state, nullptr);
    if (previous != nullptr && state.closedForGood) {
        previous->object.Keep();
    }
    // Finalize and process end return only once no host function, the one removed or one replaced
    // earlier, runs on another thread; the calls this thread is inside cannot return before it does.
    const int own = tHostCallDepth;
    ++state.waiting;
    state.idle.wait(hold, [&] { return state.running <= own; });
    --state.waiting;
    hold.unlock();
}

bool HostLogGuard::IsInstalled() {
    LogState& state = Log();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.current != nullptr;
}

bool HostLogGuard::Forward(const char* text, int level, DefaultFunction defaultFunction) {
    LogState& state = Log();
    HostEntry* entry = nullptr;
    {
        std::lock_guard<std::mutex> hold(state.lock);
        entry = state.current.get();
        if (entry == nullptr) {
            return false;
        }
        ++entry->running;
        ++state.running;
    }
    ++tHostCallDepth;
    entry->function(text, level, defaultFunction);
    --tHostCallDepth;
    // The last call out of a retired function releases it, once the lock is let go: unloading its
    // object takes the loader's lock and may run code of the host's.
    std::unique_ptr<HostEntry> finished;
    std::unique_lock<std::mutex> hold(state.lock);
    --state.running;
    if (--entry->running == 0 && entry->retired) {
        finished = TakeRetired(state, entry);
        if (finished != nullptr && state.closedForGood) {
            finished->object.Keep();
        }
    }
    if (state.waiting > 0) {
        state.idle.notify_all();
    }
    hold.unlock();
    return true;
}

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
