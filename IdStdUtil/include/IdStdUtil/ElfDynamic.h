// The names in a library file's dynamic section that decide which other files the system's loader
// opens for it: the libraries it needs and the folders it searches for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Quorvex {
namespace StdUtil {

struct ElfDynamicNames {
    // DT_NEEDED in their order, then the filter libraries (DT_AUXILIARY, DT_FILTER), which the
    // loader opens the same way.
    std::vector<std::string> needed;
    // DT_RUNPATH and DT_RPATH, each split at ":" (an empty element stays, as the loader keeps it).
    // The loader ignores DT_RPATH when DT_RUNPATH is present; so does hasRPath then.
    std::vector<std::string> runPath;
    std::vector<std::string> rPath;
    bool hasRunPath = false;
    bool hasRPath = false;
    // Not an ELF shared object of this machine's kind (64-bit, little-endian, this machine): the
    // loader refuses it, or passes over it while it searches its folders. It names nothing.
    bool foreign = false;
};

// Reads size bytes at offset into out; false when they are not all there.
typedef std::function<bool(uint64_t offset, size_t size, void* out)> ElfByteReader;

// Reads the names of a 64-bit little-endian ELF shared object of fileSize bytes the way the loader
// finds them once the file is mapped: the dynamic section and the string table through the
// loadable segments. A file of another kind is answered as foreign (true). False, with the reason,
// for a file of this kind that is malformed or out of bounds; every size is checked against the
// file before it is read, and nothing read is larger than 1 MiB.
bool ReadElfDynamicNames(const ElfByteReader& read, uint64_t fileSize, ElfDynamicNames& names,
                         std::string& reason);

// The same for a file held in memory.
bool ReadElfDynamicNames(const unsigned char* data, size_t size, ElfDynamicNames& names, std::string& reason);

}  // namespace StdUtil
}  // namespace Quorvex
