// Any bytes as the system loader's cache, which the identity utility library's check of the
// libraries a loaded module brings reads to find where the loader takes a system library.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "IdStdUtil/LoaderCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<Quorvex::StdUtil::LoaderCacheEntry> entries;
    std::string reason;
    const bool read = Quorvex::StdUtil::ParseLoaderCache(data, size, entries, reason);
    // A refusal says why and keeps nothing; every text read lies within the bytes given.
    if (!read && (reason.empty() || !entries.empty()))
        std::abort();
    for (const auto& entry : entries) {
        if (entry.name.size() >= size || entry.path.size() >= size ||
            entry.name.find('\0') != std::string::npos || entry.path.find('\0') != std::string::npos)
            std::abort();
    }
    return 0;
}
