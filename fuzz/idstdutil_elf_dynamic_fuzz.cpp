// Any bytes as a library file whose dynamic section the identity utility library's check of the
// libraries a loaded module brings reads: its needed libraries and the folders searched for them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "IdStdUtil/ElfDynamic.h"
#include "elf_dynamic_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Quorvex::StdUtil::ElfDynamicNames names;
    std::string reason;
    const bool read = Quorvex::StdUtil::ReadElfDynamicNames(data, size, names, reason);
    qvfuzz::CheckDynamicNames(read, reason, names);
    return 0;
}
