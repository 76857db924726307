// Version numbers and the reader of embedded version texts, on real program files and on crafted
// ELF files, malformed ones included.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Path.h"
#include "StdProcessUtil.h"
#include "WexaCompany.h"
#include "WexaUtil.h"
#include "sandbox.h"
#include "test_files.h"

// This test program carries a version text of its own, as every deliverable does. The digits in its
// name must never count.
static const char version[] __attribute__((used)) =
    "$Id: Probe64Bit2, v5.1.2.0 " __DATE__ " " __TIME__ " " WEXA_COMPANY_MARKER " $";

// The largest single allocation since the last reset, so a test can show that a size claimed by a
// file costs no memory the file does not hold.
static std::atomic<size_t> sLargestAllocation{0};

__attribute__((noinline)) void* operator new(size_t size) {
    size_t seen = sLargestAllocation.load(std::memory_order_relaxed);
    while (size > seen && !sLargestAllocation.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void* operator new[](size_t size) {
    return operator new(size);
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}

namespace {

using WexaUtil::GetVersionFromParts;
using WexaUtil::GetVersionFromString;
using WexaUtil::GetVersionStringFromVersion;
using WexaUtil::LoadResourceFromBinary;

TEST(VersionNumbers, FromParts) {
    EXPECT_EQ(GetVersionFromParts(1, 2, 3, 4), 0x0001000200030004ULL);
    EXPECT_EQ(GetVersionFromParts(0x12345, 0x10001, 0x20002, 0x30003), 0x2345000100020003ULL);
    EXPECT_EQ(GetVersionFromParts(0, 0, 0, 0), 0ULL);
}

TEST(VersionNumbers, FromText) {
    struct Case {
        const char* text;
        unsigned long long expected;
    } cases[] = {
        {"", 0},
        {"no digits here", 0},
        {"1.2.3.4", GetVersionFromParts(1, 2, 3, 4)},
        {"v5.1.2.0 Dec 14 2026", GetVersionFromParts(5, 1, 2, 0)},
        {"Release: 5.1", GetVersionFromParts(5, 1, 0, 0)},
        {"10 20", GetVersionFromParts(10, 20, 0, 0)},
        {"1..2", GetVersionFromParts(1, 0, 0, 0)},
        {"1.2-beta", GetVersionFromParts(1, 2, 0, 0)},
        {"1.2.3.4.5", GetVersionFromParts(1, 2, 3, 4)},
        {"1.70000", GetVersionFromParts(1, 4464, 0, 0)},
        // 70000 is not cut to 16 bits: it spills into the part above.
        {"0.70000", 70000ULL << 32},
        // A number too long for 64 bits reads as all ones, as the stream conversion stores it.
        {"99999999999999999999999", ~0ULL << 48},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetVersionFromString(c.text), c.expected) << c.text;
}

TEST(VersionNumbers, ToText) {
    EXPECT_EQ(GetVersionStringFromVersion(GetVersionFromParts(1, 2, 3, 4)), "1.2.3.4");
    EXPECT_EQ(GetVersionStringFromVersion(0), "0.0.0.0");
    EXPECT_EQ(GetVersionStringFromVersion(~0ULL), "65535.65535.65535.65535");
}

// ---- Real files ----

std::string OwnProgram() {
    return Path::GetModuleFilePath(nullptr).str();
}

TEST(VersionTexts, ReadsTheVersionTextOfThisProgram) {
    std::vector<unsigned char> out{9, 9, 9};
    const size_t n = LoadResourceFromBinary(out, OwnProgram(), "_ZL7version", false);
    ASSERT_EQ(n, sizeof version);
    ASSERT_EQ(out.size(), sizeof version);
    EXPECT_EQ(out.back(), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(out.data()), version);
    EXPECT_EQ(Path(OwnProgram()).GetVersion(), GetVersionFromParts(5, 1, 2, 0));
    EXPECT_TRUE(StdProcessUtil::VerifyCertificate(OwnProgram()));
}

TEST(VersionTexts, RelativeToModuleResolvesAgainstThisModulesFolder) {
    std::vector<unsigned char> out;
    EXPECT_EQ(LoadResourceFromBinary(out, "", "_ZL7version", true), sizeof version);
    const std::string name = Path(OwnProgram()).FileName().str();
    out.clear();
    EXPECT_EQ(LoadResourceFromBinary(out, name, "_ZL7version", true), sizeof version);
    // Without relativeToModule the bare name is taken from the current folder, where it is not.
    ASSERT_EQ(chdir(qvtest::MakeTempDir().c_str()), 0);
    out.clear();
    EXPECT_EQ(LoadResourceFromBinary(out, name, "_ZL7version", false), 0u);
    EXPECT_TRUE(out.empty());
}

TEST(VersionTexts, FunctionsAndUnknownNamesAreNotDataObjects) {
    std::vector<unsigned char> out{1, 2};
    EXPECT_EQ(LoadResourceFromBinary(out, OwnProgram(), "main", false), 0u);
    EXPECT_EQ(LoadResourceFromBinary(out, OwnProgram(), "_ZL7versionX", false), 0u);
    EXPECT_EQ(LoadResourceFromBinary(out, OwnProgram(), "_zl7version", false), 0u);
    EXPECT_EQ(out, (std::vector<unsigned char>{1, 2}));
}

TEST(VersionTexts, FileWithoutTheTextHasNoVersionAndIsNotTheMakers) {
    // The C library carries no version text of this family.
    const std::string libc = "/lib/x86_64-linux-gnu/libc.so.6";
    EXPECT_EQ(Path(libc).GetVersion(), 0u);
    EXPECT_FALSE(StdProcessUtil::VerifyCertificate(libc));
    EXPECT_EQ(Path("/no/such/file").GetVersion(), 0u);
    EXPECT_FALSE(StdProcessUtil::VerifyCertificate("/no/such/file"));
}

TEST(VersionTexts, StrippedCopyHasNoVersion) {
    const std::string dir = qvtest::MakeTempDir();
    const std::string copy = dir + "/stripped";
    qvtest::CopyFile(OwnProgram(), copy);
    qvtest::ChildOptions options;
    options.argv = {"/usr/bin/strip", copy};
    const qvtest::ChildResult result = qvtest::RunChild(options);
    ASSERT_TRUE(result.exited && result.exitCode == 0) << result.err;
    EXPECT_EQ(Path(copy).GetVersion(), 0u);
    EXPECT_FALSE(StdProcessUtil::VerifyCertificate(copy));
}

// ---- Crafted files ----

// A small ELF-64 file: a data section holding the object, the section names, the symbol names and
// a static symbol table with one function and one data object. Fields can be spoiled before
// Bytes() lays the file out.
struct ElfImage {
    static constexpr uint64_t kDataAddress = 0x4000;
    std::string data = std::string("$Id: Crafted, v7.8.9.10 ") + WEXA_COMPANY_MARKER + " $";
    std::string sectionNames = std::string("\0.data\0.shstrtab\0.strtab\0.symtab\0", 33);
    std::string symbolNames = std::string("\0main\0_ZL7version\0", 19);
    Elf64_Ehdr header{};
    std::vector<Elf64_Shdr> sections;
    std::vector<Elf64_Sym> symbols;

    ElfImage() {
        std::memcpy(header.e_ident, ELFMAG, SELFMAG);
        header.e_ident[EI_CLASS] = ELFCLASS64;
        header.e_ident[EI_DATA] = ELFDATA2LSB;
        header.e_ident[EI_VERSION] = EV_CURRENT;
        header.e_type = ET_EXEC;
        header.e_machine = EM_X86_64;
        header.e_ehsize = sizeof(Elf64_Ehdr);
        header.e_shentsize = sizeof(Elf64_Shdr);
        header.e_shstrndx = 2;
        data.push_back('\0');
        sections.resize(5);
        sections[1].sh_name = 1;  // .data
        sections[1].sh_type = SHT_PROGBITS;
        sections[1].sh_addr = kDataAddress;
        sections[2].sh_name = 7;  // .shstrtab
        sections[2].sh_type = SHT_STRTAB;
        sections[3].sh_name = 17;  // .strtab
        sections[3].sh_type = SHT_STRTAB;
        sections[4].sh_name = 25;  // .symtab
        sections[4].sh_type = SHT_SYMTAB;
        sections[4].sh_entsize = sizeof(Elf64_Sym);
        sections[4].sh_link = 3;
        symbols.resize(3);
        symbols[1].st_name = 1;  // main
        symbols[1].st_info = ELF64_ST_INFO(STB_GLOBAL, STT_FUNC);
        symbols[1].st_shndx = 1;
        symbols[1].st_value = kDataAddress;
        symbols[1].st_size = 4;
        symbols[2].st_name = 6;  // _ZL7version
        symbols[2].st_info = ELF64_ST_INFO(STB_LOCAL, STT_OBJECT);
        symbols[2].st_shndx = 1;
        symbols[2].st_value = kDataAddress;
        symbols[2].st_size = data.size();
    }

    // Lays out: header, data, section names, symbol names, symbols, section headers. Offsets and
    // sizes that a test has already set are kept.
    std::string Bytes() {
        std::string file(sizeof header, '\0');
        const auto place = [&file](Elf64_Shdr& section, const std::string& bytes) {
            if (section.sh_offset == 0)
                section.sh_offset = file.size();
            if (section.sh_size == 0)
                section.sh_size = bytes.size();
            file += bytes;
        };
        place(sections[1], data);
        place(sections[2], sectionNames);
        place(sections[3], symbolNames);
        place(sections[4],
              std::string(reinterpret_cast<const char*>(symbols.data()), symbols.size() * sizeof(Elf64_Sym)));
        if (header.e_shoff == 0)
            header.e_shoff = file.size();
        if (header.e_shnum == 0)
            header.e_shnum = static_cast<Elf64_Half>(sections.size());
        file.append(reinterpret_cast<const char*>(sections.data()), sections.size() * sizeof(Elf64_Shdr));
        std::memcpy(&file[0], &header, sizeof header);
        return file;
    }
};

class CraftedElf : public ::testing::Test {
protected:
    std::string Write(const std::string& bytes) {
        const std::string path = dir_ + "/file" + std::to_string(count_++);
        qvtest::WriteFile(path, bytes);
        return path;
    }
    size_t Read(const std::string& bytes, std::vector<unsigned char>& out, const char* name = "_ZL7version") {
        return LoadResourceFromBinary(out, Write(bytes), name, false);
    }
    std::string dir_ = qvtest::MakeTempDir();
    int count_ = 0;
};

TEST_F(CraftedElf, WellFormedFileReadsThroughTheSectionAddress) {
    ElfImage image;
    std::vector<unsigned char> out;
    ASSERT_EQ(Read(image.Bytes(), out), image.data.size());
    EXPECT_EQ(std::string(out.begin(), out.end()), image.data);
    EXPECT_EQ(Path(Write(ElfImage().Bytes())).GetVersion(), GetVersionFromParts(7, 8, 9, 10));
    EXPECT_TRUE(StdProcessUtil::VerifyCertificate(Write(ElfImage().Bytes())));
}

TEST_F(CraftedElf, SpecialSectionIndexReadsAtTheValueAsAFileOffset) {
    ElfImage image;
    image.symbols[2].st_shndx = SHN_ABS;
    image.symbols[2].st_value = sizeof(Elf64_Ehdr);  // where the data section starts
    std::vector<unsigned char> out;
    ASSERT_EQ(Read(image.Bytes(), out), image.data.size());
    EXPECT_EQ(std::string(out.begin(), out.end()), image.data);

    ElfImage beyond;
    beyond.symbols[2].st_shndx = 77;  // beyond the section count
    beyond.symbols[2].st_value = sizeof(Elf64_Ehdr);
    out.clear();
    EXPECT_EQ(Read(beyond.Bytes(), out), beyond.data.size());
}

TEST_F(CraftedElf, StrtabIsFoundWithoutRegardToCase) {
    ElfImage image;
    image.sectionNames = std::string("\0.data\0.shstrtab\0.STRTAB\0.symtab\0", 33);
    std::vector<unsigned char> out;
    EXPECT_EQ(Read(image.Bytes(), out), image.data.size());
}

// Every spoiled file reads as nothing, leaves `out` alone, and neither crashes nor reads past a
// table (the sanitizer build checks the latter).
TEST_F(CraftedElf, MalformedFilesReadAsNothing) {
    struct Spoil {
        const char* what;
        void (*apply)(ElfImage&);
    } spoils[] = {
        {"32-bit class", [](ElfImage& e) { e.header.e_ident[EI_CLASS] = ELFCLASS32; }},
        {"bad magic", [](ElfImage& e) { e.header.e_ident[1] = 'X'; }},
        {"no sections",
         [](ElfImage& e) {
             e.header.e_shnum = 0;
             e.header.e_shoff = 1;
         }},
        {"short section entries", [](ElfImage& e) { e.header.e_shentsize = 16; }},
        {"long section entries", [](ElfImage& e) { e.header.e_shentsize = 128; }},
        {"section table past the end", [](ElfImage& e) { e.header.e_shoff = 1ull << 40; }},
        {"section table offset wraps", [](ElfImage& e) { e.header.e_shoff = ~0ull - 10; }},
        {"name table index too high", [](ElfImage& e) { e.header.e_shstrndx = 5; }},
        {"huge name table", [](ElfImage& e) { e.sections[2].sh_size = 1ull << 62; }},
        {"name table past the end", [](ElfImage& e) { e.sections[2].sh_offset = 1ull << 33; }},
        {"no .strtab", [](ElfImage& e) { e.sections[3].sh_type = SHT_PROGBITS; }},
        {"huge .strtab", [](ElfImage& e) { e.sections[3].sh_size = ~0ull; }},
        {"no symbol table", [](ElfImage& e) { e.sections[4].sh_type = SHT_DYNSYM; }},
        {"zero symbol entry size", [](ElfImage& e) { e.sections[4].sh_entsize = 0; }},
        {"short symbol entries", [](ElfImage& e) { e.sections[4].sh_entsize = 8; }},
        {"huge symbol entries", [](ElfImage& e) { e.sections[4].sh_entsize = 1ull << 40; }},
        {"symbol table past the end", [](ElfImage& e) { e.sections[4].sh_offset = 1ull << 50; }},
        {"symbol name past the table", [](ElfImage& e) { e.symbols[2].st_name = 1000000; }},
        {"function, not data",
         [](ElfImage& e) { e.symbols[2].st_info = ELF64_ST_INFO(STB_LOCAL, STT_FUNC); }},
        {"zero size", [](ElfImage& e) { e.symbols[2].st_size = 0; }},
        {"huge size", [](ElfImage& e) { e.symbols[2].st_size = ~0ull; }},
        {"object past the end", [](ElfImage& e) { e.symbols[2].st_size = 1u << 20; }},
        {"object offset wraps",
         [](ElfImage& e) {
             e.sections[1].sh_offset = ~0ull - 2;
             e.sections[1].sh_size = 1000;
         }},
        {"absolute object past the end",
         [](ElfImage& e) {
             e.symbols[2].st_shndx = SHN_ABS;
             e.symbols[2].st_value = ~0ull - 4;
         }},
    };
    for (const Spoil& spoil : spoils) {
        ElfImage image;
        spoil.apply(image);
        std::vector<unsigned char> out{42};
        EXPECT_EQ(Read(image.Bytes(), out), 0u) << spoil.what;
        EXPECT_EQ(out, std::vector<unsigned char>{42}) << spoil.what;
    }
}

TEST_F(CraftedElf, EveryTruncationReadsAsNothingOrTheWholeObject) {
    const std::string whole = ElfImage().Bytes();
    for (size_t length = 0; length < whole.size(); ++length) {
        std::vector<unsigned char> out;
        const size_t n = Read(whole.substr(0, length), out);
        // The section table comes last, so every cut file loses it.
        EXPECT_EQ(n, 0u) << length;
    }
}

TEST_F(CraftedElf, OnlyTheFirstSymbolTableIsSearched) {
    ElfImage image;
    image.Bytes();  // lays the sections out
    // The first symbol table now holds only its null entry; a second one after it holds them all.
    Elf64_Shdr second = image.sections[4];
    image.sections[4].sh_size = sizeof(Elf64_Sym);
    image.sections.push_back(second);
    image.header.e_shnum = static_cast<Elf64_Half>(image.sections.size());
    std::vector<unsigned char> out;
    EXPECT_EQ(Read(image.Bytes(), out), 0u);

    // The same file with the full first table finds the object.
    image.sections[4] = second;
    EXPECT_EQ(Read(image.Bytes(), out), image.data.size());
}

TEST_F(CraftedElf, FoldersFifosAndEmptyFilesReadAsNothingWithoutWaiting) {
    std::vector<unsigned char> out;
    EXPECT_EQ(LoadResourceFromBinary(out, dir_, "_ZL7version", false), 0u);
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Nobody writes to the FIFO: a reader that waited for data would hang here.
    EXPECT_EQ(LoadResourceFromBinary(out, fifo, "_ZL7version", false), 0u);
    EXPECT_EQ(Read("", out), 0u);
    EXPECT_EQ(Read(std::string(63, '\x7f'), out), 0u);
    EXPECT_TRUE(out.empty());
}

// Sizes and counts a header claims cost memory only once they are known to lie inside the file: a
// file of a few hundred bytes never makes the reader allocate megabytes.
TEST_F(CraftedElf, ClaimedSizesAreCheckedBeforeAnythingIsAllocated) {
    constexpr uint64_t kClaim = (64ull << 20) - 1;  // just within the table limit
    struct Spoil {
        const char* what;
        void (*apply)(ElfImage&);
    } spoils[] = {
        {"section names", [](ElfImage& e) { e.sections[2].sh_size = kClaim; }},
        {"symbol names", [](ElfImage& e) { e.sections[3].sh_size = kClaim; }},
        {"object", [](ElfImage& e) { e.symbols[2].st_size = kClaim; }},
        {"section count", [](ElfImage& e) { e.header.e_shnum = 0xFFFF; }},
    };
    for (const Spoil& spoil : spoils) {
        ElfImage image;
        spoil.apply(image);
        const std::string bytes = image.Bytes();
        ASSERT_LT(bytes.size(), 1024u) << spoil.what;
        const std::string path = Write(bytes);
        std::vector<unsigned char> out;
        sLargestAllocation = 0;
        EXPECT_EQ(LoadResourceFromBinary(out, path, "_ZL7version", false), 0u) << spoil.what;
        EXPECT_LT(sLargestAllocation.load(), size_t{1} << 20) << spoil.what;
    }
}

// A sparse file of 8 GiB whose symbol table claims nearly all of it: the table is refused without
// being scanned. A table within the limit is scanned in slices, so memory stays small either way.
TEST_F(CraftedElf, HugeSymbolTableInASparseFileIsRefusedWithABoundedRead) {
    constexpr uint64_t kFileSize = 8ull << 30;
    ElfImage image;
    image.Bytes();  // lays the sections out
    const uint64_t symbolsAt = image.sections[4].sh_offset;
    image.sections[4].sh_size = kFileSize - symbolsAt;
    const std::string huge = Write(image.Bytes());
    ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(kFileSize)), 0);

    // The same layout whose table claims 48 MiB of sparse zeros before its real entries end it.
    ElfImage within;
    within.Bytes();
    within.sections[4].sh_size = 48ull << 20;
    const std::string scanned = Write(within.Bytes());
    ASSERT_EQ(truncate(scanned.c_str(), static_cast<off_t>(kFileSize)), 0);

    std::vector<unsigned char> out;
    sLargestAllocation = 0;
    EXPECT_EQ(LoadResourceFromBinary(out, huge, "_ZL7version", false), 0u);
    EXPECT_LT(sLargestAllocation.load(), size_t{1} << 20);
    sLargestAllocation = 0;
    // The table's own entries come first, so the object is still found.
    EXPECT_EQ(LoadResourceFromBinary(out, scanned, "_ZL7version", false), within.data.size());
    EXPECT_LT(sLargestAllocation.load(), size_t{1} << 20);
    EXPECT_EQ(std::string(out.begin(), out.end()), within.data);
}

// Millions of entries that all name long data objects are compared in place.
TEST_F(CraftedElf, SymbolNamesAreMatchedWholeAndInPlace) {
    struct Case {
        const char* names;
        size_t length;
        bool found;
    } cases[] = {
        {"\0main\0_ZL7version\0", 19, true},
        {"\0main\0_ZL7versionX\0", 20, false},  // longer name
        {"\0main\0_ZL7versio\0", 18, false},    // shorter name
        {"\0main\0_ZL7version", 18, true},      // runs to the table's end
    };
    for (const Case& c : cases) {
        ElfImage image;
        image.symbolNames.assign(c.names, c.length);
        std::vector<unsigned char> out;
        EXPECT_EQ(Read(image.Bytes(), out), c.found ? image.data.size() : 0u) << c.length;
    }
}

}  // namespace
