// The loader's cache as the plug-in's library check reads it: the system's own file and the formats
// ldconfig writes, held to what ldconfig lists, and files made to be read wrongly (cut short,
// offsets past the end, the other byte order), or put where the cache would be read (a FIFO, a
// link, a folder, a huge file).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "LoaderCache.h"
#include "sandbox.h"
#include "test_files.h"

using Quorvex::WEXADesktopSDK::kLoaderCachePath;
using Quorvex::WEXADesktopSDK::LoaderCacheEntry;
using Quorvex::WEXADesktopSDK::LoaderCacheFile;
using Quorvex::WEXADesktopSDK::LoaderCacheIndex;
using Quorvex::WEXADesktopSDK::ParseLoaderCache;
using Quorvex::WEXADesktopSDK::ReadLoaderCache;

namespace {

// A cache file's bytes: entries of (flags, name, path) in order, then their texts. Offsets of the
// texts count from the start of the file, as the loader reads them; byteOrder is the header's byte.
struct CacheEntry {
    uint32_t flags;
    std::string name;
    std::string path;
};
constexpr uint32_t kThisKind = 0x0303;  // a library of the C library, 64-bit x86-64

std::string CacheBytes(const std::vector<CacheEntry>& entries, unsigned char byteOrder = 2) {
    std::string header("glibc-ld.so.cache1.1", 20);
    std::string texts;
    const uint32_t textsAt = static_cast<uint32_t>(48 + 24 * entries.size());
    auto word = [](std::string& into, uint64_t value, size_t size) {
        for (size_t i = 0; i < size; ++i)
            into += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    std::string table;
    for (const CacheEntry& entry : entries) {
        const uint32_t name = textsAt + static_cast<uint32_t>(texts.size());
        texts += entry.name + '\0';
        const uint32_t path = textsAt + static_cast<uint32_t>(texts.size());
        texts += entry.path + '\0';
        word(table, entry.flags, 4);
        word(table, name, 4);
        word(table, path, 4);
        word(table, 0, 4);
        word(table, 0, 8);
    }
    word(header, entries.size(), 4);
    word(header, texts.size(), 4);
    header += static_cast<char>(byteOrder);
    header += std::string(3, '\0');
    word(header, 0, 4);
    header += std::string(12, '\0');
    return header + table + texts;
}

// The same entries in the older format alone: a header of the magic text and the count, entries of
// (flags, name, path) with offsets counted from the end of the entries, then the texts.
std::string OldCacheBytes(const std::vector<CacheEntry>& entries) {
    auto word = [](std::string& into, uint64_t value, size_t size) {
        for (size_t i = 0; i < size; ++i)
            into += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    std::string bytes("ld.so-1.7.0", 11);
    bytes += '\0';
    word(bytes, entries.size(), 4);
    std::string texts;
    for (const CacheEntry& entry : entries) {
        word(bytes, entry.flags, 4);
        word(bytes, texts.size(), 4);
        texts += entry.name + '\0';
        word(bytes, texts.size(), 4);
        texts += entry.path + '\0';
    }
    return bytes + texts;
}

// What "ldconfig -p" lists for the cache file at path: the 64-bit libraries of this machine.
std::multiset<std::pair<std::string, std::string>> Listed(const std::string& path) {
    qvtest::ChildOptions options;
    options.argv = {"/sbin/ldconfig", "-p", "-C", path};
    const qvtest::ChildResult listed = qvtest::RunChild(options);
    EXPECT_TRUE(listed.exited && listed.exitCode == 0) << listed.err;
    std::multiset<std::pair<std::string, std::string>> expected;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t kind = line.find(" (libc6,x86-64");
        const size_t arrow = line.find(") => ");
        if (kind == std::string::npos || arrow == std::string::npos)
            continue;
        const size_t start = line.find_first_not_of(" \t");
        expected.emplace(line.substr(start, kind - start), line.substr(arrow + 5));
    }
    return expected;
}

std::vector<std::pair<std::string, std::string>> Pairs(const std::vector<LoaderCacheEntry>& entries) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const LoaderCacheEntry& entry : entries)
        pairs.emplace_back(entry.name, entry.path);
    return pairs;
}

