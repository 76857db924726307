// Where the system's loader takes a library that none of the folders an object names holds: the
// cache ldconfig writes (/etc/ld.so.cache), then its default folders. The check of the libraries a
// loaded file brings reads these libraries' dynamic sections (never runs them) to follow what they
// need where the loader looks their needs up in folders the file's RPATH passed on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Quorvex {
namespace WEXADesktopSDK {

// One library of the cache: the name it is needed by and the path the loader opens for it.
struct LoaderCacheEntry {
    std::string name;
    std::string path;
};

// The cache file the loader reads.
extern const char kLoaderCachePath[];

// The entries of a cache held in memory (size bytes) that the loader of this process may take:
// 64-bit libraries of this machine's kind for the C library, every variant of a name (a cache
// lists one per glibc-hwcaps level), in the file's order. The table is found as the loader finds
// it: the format ldconfig writes now, or the older format with that table after its entries (what
// "ldconfig -c compat" writes), or the older format alone. An entry the loader cannot use (its name
// or path outside the file, running past it or not absolute) is left out, and the others are
// given. False, with the reason, for bytes that hold no table the loader could use (or one of the
// other byte order, or with more entries than the file holds). Every offset is checked against
// size before it is used. With name, only the entries of that name are given (the others are
// passed over unread).
bool ParseLoaderCache(const unsigned char* data, size_t size, std::vector<LoaderCacheEntry>& entries,
                      std::string& reason, const std::string* name = nullptr);

// The entries of a cache held in memory, found by name: built once from the bytes (which must stay
// as they are while the index is used), each name's entries then given without going through the
// others. Gives for a name exactly what ParseLoaderCache gives when asked for that name. Nothing
// is copied out of the bytes while it is built: only each entry's name is measured and hashed.
class LoaderCacheIndex {
public:
    // False, with the reason, as ParseLoaderCache answers for the same bytes; the index is empty then.
    bool Build(const unsigned char* data, size_t size, std::string& reason);
    // The paths of the entries of the name, in the file's order.
    std::vector<std::string> Paths(const std::string& name) const;

private:
    static uint64_t Hash(const char* text, size_t size);
    const unsigned char* texts_ = nullptr;
    size_t size_ = 0;
    // For each entry of this process's kind whose name lies in the file: its name, where its path
    // lies, and the next entry of the same hash slot.
    struct Entry {
        uint32_t nameAt;
        uint32_t nameSize;
        uint32_t pathAt;
        uint32_t next;
    };
    std::vector<Entry> entries_;
    std::vector<uint32_t> slots_;  // the first entry of each hash slot
};

// The cache file mapped read-only, as the loader maps it: opened without following a link in its
// last part, without blocking, close-on-exec, and mapped only when it is a regular file. Any size
// the process can map is taken: nothing is copied, so what is held is bounded by the file itself.
class LoaderCacheFile {
public:
    LoaderCacheFile() = default;
    ~LoaderCacheFile();
    LoaderCacheFile(const LoaderCacheFile&) = delete;
    LoaderCacheFile& operator=(const LoaderCacheFile&) = delete;

    // False, with the reason, when the file cannot be opened or is not a regular file (the loader
    // then has no cache to use either, and the caller looks in the default folders). An empty file
    // gives no bytes.
    bool Open(const std::string& path, std::string& reason);
    const unsigned char* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    void Reset();
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
};

// The entries of the cache file at path, opened as LoaderCacheFile opens it; false, with the
// reason, when it cannot be opened or holds no table the loader could use.
bool ReadLoaderCache(const std::string& path, std::vector<LoaderCacheEntry>& entries, std::string& reason);

// The folders the loader of this system searches after its cache, in its order ("ld.so --help"
// lists them).
const std::vector<std::string>& LoaderDefaultFolders();

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
