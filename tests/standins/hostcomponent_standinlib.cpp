// Stand-in for a component of a desktop SDK host that hands the plug-in a log function of its own
// and is unloaded again (dlclose) while the plug-in stays loaded. Each line it receives is one
// record on standard output in the host stand-in's format: "COMPONENT-LOG <level> 0 <length>",
// then the text. Built without unique symbols, so that dlclose really unmaps it.
#include <unistd.h>

#include <cstring>
#include <string>

extern "C" __attribute__((visibility("default"))) void ComponentLog(const char* text, int level,
                                                                    void* /*defaultFunction*/) {
    const std::string payload = text == nullptr ? "" : text;
    const std::string record = "COMPONENT-LOG " + std::to_string(level) + " 0 " +
                               std::to_string(payload.size()) + "\n" + payload + "\n";
    // One write of the whole record, so that it never mixes with the host's own records.
    if (::write(1, record.data(), record.size()) < 0) {
        // Nothing to do: the test sees the record missing.
    }
}