bool Parse(const std::string& bytes, std::vector<LoaderCacheEntry>& entries, std::string& reason) {
    return ParseLoaderCache(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), entries,
                            reason);
}

}  // namespace

// The system's cache gives every 64-bit library ldconfig lists for this machine, each variant of a
// name (the glibc-hwcaps levels) included, and nothing else.
TEST(LoaderCache, ReadsTheSystemsCacheAsLdconfigListsIt) {
    std::vector<LoaderCacheEntry> entries;
    std::string reason;
    ASSERT_TRUE(ReadLoaderCache(kLoaderCachePath, entries, reason)) << reason;
    const auto expected = Listed(kLoaderCachePath);
    ASSERT_FALSE(expected.empty());
    const auto pairs = Pairs(entries);
    const std::multiset<std::pair<std::string, std::string>> read(pairs.begin(), pairs.end());
    EXPECT_EQ(read, expected);
}

// A cache in the format ldconfig wrote before glibc 2.32 ("-c compat": the older entries first, then
// the table this loader reads) is read as ldconfig lists it, the same libraries as the current
// format gives; the older format alone gives its own entries, as the loader takes them.
TEST(LoaderCache, ReadsTheFormatsLdconfigWrites) {
    const std::string dir = qvtest::MakeTempDir("/tmp");
    for (const char* format : {"compat", "new"}) {
        SCOPED_TRACE(format);
        const std::string path = dir + "/" + format + ".cache";
        // -X: the cache alone, no link in the library folders changed.
        qvtest::ChildOptions options;
        options.argv = {"/sbin/ldconfig", "-X", "-c", format, "-C", path};
        const qvtest::ChildResult written = qvtest::RunChild(options);
        ASSERT_TRUE(written.exited && written.exitCode == 0) << written.err;
        std::vector<LoaderCacheEntry> entries;
        std::string reason;
        ASSERT_TRUE(ReadLoaderCache(path, entries, reason)) << reason;
        const auto expected = Listed(path);
        ASSERT_FALSE(expected.empty());
        const auto pairs = Pairs(entries);
        const std::multiset<std::pair<std::string, std::string>> read(pairs.begin(), pairs.end());
        EXPECT_EQ(read, expected);
    }
    const std::vector<CacheEntry> old = {{kThisKind, "libdep.so.1", "/usr/lib/libdep.so.1"},
                                         {0x0003, "libdep.so.1", "/usr/lib32/libdep.so.1"},
                                         {kThisKind, "libfar.so.1", "relative/libfar.so.1"},
                                         {kThisKind, "libtwo.so.2", "/usr/lib/libtwo.so.2"}};
    std::vector<LoaderCacheEntry> entries;
    std::string reason;
    ASSERT_TRUE(Parse(OldCacheBytes(old), entries, reason)) << reason;
    EXPECT_EQ(Pairs(entries),
              (std::vector<std::pair<std::string, std::string>>{{"libdep.so.1", "/usr/lib/libdep.so.1"},
                                                                {"libtwo.so.2", "/usr/lib/libtwo.so.2"}}));
    // Older entries counted past the end: the loader finds no table there.
    std::string cut = OldCacheBytes(old);
    cut[12] = static_cast<char>(0x40);
    entries.push_back({"left", "/over"});
    EXPECT_FALSE(Parse(cut, entries, reason));
    EXPECT_TRUE(entries.empty());
    qvtest::RemoveTree(dir);
}

