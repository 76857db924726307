// Version numbers and the reader of embedded version texts.
#include "WexaUtil.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Path.h"
#include "UniqueFd.h"

namespace WexaUtil {

unsigned long long GetVersionFromParts(unsigned long long first, unsigned long long second,
                                       unsigned long long third, unsigned long long fourth) {
    return (first << 48) | ((second & 0xFFFF) << 32) | ((third & 0xFFFF) << 16) | (fourth & 0xFFFF);
}

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

unsigned long long GetVersionFromString(const std::string& text) {
    size_t pos = 0;
    while (pos < text.size() && !IsDigit(text[pos]))
        ++pos;
    unsigned long long version = 0;
    for (int shift = 48; shift >= 0 && pos < text.size() && IsDigit(text[pos]); shift -= 16) {
        size_t end = pos;
        while (end < text.size() && IsDigit(text[end]))
            ++end;
        // A run of digits too long for 64 bits reads as the largest value, as a stream would store.
        const std::string digits = text.substr(pos, end - pos);
        errno = 0;
        unsigned long long number = std::strtoull(digits.c_str(), nullptr, 10);
        if (errno == ERANGE)
            number = std::numeric_limits<unsigned long long>::max();
        version |= number << shift;
        // Exactly one separator character, whatever it is, then the next number must start.
        pos = end + 1;
    }
    return version;
}

std::string GetVersionStringFromVersion(unsigned long long version) {
    std::string text;
    for (int shift = 48; shift >= 0; shift -= 16) {
        if (!text.empty())
            text += '.';
        text += std::to_string((version >> shift) & 0xFFFF);
    }
    return text;
}

namespace {

// Tables larger than this are refused: the version text and the string tables of any real program
// are far smaller, and a hostile header must not make the reader allocate without bound.
constexpr uint64_t kMaxTableBytes = 64ull << 20;
// The symbol table is scanned, not kept, but a header claiming gigabytes of entries (a sparse file
// costs its maker nothing) must not keep the reader busy for minutes either.
constexpr uint64_t kMaxSymbolTableBytes = kMaxTableBytes;
// Symbol entries are read in slices of about this size.
constexpr uint64_t kSymbolSliceBytes = 64ull << 10;

// The working state of one read: one descriptor for all reads, closed at the end of the call.
class LinuxElfReader {
public:
    explicit LinuxElfReader(const std::string& file)
        : mFd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) {
        struct stat st;
        if (!mFd.Valid() || ::fstat(mFd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            mFd.Reset();
            return;
        }
        mSize = static_cast<uint64_t>(st.st_size);
    }

    bool IsOpen() const { return mFd.Valid(); }

    // True when [offset, offset + length) lies inside the file.
    bool Inside(uint64_t offset, uint64_t length) const {
        return offset <= mSize && length <= mSize - offset;
    }

    // Reads exactly `length` bytes at `offset` that lie inside the file.
    bool ReadExact(uint64_t offset, void* buffer, uint64_t length) {
        if (!Inside(offset, length))
            return false;
        auto* bytes = static_cast<unsigned char*>(buffer);
        uint64_t done = 0;
        while (done < length) {
            const ssize_t n =
                ::pread(mFd.Get(), bytes + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<uint64_t>(n);
        }
        return true;
    }

    // Reads a whole section into `out`; false when it is empty, too large or not inside the file.
    // Bounds come first, so a claimed size costs memory only when the file really holds it.
    bool ReadSection(const Elf64_Shdr& section, std::vector<char>& out) {
        if (section.sh_size == 0 || section.sh_size > kMaxTableBytes ||
            !Inside(section.sh_offset, section.sh_size))
            return false;
        out.resize(section.sh_size);
        return ReadExact(section.sh_offset, out.data(), section.sh_size);
    }

    uint64_t Size() const { return mSize; }

private:
    UniqueFd mFd;
    uint64_t mSize = 0;
};

// The name at `offset` in a string table: up to its zero byte or the table's end; an offset at or
// beyond the end is the empty name.
std::string NameAt(const std::vector<char>& table, uint64_t offset) {
    if (offset >= table.size())
        return std::string();
    const char* start = table.data() + offset;
    const size_t room = table.size() - offset;
    const void* zero = std::memchr(start, '\0', room);
    return std::string(start, zero ? static_cast<const char*>(zero) - start : room);
}

// Whether the name at `offset` (read as NameAt does) is `name`; compares in place, so that a table
// of millions of entries with long names costs no copies.
bool NameAtIs(const std::vector<char>& table, uint64_t offset, const std::string& name) {
    if (offset >= table.size())
        return name.empty();
    const size_t room = table.size() - offset;
    if (room < name.size() || std::memcmp(table.data() + offset, name.data(), name.size()) != 0)
        return false;
    return room == name.size() || table[offset + name.size()] == '\0';
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
    const size_t length = std::strlen(b);
    if (a.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string ResolveFile(const std::string& file, bool relativeToModule) {
    if (!relativeToModule)
        return file;
    const Path module = Path::GetSpecialFolderPath(4, false);
    if (file.empty())
        return module.str();
    const Path given(file);
    if (!given.IsRelativePath())
        return file;
    return module.Parent().Append(given).str();
}

}  // namespace

std::size_t LoadResourceFromBinary(std::vector<unsigned char>& out, const std::string& file,
                                   const std::string& symbolName, bool relativeToModule) {
    LinuxElfReader reader(ResolveFile(file, relativeToModule));
    if (!reader.IsOpen())
        return 0;

    Elf64_Ehdr header;
    if (!reader.ReadExact(0, &header, sizeof header))
        return 0;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return 0;

    // The section header table: entries of exactly one ELF-64 section header each.
    if (header.e_shnum == 0 || header.e_shentsize != sizeof(Elf64_Shdr) ||
        header.e_shstrndx >= header.e_shnum ||
        !reader.Inside(header.e_shoff, sizeof(Elf64_Shdr) * uint64_t{header.e_shnum}))
        return 0;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!reader.ReadExact(header.e_shoff, sections.data(), sizeof(Elf64_Shdr) * sections.size()))
        return 0;

    std::vector<char> sectionNames;
    if (!reader.ReadSection(sections[header.e_shstrndx], sectionNames))
        return 0;

    // The symbol-name table: the first string table named ".strtab", in any case.
    const Elf64_Shdr* stringSection = nullptr;
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type == SHT_STRTAB &&
            EqualsIgnoringCase(NameAt(sectionNames, section.sh_name), ".strtab")) {
            stringSection = &section;
            break;
        }
    }
    std::vector<char> symbolNames;
    if (stringSection == nullptr || !reader.ReadSection(*stringSection, symbolNames))
        return 0;

