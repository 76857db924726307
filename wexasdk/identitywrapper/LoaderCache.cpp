#include "LoaderCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "UniqueFd.h"

namespace Quorvex {
namespace WEXADesktopSDK {

const char kLoaderCachePath[] = "/etc/ld.so.cache";

namespace {

// The header of the cache: the magic text and version, the number of entries, the size of the
// string table, a byte that tells the byte order, the offset of the extensions, and room kept;
// then the entries, each a flags word, the offsets of the name and of the path, a word unused and
// the capabilities the copy needs (8 bytes).
constexpr char kMagic[] = "glibc-ld.so.cache1.1";
constexpr size_t kMagicSize = sizeof kMagic - 1;
constexpr size_t kHeaderSize = 48;
constexpr size_t kEntrySize = 24;
constexpr size_t kCountAt = 20;
constexpr size_t kByteOrderAt = 28;
// The byte order byte: not set (older writers, same order as the machine), little, big.
constexpr unsigned char kOrderUnset = 0;
constexpr unsigned char kOrderLittle = 2;
// An entry's flags: its kind (a library of the C library) and the machine it is for.
constexpr uint32_t kKindMask = 0x00ff;
constexpr uint32_t kKindLibc6 = 3;
constexpr uint32_t kMachineMask = 0xff00;
#if defined(__x86_64__)
constexpr uint32_t kMachineOfThisProcess = 0x0300;
#elif defined(__aarch64__)
constexpr uint32_t kMachineOfThisProcess = 0x0a00;
#else
constexpr uint32_t kMachineOfThisProcess = 0xffff;  // matches no entry
#endif
// Longer names are no library's: the loader could not open them either.
constexpr size_t kLongestText = 4096;

uint32_t Word(const unsigned char* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// The text that starts at offset and ends at a zero byte within the file and kLongestText.
bool TextAt(const unsigned char* data, size_t size, uint32_t offset, std::string& text) {
    if (offset >= size) {
        return false;
    }
    const size_t room = size - offset < kLongestText + 1 ? size - offset : kLongestText + 1;
    const void* end = std::memchr(data + offset, '\0', room);
    if (end == nullptr) {
        return false;
    }
    text.assign(reinterpret_cast<const char*>(data + offset),
                static_cast<size_t>(static_cast<const unsigned char*>(end) - (data + offset)));
    return true;
}

}  // namespace

bool ParseLoaderCache(const unsigned char* data, size_t size, std::vector<LoaderCacheEntry>& entries,
                      std::string& reason, const std::string* name) {
    entries.clear();
    if (data == nullptr || size < kHeaderSize || std::memcmp(data, kMagic, kMagicSize) != 0) {
        reason = "not a loader cache of the known format";
        return false;
    }
    const unsigned char order = data[kByteOrderAt];
    if (order != kOrderUnset && order != kOrderLittle) {
        reason = "a loader cache of another byte order";
        return false;
    }
    const uint64_t count = Word(data + kCountAt);
    if (count > (size - kHeaderSize) / kEntrySize) {
        reason = "a loader cache whose entries run past its end";
        return false;
    }
    for (uint64_t i = 0; i < count; ++i) {
        const unsigned char* entry = data + kHeaderSize + i * kEntrySize;
        const uint32_t flags = Word(entry);
        if ((flags & kKindMask) != kKindLibc6 || (flags & kMachineMask) != kMachineOfThisProcess) {
            continue;
        }
        if (name != nullptr) {
            const uint32_t at = Word(entry + 4);
            if (at >= size || size - at <= name->size() ||
                std::memcmp(data + at, name->data(), name->size()) != 0 || data[at + name->size()] != '\0') {
                continue;
            }
        }
        LoaderCacheEntry found;
        if (!TextAt(data, size, Word(entry + 4), found.name) ||
            !TextAt(data, size, Word(entry + 8), found.path) || found.name.empty() || found.path.empty() ||
            found.path[0] != '/') {
            continue;
        }
        entries.push_back(std::move(found));
    }
    return true;
}

bool ReadLoaderCache(const std::string& path, std::vector<LoaderCacheEntry>& entries, std::string& reason) {
    entries.clear();
    std::vector<unsigned char> bytes;
    if (!ReadLoaderCacheBytes(path, bytes, reason)) {
        return false;
    }
    if (!ParseLoaderCache(bytes.data(), bytes.size(), entries, reason)) {
        reason = path + " is " + reason;
        return false;
    }
    return true;
}

bool ReadLoaderCacheBytes(const std::string& path, std::vector<unsigned char>& bytes, std::string& reason) {
    bytes.clear();
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!fd.Valid() || ::fstat(fd.Get(), &status) != 0) {
        reason = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        reason = path + " is not a regular file";
        return false;
    }
    if (status.st_size < 0 || static_cast<uint64_t>(status.st_size) > kMostLoaderCacheBytes) {
        reason = path + " is larger than a loader cache";
        return false;
    }
    // Read to the end, at most one byte past the bound: a file that grew is refused, not cut.
    bytes.resize(kMostLoaderCacheBytes + 1 < static_cast<size_t>(status.st_size) + 4096
                     ? kMostLoaderCacheBytes + 1
                     : static_cast<size_t>(status.st_size) + 4096);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.Get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            reason = path + ": " + std::strerror(errno);
            return false;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    if (done > kMostLoaderCacheBytes) {
        bytes.clear();
        reason = path + " is larger than a loader cache";
        return false;
    }
    return true;
}

const std::vector<std::string>& LoaderDefaultFolders() {
#if defined(__x86_64__)
    static const std::vector<std::string> folders = {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu",
                                                     "/lib", "/usr/lib"};
#elif defined(__aarch64__)
    static const std::vector<std::string> folders = {"/lib/aarch64-linux-gnu", "/usr/lib/aarch64-linux-gnu",
                                                     "/lib", "/usr/lib"};
#else
    static const std::vector<std::string> folders = {"/lib", "/usr/lib"};
#endif
    return folders;
}

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
