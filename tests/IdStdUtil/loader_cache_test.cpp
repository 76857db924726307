#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "IdStdUtil/LoaderCache.h"
#include "sandbox.h"
#include "test_files.h"

namespace {

using namespace Quorvex::StdUtil;

struct Entry {
    int32_t flags;
    std::string name;
    std::string path;
    uint64_t hwcap;
};

void Put(std::string& bytes, uint64_t value, size_t size) {
    for (size_t i = 0; i < size; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xff);
}

// The bytes ldconfig writes for the given entries: the current format, with the entries of the
// former one before it when oldCount is not negative (that many entries of 12 bytes, as a writer of
// both formats leaves them). endian is the byte order recorded in the flags.
std::string Cache(const std::vector<Entry>& entries, int oldCount = -1, uint8_t endian = 2) {
    std::string bytes;
    if (oldCount >= 0) {
        bytes += "ld.so-1.7.0";
        bytes += '\0';
        Put(bytes, static_cast<uint64_t>(oldCount), 4);
        bytes += std::string(static_cast<size_t>(oldCount) * 12, '\0');
        bytes.resize((bytes.size() + 7) & ~static_cast<size_t>(7), '\0');
    }
    const size_t start = bytes.size();
    std::string strings;
    const size_t stringsAt = 48 + 24 * entries.size();
    std::vector<std::pair<uint32_t, uint32_t>> offsets;
    for (const Entry& entry : entries) {
        const uint32_t name = static_cast<uint32_t>(stringsAt + strings.size());
        strings += entry.name + '\0';
        const uint32_t path = static_cast<uint32_t>(stringsAt + strings.size());
        strings += entry.path + '\0';
        offsets.push_back({name, path});
    }
    bytes += "glibc-ld.so.cache1.1";
    Put(bytes, entries.size(), 4);
    Put(bytes, strings.size(), 4);
    Put(bytes, endian, 1);
    Put(bytes, 0, 3);
    Put(bytes, 0, 4);                // no extensions
    bytes += std::string(12, '\0');  // unused
    for (size_t i = 0; i < entries.size(); ++i) {
        Put(bytes, static_cast<uint32_t>(entries[i].flags), 4);
        Put(bytes, offsets[i].first, 4);
        Put(bytes, offsets[i].second, 4);
        Put(bytes, 0, 4);
        Put(bytes, entries[i].hwcap, 8);
    }
    bytes += strings;
    EXPECT_EQ(bytes.size(), start + stringsAt + strings.size());
    return bytes;
}

// The bytes "ldconfig -c old" writes: the former format alone, its names at offsets from the end of
// its entries (which carry no capabilities).
std::string FormerCache(const std::vector<Entry>& entries) {
    std::string bytes = "ld.so-1.7.0";
    bytes += '\0';
    Put(bytes, entries.size(), 4);
    std::string strings;
    for (const Entry& entry : entries) {
        Put(bytes, static_cast<uint32_t>(entry.flags), 4);
        Put(bytes, strings.size(), 4);
        strings += entry.name + '\0';
        Put(bytes, strings.size(), 4);
        strings += entry.path + '\0';
    }
    return bytes + strings;
}

bool Parse(const std::string& bytes, std::vector<LoaderCacheEntry>& entries, std::string& reason) {
    return ParseLoaderCache(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), entries,
                            reason);
}

const std::vector<Entry> kEntries = {
    {0x0303, "libz.so.1", "/lib/x86_64-linux-gnu/libz.so.1", 0},
    {0x0303, "libz.so.1", "/lib/x86_64-linux-gnu/glibc-hwcaps/x86-64-v3/libz.so.1", (1ull << 62) | 1},
    {0x0003, "libz.so.1", "/lib32/libz.so.1", 0},
};

void ExpectEntries(const std::vector<LoaderCacheEntry>& read, const std::vector<Entry>& expected) {
    ASSERT_EQ(read.size(), expected.size());
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].flags, expected[i].flags) << i;
        EXPECT_EQ(read[i].name, expected[i].name) << i;
        EXPECT_EQ(read[i].path, expected[i].path) << i;
        EXPECT_EQ(read[i].hwcap, expected[i].hwcap) << i;
    }
}

TEST(LoaderCache, ReadsTheCurrentFormatAloneAndAfterTheFormerOne) {
    for (const int oldCount : {-1, 0, 1, 3}) {
        std::vector<LoaderCacheEntry> read;
        std::string reason;
        ASSERT_TRUE(Parse(Cache(kEntries, oldCount), read, reason)) << oldCount << ": " << reason;
        ExpectEntries(read, kEntries);
    }
    // A writer that recorded no byte order.
    std::vector<LoaderCacheEntry> read;
    std::string reason;
    ASSERT_TRUE(Parse(Cache(kEntries, -1, 0), read, reason)) << reason;
    ExpectEntries(read, kEntries);
    ASSERT_TRUE(Parse(Cache({}), read, reason)) << reason;
    EXPECT_TRUE(read.empty());
}

