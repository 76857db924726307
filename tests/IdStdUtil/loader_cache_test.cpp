#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
    Put(bytes, 0, 4);   // no extensions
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

// Every malformed cache is refused with nothing read, whatever lies where: no offset is used before
// it is checked against the size (the sanitizer builds see any read out of bounds).
TEST(LoaderCache, RefusesMalformedBytes) {
    const std::string good = Cache(kEntries);
    std::string countTooLarge = good;
    countTooLarge[20] = '\x7f';
    std::string nameOutside = good;
    nameOutside[48 + 4] = '\xff';
    nameOutside[48 + 5] = '\xff';
    std::string pathOutside = good;
    pathOutside[48 + 24 + 8 + 3] = '\x80';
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
        {"names cut short, the last unterminated", good.substr(0, good.size() - 1)},
        {"a count past the end", countTooLarge},
        {"a name out of bounds", nameOutside},
        {"a path out of bounds", pathOutside},
        {"the former format's count past the end", oldCountTooLarge},
        {"the former format alone", Cache(kEntries, 2).substr(0, 16 + 24)},
        {"another magic", wrongMagic},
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

// The system's own cache reads as the system's own tool lists it ("ldconfig -p"): the same name
// and file for every entry of this machine's kind.
TEST(LoaderCache, ReadsTheSystemsCacheAsLdconfigListsIt) {
    std::vector<LoaderCacheEntry> read;
    std::string reason;
    ASSERT_TRUE(ReadLoaderCache("/etc/ld.so.cache", read, reason)) << reason;
    std::set<std::pair<std::string, std::string>> ours;
    for (const LoaderCacheEntry& entry : read) {
        if (entry.flags == kLoaderCacheNativeFlags)
            ours.insert({entry.name, entry.path});
    }
    qvtest::ChildOptions options;
    options.argv = {"/sbin/ldconfig", "-p"};
    const qvtest::ChildResult listed = qvtest::RunChild(options);
    ASSERT_TRUE(listed.exited && listed.exitCode == 0) << listed.err;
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
    EXPECT_EQ(ours, theirs);
    EXPECT_NE(ours.find({"libc.so.6", "/lib/x86_64-linux-gnu/libc.so.6"}), ours.end());
}

// What another user, or a broken system, may put where a cache is read: nothing hangs, nothing is
// read from what is not a regular file of bounded size, and a link is not followed.
TEST(LoaderCache, ReadsOnlyARegularFileOfBoundedSize) {
    const std::string dir = qvtest::MakeTempDir("/opt");
    qvtest::WriteFile(dir + "/good", Cache(kEntries));
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0666), 0);
    ASSERT_EQ(symlink((dir + "/good").c_str(), (dir + "/link").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0755), 0);
    // A valid cache padded past the bound (sparse: nothing is written to the disk).
    qvtest::WriteFile(dir + "/huge", Cache(kEntries));
    ASSERT_EQ(truncate((dir + "/huge").c_str(), static_cast<off_t>(kLoaderCacheMostBytes) + 1), 0);
    qvtest::WriteFile(dir + "/largest", Cache(kEntries));
    ASSERT_EQ(truncate((dir + "/largest").c_str(), static_cast<off_t>(kLoaderCacheMostBytes)), 0);
    qvtest::WriteFile(dir + "/garbage", std::string(4096, '\xa5'));

    std::vector<LoaderCacheEntry> read;
    std::string reason;
    ASSERT_TRUE(ReadLoaderCache(dir + "/good", read, reason)) << reason;
    ExpectEntries(read, kEntries);
    ASSERT_TRUE(ReadLoaderCache(dir + "/largest", read, reason)) << reason;
    ExpectEntries(read, kEntries);
    for (const char* name : {"fifo", "link", "folder", "huge", "garbage", "missing"}) {
        read = {LoaderCacheEntry()};
        EXPECT_FALSE(ReadLoaderCache(dir + "/" + name, read, reason)) << name;
        EXPECT_TRUE(read.empty()) << name;
        EXPECT_NE(reason.find(dir + "/" + name), std::string::npos) << name << ": " << reason;
    }
    qvtest::RemoveTree(dir);
}

}  // namespace
