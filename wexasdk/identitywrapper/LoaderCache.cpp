#include "LoaderCache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "UniqueFd.h"

namespace Quorvex {
namespace WEXADesktopSDK {

const char kLoaderCachePath[] = "/etc/ld.so.cache";

namespace {

// The header of the cache: the magic text and version, the number of entries, the size of the
// string table, a byte that tells the byte order, the offset of the extensions, and room kept;
// then the entries, each a flags word, the offsets of the name and of the path (from the start of
// this header), a word unused and the capabilities the copy needs (8 bytes).
constexpr char kMagic[] = "glibc-ld.so.cache1.1";
constexpr size_t kMagicSize = sizeof kMagic - 1;
constexpr size_t kHeaderSize = 48;
constexpr size_t kEntrySize = 24;
constexpr size_t kCountAt = 20;
constexpr size_t kByteOrderAt = 28;
// The older format, which ldconfig writes before the table above when asked for both ("-c compat",
// its default before glibc 2.32): the magic text, the number of entries, then the entries, each a
// flags word and the offsets of the name and of the path counted from the end of the entries. The
// loader takes the table that follows when there is one, these entries otherwise.
constexpr char kOldMagic[] = "ld.so-1.7.0";
constexpr size_t kOldMagicSize = sizeof kOldMagic - 1;
constexpr size_t kOldHeaderSize = 16;
constexpr size_t kOldEntrySize = 12;
constexpr size_t kOldCountAt = 12;
// The table that follows the older entries starts at the next multiple of this.
constexpr uint64_t kTableAlignment = 8;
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

// The text that starts at offset and ends at a zero byte within the size bytes and kLongestText.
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

// Where the entries the loader reads lie: count entries of entrySize bytes at first, their texts
// counted from texts, which leaves size bytes for them.
struct CacheTable {
    const unsigned char* first = nullptr;
    uint64_t count = 0;
    size_t entrySize = 0;
    const unsigned char* texts = nullptr;
    size_t size = 0;
};

// Finds the table the loader reads in the size bytes at data, as the loader looks for it: the
// older format first, with the newer table after its entries when there is one, or the newer table
// alone. False with the reason when the loader has no table there it could use.
bool FindTable(const unsigned char* data, size_t size, CacheTable& table, std::string& reason) {
    if (data == nullptr) {
        reason = "not a loader cache of the known format";
        return false;
    }
    size_t newAt = 0;
    bool haveNew = false;
    if (size > kOldHeaderSize && std::memcmp(data, kOldMagic, kOldMagicSize) == 0 &&
        (size - kOldHeaderSize) / kOldEntrySize >= Word(data + kOldCountAt)) {
        const uint64_t oldCount = Word(data + kOldCountAt);
        const uint64_t oldEnd = kOldHeaderSize + oldCount * kOldEntrySize;
        const uint64_t at = (oldEnd + kTableAlignment - 1) / kTableAlignment * kTableAlignment;
        if (at <= size && size - at >= kHeaderSize && std::memcmp(data + at, kMagic, kMagicSize) == 0) {
            newAt = static_cast<size_t>(at);
            haveNew = true;
        } else {
            table.first = data + kOldHeaderSize;
            table.count = oldCount;
            table.entrySize = kOldEntrySize;
            table.texts = data + oldEnd;
            table.size = size - static_cast<size_t>(oldEnd);
            return true;
        }
    } else if (size >= kHeaderSize && std::memcmp(data, kMagic, kMagicSize) == 0) {
        haveNew = true;
    }
    if (!haveNew) {
        reason = "not a loader cache of the known format";
        return false;
    }
    const unsigned char* header = data + newAt;
    const size_t room = size - newAt;
    const unsigned char order = header[kByteOrderAt];
    if (order != kOrderUnset && order != kOrderLittle) {
        reason = "a loader cache of another byte order";
        return false;
    }
    const uint64_t count = Word(header + kCountAt);
    if (count > (room - kHeaderSize) / kEntrySize) {
        reason = "a loader cache whose entries run past its end";
        return false;
    }
    table.first = header + kHeaderSize;
    table.count = count;
    table.entrySize = kEntrySize;
    table.texts = header;
    table.size = room;
    return true;
}

// Whether the entry is one the loader of this process may take.
bool OfThisProcess(const unsigned char* entry) {
    const uint32_t flags = Word(entry);
    return (flags & kKindMask) == kKindLibc6 && (flags & kMachineMask) == kMachineOfThisProcess;
}

}  // namespace

bool ParseLoaderCache(const unsigned char* data, size_t size, std::vector<LoaderCacheEntry>& entries,
                      std::string& reason, const std::string* name) {
    entries.clear();
    CacheTable table;
    if (!FindTable(data, size, table, reason)) {
        return false;
    }
    // An entry the loader cannot use (another kind, texts outside the file) is passed over, as the
    // loader passes over it; the others stay usable.
    for (uint64_t i = 0; i < table.count; ++i) {
        const unsigned char* entry = table.first + i * table.entrySize;
        if (!OfThisProcess(entry)) {
            continue;
        }
        const uint32_t nameAt = Word(entry + 4);
        if (name != nullptr && (nameAt >= table.size || table.size - nameAt <= name->size() ||
                                std::memcmp(table.texts + nameAt, name->data(), name->size()) != 0 ||
                                table.texts[nameAt + name->size()] != '\0')) {
            continue;
        }
        LoaderCacheEntry found;
        if (!TextAt(table.texts, table.size, nameAt, found.name) ||
            !TextAt(table.texts, table.size, Word(entry + 8), found.path) || found.name.empty() ||
            found.path.empty() || found.path[0] != '/') {
            continue;
        }
        entries.push_back(std::move(found));
    }
    return true;
}

namespace {

constexpr uint32_t kNoEntry = 0xffffffff;

}  // namespace

uint64_t LoaderCacheIndex::Hash(const char* text, size_t size) {
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i) {
        hash = (hash ^ static_cast<unsigned char>(text[i])) * 1099511628211ull;
    }
    return hash;
}

bool LoaderCacheIndex::Build(const unsigned char* data, size_t size, std::string& reason) {
    texts_ = nullptr;
    size_ = 0;
    entries_.clear();
    slots_.clear();
    CacheTable table;
    if (!FindTable(data, size, table, reason)) {
        return false;
    }
    texts_ = table.texts;
    size_ = table.size;
    // The count was checked against the file's size; the entries kept grow with those of this kind.
    entries_.reserve(table.count < 4096 ? static_cast<size_t>(table.count) : 4096);
    for (uint64_t i = 0; i < table.count && entries_.size() < kNoEntry; ++i) {
        const unsigned char* entry = table.first + i * table.entrySize;
        if (!OfThisProcess(entry)) {
            continue;
        }
        const uint32_t nameAt = Word(entry + 4);
        if (nameAt >= size_) {
            continue;
        }
        const size_t room = size_ - nameAt < kLongestText + 1 ? size_ - nameAt : kLongestText + 1;
        const void* end = std::memchr(texts_ + nameAt, '\0', room);
        if (end == nullptr || end == texts_ + nameAt) {
            continue;
        }
        const uint32_t nameSize =
            static_cast<uint32_t>(static_cast<const unsigned char*>(end) - (texts_ + nameAt));
        entries_.push_back(Entry{nameAt, nameSize, Word(entry + 8), kNoEntry});
    }
    size_t slots = 16;
    while (slots < 2 * entries_.size()) {
        slots *= 2;
    }
    slots_.assign(slots, kNoEntry);
    // Each chain in the file's order: the entries go in from the last.
    for (size_t i = entries_.size(); i-- > 0;) {
        Entry& entry = entries_[i];
        const size_t slot =
            Hash(reinterpret_cast<const char*>(texts_ + entry.nameAt), entry.nameSize) & (slots - 1);
        entry.next = slots_[slot];
        slots_[slot] = static_cast<uint32_t>(i);
    }
    return true;
}

std::vector<std::string> LoaderCacheIndex::Paths(const std::string& name) const {
    std::vector<std::string> paths;
    if (slots_.empty() || name.empty()) {
        return paths;
    }
    const size_t slot = Hash(name.data(), name.size()) & (slots_.size() - 1);
    for (uint32_t i = slots_[slot]; i != kNoEntry; i = entries_[i].next) {
        const Entry& entry = entries_[i];
        std::string path;
        if (entry.nameSize != name.size() ||
            std::memcmp(texts_ + entry.nameAt, name.data(), name.size()) != 0 ||
            !TextAt(texts_, size_, entry.pathAt, path) || path.empty() || path[0] != '/') {
            continue;
        }
        paths.push_back(std::move(path));
    }
    return paths;
}

LoaderCacheFile::~LoaderCacheFile() {
    Reset();
}

void LoaderCacheFile::Reset() {
    if (data_ != nullptr) {
        ::munmap(const_cast<unsigned char*>(data_), size_);
    }
    data_ = nullptr;
    size_ = 0;
}

bool LoaderCacheFile::Open(const std::string& path, std::string& reason) {
    Reset();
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
    if (status.st_size < 0 || static_cast<uint64_t>(status.st_size) > SIZE_MAX) {
        reason = path + " is larger than this process can map";
        return false;
    }
    if (status.st_size == 0) {
        // Nothing to map: no table either.
        return true;
    }
    // Mapped as the loader maps it, whatever its size: the pages are the file's own, nothing is
    // copied, and only the pages the table and the texts it names lie in are ever read.
    void* mapped = ::mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ, MAP_PRIVATE, fd.Get(), 0);
    if (mapped == MAP_FAILED) {
        reason = path + " cannot be mapped: " + std::strerror(errno);
        return false;
    }
    data_ = static_cast<const unsigned char*>(mapped);
    size_ = static_cast<size_t>(status.st_size);
    return true;
}

bool ReadLoaderCache(const std::string& path, std::vector<LoaderCacheEntry>& entries, std::string& reason) {
    entries.clear();
    LoaderCacheFile file;
    if (!file.Open(path, reason)) {
        return false;
    }
    if (!ParseLoaderCache(file.Data(), file.Size(), entries, reason)) {
        reason = path + " is " + reason;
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