// The loader takes the former format's entries when no current format follows them ("ldconfig -c
// old"), and passes over an entry whose texts lie outside the cache, taking the others: so does
// the reader.
TEST(LoaderCache, ReadsTheFormerFormatAloneAndPassesOverABadEntry) {
    std::vector<Entry> former = kEntries;
    for (Entry& entry : former)
        entry.hwcap = 0;
    std::vector<LoaderCacheEntry> read;
    std::string reason;
    ASSERT_TRUE(Parse(FormerCache(former), read, reason)) << reason;
    ExpectEntries(read, former);
    // The former format's count of 2 entries with no texts at all: nothing to take.
    ASSERT_TRUE(Parse(Cache(kEntries, 2).substr(0, 16 + 24), read, reason)) << reason;
    EXPECT_TRUE(read.empty());

    const std::string good = Cache(kEntries);
    std::string nameOutside = good;
    nameOutside[48 + 4] = '\xff';
    nameOutside[48 + 5] = '\xff';
    std::string pathOutside = good;
    pathOutside[48 + 24 + 8 + 3] = '\x80';
    // The last text cut short: the last entry's path is no longer terminated.
    const std::string cutShort = good.substr(0, good.size() - 1);
    std::string formerOutside = FormerCache(former);
    formerOutside[16 + 12 + 4 + 3] = '\x7f';
    const struct {
        const char* name;
        std::string bytes;
        std::vector<Entry> kept;
    } cases[] = {
        {"a name out of bounds", nameOutside, {kEntries[1], kEntries[2]}},
        {"a path out of bounds", pathOutside, {kEntries[0], kEntries[2]}},
        {"the last path unterminated", cutShort, {kEntries[0], kEntries[1]}},
        {"a name of the former format out of bounds", formerOutside, {former[0], former[2]}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Parse(c.bytes, read, reason)) << c.name << ": " << reason;
        ExpectEntries(read, c.kept);
    }
}

// Every malformed cache is refused with nothing read, whatever lies where: no offset is used before
// it is checked against the size (the sanitizer builds see any read out of bounds). A header or
// entries cut short, or another byte order, is no cache the loader reads either.
TEST(LoaderCache, RefusesMalformedBytes) {
    const std::string good = Cache(kEntries);
    std::string countTooLarge = good;
    countTooLarge[20] = '\x7f';
    std::string oldCountTooLarge = Cache(kEntries, 1);
    oldCountTooLarge[12] = '\xff';
    oldCountTooLarge[13] = '\xff';
    std::string wrongMagic = good;
    wrongMagic[0] = 'G';
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"nothing", ""},
        {"the magic alone", "glibc-ld.so.cache1.1"},
        {"a header cut short", good.substr(0, 47)},
        {"entries cut short", good.substr(0, 48 + 24 * 2 + 10)},
        {"a count past the end", countTooLarge},
        {"the former format's count past the end", oldCountTooLarge},
        {"another magic", wrongMagic},
        {"the former format's header cut short", FormerCache(kEntries).substr(0, 15)},
        {"the former format's entries cut short", FormerCache(kEntries).substr(0, 16 + 12 * 2)},
        {"another byte order", Cache(kEntries, -1, 3)},
        {"a byte order marked invalid", Cache(kEntries, -1, 1)},
    };
    for (const auto& c : cases) {
        std::vector<LoaderCacheEntry> read = {LoaderCacheEntry()};
        std::string reason;
        EXPECT_FALSE(Parse(c.bytes, read, reason)) << c.name;
        EXPECT_TRUE(read.empty()) << c.name;
        EXPECT_FALSE(reason.empty()) << c.name;
    }
}

// The names and files of this machine's kind that "ldconfig -p" lists for a cache file.
std::set<std::pair<std::string, std::string>> ListedByLdconfig(const std::string& cache) {
    qvtest::ChildOptions options;
    options.argv = {"/sbin/ldconfig", "-p", "-C", cache};
    const qvtest::ChildResult listed = qvtest::RunChild(options);
    EXPECT_TRUE(listed.exited && listed.exitCode == 0) << listed.err;
    std::set<std::pair<std::string, std::string>> theirs;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
        // "\tname (libc6,x86-64[, hwcap: ...]) => path"
        const size_t open = line.find(" (libc6,x86-64");
        const size_t arrow = line.find(") => ");
        if (line.empty() || line[0] != '\t' || open == std::string::npos || arrow == std::string::npos)
            continue;
        theirs.insert({line.substr(1, open - 1), line.substr(arrow + 5)});
    }
    EXPECT_FALSE(theirs.empty()) << listed.out;
    return theirs;
}

