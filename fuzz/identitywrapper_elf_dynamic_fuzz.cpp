// Any bytes as a library file whose dynamic section the wrapper plug-in's check of the libraries a
// loaded file brings reads: its needed libraries and the folders searched for them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "LibraryDynamicNames.h"
#include "elf_dynamic_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Quorvex::WEXADesktopSDK::LibraryDynamicNames names;
    std::string reason;
    const bool read = Quorvex::WEXADesktopSDK::ReadLibraryDynamicNames(data, size, names, reason);
    qvfuzz::CheckDynamicNames(read, reason, names);
    return 0;
}