// The index a check builds once gives every name of the system's cache and of the formats ldconfig
// writes the entries the parse gives for that name, in the same order; a name the cache lacks, or
// one an entry's name only begins with, gives none.
TEST(LoaderCache, TheIndexGivesEachNameItsEntries) {
    const std::string dir = qvtest::MakeTempDir("/tmp");
    qvtest::ChildOptions options;
    options.argv = {"/sbin/ldconfig", "-X", "-c", "compat", "-C", dir + "/compat.cache"};
    const qvtest::ChildResult written = qvtest::RunChild(options);
    ASSERT_TRUE(written.exited && written.exitCode == 0) << written.err;
    for (const std::string& path : {std::string(kLoaderCachePath), dir + "/compat.cache"}) {
        SCOPED_TRACE(path);
        LoaderCacheFile file;
        std::string reason;
        ASSERT_TRUE(file.Open(path, reason)) << reason;
        LoaderCacheIndex index;
        ASSERT_TRUE(index.Build(file.Data(), file.Size(), reason)) << reason;
        std::vector<LoaderCacheEntry> all;
        ASSERT_TRUE(ParseLoaderCache(file.Data(), file.Size(), all, reason)) << reason;
        ASSERT_FALSE(all.empty());
        std::set<std::string> names;
        for (const LoaderCacheEntry& entry : all)
            names.insert(entry.name);
        for (const std::string& name : names) {
            std::vector<std::string> expected;
            for (const LoaderCacheEntry& entry : all)
                if (entry.name == name)
                    expected.push_back(entry.path);
            EXPECT_EQ(index.Paths(name), expected) << name;
        }
        EXPECT_TRUE(index.Paths("libnothing-of-the-kind.so.0").empty());
        EXPECT_TRUE(index.Paths(all.front().name.substr(0, all.front().name.size() - 1)).empty());
    }
    const std::string bytes = CacheBytes({{kThisKind, "liba.so", "/lib/liba.so"},
                                          {0x0003, "liba.so", "/lib32/liba.so"},
                                          {kThisKind, "liba.so", "relative/liba.so"},
                                          {kThisKind, "liba.so", "/lib/glibc-hwcaps/x86-64-v3/liba.so"}});
    LoaderCacheIndex index;
    std::string reason;
    ASSERT_TRUE(index.Build(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), reason));
    EXPECT_EQ(index.Paths("liba.so"),
              (std::vector<std::string>{"/lib/liba.so", "/lib/glibc-hwcaps/x86-64-v3/liba.so"}));
    EXPECT_FALSE(index.Build(reinterpret_cast<const unsigned char*>(bytes.data()), 40, reason));
    EXPECT_TRUE(index.Paths("liba.so").empty());
    qvtest::RemoveTree(dir);
}

// Only what lies wholly in the file is read: an entry whose texts run past the end or are not
// absolute paths is left out, one of another kind too; a header that does not fit, a count of
// entries past the end, another format or the other byte order make the file unusable.
TEST(LoaderCache, ReadsOnlyWhatLiesWhollyInTheFile) {
    const std::vector<CacheEntry> good = {
        {kThisKind, "libdep.so.1", "/usr/lib/libdep.so.1"},
        {0x0003, "libdep.so.1", "/usr/lib32/libdep.so.1"},
        {0x0803, "libdep.so.1", "/usr/libx32/libdep.so.1"},
        {kThisKind, "librel.so.1", "relative/librel.so.1"},
        {kThisKind, "libdep.so.1", "/usr/lib/glibc-hwcaps/x86-64-v3/libdep.so.1"}};
    std::vector<LoaderCacheEntry> entries;
    std::string reason;
    ASSERT_TRUE(Parse(CacheBytes(good), entries, reason)) << reason;
    const std::vector<std::pair<std::string, std::string>> wanted = {
        {"libdep.so.1", "/usr/lib/libdep.so.1"},
        {"libdep.so.1", "/usr/lib/glibc-hwcaps/x86-64-v3/libdep.so.1"}};
    EXPECT_EQ(Pairs(entries), wanted);
    // Asked for one name: its entries alone, not those of a name it begins.
    const std::string name = "libdep.so";
    std::vector<CacheEntry> named = good;
    named.push_back({kThisKind, "libdep.so", "/usr/lib/libdep.so"});
    const std::string namedBytes = CacheBytes(named);
    ASSERT_TRUE(ParseLoaderCache(reinterpret_cast<const unsigned char*>(namedBytes.data()), namedBytes.size(),
                                 entries, reason, &name))
        << reason;
    EXPECT_EQ(Pairs(entries),
              (std::vector<std::pair<std::string, std::string>>{{"libdep.so", "/usr/lib/libdep.so"}}));
    // Not set is the machine's own order, as older writers leave it.
    ASSERT_TRUE(Parse(CacheBytes(good, 0), entries, reason)) << reason;
    EXPECT_EQ(Pairs(entries), wanted);

    // The last text cut short (no end), then an offset past the end: the entry is left out.
    std::string bytes =
        CacheBytes({{kThisKind, "liba.so", "/lib/liba.so"}, {kThisKind, "libb.so", "/lib/libb.so"}});
    ASSERT_TRUE(Parse(bytes.substr(0, bytes.size() - 1), entries, reason)) << reason;
    EXPECT_EQ(Pairs(entries),
              (std::vector<std::pair<std::string, std::string>>{{"liba.so", "/lib/liba.so"}}));
    std::string far = bytes;
    far[48 + 24 + 8] = static_cast<char>(0xff);
    far[48 + 24 + 11] = static_cast<char>(0x7f);
    ASSERT_TRUE(Parse(far, entries, reason)) << reason;
    EXPECT_EQ(Pairs(entries),
              (std::vector<std::pair<std::string, std::string>>{{"liba.so", "/lib/liba.so"}}));

    const struct {
        const char* name;
        std::string bytes;
    } unusable[] = {
        {"empty", ""},
        {"a header cut short", bytes.substr(0, 47)},
        {"another format", "ld.so-1.7.0" + bytes.substr(11)},
        {"the other byte order", CacheBytes(good, 3)},
        {"more entries than the file holds",
         bytes.substr(0, 20) + std::string("\xff\xff\xff\x0f", 4) + bytes.substr(24)},
        {"entries cut short", bytes.substr(0, 48 + 24 + 10)},
    };
    for (const auto& entry : unusable) {
        SCOPED_TRACE(entry.name);
        entries.push_back({"left", "/over"});
        EXPECT_FALSE(Parse(entry.bytes, entries, reason));
        EXPECT_TRUE(entries.empty());
        EXPECT_FALSE(reason.empty());
    }
}

