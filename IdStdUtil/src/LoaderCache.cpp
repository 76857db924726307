#include "IdStdUtil/LoaderCache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "IdStdUtil/UniqueFd.h"

namespace Quorvex {
namespace StdUtil {

namespace {

// The former format: "ld.so-1.7.0", a count at offset 12, then entries of 12 bytes from offset 16.
const char kOldMagic[] = "ld.so-1.7.0";
constexpr size_t kOldHeader = 16;
constexpr size_t kOldEntry = 12;
// The current format: magic and version, then the count, the size of the names, flags, and the
// offset of extensions; its entries, of 24 bytes, start at offset 48. Names are at offsets from
// the start of this header.
const char kNewMagic[] = "glibc-ld.so.cache1.1";
constexpr size_t kNewHeader = 48;
constexpr size_t kNewEntry = 24;
// The byte order the writer recorded (flags bits 0-1): not recorded, or little-endian, as this
// machine reads.
constexpr uint8_t kEndianMask = 3;
constexpr uint8_t kEndianUnset = 0;
constexpr uint8_t kEndianLittle = 2;

uint32_t Read32(const unsigned char* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

uint64_t Read64(const unsigned char* at) {
    return static_cast<uint64_t>(Read32(at)) | static_cast<uint64_t>(Read32(at + 4)) << 32;
}

// The text at offset of the size bytes at data, up to its terminating zero (which must be there).
bool TextAt(const unsigned char* data, size_t size, uint32_t offset, std::string& text) {
    if (offset >= size)
        return false;
    const void* end = std::memchr(data + offset, '\0', size - offset);
    if (end == nullptr)
        return false;
    text.assign(reinterpret_cast<const char*>(data + offset),
                static_cast<const unsigned char*>(end) - (data + offset));
    return true;
}

}  // namespace

bool ParseLoaderCache(const unsigned char* data, size_t size, std::vector<LoaderCacheEntry>& entries,
                      std::string& reason) {
    entries.clear();
    reason.clear();
    // The former format alone, or before the current one (as "ldconfig -c compat" writes it): the
    // loader takes the current format's entries when they follow, else the former's.
    size_t start = 0;
    bool former = false;
    uint64_t formerCount = 0;
    if (size >= kOldHeader && std::memcmp(data, kOldMagic, sizeof kOldMagic - 1) == 0) {
        formerCount = Read32(data + 12);
        if (formerCount > (size - kOldHeader) / kOldEntry) {
            reason = "the entries of the former format run past the end";
            return false;
        }
        former = true;
        // The current format follows, aligned to 8 bytes.
        start = static_cast<size_t>((kOldHeader + formerCount * kOldEntry + 7) & ~static_cast<uint64_t>(7));
    }
    const bool current = start <= size && size - start >= kNewHeader &&
                         std::memcmp(data + start, kNewMagic, sizeof kNewMagic - 1) == 0;
    if (!current && !former) {
        reason = "not a cache of the loader";
        return false;
    }
    // Where the entries and the texts they name lie: names are at offsets from the start of the
    // current format's header, or from the end of the former format's entries.
    const unsigned char* table = data;
    size_t available = size;
    const unsigned char* first = data + kOldHeader;
    size_t entrySize = kOldEntry;
    uint64_t count = formerCount;
    if (current) {
        const unsigned char* header = data + start;
        const uint8_t endian = header[28] & kEndianMask;
        if (endian != kEndianUnset && endian != kEndianLittle) {
            reason = "written for another byte order";
            return false;
        }
        count = Read32(header + 20);
        if (count > (size - start - kNewHeader) / kNewEntry) {
            reason = "the entries run past the end";
            return false;
        }
        table = header;
        available = size - start;
        first = header + kNewHeader;
        entrySize = kNewEntry;
    } else {
        table = data + kOldHeader + formerCount * kOldEntry;
        available = size - kOldHeader - static_cast<size_t>(formerCount) * kOldEntry;
    }
    entries.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        const unsigned char* entry = first + i * entrySize;
        LoaderCacheEntry read;
        read.flags = static_cast<int32_t>(Read32(entry));
        read.hwcap = current ? Read64(entry + 16) : 0;
        // An entry whose texts lie outside the cache is passed over, as the loader passes over it;
        // the others stand.
        if (!TextAt(table, available, Read32(entry + 4), read.name) ||
            !TextAt(table, available, Read32(entry + 8), read.path))
            continue;
        entries.push_back(std::move(read));
    }
    return true;
}

namespace {

// The bytes of a cache file, read whole when it is small (as every system's is), else mapped, as the
// loader maps it: nothing beyond the pages the entries and their texts lie in is brought into memory.
class CacheBytes {
public:
    CacheBytes() = default;
    CacheBytes(const CacheBytes&) = delete;
    CacheBytes& operator=(const CacheBytes&) = delete;
    ~CacheBytes() {
        if (m_mapped != MAP_FAILED)
            munmap(m_mapped, m_size);
    }

    bool Load(int fd, size_t size, std::string& why) {
        m_size = size;
        if (size == 0)
            return true;
        if (size > kLoaderCacheReadBytes) {
            m_mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (m_mapped == MAP_FAILED) {
                why = std::strerror(errno);
                return false;
            }
            return true;
        }
        // The size read is the size found; a file that grows meanwhile is read no further.
        m_read.resize(size);
        size_t done = 0;
        while (done < size) {
            const ssize_t n = pread(fd, m_read.data() + done, size - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                why = n == 0 ? "shorter than its size" : std::strerror(errno);
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }

    const unsigned char* Data() const {
        return m_mapped != MAP_FAILED ? static_cast<const unsigned char*>(m_mapped) : m_read.data();
    }
    size_t Size() const { return m_size; }

private:
    std::vector<unsigned char> m_read;
    void* m_mapped = MAP_FAILED;
    size_t m_size = 0;
};

}  // namespace

bool ReadLoaderCache(const std::string& path, std::vector<LoaderCacheEntry>& entries, std::string& reason) {
    entries.clear();
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!fd.Valid() || fstat(fd.Get(), &status) != 0) {
        reason = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        reason = path + " is not a regular file";
        return false;
    }
    if (static_cast<uint64_t>(status.st_size) > std::numeric_limits<size_t>::max()) {
        reason = path + " is larger than this process can map";
        return false;
    }
    CacheBytes bytes;
    std::string why;
    if (!bytes.Load(fd.Get(), static_cast<size_t>(status.st_size), why)) {
        reason = path + ": " + why;
        return false;
    }
    if (!ParseLoaderCache(bytes.Data(), bytes.Size(), entries, reason)) {
        reason = path + ": " + reason;
        return false;
    }
    return true;
}

}  // namespace StdUtil
}  // namespace Quorvex