    // Only the first static symbol table is searched; the dynamic one never is.
    const Elf64_Shdr* symbolSection = nullptr;
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type == SHT_SYMTAB) {
            symbolSection = &section;
            break;
        }
    }
    if (symbolSection == nullptr)
        return 0;
    const uint64_t entrySize = symbolSection->sh_entsize;
    if (entrySize < sizeof(Elf64_Sym) || entrySize > kSymbolSliceBytes ||
        symbolSection->sh_size > kMaxSymbolTableBytes)
        return 0;

    // Entries are read in slices of whole entries; an entry cut short by the end of the file or of
    // the table ends the search.
    const uint64_t tableStart = symbolSection->sh_offset;
    if (tableStart > reader.Size())
        return 0;
    const uint64_t tableBytes = std::min<uint64_t>(symbolSection->sh_size, reader.Size() - tableStart);
    const uint64_t entryCount = tableBytes / entrySize;
    const uint64_t entriesPerSlice = kSymbolSliceBytes / entrySize;
    std::vector<unsigned char> slice;
    Elf64_Sym found;
    bool matched = false;
    for (uint64_t first = 0; first < entryCount && !matched; first += entriesPerSlice) {
        const uint64_t count = std::min(entriesPerSlice, entryCount - first);
        slice.resize(count * entrySize);
        if (!reader.ReadExact(tableStart + first * entrySize, slice.data(), slice.size()))
            return 0;
        for (uint64_t i = 0; i < count; ++i) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, slice.data() + i * entrySize, sizeof symbol);
            if (ELF64_ST_TYPE(symbol.st_info) == STT_OBJECT &&
                NameAtIs(symbolNames, symbol.st_name, symbolName)) {
                found = symbol;
                matched = true;
                break;
            }
        }
    }
    if (!matched || found.st_size == 0 || found.st_size > kMaxTableBytes)
        return 0;

    // The object's place in the file: through its section when the address lies inside it,
    // otherwise the value itself is the file offset (absolute and special section indexes).
    uint64_t offset = found.st_value;
    if (found.st_shndx < header.e_shnum) {
        const Elf64_Shdr& section = sections[found.st_shndx];
        if (found.st_value >= section.sh_addr && found.st_value - section.sh_addr < section.sh_size) {
            const uint64_t inside = found.st_value - section.sh_addr;
            if (section.sh_offset > std::numeric_limits<uint64_t>::max() - inside)
                return 0;
            offset = section.sh_offset + inside;
        }
    }
    if (!reader.Inside(offset, found.st_size))
        return 0;
    std::vector<unsigned char> bytes(found.st_size);
    if (!reader.ReadExact(offset, bytes.data(), bytes.size()))
        return 0;
    out.resize(bytes.size());
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return bytes.size();
}

}  // namespace WexaUtil

// The version of a program or library file: the number after the first "," of its version text
// ("$Id: <name>, v<version> ..."), so that digits in the name never count.
unsigned long long Path::GetVersion() const {
    std::vector<unsigned char> bytes;
    if (WexaUtil::LoadResourceFromBinary(bytes, str(), "_ZL7version", false) == 0)
        return 0;
    std::string text(bytes.begin(), bytes.end());
    const size_t comma = text.find(',');
    if (comma != std::string::npos)
        text.erase(0, comma);
    return WexaUtil::GetVersionFromString(text);
}
