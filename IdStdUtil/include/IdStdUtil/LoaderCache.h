// The system loader's cache of library names ("/etc/ld.so.cache", written by ldconfig): where the
// loader takes a library that no RUNPATH or RPATH folder holds, before its default folders.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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

// The same, as views into the bytes it was read from.
struct LoaderCacheView {
    std::string_view name;
    std::string_view path;
    int32_t flags = 0;
    uint64_t hwcap = 0;
};

// The flags of an entry this machine's loader takes: an ELF library of the C library's kind, for
// 64-bit x86.
constexpr int32_t kLoaderCacheNativeFlags = 0x0303;

// A cache file of at most this many bytes (far more than any system's) is read into memory; a
// larger one is mapped, as the loader maps it, and only the pages its header, entries and their
// texts lie in are touched. (A mapped file shortened by its owner while it is read ends the
// process, as it would end the loader: the library checks read only root's "/etc/ld.so.cache",
// which ldconfig replaces whole.)
constexpr size_t kLoaderCacheReadBytes = 16u << 20;

// Reads the entries of a cache held in memory as the loader reads them: the current format alone,
// or after the entries of the former format ("ldconfig -c compat"), whose own entries are then not
// read; or the former format alone. An entry whose name or path lies out of bounds is passed over,
// as the loader passes over it. False, with the reason, for bytes that are not such a cache, or
// whose header or entries run past the end; every offset is checked before it is used.
bool ParseLoaderCache(const unsigned char* data, size_t size, std::vector<LoaderCacheEntry>& entries,
                      std::string& reason);

// The same, the entries as views into data, which must outlive them.
bool ParseLoaderCacheViews(const unsigned char* data, size_t size, std::vector<LoaderCacheView>& entries,
                           std::string& reason);

// A cache file read (or mapped) once, its entries viewed in place for as long as the object lives.
class LoaderCacheFile {
public:
    LoaderCacheFile() = default;
    LoaderCacheFile(const LoaderCacheFile&) = delete;
    LoaderCacheFile& operator=(const LoaderCacheFile&) = delete;
    ~LoaderCacheFile();

    // Reads the cache file at path as ReadLoaderCache does; on failure nothing is held.
    bool Read(const std::string& path, std::string& reason);
    const std::vector<LoaderCacheView>& Entries() const { return m_entries; }
    // What the file read was when it was opened.
    const struct stat& Status() const { return m_status; }

private:
    void Release();

    std::vector<unsigned char> m_read;
    void* m_mapped = nullptr;
    size_t m_size = 0;
    struct stat m_status {};
    std::vector<LoaderCacheView> m_entries;
};

// Reads the cache file at path: opened without following a link at its last step and without
// blocking, and read only when it is a regular file, of any size the loader takes (bounded by the
// size the file has when it is opened; see kLoaderCacheReadBytes).
bool ReadLoaderCache(const std::string& path, std::vector<LoaderCacheEntry>& entries, std::string& reason);

}  // namespace StdUtil
}  // namespace Quorvex