std::set<std::pair<std::string, std::string>> ReadAsOurs(const std::string& cache) {
    std::vector<LoaderCacheEntry> read;
    std::string reason;
    EXPECT_TRUE(ReadLoaderCache(cache, read, reason)) << cache << ": " << reason;
    std::set<std::pair<std::string, std::string>> ours;
    for (const LoaderCacheEntry& entry : read) {
        if (entry.flags == kLoaderCacheNativeFlags)
            ours.insert({entry.name, entry.path});
    }
    return ours;
}

// The system's own cache reads as the system's own tool lists it ("ldconfig -p"): the same name
// and file for every entry of this machine's kind.
TEST(LoaderCache, ReadsTheSystemsCacheAsLdconfigListsIt) {
    const std::set<std::pair<std::string, std::string>> ours = ReadAsOurs("/etc/ld.so.cache");
    EXPECT_EQ(ours, ListedByLdconfig("/etc/ld.so.cache"));
    EXPECT_NE(ours.find({"libc.so.6", "/lib/x86_64-linux-gnu/libc.so.6"}), ours.end());
}

// Every format ldconfig writes for the system's folders (the current one, the former one alone,
// and both, as systems wrote them by default before the current format was), read as ldconfig
// lists it.
TEST(LoaderCache, ReadsEveryFormatLdconfigWrites) {
    // ldconfig keeps notes of the files it read in a folder of the machine's: those stay in the
    // sandbox.
    qvtest::CoverFolder("/var/cache/ldconfig", {});
    const std::string dir = qvtest::MakeTempDir("/opt");
    for (const char* format : {"new", "old", "compat"}) {
        const std::string cache = dir + "/" + format;
        qvtest::ChildOptions options;
        options.argv = {"/sbin/ldconfig", "-X", "-c", format, "-C", cache};
        options.timeout = std::chrono::seconds(120);
        const qvtest::ChildResult written = qvtest::RunChild(options);
        ASSERT_TRUE(written.exited && written.exitCode == 0) << format << ": " << written.err;
        const std::set<std::pair<std::string, std::string>> ours = ReadAsOurs(cache);
        EXPECT_EQ(ours, ListedByLdconfig(cache)) << format;
        EXPECT_NE(ours.find({"libc.so.6", "/lib/x86_64-linux-gnu/libc.so.6"}), ours.end()) << format;
    }
    qvtest::RemoveTree(dir);
}

// What another user, or a broken system, may put where a cache is read: nothing hangs, nothing is
// read from what is not a regular file, and a link is not followed. A cache far larger than memory
// (sparse: nothing is written to the disk) is read as the loader reads it, by mapping it: only the
// pages its entries and names lie in are touched.
TEST(LoaderCache, ReadsOnlyARegularFileAndMapsAHugeOne) {
    const std::string dir = qvtest::MakeTempDir("/opt");
    qvtest::WriteFile(dir + "/good", Cache(kEntries));
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0666), 0);
    ASSERT_EQ(symlink((dir + "/good").c_str(), (dir + "/link").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0755), 0);
    // Past the size read into memory, and far past the machine's memory (32 GiB, which every
    // build, the sanitizers' too, can map).
    qvtest::WriteFile(dir + "/past", Cache(kEntries));
    ASSERT_EQ(truncate((dir + "/past").c_str(), static_cast<off_t>(kLoaderCacheReadBytes) + 1), 0);
    qvtest::WriteFile(dir + "/largest", Cache(kEntries));
    ASSERT_EQ(truncate((dir + "/largest").c_str(), static_cast<off_t>(kLoaderCacheReadBytes)), 0);
    qvtest::WriteFile(dir + "/huge", Cache(kEntries));
    ASSERT_EQ(truncate((dir + "/huge").c_str(), static_cast<off_t>(1) << 35), 0);
    qvtest::WriteFile(dir + "/garbage", std::string(4096, '\xa5'));
    qvtest::WriteFile(dir + "/empty", "");

    std::vector<LoaderCacheEntry> read;
    std::string reason;
    for (const char* name : {"good", "largest", "past", "huge"}) {
        read.clear();
        ASSERT_TRUE(ReadLoaderCache(dir + "/" + name, read, reason)) << name << ": " << reason;
        ExpectEntries(read, kEntries);
    }
    for (const char* name : {"fifo", "link", "folder", "garbage", "empty", "missing"}) {
        read = {LoaderCacheEntry()};
        EXPECT_FALSE(ReadLoaderCache(dir + "/" + name, read, reason)) << name;
        EXPECT_TRUE(read.empty()) << name;
        EXPECT_NE(reason.find(dir + "/" + name), std::string::npos) << name << ": " << reason;
    }
    qvtest::RemoveTree(dir);
}

}  // namespace
