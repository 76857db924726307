/*
 * Reads a 64-bit little-endian shared object through a caller-supplied byte reader and extracts
 * the names in its dynamic section: needed and filter libraries, and RUNPATH or RPATH folder
 * lists. Control runs from the ELF header to the program headers, which give the loadable segments
 * and the dynamic segment. Dynamic entries are then gathered as string-table offsets, and the
 * names are read only once the string table is located. Counts, offsets and sizes are checked
 * against the file size or a fixed bound before use. A file that is not such a library for this
 * machine is marked foreign and counts as success, while a malformed one returns false with a
 * reason.
 */
#include "IdStdUtil/ElfDynamic.h"

#include <elf.h>

#include <cstring>

namespace Quorvex {
namespace StdUtil {

namespace {

// Bounds well above any real library: more would only be a crafted file.
constexpr size_t kMostProgramHeaders = 1024;
constexpr size_t kMostDynamicEntries = 65536;
constexpr size_t kMostNames = 4096;
constexpr size_t kLongestName = 4096;
// Length of the first, cheap read of a name; see the name lambda below.
constexpr size_t kShortName = 128;

#if defined(__x86_64__)
constexpr Elf64_Half kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr Elf64_Half kMachine = EM_AARCH64;
#else
// With EM_NONE the machine check in the header test is skipped, so any machine is accepted.
constexpr Elf64_Half kMachine = EM_NONE;
#endif

// The file-backed part of one PT_LOAD segment; memory beyond p_filesz is not mapped, so addresses
// there never resolve.
struct Segment {
    uint64_t address;
    uint64_t offset;
    uint64_t fileSize;
};

// The file offset of size bytes at a loaded address, when a loadable segment holds them all in
// the part it takes from the file.
bool ToOffset(const std::vector<Segment>& segments, uint64_t address, uint64_t size, uint64_t& offset) {
    for (const Segment& segment : segments) {
        // Subtracting before comparing avoids overflow. Example: segment at 0x1000, offset 0x400,
        // fileSize 0x500; address 0x1200 with size 0x100 passes and gives offset 0x600.
        if (address >= segment.address && address - segment.address <= segment.fileSize &&
            size <= segment.fileSize - (address - segment.address)) {
            offset = segment.offset + (address - segment.address);
            return true;
        }
    }
    return false;
}

// Appends to folders without clearing it; empty text gives one empty folder, and "a::b" gives "a",
// "" and "b".
void SplitFolders(const std::string& text, std::vector<std::string>& folders) {
    size_t start = 0;
    while (true) {
        const size_t colon = text.find(':', start);
        folders.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
}

}  // namespace

bool ReadElfDynamicNames(const ElfByteReader& read, uint64_t fileSize, ElfDynamicNames& names,
                         std::string& reason) {
    // Clears results from any earlier call; reason is left untouched on success.
    names = ElfDynamicNames();
    Elf64_Ehdr header{};
    if (fileSize < sizeof header || !read(0, sizeof header, &header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_type != ET_DYN ||
        (kMachine != EM_NONE && header.e_machine != kMachine)) {
        // Not a library of the expected kind, so nothing is read and success is reported.
        names.foreign = true;
        return true;
    }
    if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 ||
        header.e_phnum > kMostProgramHeaders || header.e_phoff > fileSize ||
        fileSize - header.e_phoff < static_cast<uint64_t>(header.e_phnum) * sizeof(Elf64_Phdr)) {
        reason = "program headers out of bounds";
        return false;
    }
    std::vector<Elf64_Phdr> programs(header.e_phnum);
    if (!read(header.e_phoff, programs.size() * sizeof(Elf64_Phdr), programs.data())) {
        reason = "program headers cannot be read";
        return false;
    }
    std::vector<Segment> segments;
    const Elf64_Phdr* dynamic = nullptr;
    for (const Elf64_Phdr& program : programs) {
        if (program.p_type == PT_LOAD) {
            // Every loadable segment must lie inside the file, even one unrelated to the dynamic
            // section.
            if (program.p_offset > fileSize || program.p_filesz > fileSize - program.p_offset) {
                reason = "a loadable segment out of bounds";
                return false;
            }
            segments.push_back(Segment{program.p_vaddr, program.p_offset, program.p_filesz});
        } else if (program.p_type == PT_DYNAMIC) {
            // The pointer stays valid because programs is not resized after this loop.
            dynamic = &program;  // the loader takes the last
        }
    }
    if (dynamic == nullptr) {
        reason = "no dynamic section";
        return false;
    }
    // Any remainder is dropped: a p_memsz of 0x1f8 gives 31 entries of 16 bytes.
    const uint64_t entryCount = dynamic->p_memsz / sizeof(Elf64_Dyn);
    uint64_t dynamicOffset = 0;
    if (entryCount == 0 || entryCount > kMostDynamicEntries ||
        !ToOffset(segments, dynamic->p_vaddr, entryCount * sizeof(Elf64_Dyn), dynamicOffset)) {
        reason = "dynamic section out of bounds";
        return false;
    }
    std::vector<Elf64_Dyn> entries(static_cast<size_t>(entryCount));
    if (!read(dynamicOffset, entries.size() * sizeof(Elf64_Dyn), entries.data())) {
        reason = "dynamic section cannot be read";
        return false;
    }
    bool hasStrings = false;
    bool hasStringSize = false;
    uint64_t stringAddress = 0;
    uint64_t stringSize = 0;
    std::vector<uint64_t> needed;
    std::vector<uint64_t> filters;
    uint64_t runPath = 0;
    uint64_t rPath = 0;
    for (const Elf64_Dyn& entry : entries) {
        // Entries after the first DT_NULL are ignored.
        if (entry.d_tag == DT_NULL)
            break;
        switch (entry.d_tag) {
            case DT_NEEDED:
                needed.push_back(entry.d_un.d_val);
                break;
            case DT_AUXILIARY:
            case DT_FILTER:
                filters.push_back(entry.d_un.d_val);
                break;
            case DT_RUNPATH:
                // When a tag repeats, the last value wins.
                names.hasRunPath = true;
                runPath = entry.d_un.d_val;
                break;
            case DT_RPATH:
                names.hasRPath = true;
                rPath = entry.d_un.d_val;
                break;
            case DT_STRTAB:
                hasStrings = true;
                stringAddress = entry.d_un.d_ptr;
                break;
            case DT_STRSZ:
                hasStringSize = true;
                stringSize = entry.d_un.d_val;
                break;
            default:
                break;
        }
        // Checked on every entry so the lists stop growing at the bound.
        if (needed.size() + filters.size() > kMostNames) {
            reason = "too many needed libraries";
            return false;
        }
    }
    // RUNPATH present means RPATH is ignored, as the dynamic loader does.
    if (names.hasRunPath)
        names.hasRPath = false;
    const bool anyName = !needed.empty() || !filters.empty() || names.hasRunPath || names.hasRPath;
    // With nothing to name, a missing string table is not an error.
    if (!anyName)
        return true;
    uint64_t stringOffset = 0;
    if (!hasStrings || !hasStringSize || !ToOffset(segments, stringAddress, stringSize, stringOffset)) {
        reason = "string table out of bounds";
        return false;
    }
    // A name is read up to its zero byte, which must lie inside the string table.
    // Most names are short: the first few bytes are read alone, and the longest a name may be
    // only when they hold no zero byte.
    auto name = [&](uint64_t at, std::string& text) {
        // Offsets are relative to the string table; one at or past its end fails.
        if (at >= stringSize)
            return false;
        const uint64_t available = stringSize - at;
        // With stringSize 1000 and at 0, up to 128 bytes are read first, then up to 1000. With at
        // 995, only 5 bytes remain, and the lookup fails at once if they hold no zero byte.
        for (const size_t most : {kShortName, kLongestName}) {
            const size_t length = static_cast<size_t>(available < most ? available : most);
            std::vector<char> bytes(length);
            if (!read(stringOffset + at, length, bytes.data()))
                return false;
            const void* end = std::memchr(bytes.data(), '\0', length);
            if (end != nullptr) {
                text.assign(bytes.data(), static_cast<const char*>(end) - bytes.data());
                return true;
            }
            if (length == available)
                return false;
        }
        return false;
    };
    // Filter names are appended after the needed names into the same names.needed list.
    for (const std::vector<uint64_t>* list : {&needed, &filters}) {
        for (uint64_t at : *list) {
            std::string text;
            if (!name(at, text)) {
                reason = "a library name out of bounds";
                return false;
            }
            names.needed.push_back(text);
        }
    }
    // Shared by both paths; assign replaces its content on each successful read.
    std::string text;
    if (names.hasRunPath) {
        if (!name(runPath, text)) {
            reason = "RUNPATH out of bounds";
            return false;
        }
        SplitFolders(text, names.runPath);
    }
    if (names.hasRPath) {
        if (!name(rPath, text)) {
            reason = "RPATH out of bounds";
            return false;
        }
        SplitFolders(text, names.rPath);
    }
    return true;
}

bool ReadElfDynamicNames(const unsigned char* data, size_t size, ElfDynamicNames& names,
                         std::string& reason) {
    // Reads outside the buffer fail instead of copying; the check subtracts so offset plus length
    // cannot wrap.
    auto read = [data, size](uint64_t offset, size_t length, void* out) {
        if (offset > size || length > size - offset)
            return false;
        std::memcpy(out, data + offset, length);
        return true;
    };
    return ReadElfDynamicNames(read, size, names, reason);
}

}  // namespace StdUtil
}  // namespace Quorvex
