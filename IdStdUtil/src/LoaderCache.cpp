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
bool TextAt(const unsigned char* data, size_t size, uint32_t offset, std::string_view& text) {
    if (offset >= size)
        return false;
    const void* end = std::memchr(data + offset, '\0', size - offset);
    if (end == nullptr)
        return false;
    text = std::string_view(reinterpret_cast<const char*>(data + offset),
                            static_cast<size_t>(static_cast<const unsigned char*>(end) - (data + offset)));
    return true;
}

}  // namespace

bool ParseLoaderCacheViews(const unsigned char* data, size_t size, std::vector<LoaderCacheView>& entries,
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
        LoaderCacheView read;
        read.flags = static_cast<int32_t>(Read32(entry));
        read.hwcap = current ? Read64(entry + 16) : 0;
        // An entry whose texts lie outside the cache is passed over, as the loader passes over it;
        // the others stand.
        if (!TextAt(table, available, Read32(entry + 4), read.name) ||
            !TextAt(table, available, Read32(entry + 8), read.path))
            continue;
        entries.push_back(read);
    }
    return true;
}

namespace {

// Owned copies of the entries a view of the cache shows.
void CopyEntries(const std::vector<LoaderCacheView>& views, std::vector<LoaderCacheEntry>& entries) {
    entries.reserve(views.size());
    for (const LoaderCacheView& view : views) {
        LoaderCacheEntry entry;
        entry.name = std::string(view.name);
        entry.path = std::string(view.path);
        entry.flags = view.flags;
        entry.hwcap = view.hwcap;
        entries.push_back(std::move(entry));
    }
}

}  // namespace

bool ParseLoaderCache(const unsigned char* data, size_t size, std::vector<LoaderCacheEntry>& entries,
                      std::string& reason) {
    entries.clear();
    std::vector<LoaderCacheView> views;
    if (!ParseLoaderCacheViews(data, size, views, reason))
        return false;
    CopyEntries(views, entries);
    return true;
}

LoaderCacheFile::~LoaderCacheFile() {
    Release();
}

void LoaderCacheFile::Release() {
    if (m_mapped != nullptr)
        munmap(m_mapped, m_size);
    m_mapped = nullptr;
    m_read.clear();
    m_size = 0;
    m_entries.clear();
}

bool LoaderCacheFile::Read(const std::string& path, std::string& reason) {
    Release();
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
    // The size read or mapped is the size found; a file that grows meanwhile is read no further.
    const size_t size = static_cast<size_t>(status.st_size);
    if (size > kLoaderCacheReadBytes) {
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.Get(), 0);
        if (mapped == MAP_FAILED) {
            reason = path + ": " + std::strerror(errno);
            return false;
        }
        m_mapped = mapped;
    } else {
        m_read.resize(size);
        size_t done = 0;
        while (done < size) {
            const ssize_t n = pread(fd.Get(), m_read.data() + done, size - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                reason =
                    path + (n == 0 ? ": shorter than its size" : ": " + std::string(std::strerror(errno)));
                Release();
                return false;
            }
            done += static_cast<size_t>(n);
        }
    }
    m_size = size;
    m_status = status;
    const unsigned char* data =
        m_mapped != nullptr ? static_cast<const unsigned char*>(m_mapped) : m_read.data();
    if (!ParseLoaderCacheViews(data, size, m_entries, reason)) {
        reason = path + ": " + reason;
        Release();
        return false;
    }
    return true;
}

bool ReadLoaderCache(const std::string& path, std::vector<LoaderCacheEntry>& entries, std::string& reason) {
    entries.clear();
    LoaderCacheFile file;
    if (!file.Read(path, reason))
        return false;
    CopyEntries(file.Entries(), entries);
    return true;
}

}  // namespace StdUtil
}  // namespace Quorvex
