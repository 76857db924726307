// Any bytes as a library file whose dynamic section the wrapper plug-in's check of the libraries a
// loaded file brings reads: its needed libraries and the folders searched for them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "LibraryDynamicNames.h"

using Quorvex::WEXADesktopSDK::ReadLibraryDynamicNames;
using Quorvex::WEXADesktopSDK::LibraryDynamicNames;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LibraryDynamicNames names;
    std::string reason;
    const bool read = ReadLibraryDynamicNames(data, size, names, reason);
    if (!read) {
        if (reason.empty()) {
            abort();
        }
        return 0;
    }
    // A file of another kind names nothing; RPATH counts only without RUNPATH; every name is a
    // text without its terminating zero byte.
    if (names.foreign && (!names.needed.empty() || names.hasRunPath || names.hasRPath)) {
        abort();
    }
    if ((names.hasRunPath && names.hasRPath) || names.hasRunPath != !names.runPath.empty() ||
        names.hasRPath != !names.rPath.empty()) {
        abort();
    }
    for (const auto* list : {&names.needed, &names.runPath, &names.rPath}) {
        for (const std::string& name : *list) {
            if (name.find('\0') != std::string::npos || name.size() > 4096) {
                abort();
            }
        }
    }
    return 0;
}
