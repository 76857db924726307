// The system loader's cache of library names ("/etc/ld.so.cache", written by ldconfig): where the
// loader takes a library that no RUNPATH or RPATH folder holds, before its default folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Quorvex {
namespace StdUtil {

// One entry of the cache: a library's name and the file the loader takes for it on processors
// with the capabilities hwcap names (a sub-folder of glibc-hwcaps, or older capability bits).
struct LoaderCacheEntry {
    std::string name;
    std::string path;
    int32_t flags = 0;
    uint64_t hwcap = 0;
};

// The flags of an entry this machine's loader takes: an ELF library of the C library's kind, for
// 64-bit x86.
constexpr int32_t kLoaderCacheNativeFlags = 0x0303;

// At most this many bytes are read from a cache file: far more than any system's cache.
constexpr size_t kLoaderCacheMostBytes = 16u << 20;

// Reads the entries of a cache held in memory: the current format alone, or after the entries of
// the former format (which are not read). False, with the reason, for bytes that are not such a
// cache or whose entries or names lie out of bounds; every offset is checked before it is used.
bool ParseLoaderCache(const unsigned char* data, size_t size, std::vector<LoaderCacheEntry>& entries,
                      std::string& reason);

// Reads the cache file at path: opened without following a link at its last step and without
// blocking, and read only when it is a regular file of at most kLoaderCacheMostBytes bytes.
bool ReadLoaderCache(const std::string& path, std::vector<LoaderCacheEntry>& entries, std::string& reason);

}  // namespace StdUtil
}  // namespace Quorvex
