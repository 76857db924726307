// Any bytes as the loader's cache, which the wrapper plug-in's check of the libraries a loaded file
// brings reads to find where the loader takes a system library.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "LoaderCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<Quorvex::WEXADesktopSDK::LoaderCacheEntry> entries;
    std::string reason;
    const bool read = Quorvex::WEXADesktopSDK::ParseLoaderCache(data, size, entries, reason);
    // A refusal says why and gives nothing; what is given lies in the file and is a name with an
    // absolute path.
    if (!read && (reason.empty() || !entries.empty())) {
        std::abort();
    }
    for (const auto& entry : entries) {
        if (entry.name.empty() || entry.path.empty() || entry.path[0] != '/' || entry.name.size() > size ||
            entry.path.size() > size) {
            std::abort();
        }
    }
    // Asked for one name, the same file gives that name's entries alone, the same ones.
    static const std::string kName = "libc.so.6";
    std::vector<Quorvex::WEXADesktopSDK::LoaderCacheEntry> named;
    if (Quorvex::WEXADesktopSDK::ParseLoaderCache(data, size, named, reason, &kName) != read) {
        std::abort();
    }
    size_t same = 0;
    for (const auto& entry : entries) {
        if (entry.name == kName) {
            if (same >= named.size() || named[same].path != entry.path) {
                std::abort();
            }
            ++same;
        }
    }
    if (same != named.size()) {
        std::abort();
    }
    // The index answers as the parse asked for the name does.
    Quorvex::WEXADesktopSDK::LoaderCacheIndex index;
    if (index.Build(data, size, reason) != read) {
        std::abort();
    }
    const std::vector<std::string> paths = index.Paths(kName);
    if (paths.size() != named.size()) {
        std::abort();
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        if (paths[i] != named[i].path) {
            std::abort();
        }
    }
    return 0;
}
