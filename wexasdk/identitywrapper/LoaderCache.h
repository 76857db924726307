// Where the system's loader takes a library that none of the folders an object names holds: the
// cache ldconfig writes (/etc/ld.so.cache), then its default folders. The check of the libraries a
// loaded file brings reads these libraries' dynamic sections (never runs them) to follow what they
// need where the loader looks their needs up in folders the file's RPATH passed on.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Quorvex {
namespace WEXADesktopSDK {

// One library of the cache: the name it is needed by and the path the loader opens for it.
struct LoaderCacheEntry {
    std::string name;
    std::string path;
};

// The cache file the loader reads, and the most of it read: a real one is tens of kilobytes.
extern const char kLoaderCachePath[];
constexpr size_t kMostLoaderCacheBytes = 16 * 1024 * 1024;

// The entries of a cache held in memory (size bytes) that the loader of this process may take:
// 64-bit libraries of this machine's kind for the C library, every variant of a name (a cache
// lists one per glibc-hwcaps level), in the file's order. An entry whose name or path lies outside
// the file, runs past it or is not absolute is left out. False, with the reason, for bytes that are
// not a cache of the format this loader writes (or are of the other byte order). Every offset is
// checked against size before it is used.
// With name, only the entries of that name are given (the others are passed over unread).
bool ParseLoaderCache(const unsigned char* data, size_t size, std::vector<LoaderCacheEntry>& entries,
                      std::string& reason, const std::string* name = nullptr);

// The bytes of the cache file at path, read as ReadLoaderCache reads them; false with the reason.
bool ReadLoaderCacheBytes(const std::string& path, std::vector<unsigned char>& bytes, std::string& reason);

// The same for the file at path: opened without following a link in its last part, without
// blocking, close-on-exec, and read only when it is a regular file of at most kMostLoaderCacheBytes.
// False, with the reason, otherwise (the loader then has no cache to use either, or one this check
// cannot read, and the caller looks in the default folders).
bool ReadLoaderCache(const std::string& path, std::vector<LoaderCacheEntry>& entries, std::string& reason);

// The folders the loader of this system searches after its cache, in its order ("ld.so --help"
// lists them).
const std::vector<std::string>& LoaderDefaultFolders();

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