// Where the cache is read from, a file another program made is read only when it is a regular file
// reached without a link: a FIFO nobody writes to is never waited on, a link to a good cache, a
// folder and a device are refused without reading them. A file of any size is read as the loader
// maps it, without a copy: a sparse file of 4 GiB gives its table, its empty rest never read.
TEST(LoaderCache, ReadsOnlyARegularFileOfBoundedSize) {
    const std::string dir = qvtest::MakeTempDir("/tmp");
    const std::string good = dir + "/good.cache";
    qvtest::WriteFile(good, CacheBytes({{kThisKind, "liba.so", "/lib/liba.so"}}), 0644);
    std::vector<LoaderCacheEntry> entries;
    std::string reason;
    ASSERT_TRUE(ReadLoaderCache(good, entries, reason)) << reason;
    EXPECT_EQ(Pairs(entries),
              (std::vector<std::pair<std::string, std::string>>{{"liba.so", "/lib/liba.so"}}));

    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink(good.c_str(), (dir + "/link").c_str()), 0);
    ASSERT_EQ(::mkdir((dir + "/folder").c_str(), 0755), 0);
    qvtest::WriteFile(dir + "/huge", CacheBytes({{kThisKind, "liba.so", "/lib/liba.so"}}), 0644);
    ASSERT_EQ(::truncate((dir + "/huge").c_str(), (off_t{1} << 32) + 1), 0);
    ASSERT_TRUE(ReadLoaderCache(dir + "/huge", entries, reason)) << reason;
    EXPECT_EQ(Pairs(entries),
              (std::vector<std::pair<std::string, std::string>>{{"liba.so", "/lib/liba.so"}}));
    qvtest::WriteFile(dir + "/empty", "", 0644);
    for (const std::string& path : {dir + "/fifo", dir + "/link", dir + "/folder", dir + "/empty",
                                    std::string("/dev/zero"), dir + "/missing"}) {
        SCOPED_TRACE(path);
        entries.push_back({"left", "/over"});
        EXPECT_FALSE(ReadLoaderCache(path, entries, reason));
        EXPECT_TRUE(entries.empty());
        EXPECT_NE(reason.find(path), std::string::npos) << reason;
    }
    qvtest::RemoveTree(dir);
}
