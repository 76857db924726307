#include "IdStdUtil/LoaderCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
    size_t start = 0;
    if (size >= kOldHeader && std::memcmp(data, kOldMagic, sizeof kOldMagic - 1) == 0) {
        const uint64_t count = Read32(data + 12);
        if (count > (size - kOldHeader) / kOldEntry) {
            reason = "the entries of the former format run past the end";
            return false;
        }
        // The current format follows, aligned to 8 bytes.
        start = static_cast<size_t>((kOldHeader + count * kOldEntry + 7) & ~static_cast<uint64_t>(7));
    }
    if (start > size || size - start < kNewHeader ||
        std::memcmp(data + start, kNewMagic, sizeof kNewMagic - 1) != 0) {
        reason = "not a cache of the current format";
        return false;
    }
    const unsigned char* header = data + start;
    const size_t available = size - start;
    const uint8_t endian = header[28] & kEndianMask;
    if (endian != kEndianUnset && endian != kEndianLittle) {
        reason = "written for another byte order";
        return false;
    }
    const uint64_t count = Read32(header + 20);
    if (count > (available - kNewHeader) / kNewEntry) {
        reason = "the entries run past the end";
        return false;
    }
    entries.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        const unsigned char* entry = header + kNewHeader + i * kNewEntry;
        LoaderCacheEntry read;
        read.flags = static_cast<int32_t>(Read32(entry));
        read.hwcap = Read64(entry + 16);
        if (!TextAt(header, available, Read32(entry + 4), read.name) ||
            !TextAt(header, available, Read32(entry + 8), read.path)) {
            entries.clear();
            reason = "entry " + std::to_string(i) + " names text out of bounds";
            return false;
        }
        entries.push_back(std::move(read));
    }
    return true;
}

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
    if (static_cast<uint64_t>(status.st_size) > kLoaderCacheMostBytes) {
        reason = path + " is larger than " + std::to_string(kLoaderCacheMostBytes) + " bytes";
        return false;
    }
    // The size read is the size found; a file that grows meanwhile is read no further.
    std::vector<unsigned char> bytes(static_cast<size_t>(status.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = pread(fd.Get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            reason = path + (n == 0 ? ": shorter than its size" : ": " + std::string(std::strerror(errno)));
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (!ParseLoaderCache(bytes.data(), bytes.size(), entries, reason)) {
        reason = path + ": " + reason;
        return false;
    }
    return true;
}

}  // namespace StdUtil
}  // namespace Quorvex
