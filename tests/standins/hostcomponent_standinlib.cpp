// Stand-in for a component of a desktop SDK host that hands the plug-in a log function of its own
// and is unloaded again (dlclose) while the plug-in stays loaded. Each line it receives is one
// record on standard output in the host stand-in's format: "COMPONENT-LOG <level> 0 <length>",
// then the text. Built without unique symbols, so that dlclose really unmaps it.
// ComponentReinitialiseOnLog makes the next call of the log function initialise the plug-in again
// from within, as a host may do from its log function. ComponentCallOnLog makes the next call of
// the log function, once it has written its line, call a function of the host's (one that waits for
// the host's log lock, say) from within.
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

namespace {

using InitializeExFn = int (*)(const char*);
std::atomic<InitializeExFn> gReinitialise{nullptr};
std::string gReinitialiseText;
using HostHookFn = void (*)();
std::atomic<HostHookFn> gCallOnLog{nullptr};

void WriteRecord(const std::string& record) {
    // One write of the whole record, so that it never mixes with the host's own records.
    if (::write(1, record.data(), record.size()) < 0) {
        // Nothing to do: the test sees the record missing.
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void ComponentReinitialiseOnLog(InitializeExFn initializeEx,
                                                                                  const char* text) {
    gReinitialiseText = text == nullptr ? "" : text;
    gReinitialise.store(initializeEx, std::memory_order_release);
}

extern "C" __attribute__((visibility("default"))) void ComponentCallOnLog(HostHookFn hook) {
    gCallOnLog.store(hook, std::memory_order_release);
}

extern "C" __attribute__((visibility("default"))) void ComponentLog(const char* text, int level,
                                                                    void* /*defaultFunction*/) {
    const std::string payload = text == nullptr ? "" : text;
    const std::string record = "COMPONENT-LOG " + std::to_string(level) + " 0 " +
                               std::to_string(payload.size()) + "\n" + payload + "\n";
    WriteRecord(record);
    if (HostHookFn hook = gCallOnLog.exchange(nullptr, std::memory_order_acq_rel)) {
        hook();
    }
    if (InitializeExFn initializeEx = gReinitialise.exchange(nullptr, std::memory_order_acquire)) {
        const int rc = initializeEx(gReinitialiseText.c_str());
        WriteRecord("COMPONENT-REINIT - " + std::to_string(rc) + " 0\n\n");
    }
}
